#include "TestFiles.h"
#include "editor/WebBrowser.h"
#include <gtest/gtest.h>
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
} // namespace

// The address goes to the browser as it is, whatever characters it holds (none of them is read
// by a shell), and every process started for it is waited for.
TEST (WebBrowser, OpensTheAddressAsItIsAndLeavesNoProcessBehind)
{
    const testfiles::TempDir dir;
    const auto bin = dir.file ("bin"), opened = dir.file ("opened");
    ASSERT_TRUE (bin.createDirectory());
    const auto browser = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (browser.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$1\" >>'" + opened.getFullPathName() + "'\n",
                                          false, false, "\n"));
    ASSERT_TRUE (browser.setExecutePermission (true));
    const testfiles::ScopedVariable path (
        "PATH", (bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {})).toRawUTF8());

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
    const testfiles::ScopedVariable path ("PATH", dir.dir.getFullPathName().toRawUTF8());
    EXPECT_FALSE (velmik::openInBrowser ("https://garvo-audio.github.io/velmik/"));
    EXPECT_EQ (zombieChildren(), 0);
}
