#include "PresetFixtures.h"
#include "TestFiles.h"
#include "processor/UntrustedText.h"
#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock fixtureState (const char* name)
{
    const auto xml = juce::parseXML (fixture (name));
    if (xml == nullptr)
        throw std::runtime_error (std::string ("unreadable fixture ") + name);
    return wrapXml (*xml);
}

void expectEveryParameterFiniteAndInRange (VelmikTapeAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const auto value = parameter->getValue();
        ASSERT_TRUE (std::isfinite (value)) << parameter->getName (64);
        ASSERT_GE (value, 0.0f) << parameter->getName (64);
        ASSERT_LE (value, 1.0f) << parameter->getName (64);
    }
    const auto engine = p.makeEngineParams();
    for (const auto x : { engine.drive, engine.inGainDb, engine.outGainDb, engine.mix })
        ASSERT_TRUE (std::isfinite (x));
}
} // namespace

TEST (HostState, SaveChangeRestoreBringsEverythingBack)
{
    VelmikTapeAudioProcessor p;
    p.setCurrentProgram (5);
    p.copyAB();
    p.toggleAB(); // B live, a copy of program 5
    setPlain (p, "drive", 61.0f);
    setPlain (p, "in_gain", -2.5f);
    setPlain (p, "out_gain", 1.5f);
    setPlain (p, "auto_gain", 0.0f);
    setPlain (p, "oversample", 0.0f);
    setPlain (p, "character", 2.0f);
    const auto saved = stateOf (p);

    const auto text = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int)saved.getSize())
                          ->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    EXPECT_TRUE (
        text.startsWith ("<VelmikState currentProgram=\"5\" abSlot=\"1\"><PARAMS presetUser=\"\" presetProgram=\"5\">"))
        << text;
    EXPECT_TRUE (text.contains ("</PARAMS><ABInactive><PARAMS")) << text;

    p.setCurrentProgram (1);
    p.toggleAB();
    setPlain (p, "mix", 10.0f);
    setPlain (p, "bypass", 1.0f);

    HostNotifications host;
    p.addListener (&host);
    restore (p, saved);
    p.removeListener (&host);

    EXPECT_EQ (plain (p, "drive"), 61.0f);
    EXPECT_EQ (plain (p, "in_gain"), -2.5f);
    EXPECT_EQ (plain (p, "out_gain"), 1.5f);
    EXPECT_EQ (plain (p, "auto_gain"), 0.0f);
    EXPECT_EQ (plain (p, "oversample"), 0.0f);
    EXPECT_EQ (plain (p, "character"), 2.0f);
    EXPECT_EQ (plain (p, "mix"), 80.0f);
    EXPECT_EQ (plain (p, "bypass"), 0.0f);
    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (getPresetSelection (p.apvts.state).program, 5);
    EXPECT_EQ (p.getABCompare().getActiveSlot(), 1);
    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_EQ (host.programChanges, 0) << "a restore never notifies a program change";
    EXPECT_EQ (stateOf (p), saved);

    p.toggleAB(); // A: program 5 as it was copied
    EXPECT_EQ (plain (p, "drive"), 22.0f);
    EXPECT_EQ (plain (p, "character"), 1.0f);
}

TEST (HostState, BareParameterTreeIsSlotAWithBEqual)
{
    VelmikTapeAudioProcessor source;
    setPlain (source, "drive", 44.0f);
    const auto bare = source.apvts.copyState().createXml();
    bare->removeAttribute ("presetProgram");

    VelmikTapeAudioProcessor p;
    p.setCurrentProgram (9);
    p.toggleAB();
    restore (p, wrapXml (*bare));
    EXPECT_EQ (plain (p, "drive"), 44.0f);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (getPresetSelection (p.apvts.state).program, 0);
    EXPECT_EQ (p.getABCompare().getActiveSlot(), 0);
    p.toggleAB();
    EXPECT_EQ (plain (p, "drive"), 44.0f) << "B equals A";
}

TEST (HostState, ProgramIndexIsClampedAndBadDataIgnored)
{
    struct Case
    {
        int stored, restored;
    };
    for (const auto c : { Case { 99, 13 }, Case { -5, 0 }, Case { 6, 6 } })
    {
        VelmikTapeAudioProcessor p;
        auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (p).getData(), (int)stateOf (p).getSize());
        xml->setAttribute ("currentProgram", c.stored);
        // Without a recorded selection the restored program becomes the selection.
        xml->getChildByName ("PARAMS")->removeAttribute ("presetProgram");
        restore (p, wrapXml (*xml));
        EXPECT_EQ (p.getCurrentProgram(), c.restored) << c.stored;
        EXPECT_EQ (getPresetSelection (p.apvts.state).program, c.restored) << c.stored;
    }

    VelmikTapeAudioProcessor p;
    setPlain (p, "drive", 12.0f);
    const auto before = stateOf (p);
    juce::MemoryBlock eightBytes (before.getData(), 8), foreignMagic (before), zeroLength (before);
    static_cast<char*> (foreignMagic.getData())[0] = 'X';
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    const juce::String garbage ("VC2!\x10\x00\x00\x00<not xml at all");

    for (const auto& data : { eightBytes, foreignMagic, zeroLength, juce::MemoryBlock(),
                              juce::MemoryBlock (garbage.toRawUTF8(), garbage.getNumBytesAsUTF8()) })
    {
        restore (p, data);
        EXPECT_EQ (plain (p, "drive"), 12.0f);
    }
    EXPECT_EQ (stateOf (p), before);
}

TEST (HostState, OldAndOddDocuments)
{
    {
        VelmikTapeAudioProcessor p;
        restore (p, fixtureState ("state-without-selection.xml"));
        EXPECT_EQ (plain (p, "drive"), 55.0f);
        EXPECT_EQ (p.getCurrentProgram(), 3);
        EXPECT_EQ (getPresetSelection (p.apvts.state).program, 3);
        EXPECT_EQ (getPresetSelection (p.apvts.state).user, "");
        p.toggleAB(); // no inactive slot stored: B is a copy of what was restored
        EXPECT_EQ (plain (p, "drive"), 55.0f);
        EXPECT_EQ (getPresetSelection (p.apvts.state).program, 3);
    }
    {
        VelmikTapeAudioProcessor p;
        restore (p, fixtureState ("state-unknown-params.xml"));
        EXPECT_FLOAT_EQ (plain (p, "drive"), 33.3f);
        EXPECT_EQ (plain (p, "oversample"), 0.0f);
        EXPECT_EQ (p.getABCompare().getActiveSlot(), 1);

        // Unknown parameters stay in the tree and go back into the next save.
        const auto text =
            juce::AudioProcessor::getXmlFromBinary (stateOf (p).getData(), (int)stateOf (p).getSize())->toString();
        EXPECT_TRUE (text.contains ("<PARAM id=\"future_knob\" value=\"0.7\"/>")) << text;
        EXPECT_TRUE (text.contains ("<PARAM id=\"tape_speed\" value=\"2.0\"/>")) << text;

        p.toggleAB(); // the stored A: parameters it lacks stay as they are
        EXPECT_EQ (plain (p, "drive"), 22.0f);
        EXPECT_EQ (plain (p, "character"), 1.0f);
        EXPECT_EQ (plain (p, "in_gain"), -4.5f);
        EXPECT_EQ (getPresetSelection (p.apvts.state).program, 5);
    }
    {
        VelmikTapeAudioProcessor p;
        setPlain (p, "mix", 50.0f);
        restore (p, fixtureState ("state-odd-values.xml"));
        expectEveryParameterFiniteAndInRange (p);
        EXPECT_EQ (plain (p, "drive"), 100.0f) << "out of range: clamped";
        EXPECT_EQ (plain (p, "in_gain"), -24.0f);
        EXPECT_EQ (plain (p, "oversample"), 0.0f);
        EXPECT_EQ (plain (p, "mix"), 100.0f) << "nan: the default";
        EXPECT_EQ (plain (p, "out_gain"), 0.0f) << "inf: the default";
        EXPECT_EQ (plain (p, "character"), 0.0f) << "text: the default";
        EXPECT_EQ (plain (p, "auto_gain"), 1.0f) << "empty: the default";
        EXPECT_EQ (plain (p, "bypass"), 0.0f) << "a tiny number with a huge exponent: 0";
        EXPECT_EQ (p.getCurrentProgram(), 2) << "99 clamps to 13, then follows the recorded selection";
        EXPECT_EQ (p.getABCompare().getActiveSlot(), 1);

        p.toggleAB(); // the odd inactive snapshot
        expectEveryParameterFiniteAndInRange (p);
        EXPECT_EQ (plain (p, "drive"), 25.0f);
        EXPECT_EQ (plain (p, "mix"), 100.0f);
        EXPECT_EQ (plain (p, "in_gain"), 24.0f);
        EXPECT_EQ (plain (p, "out_gain"), 0.0f) << "an exponent beyond int: infinite, the default";
        EXPECT_EQ (getPresetSelection (p.apvts.state).program, PresetSelection::none);
    }
}

// Thousands of damaged state blobs and preset files: nothing crashes and every
// parameter stays finite and in range. Seeded, so a failure reproduces.
TEST (HostState, MutatedStatesAndPresetFilesAreHarmless)
{
    VelmikTapeAudioProcessor source;
    source.setCurrentProgram (8);
    source.copyAB();
    source.toggleAB();
    const auto validState = stateOf (source);
    const auto presetFile = fixture ("UserPresets-odd.xml").loadFileAsString();
    const auto stateText =
        juce::AudioProcessor::getXmlFromBinary (validState.getData(), (int)validState.getSize())->toString();

    const char* replacements[] = { "nan",    "-inf", "1e39",        "",         "\"",   "<",
                                   "PARAMS", "-1",   "99999999999", "\xff\xfe", "&amp;" };
    juce::Random random (20261213);
    VelmikTapeAudioProcessor p;
    const auto temp =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmik-mutated", ".xml");

    for (int round = 0; round < 3000; ++round)
    {
        // Byte-level damage to the binary blob.
        juce::MemoryBlock blob (validState);
        for (int k = 0, n = 1 + random.nextInt (6); k < n; ++k)
            static_cast<unsigned char*> (blob.getData())[random.nextInt ((int)blob.getSize())] =
                (unsigned char)random.nextInt (256);
        if (random.nextInt (4) == 0)
            blob.setSize ((size_t)random.nextInt ((int)blob.getSize()));
        restore (p, blob);
        expectEveryParameterFiniteAndInRange (p);

        // Text-level damage to the document: values, names and structure.
        auto text = stateText;
        for (int k = 0, n = 1 + random.nextInt (4); k < n; ++k)
        {
            const auto at = random.nextInt (text.length());
            text = text.substring (0, at) + replacements[random.nextInt ((int)std::size (replacements))]
                   + text.substring (at + random.nextInt (8));
        }
        restore (p, wrapText (text));
        expectEveryParameterFiniteAndInRange (p);
        p.toggleAB();
        expectEveryParameterFiniteAndInRange (p);

        // A damaged preset file, loaded by a store.
        auto presetText = presetFile;
        const auto at = random.nextInt (presetText.length());
        presetText = presetText.substring (0, at) + replacements[random.nextInt ((int)std::size (replacements))]
                     + presetText.substring (at + random.nextInt (6));
        temp.replaceWithText (presetText);
        UserPresetStore store (p.apvts, temp);
        for (const auto& name : store.getUserPresetNames())
            store.loadPreset (name, { "bypass" });
        expectEveryParameterFiniteAndInRange (p);
    }
    temp.deleteFile();
    juce::File (temp.getFullPathName() + ".bak").deleteFile();
}

// JUCE 7 reads past the end of broken UTF-8 (a damaged project did that here under
// the address sanitizer), so text from outside is checked before JUCE sees it.
TEST (HostState, BrokenTextIsRejectedBeforeParsing)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        bool valid;
    };
    const Case cases[] = {
        { "ascii", { 'a', 'b' }, true },
        { "two-byte", { 0xc3, 0xa9 }, true },
        { "japanese", { 0xe6, 0x96, 0xb0 }, true },
        { "four-byte", { 0xf0, 0x9f, 0x8e, 0xb5 }, true },
        { "lead byte at the end", { 'a', 0xf0 }, false },
        { "cut sequence", { 0xe6, 0x96 }, false },
        { "stray continuation", { 0x80 }, false },
        { "overlong", { 0xc0, 0xaf }, false },
        { "surrogate", { 0xed, 0xa0, 0x80 }, false },
        { "beyond unicode", { 0xf4, 0x90, 0x80, 0x80 }, false },
        { "utf-16 le", { 0xff, 0xfe, 'h', 0, 'i', 0 }, true },
        { "utf-16 be", { 0xfe, 0xff, 0, 'h', 0, 'i' }, true },
        { "utf-16 lone surrogate", { 0xff, 0xfe, 0x00, 0xd8, 'a', 0 }, false },
        { "text ends at a zero byte", { 'o', 'k', 0, 0xf0 }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (velmik::textFromBytes (c.bytes.data(), c.bytes.size()).has_value(), c.valid) << c.what;

    EXPECT_EQ (*velmik::textFromBytes ("\xff\xfeh\0i\0", 6), "hi");

    VelmikTapeAudioProcessor p;
    setPlain (p, "drive", 33.0f);
    auto blob = stateOf (p);
    static_cast<unsigned char*> (blob.getData())[blob.getSize() - 2] = 0xf0; // before the terminating zero
    EXPECT_EQ (velmik::xmlFromBinaryState (blob.getData(), (int)blob.getSize()), nullptr);
    restore (p, blob);
    EXPECT_EQ (plain (p, "drive"), 33.0f);

    // A processing instruction followed by text inside an element sends JUCE's parser
    // into an endless loop; declarations before the root element are fine.
    const juce::String looping = "<?xml version=\"1.0\"?>\n<VelmikState><?x?>b</VelmikState>";
    const auto loopingState = wrapText (looping);
    EXPECT_EQ (velmik::xmlFromBinaryState (loopingState.getData(), (int)loopingState.getSize()), nullptr);
    restore (p, loopingState);
    EXPECT_EQ (plain (p, "drive"), 33.0f);
    const testfiles::TempDir temp;
    const auto presetFile = temp.file ("UserPresets.xml");
    presetFile.replaceWithText (looping);
    EXPECT_EQ (velmik::parseXmlFile (presetFile), nullptr);
    presetFile.replaceWithText ("<?xml version=\"1.0\"?>\n<?style x?>\n<UserPresets/>");
    EXPECT_NE (velmik::parseXmlFile (presetFile), nullptr);
}
