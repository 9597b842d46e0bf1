// velmik-open-browser ADDRESS: opens ADDRESS in the default browser as the editor's web
// buttons do; exit 0 when the system took it.
#include "editor/WebBrowser.h"
#include <iostream>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: velmik-open-browser ADDRESS" << std::endl;
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    return velmik::openInBrowser (juce::String::fromUTF8 (argv[1])) ? 0 : 1;
}
