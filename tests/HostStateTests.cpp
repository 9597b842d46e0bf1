/*
 * Saves processor states, changes or damages them as XML text or raw bytes, restores them and
 * checks the parameters, the program, the preset selection and the A/B slots that come out. Most
 * tests follow one path: a blob from stateOf, fixtureState, wrapXml or wrapText goes through
 * restore into a processor, which is then read with plain, getPresetSelection and getABCompare.
 * Whole states are compared as memory blocks, so a difference anywhere in the saved document
 * counts. Two tests also call the readers readXml and memoryBlockFromBase64 directly. The last two
 * restore from a second thread and from inside a host callback; there part of the work lands
 * later, so they run messages before the final comparisons.
 */
#include "PresetFixtures.h"
#include "SavedStateFixtures.h"
#include "TestFiles.h"
#include "untrusted/Base64Block.h"
#include "untrusted/XmlReader.h"
#include <gtest/gtest.h>
#include <thread>

namespace
{
// Turns a fixture's XML into the binary form a host would hand back, so that it goes through the
// same restore as a real save. It throws because gtest's ASSERT macros need a function that
// returns void; the exception names the fixture and ends the test that asked for it.
juce::MemoryBlock fixtureState (const char* name)
{
    const auto xml = juce::parseXML (fixture (name));
    if (xml == nullptr)
        throw std::runtime_error (std::string ("unreadable fixture ") + name);
    return wrapXml (*xml);
}

// Gives the state's document on one line and without the XML header, so that tests can look for
// exact pieces of it. A blob that does not unwrap gives an empty string, on which startsWith and
// contains fail without a null pointer being followed.
juce::String documentOf (const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int)state.getSize());
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : "";
}

// getValue is the normalised value, so 0 to 1 is the right range for every parameter whatever its
// own units. An ASSERT that fails here leaves this helper only; the calling test carries on with
// its next line.
void expectEveryParameterFiniteAndInRange (VelmikTapeAudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
    {
        const auto value = parameter->getValue();
        ASSERT_TRUE (std::isfinite (value)) << parameter->getName (64);
        ASSERT_GE (value, 0.0f) << parameter->getName (64);
        ASSERT_LE (value, 1.0f) << parameter->getName (64);
    }
    // The engine's values are derived from the parameters, so they get a check of their own. They
    // are in the engine's units, where a gain in dB may be negative, hence no range.
    const auto engine = p.makeEngineParams();
    for (const auto x : { engine.drive, engine.inGainDb, engine.outGainDb, engine.mix })
        ASSERT_TRUE (std::isfinite (x));
}
} // namespace

// The two slots are made to differ before saving: A holds program 5 untouched, B holds the same
// with six edits. A restore that mixed up the slots, or filled both from one, would show in drive,
// which is 61 in B and 22 in A.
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
    // The literal start pins the names and the order of the attributes. abSlot is 1 because B is
    // live, and the selection still says program 5 although parameters were edited after it was
    // chosen.
    EXPECT_TRUE (text.startsWith ("<VelmikState currentProgram=\"5\" abSlot=\"1\" formatVersion=\"2\"><PARAMS "
                                  "presetUser=\"\" presetProgram=\"5\">"))
        << text;
    // The slot that is not live is stored after the live parameters, as a complete PARAMS tree of
    // its own.
    EXPECT_TRUE (text.contains ("</PARAMS><ABInactive><PARAMS")) << text;

    // Moves the program, the live slot, mix and bypass away from what was saved. Without this a
    // restore that did nothing would pass the checks below.
    p.setCurrentProgram (1);
    p.toggleAB();
    setPlain (p, "mix", 10.0f);
    setPlain (p, "bypass", 1.0f);

    // Listens during the restore alone, so that the program changes the test makes itself are not
    // counted.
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
    // The test did not set mix before saving: 80 is program 5's value, and it has to replace the
    // 10 set just above.
    EXPECT_EQ (plain (p, "mix"), 80.0f);
    EXPECT_EQ (plain (p, "bypass"), 0.0f);
    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (getPresetSelection (p.apvts.state).program, 5);
    EXPECT_EQ (p.getABCompare().getActiveSlot(), 1);
    // A restore leaves nothing to undo, so an undo cannot bring back values from before it.
    EXPECT_FALSE (p.undoManager.canUndo());
    EXPECT_EQ (host.programChanges, 0) << "a restore never notifies a program change";
    // Saving what was just restored gives the same bytes, which covers everything the single
    // checks above leave out.
    EXPECT_EQ (stateOf (p), saved);

    p.toggleAB(); // A: program 5 as it was copied
    EXPECT_EQ (plain (p, "drive"), 22.0f);
    EXPECT_EQ (plain (p, "character"), 1.0f);
}

// A document whose root is the parameter tree itself has no program, no slot and no second
// snapshot. The missing parts get fixed values: program 0, slot A live and B equal to A.
TEST (HostState, BareParameterTreeIsSlotAWithBEqual)
{
    VelmikTapeAudioProcessor source;
    setPlain (source, "drive", 44.0f);
    const auto bare = source.apvts.copyState().createXml();
    // Without this the tree would carry the source's selection, and the fallback to program 0
    // would not be what is tested.
    bare->removeAttribute ("presetProgram");

    VelmikTapeAudioProcessor p;
    // Starts from program 9 with B live, so that the zeros expected below come from the restore
    // and not from a new instance's defaults.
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

// A number out of range is brought to the nearest program, whereas a blob that cannot be read at
// all must leave the instance exactly as it was.
TEST (HostState, ProgramIndexIsClampedAndBadDataIgnored)
{
    struct Case
    {
        int stored, restored;
    };
    // The programs run from 0 to 13, so 99 becomes 13, -5 becomes 0 and 6 stays.
    for (const auto c : { Case { 99, 13 }, Case { -5, 0 }, Case { 6, 6 } })
    {
        VelmikTapeAudioProcessor p;
        // The bytes and the size come from two separate saves. They fit together because nothing
        // changes p between the two calls, and both temporaries live until the end of the
        // statement.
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
    // JUCE's binary form starts with four magic bytes and a four-byte text length. The three
    // copies are the header with no text after it, a wrong first magic byte, and a length of zero
    // in bytes 4 to 7.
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
    // Compares the whole state, so a refused blob may not have touched another parameter, the
    // program or a slot either.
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
        // 33.3 has no exact float, so it is compared within rounding; the whole and half values
        // elsewhere are compared exactly.
        EXPECT_FLOAT_EQ (plain (p, "drive"), 33.3f);
        EXPECT_EQ (plain (p, "oversample"), 0.0f);
        EXPECT_EQ (p.getABCompare().getActiveSlot(), 1);

        // Unknown parameters stay in the tree and go back into the next save.
        const auto text =
            juce::AudioProcessor::getXmlFromBinary (stateOf (p).getData(), (int)stateOf (p).getSize())->toString();
        EXPECT_TRUE (text.contains ("<PARAM id=\"future_knob\" value=\"0.7\"/>")) << text;
        EXPECT_TRUE (text.contains ("<PARAM id=\"tape_speed\" value=\"2.0\"/>")) << text;

        // Toggling makes the snapshot that was stored as inactive the live one, which is how its
        // contents can be checked.
        p.toggleAB(); // the stored A: parameters it lacks stay as they are
        EXPECT_EQ (plain (p, "drive"), 22.0f);
        EXPECT_EQ (plain (p, "character"), 1.0f);
        EXPECT_EQ (plain (p, "in_gain"), -4.5f);
        EXPECT_EQ (getPresetSelection (p.apvts.state).program, 5);
    }
    {
        VelmikTapeAudioProcessor p;
        // mix must not start at its default of 100, or the check below could not tell a default
        // that was applied from a value left alone.
        setPlain (p, "mix", 50.0f);
        restore (p, fixtureState ("state-odd-values.xml"));
        expectEveryParameterFiniteAndInRange (p);
        // Two rules show in this group: a finite number outside the range goes to the nearest end,
        // while something that is not a finite number gives the parameter's default.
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
        // The inactive slot may have no selection at all, and that is kept apart from program 0.
        EXPECT_EQ (getPresetSelection (p.apvts.state).program, PresetSelection::none);
    }
}

// Thousands of damaged state blobs and preset files: nothing crashes and every
// parameter stays finite and in range. Seeded, so a failure reproduces.
TEST (HostState, MutatedStatesAndPresetFilesAreHarmless)
{
    // Program 8 is copied to both slots and B made live, so the document holds two parameter trees
    // for the edits below to hit.
    VelmikTapeAudioProcessor source;
    source.setCurrentProgram (8);
    source.copyAB();
    source.toggleAB();
    const auto validState = stateOf (source);
    const auto presetFile = fixture ("UserPresets-odd.xml").loadFileAsString();
    const auto stateText =
        juce::AudioProcessor::getXmlFromBinary (validState.getData(), (int)validState.getSize())->toString();

    // Values that are not finite or do not fit: 1e39 is beyond a float's maximum of about 3.4e38,
    // and 99999999999 is beyond a 32-bit integer. The quote and the angle bracket break the
    // syntax, PARAMS puts a known name in odd places, and \xff\xfe is not valid UTF-8.
    const char* replacements[] = { "nan",    "-inf", "1e39",        "",         "\"",   "<",
                                   "PARAMS", "-1",   "99999999999", "\xff\xfe", "&amp;" };
    juce::Random random (20261213);
    // One instance serves all rounds, so each round starts from what the one before left behind. A
    // failure therefore reproduces only when the run starts from round 0, not from the failing
    // round alone.
    VelmikTapeAudioProcessor p;
    const testfiles::TempDir folder;
    const auto temp = folder.file ("mutated.xml");

    for (int round = 0; round < 3000; ++round)
    {
        // Byte-level damage to the binary blob.
        juce::MemoryBlock blob (validState);
        // n is drawn once, in the initialiser, so between one and six bytes are overwritten; a
        // draw may hit the same byte twice.
        for (int k = 0, n = 1 + random.nextInt (6); k < n; ++k)
            static_cast<unsigned char*> (blob.getData())[random.nextInt ((int)blob.getSize())] =
                (unsigned char)random.nextInt (256);
        // About one round in four also cuts the blob, to anything from no bytes to one less than
        // its full size.
        if (random.nextInt (4) == 0)
            blob.setSize ((size_t)random.nextInt ((int)blob.getSize()));
        restore (p, blob);
        expectEveryParameterFiniteAndInRange (p);

        // Text-level damage to the document: values, names and structure.
        auto text = stateText;
        // One to four edits, each working on the result of the one before. They remove 28
        // characters at most, so the text never becomes empty and nextInt keeps a positive bound.
        for (int k = 0, n = 1 + random.nextInt (4); k < n; ++k)
        {
            const auto at = random.nextInt (text.length());
            // Puts a replacement in at a random place and drops the zero to seven characters that
            // followed. In value="0.5", position 7 with three characters dropped and "nan" put in
            // gives value="nan".
            text = text.substring (0, at) + replacements[random.nextInt ((int)std::size (replacements))]
                   + text.substring (at + random.nextInt (8));
        }
        restore (p, wrapText (text));
        expectEveryParameterFiniteAndInRange (p);
        // Brings the slot that was inactive into the parameters, so that its damaged values are
        // checked as well.
        p.toggleAB();
        expectEveryParameterFiniteAndInRange (p);

        // A damaged preset file, loaded by a store.
        auto presetText = presetFile;
        const auto at = random.nextInt (presetText.length());
        presetText = presetText.substring (0, at) + replacements[random.nextInt ((int)std::size (replacements))]
                     + presetText.substring (at + random.nextInt (6));
        // The same file is overwritten in each round, and a new store is then made on it. If the
        // damage leaves no preset names, the loop below has nothing to load and the check still
        // runs.
        temp.replaceWithText (presetText);
        UserPresetStore store (p.apvts, temp);
        for (const auto& name : store.getUserPresetNames())
            store.loadPreset (name, { "bypass" });
        expectEveryParameterFiniteAndInRange (p);
    }
}

// Outside XML counts only when it is well-formed; what libxml2 refuses is never read.
TEST (HostState, OnlyWellFormedDocumentsAreRead)
{
    // The bytes are a std::string because some cases contain zero bytes, which would end a C
    // string early.
    struct Case
    {
        const char* what;
        std::string bytes;
        bool read;
    };
    // Widens ASCII to UTF-16 behind a byte-order mark: '<' becomes 3c 00 in little endian and 00
    // 3c in big endian. The initialiser lists keep the zero byte, which a string literal would end
    // at.
    const auto utf16 = [] (const std::string& ascii, bool bigEndian)
    {
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";
        for (auto c : ascii)
            bytes += bigEndian ? std::string ({ '\0', c }) : std::string ({ c, '\0' });
        return bytes;
    };
    // The refused cases include well-formed XML too: namespaces and document types are not
    // accepted here. Some of the byte cases, decoded: ed a0 80 would be U+D800, a surrogate, and
    // f4 90 80 80 would be U+110000, one past the last code point. The lone UTF-16 surrogate goes
    // in at byte 4, after the two-byte mark and the two bytes of '<'. The explicit length 10 keeps
    // the zero byte inside its string.
    const Case cases[] = {
        { "plain", R"(<a x="1"/>)", true },
        { "declaration and instruction before the root", "<?xml version=\"1.0\"?>\n<?style x?>\n<a/>", true },
        { "instruction and text inside an element (JUCE's parser looped)", "<a><?x?>b</a>", true },
        { "predefined entities and character references", R"(<a x="&amp;&#x3042;"/>)", true },
        { "japanese", "<a x=\"\xe6\x96\xb0\"/>", true },
        { "utf-16 le with its byte-order mark", utf16 (R"(<a x="1"/>)", false), true },
        { "utf-16 be with its byte-order mark", utf16 (R"(<a x="1"/>)", true), true },
        { "duplicate attribute", R"(<a x="1" x="2"/>)", false },
        { "duplicate attribute by local name", R"(<a xmlns:b="u" b:x="1" x="2"/>)", false },
        { "namespace prefix", R"(<a xmlns:b="u" b:x="1"/>)", false },
        { "default namespace", R"(<a xmlns="urn:x"/>)", false },
        { "document type with an entity", R"(<!DOCTYPE a [<!ENTITY e "x">]><a v="&e;"/>)", false },
        { "external document type", R"(<!DOCTYPE a SYSTEM "file:///etc/passwd"><a/>)", false },
        { "undefined entity", R"(<a v="&e;"/>)", false },
        { "reference to character zero", R"(<a v="&#0;"/>)", false },
        { "zero byte inside", std::string ("<a v=\"\0\"/>", 10), false },
        { "lead byte at the end", "<a x=\"\xf0\"/>", false },
        { "overlong", "<a x=\"\xc0\xaf\"/>", false },
        { "surrogate", "<a x=\"\xed\xa0\x80\"/>", false },
        { "beyond unicode", "<a x=\"\xf4\x90\x80\x80\"/>", false },
        { "utf-16 lone surrogate", utf16 ("<a/>", false).insert (4, std::string ("\x00\xd8", 2)), false },
        { "two roots", "<a/><b/>", false },
        { "unclosed", "<a><b></a>", false },
        { "empty", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (velmik::readXml (c.bytes.data(), c.bytes.size()).isValid(), c.read) << c.what;

    // Being accepted is not enough, the references must also be resolved: &#x3042; has to arrive
    // as the UTF-8 bytes e3 81 82.
    const std::string entities = R"(<a x="&amp;&#x3042;"/>)";
    EXPECT_EQ (velmik::readXml (entities.data(), entities.size()).getProperty ("x").toString(),
               juce::String::fromUTF8 ("&\xe3\x81\x82"));

    // The state a fuzzer found: a duplicated "value" once carried a NaN into the parameters.
    VelmikTapeAudioProcessor p;
    // 40 is neither the 90 in the document nor the default of 100, so taking either attribute, or
    // falling back to the default, would change the state.
    setPlain (p, "mix", 40.0f);
    const auto before = stateOf (p);
    restore (p, wrapText (R"(<VelmikState><PARAMS><PARAM id="mix" value="90" value="nan"/></PARAMS></VelmikState>)"));
    EXPECT_EQ (stateOf (p), before) << "refused as a whole";
}

// Only what a stored parameter tree holds validly reaches the parameters and the selection.
TEST (HostState, StoredParameterTreeIsReadForWhatItValidlyHolds)
{
    struct Case
    {
        const char* what;
        const char* parameters; // the inside of "PARAMS"
        const char* attributes; // of "PARAMS"
        float mix;
        int program;
    };
    // Each document says currentProgram 4, and mix is 100 where no valid entry sets it. A
    // selection that is not valid is dropped, not clamped as currentProgram is: 99 leaves the
    // program at 4. A valid one wins over currentProgram, so 6 gives 6 for both. -2147483649 is
    // one below the smallest 32-bit integer.
    const Case cases[] = {
        { "the first entry of a parameter counts", R"(<PARAM id="mix" value="30"/><PARAM id="mix" value="nan"/>)", "",
          30.0f, 4 },
        { "an entry under another tag is not a parameter's", R"(<Param id="mix" value="30"/>)", "", 100.0f, 4 },
        { "a selection beyond the programs is no selection", "", R"(presetProgram="99")", 100.0f, 4 },
        { "a selection that is no number is no selection", "", R"(presetProgram="2x")", 100.0f, 4 },
        { "a selection with a huge number", "", R"(presetProgram="-2147483649")", 100.0f, 4 },
        { "a valid selection", "", R"(presetProgram="6")", 100.0f, 6 },
    };
    for (const auto& c : cases)
    {
        VelmikTapeAudioProcessor p;
        restore (p, wrapText (juce::String ("<VelmikState currentProgram=\"4\"><PARAMS ") + c.attributes + ">"
                              + c.parameters + "</PARAMS></VelmikState>"));
        EXPECT_EQ (plain (p, "mix"), c.mix) << c.what;
        EXPECT_EQ (p.getCurrentProgram(), c.program) << c.what;
        EXPECT_EQ (getPresetSelection (p.apvts.state).program, c.program) << c.what;
    }

    // The editor's settings come back as the types the editor reads.
    VelmikTapeAudioProcessor p;
    // XML attributes are all text, so the restore has to turn "1" into a bool. An attribute of the
    // tree that it does not know is left out.
    restore (p, wrapText (R"(<PARAMS updateCheckOff="1" updateDismissed="1.2.0" other="x"/>)"));
    EXPECT_TRUE (p.apvts.state.getProperty ("updateCheckOff").isBool());
    EXPECT_TRUE ((bool)p.apvts.state.getProperty ("updateCheckOff"));
    EXPECT_EQ (p.apvts.state.getProperty ("updateDismissed").toString(), "1.2.0");
    EXPECT_FALSE (p.apvts.state.hasProperty ("other"));
    // The restore before this one set the property on the same instance. Its absence now shows
    // that an unreadable value does not leave the older one standing.
    restore (p, wrapText (R"(<PARAMS updateCheckOff="-2147483648x"/>)"));
    EXPECT_FALSE (p.apvts.state.hasProperty ("updateCheckOff"));
}

// The LV2 wrapper reads its state string, JUCE's "<byte count>.<base64>", with this reader.
TEST (HostState, Lv2StateStringIsReadOnlyWhenItsByteCountFits)
{
    // Lengths 0 to 199 cover every remainder of the division by three, and so every way the last
    // character can be partly filled. They include the empty block.
    juce::Random random (18);
    for (int size = 0; size < 200; ++size)
    {
        juce::MemoryBlock bytes ((size_t)size);
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        const auto text = bytes.toBase64Encoding();
        // The extra byte is the string's terminating zero: a length that counts it is accepted
        // too.
        const auto read = velmik::memoryBlockFromBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
        ASSERT_TRUE (read.has_value()) << text;
        EXPECT_EQ (read->toBase64Encoding(), text) << "the bytes read are the bytes written";
    }

    struct Case
    {
        const char* what;
        std::string text;
    };
    // A character holds six bits, so the seven in "VMjLgLu" hold five bytes: 40 bits need seven
    // characters. Seven bytes would need ten and three would need four, which is why those counts
    // are refused. The explicit length 9 keeps the text after the zero byte in the string.
    const Case refused[] = {
        { "a negative count (JUCE asked for 2^64 - 1 bytes)", "-1.VMjLgLu" },
        { "a count larger than the characters hold", "7.VMjLgLu" },
        { "a count smaller than the characters hold", "3.VMjLgLu" },
        { "a count beyond any integer", "99999999999999999999999999.VMjLgLu" },
        { "a sign", "+5.VMjLgLu" },
        { "white space before the count", " 5.VMjLgLu" },
        { "no count", ".VMjLgLu" },
        { "no dot", "5VMjLgLu" },
        { "a character outside the alphabet", "5.VMj-gLu" },
        { "white space in the characters", "5.VMj gLu" },
        { "the text cut at a zero byte", std::string ("5.VMj\0gLu", 9) },
        { "empty", "" },
    };
    for (const auto& c : refused)
        EXPECT_FALSE (velmik::memoryBlockFromBase64 (c.text.data(), c.text.size()).has_value()) << c.what;

    const std::string five = "5.VMjLgLu";
    // The unchanged text is accepted, so the refusals above come from what each case changed.
    ASSERT_TRUE (velmik::memoryBlockFromBase64 (five.data(), five.size()).has_value());
    // The first five bytes are "5.VMj", and three characters cannot hold five bytes. A reader that
    // went on to the string's own end would accept it.
    EXPECT_FALSE (velmik::memoryBlockFromBase64 (five.data(), 5).has_value()) << "the length given ends the text";
    EXPECT_FALSE (velmik::memoryBlockFromBase64 (nullptr, 0).has_value());
}

// Projects saved by 1.0.1 open as they did: every value, both slots, the selections, the
// program and the editor's settings (the host's bypass is the wrappers' business: Host tests).
TEST (HostState, ProjectsSavedBy101OpenAsTheyDid)
{
    // Every project is checked against the same tables of values; only the expected bypass depends
    // on the project.
    for (const auto& project : savedby101::projects)
    {
        SCOPED_TRACE (project.file);
        VelmikTapeAudioProcessor p;
        restore (p, savedby101::pluginState (project));

        for (const auto& value : savedby101::values)
            EXPECT_FLOAT_EQ (plain (p, value.id), value.live) << value.id;
        // The plug-in's own parameter is expected to be the opposite of the project's flag: 0
        // where hostBypassed is set, 1 where it is not.
        EXPECT_EQ (plain (p, "bypass"), project.hostBypassed ? 0.0f : 1.0f);
        EXPECT_EQ (p.getCurrentProgram(), savedby101::currentProgram);
        // The live slot's selection is a user preset, so the program number is checked apart from
        // it and need not agree with it.
        EXPECT_EQ (getPresetSelection (p.apvts.state).program, PresetSelection::userPreset);
        EXPECT_EQ (getPresetSelection (p.apvts.state).user, savedby101::userPreset);
        EXPECT_TRUE ((bool)p.apvts.state.getProperty ("updateCheckOff"));
        EXPECT_EQ (p.apvts.state.getProperty ("updateDismissed").toString(), savedby101::updateDismissed);
        EXPECT_EQ (p.getABCompare().getActiveSlot(), 1);
        EXPECT_FALSE (p.undoManager.canUndo());

        // Slot B was live in the save, so this brings up A with its own values and its own
        // selection, a program and no user preset.
        p.toggleAB();
        for (const auto& value : savedby101::values)
            EXPECT_FLOAT_EQ (plain (p, value.id), value.inactive) << value.id;
        EXPECT_EQ (plain (p, "bypass"), project.hostBypassed ? 0.0f : 1.0f) << "A/B never switches Bypass";
        EXPECT_EQ (getPresetSelection (p.apvts.state).program, savedby101::inactiveProgram);
        EXPECT_EQ (getPresetSelection (p.apvts.state).user, "");
    }
}

// A state written by a later version: what this one knows is read, the rest (attributes and
// sections of the document, parameters it does not have) goes back into every save as it was.
TEST (HostState, ALaterVersionsStateKeepsWhatThisOneDoesNotKnow)
{
    // Four things here are not known to this version: the attribute tapeMachine, the parameter
    // wow_depth, and the sections Automation and Macros. They sit in different places of the
    // document, and each place has to be kept.
    const auto later =
        wrapText (R"(<VelmikState currentProgram="6" abSlot="1" formatVersion="3" tapeMachine="ATR-102">)"
                  R"(<PARAMS presetUser="" presetProgram="6"><PARAM id="drive" value="47.5"/>)"
                  R"(<PARAM id="wow_depth" value="0.3"/></PARAMS>)"
                  R"(<ABInactive><PARAMS presetUser="" presetProgram="2"><PARAM id="drive" value="35"/>)"
                  R"(</PARAMS></ABInactive><Automation><Lane id="drive" points="0 0.5 1 0.7"/></Automation>)"
                  R"(<Macros count="2"/></VelmikState>)");
    VelmikTapeAudioProcessor p;
    restore (p, later);
    EXPECT_EQ (plain (p, "drive"), 47.5f);
    EXPECT_EQ (p.getCurrentProgram(), 6);
    EXPECT_EQ (p.getABCompare().getActiveSlot(), 1);

    const auto text = documentOf (stateOf (p));
    std::cout << "a later version's state, saved again: " << text << "\n";
    // The two sections are looked for as one string, so their order and the lack of anything
    // between them are checked as well.
    for (const auto* kept :
         { R"(tapeMachine="ATR-102")", R"(<PARAM id="wow_depth" value="0.3"/>)",
           R"(<Automation><Lane id="drive" points="0 0.5 1 0.7"/></Automation><Macros count="2"/>)" })
        EXPECT_TRUE (text.contains (kept)) << kept << "\n" << text;
    // The version written is this one's, 2, although the document read said 3.
    EXPECT_TRUE (text.startsWith (R"(<VelmikState currentProgram="6" abSlot="1" formatVersion="2")")) << text;

    // The same again after a change, and in another instance: nothing is lost on the way.
    p.toggleAB();
    // Two toggles return to the slot that was live, after both snapshots have been swapped through
    // the parameters.
    p.toggleAB();
    VelmikTapeAudioProcessor other;
    restore (other, stateOf (p));
    EXPECT_EQ (stateOf (other), stateOf (p));
    const auto again = documentOf (stateOf (other));
    for (const auto* kept : { "tapeMachine", "wow_depth", "<Automation>", "<Macros" })
        EXPECT_TRUE (again.contains (kept)) << kept;

    // A state of this version carries nothing it did not have.
    VelmikTapeAudioProcessor fresh;
    // p still holds the later version's extras at this point. Restoring a state without them must
    // remove them, or they would leak from one project into the next.
    restore (p, stateOf (fresh));
    const auto restoredFresh = documentOf (stateOf (p));
    for (const auto* gone : { "tapeMachine", "wow_depth", "<Automation>", "<Macros" })
        EXPECT_FALSE (restoredFresh.contains (gone)) << gone;
}

// A restore on a host's thread sets the values at once and leaves the rest to the message
// thread: a save on the host's thread right after it gives what a save gives once the message
// thread is done, and what a restore on the message thread gives.
TEST (HostState, ARestoreOnAHostThreadLandsWhole)
{
    // Gives the state two different slots and a program other than 0, so that a part left behind
    // by the restore shows up.
    VelmikTapeAudioProcessor changed;
    changed.setCurrentProgram (9);
    changed.copyAB();
    changed.toggleAB();
    setPlain (changed, "mix", 12.0f);
    auto bare = changed.apvts.copyState().createXml();
    bare->removeAttribute ("presetProgram");

    std::vector<std::pair<juce::String, juce::MemoryBlock>> states = {
        { "a changed instance's", stateOf (changed) },
        { "a bare parameter tree", wrapXml (*bare) },
        { "no parameters", wrapText (R"(<VelmikState currentProgram="4" abSlot="1"/>)") },
        { "a later version's", wrapText (R"(<VelmikState formatVersion="9" x="y"><Later/></VelmikState>)") },
    };
    for (const auto* name : { "state-odd-values.xml", "state-unknown-params.xml", "state-without-selection.xml" })
        states.push_back ({ name, fixtureState (name) });
    for (const auto& project : savedby101::projects)
        states.push_back ({ project.file, savedby101::pluginState (project) });

    for (const auto& [what, state] : states)
    {
        VelmikTapeAudioProcessor onHostThread, onMessageThread;
        // Both instances start from the same changed value. Some of the states hold no drive, and
        // what such a state leaves or resets must come out alike on both threads.
        setPlain (onHostThread, "drive", 90.0f);
        setPlain (onMessageThread, "drive", 90.0f);
        juce::MemoryBlock savedAtOnce;
        std::thread host (
            [&]
            {
                restore (onHostThread, state);
                savedAtOnce = stateOf (onHostThread);
            });
        // The test's own thread waits here and dispatches no messages, so savedAtOnce was taken
        // before any work left to the message thread could run.
        host.join();
        // The save must match once messages have run, so the later work may not change what the
        // host has already stored.
        EXPECT_TRUE (runMessagesUntil ([&] { return stateOf (onHostThread) == savedAtOnce; })) << what;
        restore (onMessageThread, state);
        EXPECT_EQ (stateOf (onMessageThread), savedAtOnce) << what;
        // Saves could agree while something was still waiting to be applied, so the selection is
        // also compared in the parameter tree itself.
        EXPECT_EQ (getPresetSelection (onHostThread.apvts.state).program,
                   getPresetSelection (onMessageThread.apvts.state).program)
            << what;
    }
}

// A host may call back into the plug-in from the message thread while the plug-in tells it of a
// change (a program chosen): a save then gives the state before the change, and a restore lands
// once the change is done. Nothing waits for itself.
TEST (HostState, AHostCallingBackInTheMiddleOfAChange)
{
    // Three different programs tell the states apart: 2 is before the change, 7 is the change and
    // 11 is what the callback restores.
    VelmikTapeAudioProcessor p, other;
    other.setCurrentProgram (11);
    const auto otherState = stateOf (other);
    p.setCurrentProgram (2);

    struct CallingBack : juce::AudioProcessorListener
    {
        CallingBack (VelmikTapeAudioProcessor& processorToCall, juce::MemoryBlock stateToRestore)
            : processor (processorToCall)
            , restoreMeanwhile (std::move (stateToRestore))
        {
        }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // The flag is set before calling back, so a program change reported during the save or
            // the restore does not come in here again.
            if (! details.programChanged || calledBack)
                return;
            calledBack = true;
            // The save comes before the restore, so that it can show nothing but the state around
            // the change to 7.
            savedMeanwhile = stateOf (processor);
            restore (processor, restoreMeanwhile);
        }
        VelmikTapeAudioProcessor& processor;
        const juce::MemoryBlock restoreMeanwhile;
        juce::MemoryBlock savedMeanwhile;
        bool calledBack = false;
    } host (p, otherState);
    p.addListener (&host);
    p.setCurrentProgram (7);
    // The restore may land after this line; by then the host no longer listens.
    p.removeListener (&host);
    ASSERT_TRUE (host.calledBack);

    // Reads the saved blob through a third instance, so that p is not disturbed while its own
    // restore may still be waiting.
    VelmikTapeAudioProcessor saved;
    restore (saved, host.savedMeanwhile);
    EXPECT_EQ (getPresetSelection (saved.apvts.state).program, 2) << "the state before the change";
    EXPECT_TRUE (runMessagesUntil ([&] { return getPresetSelection (p.apvts.state).program == 11; }))
        << "the restore, after the change";
    // The values must have arrived along with the selection, so drive is compared with the factory
    // table's entry for program 11.
    EXPECT_EQ (plain (p, "drive"), getFactoryPresets()[11].drive);
    EXPECT_EQ (p.getCurrentProgram(), 11);
}
