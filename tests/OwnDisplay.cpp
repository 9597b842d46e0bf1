#include "OwnDisplay.h"
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Starting Xvfb compiles a keymap; a loaded machine can take seconds for that.
constexpr auto startDeadline = std::chrono::seconds (60);
} // namespace

OwnDisplay::OwnDisplay()
{
    int pipeEnds[2];
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        std::perror ("OwnDisplay: pipe");
        return;
    }

    const auto parent = getpid();
    const auto child = fork();
    if (child == 0)
    {
        // The server goes with the test, even when the test crashes.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit (1);
        dup2 (pipeEnds[1], 3); // dup2 clears close-on-exec on the copy
        if (const auto devNull = open ("/dev/null", O_WRONLY); devNull >= 0)
        {
            dup2 (devNull, STDOUT_FILENO);
            dup2 (devNull, STDERR_FILENO);
        }
        // -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
        execlp ("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr);
        _exit (127);
    }
    close (pipeEnds[1]);
    if (child < 0)
    {
        std::perror ("OwnDisplay: fork");
        close (pipeEnds[0]);
        return;
    }
    server = child;

    std::string number;
    const auto until = std::chrono::steady_clock::now() + startDeadline;
    while (number.find ('\n') == std::string::npos)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd readable { pipeEnds[0], POLLIN, 0 };
        if (const auto ready = poll (&readable, 1, (int)left); ready <= 0)
        {
            if (ready < 0 && errno == EINTR)
                continue;
            break;
        }
        char buffer[16];
        const auto got = read (pipeEnds[0], buffer, sizeof (buffer));
        if (got <= 0)
            break; // Xvfb ended without a display
        number.append (buffer, (size_t)got);
    }
    close (pipeEnds[0]);

    if (number.find ('\n') == std::string::npos)
    {
        std::fprintf (stderr, "OwnDisplay: Xvfb did not start\n");
        kill (server, SIGTERM);
        waitpid (server, nullptr, 0);
        server = -1;
        return;
    }
    number.erase (number.find ('\n'));
    setenv ("DISPLAY", (":" + number).c_str(), 1);
    // The server has no access control: another display's cookie file is not needed.
    unsetenv ("XAUTHORITY");
}

OwnDisplay::~OwnDisplay()
{
    if (server <= 0)
        return;
    kill (server, SIGTERM);
    waitpid (server, nullptr, 0);
}
