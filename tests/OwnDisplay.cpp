#include "OwnDisplay.h"
#include <X11/Xlib.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Starting Xvfb compiles a keymap; a loaded machine can take seconds for that.
constexpr auto startDeadline = std::chrono::seconds (60);

OwnDisplay* ownDisplay = nullptr;

// Starts a program that goes with the test, even when the test crashes; its output is dropped
// but for what it writes to `report` (the write end of a pipe, as its descriptor 3).
pid_t startQuietly (const char* const* arguments, int report = -1, const char* display = nullptr)
{
    const auto parent = getpid();
    const auto child = fork();
    if (child != 0)
        return child;

    prctl (PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit (1);
    if (report >= 0)
        dup2 (report, 3); // dup2 clears close-on-exec on the copy
    if (const auto devNull = open ("/dev/null", O_WRONLY); devNull >= 0)
    {
        dup2 (devNull, STDOUT_FILENO);
        dup2 (devNull, STDERR_FILENO);
    }
    if (display != nullptr)
        setenv ("DISPLAY", display, 1);
    execvp (arguments[0], const_cast<char* const*> (arguments));
    _exit (127);
}

void stop (pid_t& process)
{
    if (process <= 0)
        return;
    kill (process, SIGTERM);
    waitpid (process, nullptr, 0);
    process = -1;
}

// Reads the display number Xvfb writes once it accepts clients; empty when it did not.
std::string readDisplayNumber (int readEnd)
{
    std::string number;
    const auto until = std::chrono::steady_clock::now() + startDeadline;
    while (number.find ('\n') == std::string::npos)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (until - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd readable { readEnd, POLLIN, 0 };
        if (const auto ready = poll (&readable, 1, (int)left); ready <= 0)
        {
            if (ready < 0 && errno == EINTR)
                continue;
            break;
        }
        char buffer[16];
        const auto got = read (readEnd, buffer, sizeof (buffer));
        if (got <= 0)
            break; // Xvfb ended without a display
        number.append (buffer, (size_t)got);
    }
    const auto end = number.find ('\n');
    return end == std::string::npos ? std::string() : number.substr (0, end);
}

// Whether an XSETTINGS manager owns the display's settings selection, within the deadline.
bool waitForSettingsManager (const std::string& display, pid_t manager)
{
    auto* connection = XOpenDisplay (display.c_str());
    if (connection == nullptr)
        return false;
    const auto selection = XInternAtom (connection, "_XSETTINGS_S0", False);
    auto owned = false;
    for (const auto until = std::chrono::steady_clock::now() + startDeadline;
         ! owned && std::chrono::steady_clock::now() < until && waitpid (manager, nullptr, WNOHANG) == 0;)
    {
        owned = XGetSelectionOwner (connection, selection) != None;
        if (! owned)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    XCloseDisplay (connection);
    return owned;
}
} // namespace

VirtualDesktop::VirtualDesktop (const char* screen, int windowScalingFactor, int dotsPerInch)
{
    int pipeEnds[2];
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        std::perror ("VirtualDesktop: pipe");
        return;
    }
    // -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
    const char* const xvfb[] = { "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", nullptr };
    server = startQuietly (xvfb, pipeEnds[1]);
    close (pipeEnds[1]);
    const auto number = server > 0 ? readDisplayNumber (pipeEnds[0]) : std::string();
    close (pipeEnds[0]);
    if (number.empty())
    {
        std::fprintf (stderr, "VirtualDesktop: Xvfb did not start\n");
        stop (server);
        return;
    }
    name = ":" + number;

    char file[] = "/tmp/velmik-xsettings-XXXXXX";
    if (const auto descriptor = mkstemp (file); descriptor >= 0)
        close (descriptor);
    settingsFile = file;
    const char* const manager[] = { "xsettingsd", "-c", settingsFile.c_str(), nullptr };
    if (! writeSettings (windowScalingFactor, dotsPerInch) || (settings = startQuietly (manager, -1, name.c_str())) <= 0
        || ! waitForSettingsManager (name, settings))
    {
        std::fprintf (stderr, "VirtualDesktop: xsettingsd did not start\n");
        stop (settings);
        stop (server);
    }
}

VirtualDesktop::~VirtualDesktop()
{
    stop (settings);
    stop (server);
    if (! settingsFile.empty())
        unlink (settingsFile.c_str());
}

bool VirtualDesktop::writeSettings (int windowScalingFactor, int dotsPerInch) const
{
    std::ofstream file (settingsFile, std::ios::trunc);
    if (windowScalingFactor > 0)
        file << "Gdk/WindowScalingFactor " << windowScalingFactor << "\n";
    file << "Xft/DPI " << dotsPerInch * 1024 << "\n";
    return file.good();
}

bool VirtualDesktop::setScale (int windowScalingFactor, int dotsPerInch)
{
    // xsettingsd reads its file again on SIGHUP.
    return isRunning() && writeSettings (windowScalingFactor, dotsPerInch) && kill (settings, SIGHUP) == 0;
}

OwnDisplay::OwnDisplay()
{
    if (! desktop.isRunning())
        return;
    setenv ("DISPLAY", desktop.display().c_str(), 1);
    // The server has no access control: another display's cookie file is not needed.
    unsetenv ("XAUTHORITY");
    ownDisplay = this;
}

OwnDisplay::~OwnDisplay()
{
    ownDisplay = nullptr;
}

VirtualDesktop* OwnDisplay::current() noexcept
{
    return ownDisplay != nullptr ? &ownDisplay->desktop : nullptr;
}
