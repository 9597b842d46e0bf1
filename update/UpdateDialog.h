#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// English text followed by the Japanese in full-width parentheses: "Later（あとで）".
juce::String bilingual (const juce::String& english, const juce::String& japanese);

// The in-editor notice of a newer version: dims the editor and shows a centred box
// with the versions, the release notes and three buttons. It decides nothing
// itself; the editor frame sets what the buttons do.
class VelmikUpdateDialog : public juce::Component
{
public:
    VelmikUpdateDialog();

    std::function<void()> onUpdate;
    std::function<void()> onSkip;
    std::function<void()> onLater; // also Escape

    void setInfo (const juce::String& productName, const juce::String& runningVersion,
                  const juce::String& latestVersion, const juce::String& notes);

    // The box in dialog coordinates for a dialog of the given size.
    static juce::Rectangle<int> boxBounds (int width, int height);

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    juce::Label& getVersionLabel() noexcept { return versionLabel; }
    juce::TextEditor& getNotesBox() noexcept { return notesBox; }
    juce::TextButton& getUpdateButton() noexcept { return updateButton; }
    juce::TextButton& getSkipButton() noexcept { return skipButton; }
    juce::TextButton& getLaterButton() noexcept { return laterButton; }

private:
    juce::Label titleLabel, versionLabel, notesHeaderLabel;
    juce::TextEditor notesBox;
    juce::TextButton updateButton, skipButton, laterButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmikUpdateDialog)
};
