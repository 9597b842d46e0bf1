// velmik-update-check ADDRESS: runs the plug-in's update check against an update document at
// ADDRESS, as an opened editor does, and prints its outcome; exit 0 when a newer version was
// found, 1 when not.
#include "update/UpdateChecker.h"
#include <iostream>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: velmik-update-check ADDRESS" << std::endl;
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    UpdateChecker checker (juce::String::fromUTF8 (argv[1]));
    checker.start();
    // A connection that is made but never answered is the editor's to cancel (Wine's WinINet
    // has no receive time-out): this program gives the check a minute.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! checker.hasFinished() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);
    if (! checker.hasFinished())
    {
        std::cout << "no answer" << std::endl;
        return 3;
    }
    const auto result = checker.getResult();
    if (! result.available)
    {
        std::cout << "no newer version" << std::endl;
        return 1;
    }
    std::cout << "newer version " << result.latestVersion << " at " << result.url << "\nnotes: " << result.notes
              << std::endl;
    return 0;
}
