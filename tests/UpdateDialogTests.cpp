/*
 * Checks the update dialog for the layout it gives a certain size, for the texts and callbacks
 * that follow from setInfo, keys and buttons, and for its look, saved as PNG pictures. A test sets
 * a size or texts and reads the child components back through the dialog's getters, with no window
 * open. Key presses call their callback at once, while button clicks take effect only once the
 * message loop has run.
 */
#include "TestFiles.h"
#include "editor/InterfaceFont.h"
#include "update/UpdateDialog.h"
#include <gtest/gtest.h>

namespace
{
// The plain const char* constructor of juce::String is meant for ASCII, so Japanese texts and the
// arrow go through fromUTF8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (UpdateDialog, BoxAndButtonGeometry)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> box;
        int notesHeight;
    };
    // In these cases the box is 460 wide, or 280 where 300 leaves room for 10 pixels at either
    // side. It is centred, so its top is (620 - 300) / 2 = 160 and, in the last case, (200 - 210)
    // / 2 = -5. The notes get the box height less 198: 300 - 198 = 102, 267 - 198 = 69 and 210 -
    // 198 = 12.
    const Case cases[] = {
        { 1460, 620, { 500, 160, 460, 300 }, 102 },
        { 730, 310, { 135, 22, 460, 267 }, 69 },
        { 300, 200, { 10, -5, 280, 210 }, 12 },
    };
    for (const auto& c : cases)
    {
        VelmikUpdateDialog dialog;
        dialog.setSize (c.width, c.height);
        EXPECT_EQ (VelmikUpdateDialog::boxBounds (c.width, c.height), c.box) << c.width << " x " << c.height;
        EXPECT_EQ (dialog.getNotesBox().getHeight(), c.notesHeight) << c.width << " x " << c.height;
        EXPECT_EQ (dialog.getUpdateButton().getWidth(), c.box.getWidth() - 40);
    }

    VelmikUpdateDialog dialog;
    dialog.setSize (1460, 620);
    // Later, the gap and Skip together are as wide as the update button: 157 + 8 + 255 = 420 = 460
    // - 40.
    EXPECT_EQ (dialog.getLaterButton().getWidth(), 157);
    EXPECT_EQ (dialog.getSkipButton().getX() - dialog.getLaterButton().getRight(), 8);
    EXPECT_EQ (dialog.getSkipButton().getWidth(), 255);
}

TEST (UpdateDialog, TextsAndKeys)
{
    VelmikUpdateDialog dialog;
    // Notes made of blanks and line breaks count as none and give the placeholder.
    dialog.setInfo ("VELMIK TAPE Free", "1.0.1", "1.0.2", "  \n  ");
    EXPECT_EQ (dialog.getVersionLabel().getText(), utf8 ("VELMIK TAPE Free   v1.0.1 → v1.0.2"));
    EXPECT_EQ (dialog.getNotesBox().getText(), utf8 ("No change log was provided.／変更点の記載はありません"));
    dialog.setInfo ("VELMIK TAPE Free", "1.0.1", "1.0.2", "\n  Faster tape.\n");
    EXPECT_EQ (dialog.getNotesBox().getText(), "Faster tape.");
    EXPECT_EQ (dialog.getUpdateButton().getButtonText(), utf8 ("Update（更新する）"));
    EXPECT_EQ (dialog.getLaterButton().getButtonText(), utf8 ("Later（あとで）"));
    EXPECT_EQ (dialog.getSkipButton().getTooltip(),
               utf8 ("この版の知らせを二度と出しません（次の新しい版では また出ます）"));

    int later = 0, skipped = 0, updated = 0;
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "unset callbacks are skipped";
    dialog.onLater = [&] { ++later; };
    dialog.onSkip = [&] { ++skipped; };
    dialog.onUpdate = [&] { ++updated; };
    // Escape with a modifier is left unhandled and must not reach onLater.
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (later, 0);
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (later, 1);
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));

    dialog.getSkipButton().triggerClick();
    dialog.getUpdateButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50); // clicks are delivered asynchronously
    EXPECT_EQ (skipped, 1);
    EXPECT_EQ (updated, 1);
    EXPECT_EQ (later, 1);
}

// Pictures for people to look at, with the Japanese texts in a face that has them.
TEST (UpdateDialog, RendersWithLegibleJapanese)
{
    const auto face = velmik::interfaceTypeface();
    ASSERT_NE (face, nullptr);
    EXPECT_EQ (face->getName(), "IPAexGothic") << "the set-up script installs fonts-ipaexfont-gothic";
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face->getGlyphPositions (utf8 ("新しい版"), glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 4);
    // Glyph 0 is what a font shows for a character it lacks, so a positive index means the face
    // has it.
    for (const auto glyph : glyphs)
        EXPECT_GT (glyph, 0) << "a glyph missing from " << face->getName();

    juce::LookAndFeel_V4 lookAndFeel;
    velmik::useInterfaceTypeface (lookAndFeel);
    // The parent does not own the dialog, which is declared after it and so is destroyed first.
    juce::Component editor;
    VelmikUpdateDialog dialog;
    editor.addAndMakeVisible (dialog);
    dialog.setInfo ("VELMIK TAPE Free", "1.0.1", "1.0.2",
                    utf8 ("・テープの質感を改善しました\n・Smoother drive ramps\n・A/B の切り替えを速くしました"));

    for (const auto& size : { juce::Point<int> (1460, 620), juce::Point<int> (730, 310) })
    {
        editor.setSize (size.x, size.y);
        dialog.setBounds (editor.getLocalBounds());
        EXPECT_TRUE (
            testfiles::savePicture (editor.createComponentSnapshot (editor.getLocalBounds()),
                                    "update-dialog-" + juce::String (size.x) + "x" + juce::String (size.y) + ".png"));
    }
}
