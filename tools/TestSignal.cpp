#include "tools/TestSignal.h"

namespace velmik
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double beatSeconds = 0.5; // 120 bpm

double midiToHz (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

// A band-limited-enough sawtooth from its first few harmonics.
double saw (double phase, int harmonics)
{
    double sum = 0.0;
    for (int h = 1; h <= harmonics; ++h)
        sum += std::sin (twoPi * phase * h) / h;
    return sum * 0.6;
}
} // namespace

juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds)
{
    const auto length = juce::jmax (1, (int)std::lround (sampleRate * seconds));
    juce::AudioBuffer<float> out (2, length);
    out.clear();

    juce::Random random (20261213);
    const int bassLine[] = { 45, 45, 48, 45, 43, 43, 50, 52 }; // A1 A1 C2 A1 G1 G1 D2 E2
    const int chords[][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 48, 52, 55 }, { 55, 59, 62 } }; // Am F C G

    double kickPhase = 0.0, bassPhase = 0.0, noiseState = 0.0, hatPrevious = 0.0;
    double chordPhases[2][3] {};

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        const auto beat = (int)(t / beatSeconds);
        const auto sinceBeat = t - beat * beatSeconds;
        const auto sinceEighth = std::fmod (t, beatSeconds * 0.5);

        // Kick on every beat: a falling sine with a fast decay.
        const auto kickHz = 45.0 + 75.0 * std::exp (-sinceBeat * 30.0);
        kickPhase += kickHz / sampleRate;
        const auto kick = std::sin (twoPi * kickPhase) * std::exp (-sinceBeat * 9.0);

        // Snare on beats two and four: noise and a body tone.
        const auto white = random.nextDouble() * 2.0 - 1.0;
        const auto snare =
            (beat % 2 == 1) ? (0.6 * white + 0.4 * std::sin (twoPi * 185.0 * sinceBeat)) * std::exp (-sinceBeat * 18.0)
                            : 0.0;

        // Hi-hat on eighths: differentiated noise, very short.
        const auto hat = (white - hatPrevious) * 0.5 * std::exp (-sinceEighth * 60.0);
        hatPrevious = white;

        // Bass: one note per beat.
        bassPhase += midiToHz (bassLine[beat % 8]) / sampleRate;
        const auto bass = saw (bassPhase, 6) * (0.35 + 0.65 * std::exp (-sinceBeat * 4.0));

        // Chord pad, one chord per bar, slightly detuned between left and right.
        const auto& chord = chords[(beat / 4) % 4];
        double pad[2] {};
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < 3; ++k)
            {
                chordPhases[side][k] += midiToHz (chord[k]) * (side == 0 ? 0.999 : 1.001) / sampleRate;
                pad[side] += saw (chordPhases[side][k], 4) / 3.0;
            }

        // A little low-passed noise, like tape hiss under the mix.
        noiseState += 0.05 * (white - noiseState);

        const auto centre = 0.45 * kick + 0.18 * snare + 0.05 * hat + 0.3 * bass + 0.01 * noiseState;
        out.setSample (0, i, (float)(centre + 0.12 * pad[0]));
        out.setSample (1, i, (float)(centre + 0.12 * pad[1]));
    }

    const auto peak = out.getMagnitude (0, length);
    if (peak > 0.0f)
        out.applyGain (0.7f / peak);

    // Short fades so the material starts and ends without a click.
    const auto fade = juce::jmin (length / 2, (int)(sampleRate * 0.01));
    for (int ch = 0; ch < 2; ++ch)
    {
        out.applyGainRamp (ch, 0, fade, 0.0f, 1.0f);
        out.applyGainRamp (ch, length - fade, fade, 1.0f, 0.0f);
    }
    return out;
}
} // namespace velmik
