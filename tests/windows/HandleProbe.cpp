// velmik-handle-probe: run by the shell for a "velmik-probe:" address, as a browser would be.
// Writes "inherited" into the handle named by VELMIK_PROBE_HANDLE, which reaches the pipe of
// the test only when the handle was inherited, then writes the file VELMIK_PROBE_DONE.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <windows.h>

namespace
{
std::wstring variable (const wchar_t* name)
{
    wchar_t value[1024] = {};
    const auto length = GetEnvironmentVariableW (name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring (value, length) : std::wstring();
}
} // namespace

int wmain()
{
    const auto handle = (HANDLE)(std::uintptr_t)std::wcstoull (variable (L"VELMIK_PROBE_HANDLE").c_str(), nullptr, 10);
    DWORD written = 0;
    WriteFile (handle, "inherited", 9, &written, nullptr);

    // Written beside and renamed into place: the test sees it whole or not at all.
    const auto done = variable (L"VELMIK_PROBE_DONE");
    const auto part = done + L".part";
    const auto file =
        CreateFileW (part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle (file);
    return MoveFileExW (part.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
