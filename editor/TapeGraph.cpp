/*
 * Draws four live views of a tape effect (tone response, level history, speed variation and
 * transfer curve) and repaints just the parts whose picture has changed. Each call of update()
 * samples meters, engine values and parameters into ring histories and highlight state, then
 * compares a fresh snapshot, the "looks", with the one last repainted. paint() builds its own
 * snapshot from the same state and hands each drawing function its part. What a view shows must
 * therefore be in its look and in that look's comparison, or the view goes stale. The input marker
 * stands outside this scheme and is tracked through drawnInputPeak.
 */
#include "editor/TapeGraph.h"
#include "editor/AccessibleControls.h"
#include "engine/DriveBand.h"
#include "engine/Saturation.h"
#include "engine/ToneSet.h"
#include <complex>

namespace
{
const juce::Colour background { 0xFF10141D }, grey { 0xFF7F8A9C }, amber { 0xFFE0A13A }, green { 0xFF4FBF6B };

// Alpha runs from 0 to 255. The cast selects the juce::uint8 overload of withAlpha; the float
// overload expects 0 to 1.
juce::Colour whiteAlpha (int alpha)
{
    return juce::Colours::white.withAlpha ((juce::uint8)alpha);
}

// A parameter whose change lights up a view. The view gets a frame and the label with the value,
// while secondView, unless it is none, gets the frame alone.
struct Watched
{
    const char* id;
    int view, secondView;
    juce::uint32 colour;
    const char* label;
};
// The constructor and tick() walk this table with a fixed count of 8, and lastValues uses the same
// indices, so a new row means changing all of them. Where several parameters change in one tick,
// the row furthest down wins: drive and character together show TYPE.
const Watched watched[8] = {
    { "drive", TapeGraph::transferView, TapeGraph::none, 0xFFE0A13A, "DRIVE" },
    { "character", TapeGraph::transferView, TapeGraph::toneView, 0xFFE0A13A, "TYPE" },
    { "oversample", TapeGraph::transferView, TapeGraph::none, 0xFFE0A13A, "QUALITY" },
    { "in_gain", TapeGraph::levelView, TapeGraph::none, 0xFF8B7BF0, "IN" },
    { "bypass", TapeGraph::levelView, TapeGraph::none, 0xFF8B7BF0, "BYPASS" },
    { "out_gain", TapeGraph::levelView, TapeGraph::none, 0xFFE9608E, "OUT" },
    { "mix", TapeGraph::levelView, TapeGraph::none, 0xFFE9608E, "MIX" },
    { "auto_gain", TapeGraph::levelView, TapeGraph::none, 0xFFE9608E, "AUTO GAIN" },
};

// Floors the level at -60 dB, the bottom of the level view, so silence is stored as a finite value
// that the -59.5 dB tests can recognise.
float levelToDb (float linear)
{
    return juce::jmax (LevelMeter::toDb (linear), -60.0f);
}

// Magnitude of JUCE array coefficients (b..., a...) at f.
template <size_t N>
double magnitude (const std::array<float, N>& c, double f, double sampleRate)
{
    // z is one sample of delay at f, so the k-th coefficient is multiplied by z to the power k.
    // The first half of the array is the numerator and the second the denominator; with six
    // values, c[3] is a0. The sample rate must not be zero, which sampleRate() ensures.
    const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * f / sampleRate);
    std::complex<double> num = 0.0, den = 0.0, power = 1.0;
    for (size_t k = 0; k < N / 2; ++k)
    {
        num += (double)c[k] * power;
        den += (double)c[N / 2 + k] * power;
        power *= z;
    }
    return std::abs (num / den);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

// Used for the marker's drawing, for its repaint area and for the transfer view's overhang, which
// comes to 6 / 2 + 1 = 4 units.
constexpr float markerSize = 6.0f;

// How far a view's drawing can reach past its bounds: half the widest stroke and a pixel
// of antialiasing, and in the transfer view the input marker (half its size).
float overhang (int view)
{
    return view == TapeGraph::transferView ? markerSize / 2.0f + 1.0f : 2.0f;
}

} // namespace

// This engine's fold-back at the figure's test, by oversampling choice: a 7 kHz sine at -6 dBFS,
// drive 100 %, the largest component that is not a harmonic, relative to the 7 kHz tone; the
// worst of the three characters at 44.1 and 48 kHz. 1x and 2x are rendered through the built
// plug-in (velmik-bench --sound, and a sound test holds them to these within 1 dB); 4x and 8x,
// which this edition does not offer, through the engine alone.
const float TapeGraph::aliasingFigures[4] = { -49.3f, -65.2f, -58.9f, -81.8f };

// The histories start at the -60 dB floor and lastValues at the present parameter values, so
// opening the graph does not highlight parameters that nobody has moved. Mouse clicks pass through
// to whatever lies behind.
TapeGraph::TapeGraph (VelmikTapeAudioProcessor& processorIn)
    : processor (processorIn)
{
    std::fill (std::begin (inputDb), std::end (inputDb), -60.0f);
    std::fill (std::begin (outputDb), std::end (outputDb), -60.0f);
    levelDifference.mode = ReadoutHold::Mode::averageOf8;
    for (int i = 0; i < 8; ++i)
        lastValues[i] = readParameter (watched[i].id, 0.0f);
    setInterceptsMouseClicks (false, false);
}

// Returns the value in the parameter's own units, not normalised to 0..1. An id that the processor
// does not know gives the fallback.
float TapeGraph::readParameter (const char* id, float fallback) const
{
    const auto* value = processor.apvts.getRawParameterValue (id);
    return value != nullptr ? value->load() : fallback;
}

double TapeGraph::sampleRate() const
{
    // A processor that has not been prepared yet reports 0, which would end up as a divisor in the
    // filter maths. Rates below 8000 are replaced by 44100.
    const auto rate = processor.getSampleRate();
    return rate < 8000.0 ? 44100.0 : rate;
}

void TapeGraph::update()
{
    // The order matters: tick() moves the histories, the peak and the highlight on, and
    // repaintChanges() then compares that new state with what was last repainted.
    tick();
    repaintChanges();
}

bool TapeGraph::Highlight::operator== (const Highlight& other) const
{
    return colour == other.colour && text == other.text && fade == other.fade;
}

bool TapeGraph::ToneLook::operator== (const ToneLook& other) const
{
    return sampleRate == other.sampleRate && speed == other.speed && character == other.character
           && drive == other.drive && bandLow == other.bandLow && bandHigh == other.bandHigh
           && cornerText == other.cornerText && highlight == other.highlight;
}

bool TapeGraph::LevelLook::operator== (const LevelLook& other) const
{
    // The histories are compared in time order, oldest first, so a steady signal or silence
    // compares equal although the ring index moves at each tick, and the view is left alone.
    return before == other.before && after == other.after && readout == other.readout && highlight == other.highlight;
}

bool TapeGraph::SpeedLook::operator== (const SpeedLook& other) const
{
    return low == other.low && high == other.high && wow == other.wow && cornerText == other.cornerText
           && highlight == other.highlight;
}

bool TapeGraph::TransferLook::operator== (const TransferLook& other) const
{
    return curve == other.curve && aliasingFigure == other.aliasingFigure && highlight == other.highlight;
}

std::optional<TapeGraph::Highlight> TapeGraph::highlightFor (int view) const
{
    // With no ticks left, or for a view that is not highlighted, there is nothing to draw.
    if (highlightTicks < 1 || view == none || (view != highlightPanel && view != secondPanel))
        return std::nullopt;
    // The label goes to the first panel; the second gets an empty text and so just the frame. The
    // fade stays at 1 down to 15 remaining ticks and then falls linearly: 6 ticks left give 0.4.
    return Highlight { highlightColour, view == highlightPanel ? highlightText : juce::String(),
                       juce::jlimit (0.0f, 1.0f, (float)highlightTicks / 15.0f) };
}

TapeGraph::Looks TapeGraph::currentLooks() const
{
    const auto inOrder = [this] (const float* history)
    {
        std::array<float, historyLength> ordered;
        // After a tick historyIndex points at the oldest entry, so reading starts there and wraps
        // round. With a length of 4 and the index at 1, the slots are read as 1, 2, 3, 0.
        for (int j = 0; j < historyLength; ++j)
            ordered[(size_t)j] = history[(j + historyIndex) % historyLength];
        return ordered;
    };

    // The values are matched to the members by position, so their order here has to follow the
    // order of declaration in the look types.
    return {
        { sampleRate(), currentSpeed(), currentCharacter(), currentDrive(), readParameter ("drive_hpf", 20.0f),
          readParameter ("drive_lpf", 20000.0f), highlightPanel != toneView, highlightFor (toneView) },
        { inOrder (inputDb), inOrder (outputDb), levelReadoutText(), highlightFor (levelView) },
        { inOrder (wowLowHistory), inOrder (wowHighHistory), juce::jlimit (0.0f, 100.0f, readParameter ("wow", 0.0f)),
          highlightPanel != speedView, highlightFor (speedView) },
        { transferCurve(), aliasingFigure(), highlightFor (transferView) },
    };
}

void TapeGraph::repaintChanges()
{
    // On the first call repaintedFor is empty and all four views are repainted. After that, each
    // view is invalidated only if its own look differs. The area includes the overhang, because
    // strokes and the marker can reach past the bounds and would leave traces there.
    const auto looks = currentLooks();
    const auto repaintView = [this] (int view)
    { repaint (getViewBounds (view).expanded (overhang (view)).getSmallestIntegerContainer()); };

    const auto& shown = repaintedFor;
    if (! shown.has_value() || ! (looks.tone == shown->tone))
        repaintView (toneView);
    if (! shown.has_value() || ! (looks.level == shown->level))
        repaintView (levelView);
    if (! shown.has_value() || ! (looks.speed == shown->speed))
        repaintView (speedView);
    if (! shown.has_value() || ! (looks.transfer == shown->transfer))
    {
        // The whole view is about to be redrawn, marker included, so the drawn peak catches up
        // here. The marker step below then finds no distance to cover and adds no second repaint.
        drawnInputPeak = inputPeak;
        repaintView (transferView);
    }
    repaintedFor = looks;

    const auto& curve = looks.transfer.curve;
    // The old position can be worked out with the present curve because a changed curve has
    // already taken the branch above, which sets both peaks equal.
    const auto from = markerCentre (curve, drawnInputPeak), to = markerCentre (curve, inputPeak);
    // The size of one screen pixel in this component's units: 0.5 at a scale of 2. The lower limit
    // of 0.01 prevents a division by zero.
    const auto pixel = 1.0f / juce::jmax (getApproximateScaleFactorForComponent (this), 0.01f);
    // A move of less than a pixel is skipped and drawnInputPeak keeps its old value, so slow
    // movements add up until they are worth a repaint. The marker appearing or vanishing counts as
    // a change too.
    if (from.has_value() != to.has_value() || (from.has_value() && from->getDistanceFrom (*to) >= pixel))
    {
        drawnInputPeak = inputPeak;
        // The marker where it was and where it is, as one area.
        juce::Rectangle<float> area;
        // getUnion ignores an empty rectangle, so the empty start value does not stretch the area
        // to the origin, and a missing centre adds nothing.
        for (const auto& centre : { from, to })
            if (centre.has_value())
                area = area.getUnion (juce::Rectangle<float> (markerSize, markerSize).withCentre (*centre));
        repaint (area.expanded (pixel).getSmallestIntegerContainer());
    }
}

// Takes one sample of everything the graph follows. The louder of channels 0 and 1 stands for
// both, before and after the processing.
void TapeGraph::tick()
{
    constexpr auto graph = MeterSource::Reader::graph;
    const auto inLin = juce::jmax (processor.getLevel (false, 1, graph), processor.getLevel (false, 0, graph));
    const auto outLin = juce::jmax (processor.getLevel (true, 1, graph), processor.getLevel (true, 0, graph));
    const auto inDb = levelToDb (inLin), outDb = levelToDb (outLin);
    inputPeak = inLin;

    // The first input above 1e-5 (-100 dBFS) fills both histories with the present levels, so the
    // traces begin flat instead of with a step out of the initial floor. This happens once in the
    // graph's life.
    if (! historyPrimed && inLin > 1.0e-5f)
    {
        std::fill (std::begin (inputDb), std::end (inputDb), inDb);
        std::fill (std::begin (outputDb), std::end (outputDb), outDb);
        historyPrimed = true;
    }
    inputDb[historyIndex] = inDb;
    outputDb[historyIndex] = outDb;

    // Near the floor the difference would compare clamped values and mean nothing, so the averaged
    // readout is cleared and starts afresh when signal returns. levelReadoutText() uses the same
    // -59.5 dB threshold.
    if (inDb > -59.5f)
        levelDifference.update (outDb - inDb);
    else
        levelDifference.clear();

    const auto& engine = processor.getEngine();
    // Two independent relaxed reads: low and high may come from different updates of the engine,
    // which this use as a picture tolerates.
    wowLowHistory[historyIndex] = engine.wowLow.load (std::memory_order_relaxed);
    wowHighHistory[historyIndex] = engine.wowHigh.load (std::memory_order_relaxed);
    // Advanced after all four histories have been written at the same slot. From here on the index
    // names the oldest entry, and the one before it the newest.
    historyIndex = (historyIndex + 1) % historyLength;

    for (int i = 0; i < 8; ++i)
    {
        const auto value = readParameter (watched[i].id, lastValues[i]);
        // lastValues stays untouched on a tiny change, so a slow drift is still noticed once it
        // has added up to 1e-6. A parameter that cannot be read falls back to its last value and
        // never counts as changed.
        if (std::abs (value - lastValues[i]) < 1.0e-6f)
            continue;
        lastValues[i] = value;
        highlightPanel = watched[i].view;
        secondPanel = watched[i].secondView;
        highlightColour = juce::Colour (watched[i].colour);
        // Each change restarts the full 60 ticks. The countdown below takes the first one off in
        // this same call, so the looks first see 59.
        highlightTicks = 60;
        highlightText = watched[i].label;
        if (auto* parameter = processor.apvts.getParameter (watched[i].id))
            if (const auto text = parameter->getCurrentValueAsText(); text.isNotEmpty())
                highlightText << "  " << text;
    }

    if (highlightTicks < 1)
        highlightPanel = secondPanel = none;
    else
        --highlightTicks;
}

// The transfer view takes the right side, and the left column is stacked from the bottom: speed,
// level, then tone with whatever height remains. At 602 x 302, W is 600 and H 300: the transfer
// view is 276 wide, the column 316, and its heights are 48, 72 and 168 with gaps of 6. The jmin
// terms let sizes and gaps shrink to zero in a small component but not below it.
void TapeGraph::resized()
{
    const auto W = (float)juce::jmax (getWidth() - 2, 0), H = (float)juce::jmax (getHeight() - 2, 0);
    auto s = H < 140.0f ? 140.0f : juce::jmin (0.46f * W, H);
    s = juce::jmin (s, W);
    transferBounds = { W + 1.0f - s, 1.0f, s, H };

    const auto L = W - s - juce::jmin (W - s, 8.0f);
    const auto e = juce::jmin (juce::jlimit (44.0f, 70.0f, 0.16f * H), H);
    speedBounds = { 1.0f, H + 1.0f - e, L, e };
    const auto R = H - e - juce::jmin (H - e, 6.0f);
    const auto g = juce::jmin (juce::jlimit (60.0f, 110.0f, 0.24f * H), R);
    levelBounds = { 1.0f, R + 1.0f - g, L, g };
    toneBounds = { 1.0f, 1.0f, L, R - g - juce::jmin (R - g, 6.0f) };
}

juce::Rectangle<float> TapeGraph::getViewBounds (int view) const
{
    switch (view)
    {
        case toneView:
            return toneBounds;
        case speedView:
            return speedBounds;
        case transferView:
            return transferBounds;
        case levelView:
            return levelBounds;
        default:
            return {};
    }
}

// The looks are taken afresh here, whereas the marker is drawn at drawnInputPeak and not at the
// newest peak. That keeps it where repaintChanges() believes it to be, so the next move erases the
// right spot. Highlights come after the contents they frame, so that curves do not cover them.
void TapeGraph::paint (juce::Graphics& g)
{
    paintPanel (g, background, 6.0f);

    // A view outside the area being repainted would be clipped away whole: it is not drawn.
    const auto shows = [this, &g] (int view)
    { return g.clipRegionIntersects (getViewBounds (view).expanded (overhang (view)).getSmallestIntegerContainer()); };
    const auto looks = currentLooks();
    if (shows (toneView))
        drawTone (g, toneBounds, looks.tone);
    if (shows (levelView))
        drawLevels (g, levelBounds, looks.level);
    if (shows (speedView))
        drawSpeed (g, speedBounds, looks.speed);
    if (shows (transferView))
    {
        drawTransfer (g, transferBounds, looks.transfer, transferStroke);
        drawMarker (g, markerCentre (looks.transfer.curve, drawnInputPeak));
        drawHighlight (g, transferBounds, looks.transfer.highlight);
    }
    if (shows (toneView))
        drawHighlight (g, toneBounds, looks.tone.highlight);
    if (shows (speedView))
        drawHighlight (g, speedBounds, looks.speed.highlight);
    if (shows (levelView))
        drawHighlight (g, levelBounds, looks.level.highlight);
}

//==============================================================================
float TapeGraph::toneTopFrequency (double rate)
{
    // Stays below half the sample rate: 32 kHz gives 14400 Hz, while 48 kHz reaches the 20 kHz
    // limit.
    return (float)juce::jmin (0.45 * rate, 20000.0);
}

juce::String TapeGraph::toneTopFrequencyText (double rate)
{
    const auto top = toneTopFrequency (rate);
    // From 19500 Hz up the text is "20k", which covers the 19845 Hz of a 44.1 kHz rate. 14400 Hz
    // reads "14k".
    return top < 19500.0f ? juce::String (juce::roundToInt (top / 1000.0f)) + "k" : "20k";
}

float TapeGraph::toneTopFrequency() const
{
    return toneTopFrequency (sampleRate());
}

juce::String TapeGraph::toneTopFrequencyText() const
{
    return toneTopFrequencyText (sampleRate());
}

float TapeGraph::currentDrive() const
{
    // The parameter is in percent, so 25 becomes 0.25.
    return juce::jlimit (0.0f, 1.0f, readParameter ("drive", 25.0f) * 0.01f);
}

int TapeGraph::currentCharacter() const
{
    // The cast drops any fraction, and the limits keep the result a valid index for the name table
    // and the filter design.
    return juce::jlimit (0, 2, (int)readParameter ("character", 0.0f));
}

int TapeGraph::currentSpeed() const
{
    return juce::jlimit (0, 2, (int)readParameter ("tape_speed", 1.0f));
}

juce::String TapeGraph::toneCornerText() const
{
    return toneCornerText (currentLooks().tone);
}

juce::String TapeGraph::toneCornerText (const ToneLook& look)
{
    // The tone filters themselves decide whether the response is flat, so this text agrees with
    // the straight line that drawTone() draws for an inactive set. Otherwise it is the speed name,
    // followed by the character name unless the character is 0.
    if (! velmik::makeToneSet (look.sampleRate, look.speed, look.drive, look.character).active)
        return "DRIVE 0  flat";
    auto text = velmik::tapeSpeedNames[look.speed];
    if (look.character != 0)
        text << "  " << velmik::characterNames[look.character];
    return text;
}

void TapeGraph::drawTone (juce::Graphics& g, juce::Rectangle<float> r, const ToneLook& look)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    const auto sr = look.sampleRate;
    const auto top = toneTopFrequency (sr);
    // A logarithmic axis over three decades: 200 Hz lies at a third of the width and 2 kHz at two
    // thirds. Frequencies outside it land on the edges.
    const auto logMin = std::log10 (20.0f), logMax = std::log10 (20000.0f);
    auto xOf = [&] (float f)
    { return r.getX() + r.getWidth() * juce::jlimit (0.0f, 1.0f, (std::log10 (f) - logMin) / (logMax - logMin)); };

    const auto xa = xOf (juce::jmax (20.0f, look.bandLow));
    const auto xb = xOf (juce::jmin (20000.0f, look.bandHigh));
    // A band narrower than a unit, or one whose low limit lies above its high limit, gets no
    // shading.
    if (xa + 1.0f < xb)
    {
        g.setColour (juce::Colour (0x1A33C1C9));
        g.fillRect (juce::Rectangle<float> (xa, r.getY(), xb - xa, r.getHeight()));
    }

    g.setColour (whiteAlpha (41));
    g.fillRect (juce::Rectangle<float> (r.getX(), r.getCentreY(), r.getWidth(), 1.0f));
    for (const auto f : { 100.0f, 1000.0f, 10000.0f })
        g.fillRect (juce::Rectangle<float> (xOf (f), r.getY(), 1.0f, r.getHeight()));

    const auto set = velmik::makeToneSet (sr, look.speed, look.drive, look.character);

    juce::Path curve;
    // At least 48 steps, so a narrow view still gets a smooth curve.
    const auto n = juce::jmax ((int)r.getWidth(), 48);
    for (int k = 0; k <= n; ++k)
    {
        // Equal steps in k are equal steps on the logarithmic axis, so the point's x is simply k /
        // n of the width. Halfway, f is about 632 Hz.
        const auto f = 20.0 * std::pow (1000.0, (double)k / n);
        // The response is not evaluated above the top frequency; at a low sample rate the curve
        // ends short of the right edge.
        if (f > top)
            break;
        auto db = 0.0;
        if (set.active)
        {
            auto product = magnitude (set.peak, f, sr) * magnitude (set.lowPass, f, sr);
            if (set.hasShelf)
                product *= magnitude (set.shelf, f, sr);
            // A product of zero has no logarithm and is set to the floor directly. The drawing
            // then limits the value to 9 dB either way, so -3 dB sits a third of the way from the
            // centre line to the bottom.
            db = product > 0.0 ? juce::jmax (20.0 * std::log10 (product), -60.0) : -60.0;
        }
        const juce::Point<float> p (r.getX() + r.getWidth() * (float)k / (float)n,
                                    r.getCentreY() - (float)juce::jlimit (-9.0, 9.0, db) / 9.0f * r.getHeight() / 2.0f);
        k == 0 ? curve.startNewSubPath (p) : curve.lineTo (p);
    }
    g.setColour (set.active ? green : juce::Colour (0x8C7F8A9C));
    g.strokePath (curve, juce::PathStrokeType (set.active ? 2.0f : 1.2f));

    const auto inner = r.reduced (4.0f);
    g.setColour (grey);
    g.setFont (juce::Font (12.0f));
    g.drawText ("TAPE TONE", inner, juce::Justification::topLeft, false);
    if (look.cornerText)
        g.drawText (toneCornerText (look), inner, juce::Justification::topRight, false);
    g.setFont (juce::Font (13.0f));
    g.drawText ("20Hz", inner, juce::Justification::bottomLeft, false);
    g.drawText (toneTopFrequencyText (sr), inner, juce::Justification::bottomRight, false);
}

std::unique_ptr<juce::AccessibilityHandler> TapeGraph::createAccessibilityHandler()
{
    // The text is built when it is asked for, from the same readout that the level view shows, and
    // is empty while there is no signal.
    return makeDisplayHandler (*this, juce::AccessibilityRole::image,
                               [this]
                               {
                                   const auto readout = levelReadoutText();
                                   return readout.isEmpty() ? juce::String() : "After against before: " + readout;
                               });
}

juce::String TapeGraph::levelReadoutText() const
{
    // Adding the length before taking the remainder keeps the index from going negative: at index
    // 0 the newest entry is the last slot.
    const auto newest = inputDb[(historyIndex + historyLength - 1) % historyLength];
    if (newest <= -59.5f || ! levelDifference.initialised)
        return {};
    // Zero and positive values get an explicit plus; negative ones bring their own minus. 1.5
    // reads "+1.5 dB".
    return juce::String (levelDifference.shown >= 0.0f ? "+" : "") + juce::String (levelDifference.shown, 1) + " dB";
}

void TapeGraph::drawLevels (juce::Graphics& g, juce::Rectangle<float> r, const LevelLook& look)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    auto yOf = [&] (float db)
    { return r.getY() + r.getHeight() - r.getHeight() * juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f); };
    auto xOf = [&] (int j) { return r.getX() + r.getWidth() * (float)j / (float)(historyLength - 1); };

    g.setColour (whiteAlpha (41));
    for (const auto db : { 0.0f, -24.0f, -48.0f })
        g.fillRect (juce::Rectangle<float> (r.getX(), yOf (db), r.getWidth(), 1.0f));

    // The band runs along the before trace from left to right and back along the after trace, so
    // closing it encloses exactly the area between them.
    juce::Path band, before, after;
    for (int j = 0; j < historyLength; ++j)
    {
        const juce::Point<float> p (xOf (j), yOf (look.before[(size_t)j]));
        j == 0 ? band.startNewSubPath (p) : band.lineTo (p);
        j == 0 ? before.startNewSubPath (p) : before.lineTo (p);
        const juce::Point<float> q (xOf (j), yOf (look.after[(size_t)j]));
        j == 0 ? after.startNewSubPath (q) : after.lineTo (q);
    }
    for (int j = historyLength; --j >= 0;)
        band.lineTo (xOf (j), yOf (look.after[(size_t)j]));
    band.closeSubPath();

    g.setColour (juce::Colour (0x29E0A13A));
    g.fillPath (band);
    g.setColour (juce::Colour (0xBF7F8A9C));
    g.strokePath (before, juce::PathStrokeType (1.2f));
    g.setColour (amber);
    g.strokePath (after, juce::PathStrokeType (1.8f));

    g.setColour (grey);
    g.setFont (juce::Font (12.0f));
    g.drawText ("BEFORE / AFTER", r.reduced (4.0f), juce::Justification::topLeft, false);

    const juce::Font labelFont (12.0f), readoutFont (13.0f, juce::Font::bold);
    const auto& readout = look.readout;
    // These widths have to match the steps of the label loop below: 11 for the colour dash and its
    // gap, 6 after a label, and 5 of padding at each end. A readout adds its own width and a gap
    // of 10.
    auto width = textWidth (labelFont, "BEFORE") + 11.0f + 6.0f + 11.0f + textWidth (labelFont, "AFTER") + 10.0f;
    if (readout.isNotEmpty())
        width += textWidth (readoutFont, readout) + 10.0f;
    const juce::Rectangle<float> chip (r.getRight() - width - 5.0f, r.getY() + 3.0f, width, 19.0f);
    g.setColour (juce::Colour (0xE610141D));
    g.fillRoundedRectangle (chip, 3.0f);

    auto x = chip.getX() + 5.0f;
    g.setFont (labelFont);
    for (const auto& [label, colour] :
         { std::pair { "BEFORE", juce::Colour (0xBF7F8A9C) }, std::pair { "AFTER", amber } })
    {
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (x, chip.getCentreY() - 1.0f, 8.0f, 2.0f));
        g.setColour (grey);
        const auto labelWidth = textWidth (labelFont, label);
        g.drawText (label, juce::Rectangle<float> (x + 11.0f, chip.getY(), labelWidth, chip.getHeight()),
                    juce::Justification::centredLeft, false);
        x += 11.0f + labelWidth + 6.0f;
    }
    if (readout.isNotEmpty())
    {
        g.setColour (amber);
        g.setFont (readoutFont);
        g.drawText (readout, chip.reduced (5.0f, 0.0f), juce::Justification::centredRight, false);
    }
}

void TapeGraph::drawSpeed (juce::Graphics& g, juce::Rectangle<float> r, const SpeedLook& look)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    // Full deviation stays 8 units away from the top and bottom: in a view 48 high, a value of 1
    // is drawn 16 above the centre.
    const auto c = r.getCentreY(), a = r.getHeight() / 2.0f - 8.0f;
    g.setColour (whiteAlpha (65));
    g.fillRect (juce::Rectangle<float> (r.getX(), c, r.getWidth(), 1.0f));

    auto xOf = [&] (int j) { return r.getX() + r.getWidth() * (float)j / (float)(historyLength - 1); };
    auto yOf = [&] (float v) { return c - juce::jlimit (-1.0f, 1.0f, v) * a; };
    juce::Path band;
    for (int j = 0; j < historyLength; ++j)
    {
        const juce::Point<float> p (xOf (j), yOf (look.high[(size_t)j]));
        j == 0 ? band.startNewSubPath (p) : band.lineTo (p);
    }
    for (int j = historyLength; --j >= 0;)
        band.lineTo (xOf (j), yOf (look.low[(size_t)j]));
    band.closeSubPath();
    g.setColour (juce::Colour (0x594FBF6B));
    g.fillPath (band);
    g.setColour (green);
    // The outline is stroked as well as filled, because where low and high coincide the band has
    // no area and would otherwise disappear.
    g.strokePath (band, juce::PathStrokeType (1.0f));

    g.setColour (grey);
    g.setFont (juce::Font (12.0f));
    const auto inner = r.reduced (4.0f);
    g.drawText ("SPEED", inner, juce::Justification::topLeft, false);
    if (look.cornerText)
        g.drawText (look.wow < 0.05f ? juce::String ("steady") : juce::String (juce::roundToInt (look.wow)) + " %",
                    inner, juce::Justification::topRight, false);
}

float TapeGraph::aliasingFigure() const
{
    // The parameter value serves as an index into the four figures and is limited to 0..3. If it
    // cannot be read, the 2x figure is used.
    return aliasingFigures[juce::jlimit (0, 3, (int)readParameter ("oversample", 1.0f))];
}

float TapeGraph::aliasingBarWidth (float figure)
{
    // Maps -90 dB to an empty bar and -5 dB to the full 98 units of the track in drawTransfer(),
    // with at least 2 so that something shows. -49.3 dB gives about 47.
    return juce::jmax (98.0f * juce::jlimit (0.0f, 1.0f, (figure + 90.0f) / 85.0f), 2.0f);
}

float TapeGraph::TransferCurve::at (float input) const
{
    // The limit keeps the curve and the marker, which both take their height from here, inside the
    // view.
    return juce::jlimit (-1.0f, 1.0f, velmik::applyDrive (input, drive, character, bias) * gain);
}

bool TapeGraph::TransferCurve::operator== (const TransferCurve& other) const
{
    return drive == other.drive && bias == other.bias && gain == other.gain && character == other.character;
}

TapeGraph::TransferCurve TapeGraph::transferCurve() const
{
    // The engine's compensation gain counts only while the drive band is narrowed at either end;
    // with an open band the gain is 1. A change of that gain alters the curve and so leads to a
    // repaint and a new stroke.
    const auto bandMode = readParameter ("drive_hpf", 20.0f) > DriveBand::openLowHz
                          || readParameter ("drive_lpf", 20000.0f) < DriveBand::openHighHz;
    return { currentDrive(), juce::jlimit (-1.0f, 1.0f, readParameter ("bias", 0.0f) * 0.01f),
             bandMode ? processor.getEngine().bandCompensationGain.load (std::memory_order_relaxed) : 1.0f,
             currentCharacter() };
}

std::optional<juce::Point<float>> TapeGraph::markerCentre (const TransferCurve& curve, float peak) const
{
    const auto& r = transferBounds;
    // Peaks up to 1e-4 (-80 dBFS) show no marker, nor does a view without area.
    if (peak <= 1.0e-4f || r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return std::nullopt;
    // A peak has no sign, so the marker moves in the right half of the view: 0 is the centre, 0.5
    // three quarters of the width, and 1 or more the right edge.
    const auto c = juce::jlimit (0.0f, 1.0f, peak);
    return juce::Point<float> (r.getX() + r.getWidth() / 2.0f + r.getWidth() * c / 2.0f,
                               r.getCentreY() - curve.at (c) * r.getHeight() / 2.0f);
}

void TapeGraph::drawTransfer (juce::Graphics& g, juce::Rectangle<float> r, const TransferLook& look,
                              TransferStroke& stroke)
{
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    g.setColour (whiteAlpha (41));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, 4.0f, 1.0f);
    g.setColour (whiteAlpha (56));
    // The diagonal is the line where output equals input, for comparison with the curve.
    g.drawLine (r.getX(), r.getBottom(), r.getRight(), r.getY(), 1.0f);

    // Stroked as Graphics::strokePath does, once for the curve, the size and the scale.
    const auto strokedFor = std::tuple { look.curve, r, g.getInternalContext().getPhysicalPixelScaleFactor() };
    // Stroking is needed again only when the curve, the bounds or the pixel scale differ; a
    // repaint for the marker or a highlight reuses the stored path. Anything else that comes to
    // shape the path must join this key.
    if (stroke.strokedFor != strokedFor)
    {
        juce::Path curve;
        const auto n = juce::jmax ((int)r.getWidth(), 32);
        for (int k = 0; k <= n; ++k)
        {
            // The input runs from -1 at the left edge to 1 at the right, so silence lies in the
            // middle.
            const auto u = 2.0f * (float)k / (float)n - 1.0f;
            const juce::Point<float> p (r.getX() + r.getWidth() * (float)k / (float)n,
                                        r.getCentreY() - look.curve.at (u) * r.getHeight() / 2.0f);
            k == 0 ? curve.startNewSubPath (p) : curve.lineTo (p);
        }
        // The pixel scale is passed as the extra accuracy, so the outline stays smooth when the
        // editor is drawn enlarged.
        juce::PathStrokeType (2.0f).createStrokedPath (stroke.path, curve, {}, std::get<2> (strokedFor));
        stroke.strokedFor = strokedFor;
    }
    g.setColour (amber);
    g.fillPath (stroke.path);

    const auto figure = look.aliasingFigure;
    const auto X = r.getRight() - 172.0f, Y = r.getBottom() - 40.0f;
    g.setColour (grey);
    g.setFont (juce::Font (13.0f));
    g.drawText ("ALIASING  (test 7 kHz)", juce::Rectangle<float> (X, Y, 164.0f, 14.0f),
                juce::Justification::centredRight, false);
    g.setColour (whiteAlpha (26));
    g.fillRoundedRectangle (X + 2.0f, Y + 19.0f, 98.0f, 10.0f, 2.0f);
    g.setColour (juce::Colour (0xD9E0A13A));
    g.fillRoundedRectangle (X + 2.0f, Y + 19.0f, aliasingBarWidth (figure), 10.0f, 2.0f);
    g.setColour (amber);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (juce::String (figure, 1) + " dB", juce::Rectangle<float> (X + 102.0f, Y + 16.0f, 62.0f, 16.0f),
                juce::Justification::centredRight, false);

    g.setColour (grey);
    g.setFont (juce::Font (12.0f));
    g.drawText ("TRANSFER CURVE", r.reduced (4.0f), juce::Justification::topLeft, false);
}

void TapeGraph::drawMarker (juce::Graphics& g, std::optional<juce::Point<float>> centre)
{
    if (! centre.has_value())
        return;
    g.setColour (whiteAlpha (217));
    g.fillEllipse (centre->x - markerSize / 2.0f, centre->y - markerSize / 2.0f, markerSize, markerSize);
}

void TapeGraph::drawHighlight (juce::Graphics& g, juce::Rectangle<float> r, const std::optional<Highlight>& highlight)
{
    if (! highlight.has_value() || r.isEmpty())
        return;

    const auto fade = highlight->fade;
    g.setColour (highlight->colour.withAlpha (0.85f * fade));
    g.drawRoundedRectangle (r.reduced (1.0f), 4.0f, 1.6f);

    if (highlight->text.isEmpty())
        return;

    const juce::Font font (12.0f, juce::Font::bold);
    // The chip never gets wider than the view less 8 units; a longer text is shortened with an
    // ellipsis by the last argument of drawText.
    const auto width = juce::jmin (textWidth (font, highlight->text) + 14.0f, r.getWidth() - 8.0f);
    const juce::Rectangle<float> chip (r.getRight() - width - 4.0f, r.getY() + 4.0f, width, 19.0f);
    // This colour is written without an alpha byte and would be fully transparent by itself;
    // withAlpha makes it visible and applies the fade.
    g.setColour (juce::Colour (0x10141D).withAlpha (0.92f * fade));
    g.fillRoundedRectangle (chip, 3.0f);
    g.setColour (highlight->colour.withAlpha (0.9f * fade));
    g.drawRoundedRectangle (chip, 3.0f, 1.0f);
    g.setFont (font);
    g.drawText (highlight->text, chip, juce::Justification::centred, true);
}
