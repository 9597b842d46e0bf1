/*
 * Draws line charts and bar charts into an image in memory and writes them out as PNG files. Both
 * kinds take the same path: a rectangle is set aside inside fixed margins, the background and
 * titles are painted, then the grid, the data and the legend, and the image is saved. Drawing
 * order matters, since the background fill covers the whole image and later layers lie over
 * earlier ones. Small functions built from the axis ranges turn values into pixels, so grid and
 * data share one scale.
 */
#include "bench/Plot.h"

namespace velmik::sound
{
namespace
{
const auto background = juce::Colour (0xffffffff);
const auto ink = juce::Colour (0xff1e232b);
const auto grid = juce::Colour (0xffdfe3e8);

// The plotting area inside the margins for the title, the labels and the legend.
juce::Rectangle<float> area (int width, int height)
{
    // A 960 by 540 image leaves 682 by 430 for plotting. The 200 pixels on the right hold the
    // legend, whose labels end 196 pixels past the plot's edge, so the two have to change
    // together.
    return { 78.0f, 48.0f, (float)width - 78.0f - 200.0f, (float)height - 48.0f - 62.0f };
}

// On a log axis 1500 becomes "1.5k" and 2000 becomes "2k"; otherwise 2.5 stays "2.5" and whole
// numbers lose their decimal. The tolerance lets a tick reached by repeated addition, such as
// 0.9999999999999999, still count as whole.
juce::String tickText (double value, bool logX)
{
    if (logX && value >= 1000.0)
        return juce::String (value / 1000.0, value < 10000.0 && std::fmod (value, 1000.0) != 0.0 ? 1 : 0) + "k";
    return juce::String (value, std::abs (value - std::round (value)) > 1.0e-9 ? 1 : 0);
}

void drawFrame (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& title, const juce::String& xLabel,
                const juce::String& yLabel)
{
    // Fills the whole image, so this function has to run before anything else is drawn.
    g.fillAll (background);
    g.setColour (ink);
    g.setFont (juce::Font (19.0f, juce::Font::bold));
    g.drawText (title, 0, 10, (int)(r.getRight() + 10), 28, juce::Justification::centred);
    g.setFont (juce::Font (14.0f));
    g.drawText (xLabel, r.toNearestInt().withY ((int)r.getBottom() + 30).withHeight (20), juce::Justification::centred);
    // Undoes the rotation below when the function returns; without it the caller's grid and curves
    // would be drawn turned.
    juce::Graphics::ScopedSaveState state (g);
    // A quarter turn anticlockwise about a point in the left margin. The text box is as wide as
    // the plot is high and centred on that point, so the label reads upwards along the axis.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 18.0f, r.getCentreY()));
    g.drawText (yLabel, (int)(18.0f - r.getHeight() / 2.0f), (int)r.getCentreY() - 10, (int)r.getHeight(), 20,
                juce::Justification::centred);
}

void drawLegend (juce::Graphics& g, juce::Rectangle<float> r, const std::vector<Plot::Series>& series)
{
    g.setFont (juce::Font (13.0f));
    auto y = r.getY() + 4.0f;
    for (const auto& s : series)
    {
        // Skipped before y advances, so an unlabelled series leaves no gap in the legend.
        if (s.label.isEmpty())
            continue;
        g.setColour (s.colour);
        const auto x = r.getRight() + 14.0f;
        if (s.dashed)
        {
            const float dashes[] = { 6.0f, 4.0f };
            g.drawDashedLine ({ x, y + 8.0f, x + 26.0f, y + 8.0f }, dashes, 2, 2.5f);
        }
        else
            g.fillRect (x, y + 6.5f, 26.0f, 3.0f);
        g.setColour (ink);
        g.drawText (s.label, (int)x + 32, (int)y, 150, 16, juce::Justification::centredLeft);
        y += 20.0f;
    }
}

// Writes beside the target and then replaces it, so a failed write leaves an existing chart as it
// was. A directory that cannot be created shows up as a null stream, and so as false.
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::TemporaryFile temporary (file);
    {
        // The inner block destroys the stream before the file is moved, which flushes and closes
        // it first.
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || ! juce::PNGImageFormat().writeImageToStream (image, *stream))
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

Plot::Plot (juce::String t, juce::String xl, juce::String yl, juce::Range<double> x, juce::Range<double> y, bool lx)
    : title (std::move (t))
    , xLabel (std::move (xl))
    , yLabel (std::move (yl))
    , xRange (x)
    , yRange (y)
    , logX (lx)
{
}

// The x step applies to a linear axis; a log axis picks its own ticks. A step of zero or less
// draws no grid lines in that direction.
void Plot::setGridSteps (double x, double y)
{
    xStep = x;
    yStep = y;
}

bool Plot::save (const juce::File& file, int width, int height) const
{
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    const auto r = area (width, height);
    drawFrame (g, r, title, xLabel, yLabel);

    // Maps the range to 0 to 1 across the plot. On a log axis from 20 to 20000, 200 lands at one
    // third. A log range must start above zero. Values outside the range are not limited here; the
    // clip region cuts them off.
    const auto toX = [&] (double x)
    {
        const auto f = logX ? std::log (x / xRange.getStart()) / std::log (xRange.getEnd() / xRange.getStart())
                            : (x - xRange.getStart()) / xRange.getLength();
        return r.getX() + (float)f * r.getWidth();
    };
    // Pixel rows grow downwards, hence the subtraction from the bottom. Values are limited to the
    // range: with -60 to 0, -15 sits three quarters of the way up and -80 lies on the bottom edge.
    const auto toY = [&] (double y)
    {
        return r.getBottom()
               - (float)((juce::jlimit (yRange.getStart(), yRange.getEnd(), y) - yRange.getStart())
                         / yRange.getLength())
                     * r.getHeight();
    };

    g.setFont (juce::Font (12.0f));
    std::vector<double> xs;
    // Starts at the power of ten at or below the range and keeps the multiples inside it. From 20
    // the first decade is 10, which drops 10 itself and gives 20 and 50.
    if (logX)
        for (auto decade = std::pow (10.0, std::floor (std::log10 (xRange.getStart()))); decade < xRange.getEnd();
             decade *= 10.0)
            for (const auto m : { 1.0, 2.0, 5.0 })
                if (decade * m >= xRange.getStart() && decade * m <= xRange.getEnd())
                    xs.push_back (decade * m);
    // The small margin keeps the last line when additions overshoot: three steps of 0.1 give
    // 0.30000000000000004, just past 0.3.
    if (! logX && xStep > 0.0)
        for (auto x = xRange.getStart(); x <= xRange.getEnd() + 1.0e-9; x += xStep)
            xs.push_back (x);
    for (const auto x : xs)
    {
        g.setColour (grid);
        g.drawVerticalLine ((int)toX (x), r.getY(), r.getBottom());
        g.setColour (ink);
        g.drawText (tickText (x, logX), (int)toX (x) - 30, (int)r.getBottom() + 6, 60, 16,
                    juce::Justification::centred);
    }
    // The step is tested in the loop condition because a step of zero would never reach the end.
    for (auto y = yRange.getStart(); yStep > 0.0 && y <= yRange.getEnd() + 1.0e-9; y += yStep)
    {
        g.setColour (grid);
        g.drawHorizontalLine ((int)toY (y), r.getX(), r.getRight());
        g.setColour (ink);
        g.drawText (tickText (y, false), (int)r.getX() - 56, (int)toY (y) - 8, 50, 16,
                    juce::Justification::centredRight);
    }
    g.setColour (ink);
    g.drawRect (r, 1.0f);

    // Drawn before the curves, so the curves stay on top. A level outside the range appears on the
    // nearest edge, and its label sits just above the line at the right.
    for (const auto& level : levels)
    {
        g.setColour (level.colour);
        const float dashes[] = { 3.0f, 3.0f };
        g.drawDashedLine ({ r.getX(), toY (level.y), r.getRight(), toY (level.y) }, dashes, 2, 1.5f);
        g.setFont (juce::Font (12.0f));
        g.drawText (level.label, (int)r.getRight() - 160, (int)toY (level.y) - 17, 156, 16,
                    juce::Justification::centredRight);
    }

    {
        // The clip ends with this block, because the legend lies outside the plot and would
        // otherwise be cut away.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (r.toNearestInt());
        drawSeries (g, toX, toY);
    }
    drawLegend (g, r, series_);
    return writePng (image, file);
}

// A template because the two mappings are lambdas from save, whose types have no name to write
// here.
template <typename ToX, typename ToY>
void Plot::drawSeries (juce::Graphics& g, ToX toX, ToY toY) const
{
    for (const auto& s : series_)
    {
        juce::Path path;
        for (size_t i = 0; i < s.points.size(); ++i)
        {
            const juce::Point<float> p (toX (s.points[i].x), toY (s.points[i].y));
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
            // Markers are painted while the path is still being built, so the line drawn
            // afterwards passes over them.
            if (s.markers)
            {
                g.setColour (s.colour);
                g.fillEllipse (p.x - 3.0f, p.y - 3.0f, 6.0f, 6.0f);
            }
        }
        g.setColour (s.colour);
        // The dashed stroke comes back as an outline, so it is filled rather than stroked. Curved
        // joints keep sharp turns of a solid line from growing spikes.
        if (s.dashed)
        {
            juce::Path dashed;
            const float dashes[] = { 7.0f, 5.0f };
            juce::PathStrokeType (2.2f).createDashedStroke (dashed, path, dashes, 2);
            g.fillPath (dashed);
        }
        else
            g.strokePath (path, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved));
    }
}

// Takes one bar per series and category: point c of a series belongs to category c, and its x is
// ignored. yStep has to be positive, because the grid loop advances by it with no other check.
bool saveBarChart (const juce::File& file, const juce::String& title, const juce::String& yLabel,
                   const juce::StringArray& categories, const std::vector<Plot::Series>& series, juce::Range<double> y,
                   double yStep)
{
    const int width = 960, height = 540;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    const auto r = area (width, height);
    drawFrame (g, r, title, "", yLabel);
    const auto toY = [&] (double v)
    {
        return r.getBottom()
               - (float)((juce::jlimit (y.getStart(), y.getEnd(), v) - y.getStart()) / y.getLength()) * r.getHeight();
    };

    g.setFont (juce::Font (12.0f));
    for (auto v = y.getStart(); v <= y.getEnd() + 1.0e-9; v += yStep)
    {
        g.setColour (grid);
        g.drawHorizontalLine ((int)toY (v), r.getX(), r.getRight());
        g.setColour (ink);
        g.drawText (tickText (v, false), (int)r.getX() - 56, (int)toY (v) - 8, 50, 16,
                    juce::Justification::centredRight);
    }
    // Bars share 80 % of a group, with 10 % free on either side. Four categories on 682 pixels
    // give groups of 170.5, and two series get 68.2 each, drawn 2 narrower to leave a gap.
    const auto groupWidth = r.getWidth() / (float)categories.size();
    const auto barWidth = groupWidth * 0.8f / (float)series.size();
    for (int c = 0; c < categories.size(); ++c)
    {
        const auto left = r.getX() + groupWidth * (float)c + groupWidth * 0.1f;
        for (size_t s = 0; s < series.size(); ++s)
        {
            // A series with fewer points than categories leaves its place empty, and the other
            // bars keep their positions.
            if ((size_t)c >= series[s].points.size())
                continue;
            // Bars rise from the bottom of the range, not from zero, so on a scale of -60 to 0 a
            // value of -20 fills two thirds of the height. A value below the range gives a bar of
            // no height.
            const auto top = toY (series[s].points[(size_t)c].y);
            g.setColour (series[s].colour);
            g.fillRect (left + barWidth * (float)s, top, barWidth - 2.0f, r.getBottom() - top);
        }
        g.setColour (ink);
        g.drawText (categories[c], (int)(left), (int)r.getBottom() + 6, (int)(groupWidth * 0.8f), 16,
                    juce::Justification::centred);
    }
    g.setColour (ink);
    g.drawRect (r, 1.0f);
    drawLegend (g, r, series);
    return writePng (image, file);
}
} // namespace velmik::sound
