#include "TestFiles.h"
#include "editor/WebBrowser.h"
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
// The processes of this test that have ended and were never waited for.
int zombieChildren()
{
    auto zombies = 0;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        // /proc/PID/stat: pid (name) state ppid ...
        const auto fields = juce::StringArray::fromTokens (
            entry.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), true);
        if (fields.size() > 2 && fields[2].getIntValue() == getpid() && fields[1] == "Z")
            ++zombies;
    }
    return zombies;
}

// A browser of the test's own, first on the PATH as xdg-open, running `script`.
struct FakeBrowser
{
    explicit FakeBrowser (const juce::String& script)
    {
        bin.createDirectory();
        if (! launcher.replaceWithText ("#!/bin/sh\n" + script + "\n", false, false, "\n")
            || ! launcher.setExecutePermission (true))
            throw std::runtime_error ("cannot write the fake browser");
    }

    const testfiles::TempDir dir;
    const juce::File bin = dir.file ("bin"), launcher = bin.getChildFile ("xdg-open");
    const testfiles::ScopedVariable path {
        "PATH", (bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {})).toRawUTF8()
    };
};

// Waits until the file has been written whole (moved into place), for up to 30 s.
juce::String waitForFile (const juce::File& file)
{
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    while (! file.existsAsFile() && juce::Time::getMillisecondCounter() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    return file.loadFileAsString();
}
} // namespace

// The address goes to the browser as it is, whatever characters it holds (none of them is read
// by a shell), and every process started for it is waited for.
TEST (WebBrowser, OpensTheAddressAsItIsAndLeavesNoProcessBehind)
{
    const testfiles::TempDir dir;
    const auto opened = dir.file ("opened");
    const FakeBrowser browser ("printf '%s\\n' \"$1\" >>'" + opened.getFullPathName() + "'");

    const auto hostile = dir.file ("ran").getFullPathName();
    const juce::StringArray addresses {
        "https://garvo-audio.github.io/velmik/",
        "https://example.test/$(touch " + hostile + ")`touch " + hostile + "`\"';touch " + hostile + ";'\"",
        "https://example.test/a b?c=d&e=$HOME|f>g",
    };
    for (const auto& address : addresses)
        EXPECT_TRUE (velmik::openInBrowser (address)) << address;

    const auto until = juce::Time::getMillisecondCounter() + 30000;
    while (juce::StringArray::fromLines (opened.loadFileAsString().trimEnd()).size() < addresses.size()
           && juce::Time::getMillisecondCounter() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    // Each launcher runs on in the background, so they may write in any order.
    auto received = juce::StringArray::fromLines (opened.loadFileAsString().trimEnd());
    auto expected = addresses;
    received.sort (false);
    expected.sort (false);
    EXPECT_EQ (received, expected) << received.joinIntoString ("\n");
    EXPECT_FALSE (juce::File (hostile).exists()) << "a shell ran a command from an address";
    EXPECT_EQ (zombieChildren(), 0);
}

TEST (WebBrowser, ReportsThatNoBrowserCouldStart)
{
    const testfiles::TempDir dir;
    // Nothing is put in this directory and it is all of PATH, so no browser command can be found.
    const testfiles::ScopedVariable path ("PATH", dir.dir.getFullPathName().toRawUTF8());
    EXPECT_FALSE (velmik::openInBrowser ("https://garvo-audio.github.io/velmik/"));
    EXPECT_EQ (zombieChildren(), 0);
}

// A host holds pipes, sockets and files open without closing them on exec; a browser that
// lives on after the editor has gone must keep none of them open (a host waiting for a pipe's
// end, or a file to be closed, would wait for the browser). It gets the standard streams.
TEST (WebBrowser, TheBrowserInheritsNoDescriptorButTheStandardStreams)
{
    const testfiles::TempDir dir;
    const auto listing = dir.file ("descriptors"), part = dir.file ("descriptors.part");
    // Every descriptor of the browser's own process and what it refers to.
    const FakeBrowser browser (
        "for fd in /proc/$$/fd/*; do printf '%s ' \"${fd##*/}\"; readlink \"$fd\" || echo; done >'"
        + part.getFullPathName() + "' && mv '" + part.getFullPathName() + "' '" + listing.getFullPathName() + "'");

    int pipeEnds[2] = { -1, -1 }, sockets[2] = { -1, -1 };
    ASSERT_EQ (pipe (pipeEnds), 0);
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    const auto file = open (dir.file ("held").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE (file, 0);

    EXPECT_TRUE (velmik::openInBrowser ("https://garvo-audio.github.io/velmik/"));
    const auto descriptors = waitForFile (listing);
    for (const auto fd : { pipeEnds[0], pipeEnds[1], sockets[0], sockets[1], file })
        close (fd);

    ASSERT_TRUE (descriptors.isNotEmpty()) << "the browser did not start";
    // The standard streams lead to /dev/null; besides them the shell running the browser has only
    // its own: the script it reads, the listing it writes, its copy of the stream it redirected.
    const juce::StringArray own { "/dev/null", browser.launcher.getFullPathName(), part.getFullPathName() };
    for (const auto& line : juce::StringArray::fromLines (descriptors.trimEnd()))
    {
        // Empty when closed before it was looked at: the listing's own look at the folder.
        const auto target = line.fromFirstOccurrenceOf (" ", false, false);
        EXPECT_TRUE (target.isEmpty() || own.contains (target)) << "inherited: " << line << "\n" << descriptors;
    }
}
