#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Texts of the interface that must be read whole. The interface's own texts (Strings.h, in
// either language) are never shortened: boxes, badges and buttons are sized to them. Data from
// the service (pack names, taglines, e-mail addresses) may be cut with an ellipsis.
//
// The framework's widgets report what they draw through LibraryLook; painted texts go through
// TextFit::drawText. While a Recorder lives, every fixed text drawn wider than its box on one
// line is kept, so that a test can render pages and list what was cut.
namespace TextFit
{
    // True for one of the interface's fixed texts in either language (a text with a value, such
    // as "{} sounds", matches with any value in place of its "{}").
    bool isFixed (const juce::String& text);

    // Width of the text on one line in the font, rounded up.
    int width (const juce::String& text, const juce::Font& font);

    // Notes text drawn on one line into a box of that width, when it is fixed and does not fit.
    void check (const juce::String& text, const juce::Font& font, float boxWidth);

    // Notes text wrapped over lines inside a box, when it is fixed and does not fit in its height.
    void checkWrapped (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box);

    // The text wrapped by word to a width, its first line's top at 0 and its lines at x = 0.
    juce::GlyphArrangement wrapped (const juce::String& text, const juce::Font& font, float width, juce::Justification horizontal);

    // Height a text needs wrapped to a width in a font.
    float wrappedHeight (const juce::String& text, const juce::Font& font, float width);

    // g.drawText with the current font, checked.
    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                   juce::Justification justification, bool useEllipsis = true);
    void drawText (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h,
                   juce::Justification justification, bool useEllipsis = true);

    // g.drawFittedText over at most maxLines lines, checked. A fixed text of several lines is
    // wrapped by word, never squeezed; data keeps the framework's fitting, cut with an ellipsis.
    void drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                         juce::Justification justification, int maxLines);
    void drawFittedText (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h,
                         juce::Justification justification, int maxLines);

    // Draws text wrapped by word inside a box, in the font and colour of g, clipped to the box.
    void drawWrapped (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                      juce::Justification justification);

    // One text that did not fit.
    struct Miss
    {
        juce::String text;
        int needed = 0, available = 0;
    };

    // Collects the misses of the message thread while it lives (one at a time).
    class Recorder
    {
    public:
        Recorder();
        ~Recorder();

        std::vector<Miss> misses;

        JUCE_DECLARE_NON_COPYABLE (Recorder)
    };
}
