/*
 * Identifies a file by its volume serial number and file index, read through a briefly opened
 * handle, or gives nothing when either call fails.
 */
#include "tools/RenderFiles.h"
#include <windows.h>

namespace velmik::render
{
std::optional<FileIdentity> identify (const juce::File& file)
{
    // Opened for no access at all: only to ask what the file is.
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information {};
    const auto known = GetFileInformationByHandle (handle, &information);
    CloseHandle (handle);
    if (! known)
        return std::nullopt;
    // The index comes in two 32-bit halves: high 1 and low 5 give 4294967301, so the cast must
    // come before the shift.
    return FileIdentity { (juce::uint64)information.dwVolumeSerialNumber,
                          ((juce::uint64)information.nFileIndexHigh << 32) | information.nFileIndexLow };
}
} // namespace velmik::render
