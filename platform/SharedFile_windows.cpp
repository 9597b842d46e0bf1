#include "platform/SharedFile.h"
#include <windows.h>

namespace velmik::sharedfile
{
namespace
{
// Every other opener may read, write, rename or delete meanwhile: a reader never stands in the
// way of a replacement.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::optional<Stamp> stampFrom (HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (! GetFileInformationByHandle (file, &info))
        return std::nullopt;
    return Stamp { info.dwVolumeSerialNumber, ((juce::uint64)info.nFileIndexHigh << 32) | info.nFileIndexLow,
                   (juce::int64) (((juce::uint64)info.nFileSizeHigh << 32) | info.nFileSizeLow),
                   (juce::int64) (((juce::uint64)info.ftLastWriteTime.dwHighDateTime << 32)
                                  | info.ftLastWriteTime.dwLowDateTime) };
}

struct ScopedHandle
{
    explicit ScopedHandle (HANDLE h)
        : handle (h)
    {
    }
    ~ScopedHandle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);
    }
    const HANDLE handle;
    JUCE_DECLARE_NON_COPYABLE (ScopedHandle)
};
} // namespace

Contents read (const juce::File& file, size_t maxBytes)
{
    Contents contents;
    // A folder does not open this way, and a file that another program holds without sharing
    // it (a virus scanner, a sync client) fails here: both cannot be read.
    const ScopedHandle opened (CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ, shareAll, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (opened.handle == INVALID_HANDLE_VALUE)
    {
        const auto error = GetLastError();
        contents.status = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Contents::Status::missing
                                                                                         : Contents::Status::unreadable;
        return contents;
    }

    const auto stamp = stampFrom (opened.handle);
    contents.status = Contents::Status::unreadable;
    if (GetFileType (opened.handle) != FILE_TYPE_DISK || ! stamp.has_value())
        return contents;
    contents.stamp = *stamp;
    if ((juce::uint64)stamp->size > maxBytes)
    {
        contents.status = Contents::Status::tooLarge;
        return contents;
    }

    char buffer[65536];
    for (;;)
    {
        DWORD n = 0;
        if (! ReadFile (opened.handle, buffer, sizeof (buffer), &n, nullptr))
        {
            contents.bytes.reset();
            return contents;
        }
        if (n == 0)
            break;
        if (contents.bytes.getSize() + n > maxBytes)
        {
            contents.bytes.reset();
            contents.status = Contents::Status::tooLarge;
            return contents;
        }
        contents.bytes.append (buffer, n);
    }
    contents.status = Contents::Status::read;
    return contents;
}

std::optional<Stamp> stampOf (const juce::File& file)
{
    // No access asked for, only the file's facts: this open never conflicts with another's.
    const ScopedHandle opened (CreateFileW (file.getFullPathName().toWideCharPointer(), 0, shareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (opened.handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return stampFrom (opened.handle);
}

bool replace (const juce::File& source, const juce::File& target)
{
    // One rename of the directory entry (ReplaceFile, which JUCE uses, is several steps).
    return MoveFileExW (source.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
           != 0;
}

namespace detail
{
std::intptr_t openLockFile (const juce::File& lockFile)
{
    const auto handle = CreateFileW (lockFile.getFullPathName().toWideCharPointer(), GENERIC_READ, shareAll, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? -1 : (std::intptr_t)handle;
}

// A lock of the file's first byte: it belongs to the handle, so other handles of this process
// are excluded as well as other processes.
Attempt tryLock (std::intptr_t descriptor)
{
    OVERLAPPED start {};
    if (LockFileEx ((HANDLE)descriptor, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &start))
        return Attempt::locked;
    return GetLastError() == ERROR_LOCK_VIOLATION ? Attempt::taken : Attempt::failed;
}

void unlockAndClose (std::intptr_t descriptor)
{
    // Released at once: a closed handle's locks go only when the system gets round to it.
    OVERLAPPED start {};
    UnlockFileEx ((HANDLE)descriptor, 0, 1, 0, &start);
    CloseHandle ((HANDLE)descriptor);
}
} // namespace detail
} // namespace velmik::sharedfile
