/*
 * Opens and checks the audio to render, and writes the result under a temporary name until it is
 * complete. The file constructor of Source refuses bad input, so later code can count on one or
 * two channels, a rate from 8 to 384 kHz and at least one sample; the constructor for generated
 * audio takes what it is given. Output takes its rate, channel count and usually its bit depth
 * from a Source. It then expects its blocks in order and one commit at the end; without the commit
 * the target is left as it was.
 */
#include "tools/RenderFiles.h"
#include "tools/WorkerProcess.h"
#include <set>

namespace velmik::render
{
namespace
{
struct BasicFormats : juce::AudioFormatManager
{
    BasicFormats() { registerBasicFormats(); }
};
} // namespace

Source::Source (const juce::File& file)
    : description (file.getFullPathName())
{
    if (! file.existsAsFile())
        throw Failure { "no such input file: " + file.getFullPathName() };

    reader.reset (BasicFormats().createReaderFor (file));
    if (reader == nullptr)
        throw Failure { "not a readable audio file (WAV or FLAC expected): " + file.getFullPathName() };

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw Failure { "only mono and stereo files can be rendered; " + file.getFileName() + " has "
                        + juce::String (reader->numChannels) + " channels" };
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        throw Failure { "unsupported sample rate " + juce::String (reader->sampleRate) + " in " + file.getFileName() };
    if (reader->lengthInSamples < 1)
        throw Failure { "no audio in " + file.getFileName() };

    // A damaged or cut header can claim far more audio than the file holds: a PCM file
    // holds no more frames than its size allows, and a compressed one is taken to be at
    // most three hours long.
    const auto isPcm =
        reader->getFormatName().containsIgnoreCase ("WAV") || reader->getFormatName().containsIgnoreCase ("AIFF");
    // A 16-bit stereo frame takes 2 * 2 = 4 bytes, so a file of 4000 bytes can hold at most 1000
    // frames. The header's own bytes are not taken off, which makes the limit slightly generous.
    // At least one byte per sample is assumed, which keeps the divisor above zero.
    const auto bytesPerFrame = (juce::int64)reader->numChannels * juce::jmax (1u, reader->bitsPerSample / 8);
    // At 48 kHz the limit for a compressed file is 48000 * 3 * 3600 = 518,400,000 samples.
    const auto longest = isPcm ? file.getSize() / bytesPerFrame : (juce::int64) (reader->sampleRate * 3 * 3600);
    if (reader->lengthInSamples > longest)
        throw Failure { file.getFileName() + " is damaged or cut short: its header claims "
                        + juce::String (reader->lengthInSamples) + " samples" };

    channels = (int)reader->numChannels;
    sampleRate = reader->sampleRate;
    length = reader->lengthInSamples;
    bitsPerSample = reader->bitsPerSample;
}

// Members are initialised in the order the class declares them: channels and length are read from
// audio before generated, declared last, takes its contents. Declaring generated first would leave
// them at zero.
Source::Source (juce::AudioBuffer<float> audio, double rate, const juce::String& text)
    : description (text)
    , channels (audio.getNumChannels())
    , sampleRate (rate)
    , length (audio.getNumSamples())
    , generated (std::move (audio))
{
}

void Source::read (juce::AudioBuffer<float>& block, juce::int64 position, int n) const
{
    // Without a reader the audio is in memory, and the caller must keep position + n within
    // length. Channels of the block beyond the source's are left untouched.
    if (reader == nullptr)
    {
        for (int ch = 0; ch < juce::jmin (block.getNumChannels(), channels); ++ch)
            block.copyFrom (ch, 0, generated, ch, (int)position, n);
    }
    else if (! reader->read (&block, 0, n, position, true, true))
        throw Failure { "could not read the audio of " + description };
}

Output::Output (const juce::File& file, const Source& source, bool floatSamples)
    : target (file)
    , temporary (file, partialFile (file, currentProcessId()))
{
    // Owns the format object that is used below, so it has to live until the writer is made.
    const BasicFormats formats;
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        throw Failure { "unknown output format for " + file.getFileName() + " (use .wav or .flac)" };

    const auto depths = format->getPossibleBitDepths();
    if (floatSamples && ! depths.contains (32))
        throw Failure { format->getFormatName() + " cannot hold 32-bit float samples" };

    // The input's own depth where the format holds it, else the deepest it holds.
    auto bits = floatSamples ? 32 : (source.bitsPerSample > 0 ? (int)source.bitsPerSample : 24);
    // A 32-bit WAV rendered to FLAC, which JUCE writes in 16 or 24 bits, becomes 24-bit.
    if (! depths.contains (bits))
        bits = depths[depths.size() - 1];

    const auto* reader = source.fileReader();
    // The metadata keys belong to the WAV format, so they are carried only when both the reader
    // and the writer are WAV.
    const auto keepsMetadata = reader != nullptr && reader->getFormatName() == format->getFormatName()
                               && format->getFormatName() == juce::WavAudioFormat().getFormatName();

    std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream());
    if (stream == nullptr || ! file.getParentDirectory().isDirectory())
        throw Failure { "cannot write " + file.getFullPathName() };

    // The stream is only lent here: if no writer comes back, the unique_ptr still closes it. Once
    // there is a writer, the release below must follow, or the stream would be deleted twice.
    writer.reset (format->createWriterFor (
        stream.get(), source.sampleRate, (unsigned int)source.channels, bits,
        keepsMetadata ? carriedWavMetadata (reader->metadataValues) : juce::StringPairArray(), 0));
    if (writer == nullptr)
        throw Failure { "cannot create a " + format->getFormatName() + " writer for " + file.getFullPathName() };
    stream.release(); // the writer owns the stream now
}

void Output::write (const juce::AudioBuffer<float>& block, int start, int n)
{
    if (! writer->writeFromAudioSampleBuffer (block, start, n))
        throw Failure { "writing " + target.getFullPathName() + " failed" };
}

// Comes last and once: write and sampleFormat both use the writer, which is gone afterwards.
void Output::commit()
{
    // The writer completes the header when it closes.
    writer.reset();
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "writing " + target.getFullPathName() + " failed" };
}

juce::String Output::sampleFormat() const
{
    return juce::String (writer->getBitsPerSample()) + (writer->isFloatingPoint() ? "-bit float" : "-bit");
}

juce::StringPairArray carriedWavMetadata (const juce::StringPairArray& read)
{
    // Each count and the key every entry it counts has, as JUCE's WAV reader names them.
    struct Counted
    {
        const char* count;
        const char* prefix;
        const char* suffix;
    };
    static const Counted counted[] = {
        { "NumCuePoints", "Cue", "Offset" },
        { "NumSampleLoops", "Loop", "Start" },
        { "NumCueLabels", "CueLabel", "Identifier" },
        { "NumCueNotes", "CueNote", "Identifier" },
        { "NumCueRegions", "CueRegion", "Identifier" },
    };

    const auto& keyList = read.getAllKeys();
    // The loop below looks up one key per entry, and a set keeps that quick for a file with
    // thousands of markers.
    const std::set<juce::String> keys (keyList.begin(), keyList.end());
    auto carried = read;

    // The channel mask describes the samples, not the file; the writer sets its own. Without
    // it a plain file carries nothing, and the writer adds no chunks of its own defaults.
    carried.remove ("ChannelMask");
    // MetaDataSource is a note that JUCE's reader adds itself, so on its own it means that the
    // file carried nothing.
    if (carried.size() == 1 && carried.containsKey ("MetaDataSource"))
        return {};

    for (const auto& c : counted)
    {
        if (keys.count (c.count) == 0)
            continue;
        int present = 0;
        // Entries are numbered from 0 and counted up to the first gap. If NumCuePoints claims 9
        // but only Cue0Offset and Cue1Offset exist, the count becomes 2, so it can never exceed
        // the keys that are there.
        while (keys.count (c.prefix + juce::String (present) + c.suffix) > 0)
            ++present;
        carried.set (c.count, juce::String (present));
    }
    return carried;
}

juce::File partialFile (const juce::File& target, int processId)
{
    // For process 4242, kick.wav becomes kick.wav.partial-4242. Staying in the same folder lets
    // the final move be a rename, and the process id keeps workers apart.
    return target.getSiblingFile (target.getFileName() + ".partial-" + juce::String (processId));
}

} // namespace velmik::render
