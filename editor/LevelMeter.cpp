/*
 * Shows four levels, left and right for input and output, as bars with peak lines and two numbers.
 * On each clock tick update() records how the peaks and readouts look, lets tick() read the source
 * and move the levels, and then repaints just the areas whose look changed. Bars are painted from
 * drawnLevelDb, which follows levelDb only once the difference is worth a repaint, so paint() must
 * not read levelDb directly. One static layout function serves both the painting and the choice of
 * areas, which keeps the two in step.
 */
#include "editor/LevelMeter.h"
#include "editor/AccessibleControls.h"

namespace
{
// At the meter's 33 ms clock this is about one second, 30 x 33 = 990 ms. Readouts and peak lines
// both use it.
constexpr int holdForTicks = 30;
constexpr int window = 8;
const juce::Colour backgroundColour { 0xFF161B26 }, barBackground { 0xFF14161A }, green { 0xFF57B86A },
    yellow { 0xFFD8B13A }, red { 0xFFE0565F }, tickColour { 0xFF3A3F49 }, textColour { 0xFF7F8A9C };
} // namespace

void ReadoutHold::update (float value)
{
    if (! initialised)
    {
        shown = candidate = value;
        initialised = true;
        count = 0;
        holdTicks = mode == Mode::averageOf8 ? 0 : holdForTicks;
        return;
    }

    if (mode == Mode::averageOf8)
    {
        // The very first value was shown but not added, so the first mean covers updates 2 to 9.
        sum += value;
        ++count;
        ++sumCount;
        if (count >= window)
        {
            shown = sum / (float)sumCount;
            candidate = value;
            count = sumCount = 0;
            sum = 0.0f;
        }
        return;
    }

    if (value > shown)
    {
        shown = candidate = value;
        holdTicks = holdForTicks;
        count = 0;
        return;
    }

    candidate = juce::jmax (candidate, value);
    if (holdTicks > 0)
        --holdTicks;
    // Windows keep running during the hold. When lower values follow a maximum, the hold runs out
    // at update 30, but the number first drops at the end of the fourth window, update 32.
    if (++count >= window)
    {
        if (holdTicks == 0)
            shown = candidate;
        // The next window starts from this value, so its result includes the last update of the
        // window before.
        candidate = value;
        count = 0;
    }
}

void ReadoutHold::clear()
{
    initialised = false;
    shown = 0.0f;
    holdTicks = count = sumCount = 0;
    sum = 0.0f;
}

//==============================================================================
LevelMeter::LevelMeter (MeterSource& meterSource)
    : source (meterSource)
{
    inReadout.mode = outReadout.mode = ReadoutHold::Mode::holdMaximum;
}

float LevelMeter::toDb (float linear)
{
    // A non-finite level (a misbehaving plug-in before this one) reads as silence.
    if (! std::isfinite (linear) || linear <= 0.0f)
        return -100.0f;
    // Full scale 1.0 gives 0 dB, 0.5 about -6, and 0.0000001 would give -140 and is held at -100.
    // A NaN must not get through: comparisons with it are false, so tick() could never replace it
    // in levelDb.
    return juce::jmax (20.0f * std::log10 (linear), -100.0f);
}

void LevelMeter::update()
{
    const auto before = drawn (layoutFor ((float)getWidth(), (float)getHeight()));
    tick();
    repaintChanges (before);
}

LevelMeter::Drawn LevelMeter::drawn (const Layout& layout) const
{
    Drawn d;
    // This uses the same test and the same rounding to a row as paint(), so rows that compare
    // equal here are also drawn in the same place.
    for (int k = 0; k < 4; ++k)
        d.peakRows[k] = peakDb[k] > bottomDb && layout.bars[k].getWidth() > 0.0f ? (int)layout.dbToY (peakDb[k]) : -1;
    d.readouts[0] = readoutText (inReadout);
    d.readouts[1] = readoutText (outReadout);
    return d;
}

void LevelMeter::repaintChanges (const Drawn& before)
{
    const auto l = layoutFor ((float)getWidth(), (float)getHeight());
    const auto after = drawn (l);
    // One pixel of the screen, in this component's units.
    const auto pixel = 1.0f / juce::jmax (getApproximateScaleFactorForComponent (this), 0.01f);

    // What changed among the bars and among the readouts, each as one area: a few small
    // areas cost more to put on screen than the gaps between them cost to paint.
    juce::Rectangle<float> bars, readouts;
    for (int k = 0; k < 4; ++k)
    {
        const auto& bar = l.bars[k];
        const auto top = [&bar] (float db) { return db > bottomDb ? yForDb (bar, db) : bar.getBottom(); };
        const auto from = top (drawnLevelDb[k]), to = top (levelDb[k]);
        // The comparison is with the level last painted and not with the last tick, so slow falls
        // add up until they make a pixel. Crossing the bottom of the scale counts in any case,
        // since the fill then appears or vanishes.
        if (std::abs (to - from) >= pixel || (drawnLevelDb[k] > bottomDb) != (levelDb[k] > bottomDb))
        {
            drawnLevelDb[k] = levelDb[k];
            // The fill's rounded top corners move with its top; a fill shorter than its two
            // pairs of corners changes its bottom corners as well.
            const auto lower = juce::jmax (from, to);
            const auto bottom =
                bar.getBottom() - lower < 2.0f * barCorner + pixel ? bar.getBottom() : lower + barCorner;
            const auto upper = juce::jmin (from, to);
            bars = bars.getUnion ({ bar.getX(), upper, bar.getWidth(), bottom - upper });
        }

        // The old row is repainted to remove its line and the new one to draw it.
        if (before.peakRows[k] != after.peakRows[k])
            for (const auto row : { before.peakRows[k], after.peakRows[k] })
                if (row >= 0)
                    bars = bars.getUnion ({ bar.getX(), (float)row, bar.getWidth(), 1.0f });
    }

    const juce::Rectangle<float> groups[] = { l.inBarArea, l.outBarArea };
    for (int i = 0; i < 2; ++i)
        if (before.readouts[i] != after.readouts[i])
            readouts = readouts.getUnion (readoutArea (groups[i], l.footer).toFloat());

    for (const auto& area : { bars, readouts })
        if (! area.isEmpty())
            repaint (area.expanded (pixel).getSmallestIntegerContainer());
}

void LevelMeter::tick()
{
    for (int k = 0; k < 4; ++k)
    {
        const auto v = toDb (source.getLevel (k >= 2, k % 2));

        // A rise is taken at once; a fall covers a fifth of the distance per tick, so from -10
        // towards -100 the bar goes to -28 and then to -42.4.
        levelDb[k] = v >= levelDb[k] ? v : 0.8f * levelDb[k] + 0.2f * v;

        float p;
        if (v >= peakDb[k])
        {
            holdTicks[k] = holdForTicks;
            p = v;
        }
        else if (holdTicks[k] > 0)
        {
            --holdTicks[k];
            p = peakDb[k];
        }
        else
        {
            // The fall slows down towards the bottom of the scale: 0.39 dB per tick at 0 dB, but
            // 0.15 at -48.
            p = juce::jmax (peakDb[k] - (peakDb[k] + 48.0f) * 0.1f * 0.05f - 0.15f, v);
        }
        // The peak line must not end up below its bar, which falls by another rule.
        peakDb[k] = juce::jmax (levelDb[k], p);
    }

    inReadout.update (juce::jmax (peakDb[0], peakDb[1]));
    outReadout.update (juce::jmax (peakDb[2], peakDb[3]));
}

std::unique_ptr<juce::AccessibilityHandler> LevelMeter::createAccessibilityHandler()
{
    return makeDisplayHandler (
        *this, juce::AccessibilityRole::progressBar,
        [this] { return "IN " + readoutText (inReadout) + " dB, OUT " + readoutText (outReadout) + " dB"; });
}

juce::String LevelMeter::readoutText (const ReadoutHold& readout)
{
    if (! readout.initialised || readout.shown <= bottomDb)
        return "-inf";
    return juce::String (readout.shown, 1);
}

float LevelMeter::yForDb (juce::Rectangle<float> area, float db)
{
    // The scale spans 54 dB, so in an area 330 high 0 dB lies 6 / 54 of that, about 36.7, below
    // the top. Levels outside the scale are held at its ends.
    return area.getY() + area.getHeight() * juce::jlimit (0.0f, 1.0f, (topDb - db) / (topDb - bottomDb));
}

float LevelMeter::Layout::dbToY (float db) const
{
    return yForDb (meter, db);
}

LevelMeter::Layout LevelMeter::layoutFor (float width, float height)
{
    Layout l;
    auto r = juce::Rectangle<float> (6.0f, 6.0f, juce::jmax (width - 12.0f, 0.0f), juce::jmax (height - 12.0f, 0.0f));
    l.header = r.removeFromTop (juce::jmin (16.0f, r.getHeight()));
    l.footer = r.removeFromBottom (juce::jmin (18.0f, r.getHeight()));
    // The order of the cuts matters: the meter is stored before the scale is cut off, so it keeps
    // the full width. A 110 wide component leaves 74 for the two groups, and each bar is (33 - 2)
    // / 2 = 15.5 wide.
    l.meter = r;
    l.scale = r.removeFromLeft (juce::jmin (24.0f, r.getWidth()));
    l.inGroup = r.removeFromLeft (r.getWidth() * 0.5f);
    l.outGroup = r;

    auto bars = [&] (juce::Rectangle<float> group, juce::Rectangle<float>& area, juce::Rectangle<float>* pair)
    {
        area = group.reduced (2.0f, 0.0f);
        const auto bw = juce::jmin (area.getWidth(), (area.getWidth() - 2.0f) * 0.5f);
        pair[0] = { area.getX(), l.meter.getY(), bw, l.meter.getHeight() };
        pair[1] = { area.getX() + bw + 2.0f, l.meter.getY(), juce::jmax (area.getWidth() - bw - 2.0f, 0.0f),
                    l.meter.getHeight() };
    };
    bars (l.inGroup, l.inBarArea, l.bars);
    bars (l.outGroup, l.outBarArea, l.bars + 2);
    return l;
}

juce::Rectangle<int> LevelMeter::readoutArea (juce::Rectangle<float> barArea, juce::Rectangle<float> footer)
{
    return juce::Rectangle<float> (barArea.getX() - 2.0f, footer.getY(), barArea.getWidth() + 4.0f, footer.getHeight())
        .toNearestInt();
}

void LevelMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> bar, float db)
{
    g.setColour (barBackground);
    g.fillRoundedRectangle (bar, barCorner);
    if (db <= bottomDb)
        return;

    // The gradient spans the whole bar and not just the fill, so a colour stands for a fixed
    // level: green up to about -18.3 dB, yellow at -5.9 and red at the top.
    juce::ColourGradient gradient (green, bar.getX(), bar.getBottom(), red, bar.getX(), bar.getY(), false);
    gradient.addColour (0.55, green);
    gradient.addColour (0.78, yellow);
    const auto y = yForDb (bar, db);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle ({ bar.getX(), y, bar.getWidth(), juce::jmax (bar.getBottom() - y, 0.0f) }, barCorner);
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto l = layoutFor ((float)getWidth(), (float)getHeight());

    paintPanel (g, backgroundColour, 6.0f);

    g.setFont (juce::Font (13.0f));
    for (const auto t : { 0, -6, -12, -24, -36 })
    {
        const auto y = l.dbToY ((float)t);
        g.setColour (tickColour);
        g.fillRect (juce::Rectangle<float> (l.outGroup.getX(), (float)(int)y, l.outGroup.getWidth(), 1.0f));
        g.setColour (textColour);
        g.drawText (juce::String (t), juce::Rectangle<float> (6.0f, y - 7.0f, l.scale.getWidth(), 14.0f),
                    juce::Justification::centredRight, true);
    }

    for (int k = 0; k < 4; ++k)
        drawBar (g, l.bars[k], drawnLevelDb[k]);

    g.setColour (juce::Colours::white.withAlpha (0.85f));
    for (int k = 0; k < 4; ++k)
        if (peakDb[k] > bottomDb && l.bars[k].getWidth() > 0.0f)
            g.fillRect (
                juce::Rectangle<float> (l.bars[k].getX(), (float)(int)l.dbToY (peakDb[k]), l.bars[k].getWidth(), 1.0f));

    g.setColour (textColour);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    for (const auto& [area, text] : { std::pair { l.inBarArea, "IN" }, std::pair { l.outBarArea, "OUT" } })
        g.drawText (text, juce::Rectangle<float> (area.getX(), 6.0f, area.getWidth(), l.header.getHeight()),
                    juce::Justification::centred, true);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    for (const auto& [area, readout] :
         { std::pair { l.inBarArea, &inReadout }, std::pair { l.outBarArea, &outReadout } })
        g.drawFittedText (readoutText (*readout), readoutArea (area, l.footer), juce::Justification::centred, 1, 0.85f);
}
