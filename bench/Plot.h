#pragma once

#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace velmik::sound
{
// A line chart drawn with JUCE's Graphics into an image, saved as PNG.
class Plot
{
public:
    struct Series
    {
        juce::String label;
        juce::Colour colour;
        std::vector<juce::Point<double>> points;
        bool dashed = false;
        bool markers = false;
    };

    Plot (juce::String title, juce::String xLabel, juce::String yLabel, juce::Range<double> x, juce::Range<double> y,
          bool logX);

    void add (Series series) { series_.push_back (std::move (series)); }
    // A horizontal reference line, labelled at its right end.
    void addLevel (double y, juce::String label, juce::Colour colour) { levels.push_back ({ y, label, colour }); }
    void setGridSteps (double xStep, double yStep);

    bool save (const juce::File& file, int width = 960, int height = 540) const;

private:
    template <typename ToX, typename ToY>
    void drawSeries (juce::Graphics& g, ToX toX, ToY toY) const;

    struct Level
    {
        double y;
        juce::String label;
        juce::Colour colour;
    };

    juce::String title, xLabel, yLabel;
    juce::Range<double> xRange, yRange;
    bool logX;
    double xStep = 0.0, yStep = 0.0;
    std::vector<Series> series_;
    std::vector<Level> levels;
};

// Grouped bars: one group per category, one bar per series.
bool saveBarChart (const juce::File& file, const juce::String& title, const juce::String& yLabel,
                   const juce::StringArray& categories, const std::vector<Plot::Series>& series, juce::Range<double> y,
                   double yStep);
} // namespace velmik::sound
