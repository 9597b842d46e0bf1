/*
 * Checks the automatic level matching, first on a bare LevelMatcher and then inside a whole
 * TapeEngine. MatcherRig feeds the matcher a dry signal and a scaled copy of it, then divides the
 * result by that copy to recover the applied gain. Expected gains therefore follow directly from
 * the chosen scale: a copy at half level should be lifted by 2. Other tests compare runs with
 * different block sizes, or compare the matcher with a plain per-sample model. The engine tests
 * cover steady level, silence, resets and auto gain switched off, and the last test checks how
 * ChangeDetector grades parameter moves.
 */
#include "EngineHarness.h"
#include "SignalTools.h"
#include <gtest/gtest.h>
#include <map>

namespace
{
// Sample counts in the tests depend on this rate: 5 ms is 240 samples, 30 ms is 1440, and the
// longest average spans 48000.
constexpr double rate = 48000.0;

// Runs the matcher alone on `dry` with the processed signal `dry * processedGain`.
struct MatcherRig
{
    LevelMatcher matcher;
    TapeEngine::LinearSmoother autoGain;
    // The matcher receives only a pointer to these zeros, without a length, so the array must
    // cover the largest block. It matches the 512 given to prepare(), and run() must not be called
    // with a larger blockSize.
    std::vector<float> noDelays = std::vector<float> (512, 0.0f);

    MatcherRig()
    {
        matcher.prepare (rate, 512);
        matcher.reset (false);
        // The ramp is 960 samples long, but the value starts at its target of 1, so auto gain is
        // fully on from the first sample and no fade blurs the measured gain.
        autoGain.reset ((int)(rate * 0.02));
        autoGain.setCurrentAndTargetValue (1.0f);
    }

    // Returns the gain the matcher applied to the last sample.
    float run (const std::vector<float>& dry, float processedGain, int blockSize = 512)
    {
        // Stays 1 if every block ends on a zero sample, since no gain can be read from silence.
        float applied = 1.0f;
        for (size_t start = 0; start < dry.size(); start += (size_t)blockSize)
        {
            // The last block may be short: 48000 samples in blocks of 512 leave 384 for the end.
            const auto n = (int)std::min ((size_t)blockSize, dry.size() - start);
            juce::AudioBuffer<float> d (1, n), out (1, n);
            for (int i = 0; i < n; ++i)
            {
                d.setSample (0, i, dry[start + (size_t)i]);
                out.setSample (0, i, dry[start + (size_t)i] * processedGain);
            }
            // The matcher's gain is written into `out` in place while `d` stays the dry reference,
            // so dividing by the dry sample times processedGain leaves the gain alone.
            matcher.process (out, d, 1, n, noDelays.data(), autoGain);
            if (d.getSample (0, n - 1) != 0.0f)
                applied = out.getSample (0, n - 1) / (d.getSample (0, n - 1) * processedGain);
        }
        return applied;
    }
};
} // namespace

TEST (LevelMatch, AutoGainHoldsTheLevelOfPinkNoiseForEveryCharacterAndDrive)
{
    const auto pink = probe::pinkNoise ((int)rate * 4, 0.5f, 11);
    // Input and output are both measured over the last two of the four seconds, after the matcher
    // has had time to settle.
    const auto inputRms = probe::rms (pink.data(), (int)rate * 2, (int)rate * 2);

    for (int character = 0; character < 3; ++character)
        for (const auto drive : { 0.15f, 0.5f, 1.0f })
        {
            TapeEngine engine;
            engine.params = quietParams (drive, character, 1, true);
            engine.prepare (rate, 512, 2);
            const auto out = runEngine (engine, pink, 512, 2);
            const auto outputRms = probe::rms (out.data(), (int)rate * 2, (int)rate * 2);
            EXPECT_NEAR (probe::toDb (outputRms / inputRms), 0.0, 0.5)
                << "character " << character << " drive " << drive << " (engine changes the level by "
                << engine.getLevelMatcher().getLevelMatchDb() << " dB before matching)";
        }
}

TEST (LevelMatch, LimitsAttenuationAndFirstMilliseconds)
{
    const auto noise = probe::pinkNoise ((int)rate, 0.3f, 3);

    // 30 dB louder after processing: pulled down by 18 dB only.
    MatcherRig louder;
    // A factor of 10^1.5 is about 31.6, or 30 dB. The gain stops at -18 dB, while the read-out on
    // the next line still gives the full 30 dB, so the limit applies to the gain and not to the
    // measurement.
    EXPECT_NEAR (probe::toDb (louder.run (noise, std::pow (10.0f, 1.5f))), -18.0, 0.01);
    EXPECT_NEAR (louder.matcher.getLevelMatchDb(), 30.0, 0.01);

    // Quieter after processing: within the first 5 ms the matcher only attenuates, then it lifts.
    MatcherRig quieter;
    // 239 samples are one short of the 240 that make 5 ms, so the wanted lift of 2 must still be
    // held at 1 or below.
    const std::vector<float> first5ms (noise.begin(), noise.begin() + 239);
    EXPECT_LE (quieter.run (first5ms, 0.5f, 64), 1.0f);
    EXPECT_LE (quieter.matcher.getMatchGain(), 1.0f);
    // The same rig carries on without a reset, so the count of heard samples passes 240 here and
    // the full gain of 1 / 0.5 = 2 is allowed.
    quieter.run (noise, 0.5f);
    EXPECT_NEAR (quieter.matcher.getMatchGain(), 2.0f, 0.01f);
}

// The matcher follows the same course whatever blocks it is given: through the fast
// average after a change, the growing mean and the full-length average, across silent
// stretches that start and end inside blocks, while the processed level moves. Before
// 5 ms of signal (240 samples) it only attenuates.
TEST (LevelMatch, BlockSizeDoesNotChangeTheCourse)
{
    auto dry = probe::pinkNoise (512 * 188, 0.3f, 13); // two seconds in whole blocks of every size
    // The first silence runs across the change at 10240, the second covers many samples, and the
    // third is a single sample just inside a 512-sample block.
    for (const auto& [from, to] :
         { std::pair { 10000, 10300 }, std::pair { 30001, 30999 }, std::pair { 51203, 51204 } })
        std::fill (dry.begin() + from, dry.begin() + to, 0.0f);
    // At each change the processed level moves, and the engine reports how much.
    const auto changes = std::map<int, std::pair<float, float>> { { 10240, { 1.0f, 0.8f } },
                                                                  { 25600, { 0.3f, 0.3f } },
                                                                  { 26112, { 0.001f, 0.31f } } };
    // The map is ordered by position, so the last change at or before `position` decides the
    // level. Before 10240 it is 0.5.
    const auto processedAt = [&] (int position)
    {
        auto level = 0.5f;
        for (const auto& [start, change] : changes)
            if (position >= start)
                level = change.second;
        return level;
    };

    const auto gainsWith = [&] (int blockSize)
    {
        MatcherRig rig;
        std::vector<float> gains;
        for (int start = 0; start < (int)dry.size(); start += blockSize)
        {
            // The lookup only hits when a block starts exactly on a change, so the positions must
            // be multiples of 512: 10240 is 20 blocks, 25600 is 50 and 26112 is 51.
            if (const auto change = changes.find (start); change != changes.end())
                rig.matcher.noteChange (change->second.first);
            juce::AudioBuffer<float> d (1, blockSize), out (1, blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                d.setSample (0, i, dry[(size_t)(start + i)]);
                out.setSample (0, i, processedAt (start + i) * dry[(size_t)(start + i)]);
            }
            rig.matcher.process (out, d, 1, blockSize, rig.noDelays.data(), rig.autoGain);
            // Silent samples store 0 instead of a quotient, which keeps the index of each gain
            // equal to its sample position in every run.
            for (int i = 0; i < blockSize; ++i)
                gains.push_back (d.getSample (0, i) != 0.0f
                                     ? out.getSample (0, i) / (processedAt (start + i) * d.getSample (0, i))
                                     : 0.0f);
        }
        return gains;
    };

    const auto reference = gainsWith (512);
    // Index 238 is the 239th sample, still limited to 1. Index 239 is the 240th and may already be
    // lifted towards 2.
    EXPECT_EQ (reference[238], 1.0f);
    EXPECT_GT (reference[239], 1.5f);
    EXPECT_NEAR (reference.back(), 1.0f / 0.31f, 0.05f) << "the quieter processed signal is lifted";
    for (const auto blockSize : { 64, 1 })
    {
        const auto gains = gainsWith (blockSize);
        ASSERT_EQ (gains.size(), reference.size());
        // The tolerance scales with the reference gain, so at silent samples it is zero and both
        // runs must hold exactly 0.
        for (size_t i = 0; i < gains.size(); ++i)
            ASSERT_NEAR (gains[i], reference[i], 1.0e-6f * reference[i])
                << "block size " << blockSize << ", sample " << i;
    }
}

// The matcher against its algorithm taken one sample at a time, in double precision and
// without any of the implementation's shortcuts: averages that grow, hold after changes
// and settle over the full second, silences, both channels, whole and odd-sized blocks.
TEST (LevelMatch, FollowsTheAlgorithmSampleBySample)
{
    struct Reference
    {
        // `averaged` is the weight of the running mean in samples. It grows only on samples with
        // signal, so silence neither dilutes the averages nor brings the 5 ms mark closer.
        double avgDry = 0.0, avgOut = 0.0, averaged = 0.0, fastTimeConstant = 0.002;
        int hold = 0;
        float matchGain = 1.0f;
        bool settled = false;

        void noteChange (float amount)
        {
            // Larger changes get a faster average: amount 0 gives 15 ms, 0.5 about 5.5 ms and 1
            // gives 2 ms. The fast average then stays in force for 1440 samples.
            fastTimeConstant = 0.015 * std::pow (2.0 / 15.0, (double)amount);
            hold = (int)std::lround (rate * 0.03);
        }

        float next (double pDry, double pOut)
        {
            const auto c = std::max (rate * fastTimeConstant, 1.0), a = std::exp (-1.0 / c);
            if (pDry > 0.0 || pOut > 0.0)
            {
                if (hold < 1)
                {
                    // Until the cap this is a plain mean, where the tenth sample weighs 1/10. At
                    // 48000 the weight stops shrinking, and the mean becomes an exponential
                    // average of about one second.
                    averaged = std::min (rate, averaged + 1.0);
                    avgDry += (pDry - avgDry) / averaged;
                    avgOut += (pOut - avgOut) / averaged;
                    settled = settled || averaged >= rate * 0.005;
                }
                else
                {
                    // Lets the growing mean take over smoothly after the hold. With a 2 ms
                    // constant c is 96, so the next normal sample weighs 1/97 rather than
                    // replacing the average.
                    averaged = c;
                    avgDry = (1.0 - a) * pDry + a * avgDry;
                    avgOut = (1.0 - a) * pOut + a * avgOut;
                }
            }
            // Counts down during silence too, so the hold lasts a fixed time and not a fixed
            // amount of signal.
            hold = std::max (hold - 1, 0);
            if (avgDry > 1.0e-24 && avgOut > 1.0e-24)
            {
                // The averages are powers, so the square root turns their ratio into an amplitude
                // gain, limited to about 0.126 to 7.94, which is 18 dB either way. Below the floor
                // the previous gain stays.
                const auto r =
                    std::clamp ((float)std::sqrt (avgDry / avgOut), std::pow (10.0f, -0.9f), std::pow (10.0f, 0.9f));
                matchGain = settled ? r : std::min (r, 1.0f);
            }
            return matchGain;
        }
    };

    const auto length = (int)rate * 4;
    auto left = probe::pinkNoise (length, 0.3f, 21), right = probe::pinkNoise (length, 0.2f, 22);
    for (const auto& [from, to] : { std::pair { 2000, 2600 }, std::pair { 70000, 70001 }, std::pair { 100000, 100050 },
                                    std::pair { 120000, 121000 } })
        for (auto* channel : { &left, &right })
            std::fill (channel->begin() + from, channel->begin() + to, 0.0f);
    // The processed signal's level moves at each change (on a start of both block sizes'
    // blocks); the last one comes after the matcher has settled over the full second.
    const std::map<int, std::pair<float, float>> changes { { 18944, { 0.7f, 1.6f } },
                                                           { 37888, { 0.05f, 0.9f } },
                                                           { 113664, { 1.0f, 0.25f } } };
    const auto levelAt = [&] (int i)
    {
        auto level = 0.6f;
        for (const auto& [start, change] : changes)
            level = i >= start ? change.second : level;
        return level;
    };

    for (const auto blockSize : { 512, 37 })
    {
        MatcherRig rig;
        Reference reference;
        for (int start = 0; start < length; start += blockSize)
        {
            const auto n = std::min (blockSize, length - start);
            juce::AudioBuffer<float> dry (2, n), out (2, n);
            for (int i = 0; i < n; ++i)
            {
                const auto at = (size_t)(start + i);
                dry.setSample (0, i, left[at]);
                dry.setSample (1, i, right[at]);
                out.setSample (0, i, left[at] * levelAt (start + i));
                out.setSample (1, i, right[at] * levelAt (start + i));
            }
            // Copied before process() overwrites `out`, because the model needs the level before
            // matching.
            const auto processed = out;
            // Both block sizes must start a block on each change, so positions are multiples of 37
            // * 512 = 18944.
            if (const auto change = changes.find (start); change != changes.end())
            {
                rig.matcher.noteChange (change->second.first);
                reference.noteChange (change->second.first);
            }
            rig.matcher.process (out, dry, 2, n, nullptr, rig.autoGain);
            for (int i = 0; i < n; ++i)
            {
                // Both channels share one gain, taken from their mean power. The cast to double
                // comes before the multiplication, so the squares are not rounded to float.
                const auto power = [&] (const juce::AudioBuffer<float>& b) {
                    return 0.5
                           * ((double)b.getSample (0, i) * b.getSample (0, i)
                              + (double)b.getSample (1, i) * b.getSample (1, i));
                };
                // Advances the model by one sample, so it must run once per frame and stay outside
                // the channel loop.
                const auto gain = reference.next (power (dry), power (processed));
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_NEAR (out.getSample (ch, i), processed.getSample (ch, i) * gain,
                                 2.0e-6f * std::abs (processed.getSample (ch, i)) + 1.0e-12f)
                        << "block size " << blockSize << ", sample " << start + i << ", channel " << ch;
            }
        }
        EXPECT_NEAR (rig.matcher.getMatchGain(), 1.0f / 0.25f, 0.1f) << "the quieter processed signal is lifted";
    }
}

TEST (LevelMatch, SilenceAndResetsKeepOrClearTheMatch)
{
    juce::ScopedNoDenormals noDenormals; // as on the audio thread, so the filters' tails end
    const auto pink = probe::pinkNoise ((int)rate, 0.5f, 5);
    TapeEngine engine;
    engine.params = quietParams (0.8f, 0, 1, true);
    engine.prepare (rate, 512, 2);
    runEngine (engine, pink, 512, 2);
    // Silence in; the filters' tails still reach the matcher until they die out.
    runEngine (engine, std::vector<float> (48000, 0.0f), 512, 2);

    const auto gain = engine.getLevelMatcher().getMatchGain();
    // The read-out another thread takes is the level change the gain makes good.
    const auto levelChange = engine.getLevelMatchDb();
    // Ensures the match is well away from 1, otherwise the checks on keeping and clearing it below
    // would prove little.
    ASSERT_LT (gain, 0.9f);
    EXPECT_NEAR (levelChange, -20.0f * std::log10 (gain), 0.01f);
    EXPECT_EQ (levelChange, engine.getLevelMatcher().getLevelMatchDb());

    runEngine (engine, std::vector<float> (9600, 0.0f), 512, 2);
    EXPECT_EQ (engine.getLevelMatcher().getMatchGain(), gain) << "silence leaves the match alone";
    EXPECT_EQ (engine.getLevelMatchDb(), levelChange);

    // The keeping reset must come first, since reset(false) puts the gain back to 1 and leaves
    // nothing to keep.
    engine.reset (true);
    EXPECT_EQ (engine.getLevelMatcher().getMatchGain(), gain) << "reset(true) keeps the match";
    engine.reset (false);
    EXPECT_EQ (engine.getLevelMatcher().getMatchGain(), 1.0f) << "reset(false) clears it";
    EXPECT_EQ (engine.getLevelMatchDb(), 0.0f);
}

// A signal so quiet that its averages sink under the matcher's floor gives no ratio:
// the gain stays where the louder signal before it left it.
TEST (LevelMatch, AveragesUnderTheFloorHoldTheGain)
{
    MatcherRig rig;
    EXPECT_NEAR (rig.run (std::vector<float> ((size_t)rate, 0.1f), 2.0f), 0.5f, 1.0e-3f);

    // 60 s at -280 dBFS: the loud second's share of the averages decays past 1e-24 after about 52 s.
    const auto applied = rig.run (std::vector<float> ((size_t)rate * 60, 1.0e-14f), 1.0f);
    // The second signal is unprocessed, so its own ratio is 1. With one-second averages and no
    // floor, the gain would have drifted to roughly 0.65 after 60 s.
    EXPECT_NEAR (applied, 0.5f, 1.0e-3f);
    EXPECT_NEAR (rig.matcher.getMatchGain(), 0.5f, 1.0e-3f);
}

TEST (LevelMatch, AutoGainOffLeavesTheLevelButStillMeasures)
{
    const auto pink = probe::pinkNoise ((int)rate, 0.5f, 9);
    TapeEngine matched, unmatched;
    matched.params = quietParams (1.0f, 0, 1, true);
    unmatched.params = quietParams (1.0f, 0, 1, false);
    for (auto* engine : { &matched, &unmatched })
        engine->prepare (rate, 512, 1);

    const auto withMatch = runEngine (matched, pink, 512);
    const auto withoutMatch = runEngine (unmatched, pink, 512);

    // The drive must raise the level clearly, or matched and unmatched output would hardly differ.
    EXPECT_GT (unmatched.getLevelMatcher().getLevelMatchDb(), 3.0f);
    EXPECT_NEAR (unmatched.getLevelMatcher().getLevelMatchDb(), matched.getLevelMatcher().getLevelMatchDb(), 1.0e-3f);
    const auto half = (int)rate / 2;
    // With auto gain off, the rise measured over the last half second should equal what the
    // matcher reports. With it on, the rise should vanish.
    EXPECT_NEAR (probe::toDb (probe::rms (withoutMatch.data(), half, half) / probe::rms (pink.data(), half, half)),
                 unmatched.getLevelMatcher().getLevelMatchDb(), 0.5);
    EXPECT_NEAR (probe::toDb (probe::rms (withMatch.data(), half, half) / probe::rms (pink.data(), half, half)), 0.0,
                 0.5);
}

TEST (LevelMatch, ChangeAmounts)
{
    struct Case
    {
        const char* what;
        std::function<void (EngineParams&)> change;
        float expected;
    };
    // Each change is applied to a default EngineParams, so the expected amounts depend on those
    // defaults. Even a drive move of 1e-7 expects 0.001, which the tolerance of 1e-5 still tells
    // apart from no change.
    const Case cases[] = {
        { "nothing", [] (EngineParams&) {}, 0.0f },
        { "drive 0.25 to 1", [] (EngineParams& p) { p.drive = 1.0f; }, 1.0f },
        { "drive 0.25 to 0.36", [] (EngineParams& p) { p.drive = 0.36f; }, 0.1f / 0.3f },
        { "mix 1 to 0.9", [] (EngineParams& p) { p.mix = 0.9f; }, 0.2f },
        { "input +3 dB", [] (EngineParams& p) { p.inGainDb = 3.0f; }, 0.5f },
        { "bias 0.3", [] (EngineParams& p) { p.bias = 0.3f; }, 0.5f },
        { "high-pass 20 to 80 Hz", [] (EngineParams& p) { p.driveHpfHz = 80.0f; }, 1.0f },
        { "low-pass down an octave", [] (EngineParams& p) { p.driveLpfHz = 10000.0f; }, 0.5f },
        { "another character", [] (EngineParams& p) { p.character = 2; }, 1.0f },
        { "a tiny move", [] (EngineParams& p) { p.drive = 0.2500001f; }, 0.001f },
        { "output gain is not compared", [] (EngineParams& p) { p.outGainDb = -12.0f; }, 0.0f },
        { "neither is auto gain", [] (EngineParams& p) { p.autoGain = false; }, 0.0f },
    };
    for (const auto& c : cases)
    {
        // A fresh detector per case makes the first call set the baseline. Each later call
        // compares with the one before, so repeating the same parameters gives 0.
        ChangeDetector detector;
        EngineParams p;
        EXPECT_EQ (detector.measureChange (p), 0.0f) << "the first block counts as no change";
        c.change (p);
        EXPECT_NEAR (detector.measureChange (p), c.expected, 1.0e-5f) << c.what;
        EXPECT_EQ (detector.measureChange (p), 0.0f) << c.what << ", seen again";
    }
}
