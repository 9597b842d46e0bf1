#include "editor/WebBrowser.h"
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace velmik
{
namespace
{
// The first launcher the system has, started in the background of a shell that then ends:
// the shell is waited for here and the launcher, left without a parent, is reaped by init, as
// every process that outlives its starter is. The address is the shell's argument ("$1"),
// never part of its command, so no character in it is read by the shell.
constexpr const char* launchScript =
    "for launcher in xdg-open x-www-browser sensible-browser firefox chromium; do"
    "  if command -v \"$launcher\" >/dev/null 2>&1; then \"$launcher\" \"$1\" & exit 0; fi; "
    "done; exit 1";
} // namespace

bool openInBrowser (const juce::String& address)
{
    const auto text = address.toStdString();
    char* arguments[] = { const_cast<char*> ("sh"),         const_cast<char*> ("-c"),
                          const_cast<char*> (launchScript), const_cast<char*> ("velmik-open"),
                          const_cast<char*> (text.c_str()), nullptr };

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    for (const auto fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen (&files, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    // Nothing else of the host's: the browser outlives the editor, and a pipe, socket or file
    // it kept open would keep the host's other ends waiting (many are not close-on-exec).
    posix_spawn_file_actions_addclosefrom_np (&files, STDERR_FILENO + 1);
    // Nor its current folder, which a browser would keep from being unmounted.
    posix_spawn_file_actions_addchdir_np (&files, "/");
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // A session of its own: the browser stays open when the host's terminal closes.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);

    pid_t shell = -1;
    const auto started = posix_spawn (&shell, "/bin/sh", &files, &attributes, arguments, environ) == 0;
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&files);
    if (! started)
        return false;

    int status = 0;
    pid_t waited = -1;
    do
        waited = waitpid (shell, &status, 0);
    while (waited < 0 && errno == EINTR);
    // ECHILD: the host reaps children itself (or ignores SIGCHLD); the shell is gone either way.
    return waited < 0 || (WIFEXITED (status) && WEXITSTATUS (status) == 0);
}
} // namespace velmik
