#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The audio the render tool reads and writes, a block at a time: memory does not grow
// with a file's length.
namespace velmik::render
{
// One clear line for the user and the exit code the tool ends with.
struct Failure
{
    juce::String message;
    int exitCode = 1;
    // The plug-in or its settings failed: every other file would fail the same way.
    bool stopsTheRun = false;
};

// Audio to render: a file, opened and checked before any of its audio is read, or a
// signal generated in memory.
class Source
{
public:
    explicit Source (const juce::File& file); // throws Failure
    Source (juce::AudioBuffer<float> generated, double sampleRate, const juce::String& description);

    // Fills the first n samples of the block's channels with the audio from position on.
    void read (juce::AudioBuffer<float>& block, juce::int64 position, int n) const;

    juce::String description;
    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 length = 0;
    unsigned int bitsPerSample = 0; // 0: a generated signal, which has no bit depth of its own

    const juce::AudioFormatReader* fileReader() const { return reader.get(); }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> generated;
};

// A file written under a temporary name beside the target (partialFile) and moved over it
// only when complete, so that a failure leaves nothing half-written. It keeps the source's sample
// rate and, unless floatSamples, its bit depth (24-bit for a generated signal); from WAV
// to WAV it keeps what samplers and DAWs read: loop and cue points, markers, the
// broadcast-wave description and origination, the INFO texts.
class Output
{
public:
    Output (const juce::File& target, const Source& source, bool floatSamples); // throws Failure

    void write (const juce::AudioBuffer<float>& block, int start, int n); // throws Failure
    void commit();                                                        // throws Failure

    juce::String sampleFormat() const; // "16-bit", "32-bit float"

private:
    juce::File target;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer; // destroyed before the temporary file
    juce::String description;
};

// The metadata a WAV reader found, made safe to hand to JUCE's WAV writer. A file with
// none beyond its format gives none (the writer adds a sampler chunk of its own defaults
// whenever it is given any). Each count of cue points, loops, labels, notes and regions
// says how many the file really holds: the writer allocates and writes as many as a count
// claims, and a damaged or hostile file can claim billions of cue points in a chunk that
// holds one.
juce::StringPairArray carriedWavMetadata (const juce::StringPairArray& read);

// Where a process writes the output for target until it is complete: beside it, under a
// name that no "*.wav" matches.
juce::File partialFile (const juce::File& target, int processId);

// What tells an existing file from every other, the same through any link to it: its device
// and inode, on Windows its volume and file index (FileIdentity_posix.cpp, _windows.cpp).
using FileIdentity = std::pair<juce::uint64, juce::uint64>;
std::optional<FileIdentity> identify (const juce::File& file);
} // namespace velmik::render
