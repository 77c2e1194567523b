/*
 * Decides whether a text is built from the interface's own strings, measures and draws text, and
 * notes the fixed texts that do not fit. The drawing functions first pass the text with its font
 * and box to check or checkWrapped, then paint it. Those two write to the Recorder that the
 * file-level pointer names and return at once when there is none. Recognition is a search: endsOf
 * finds where one table entry can end, and madeOfFixedTexts chains entries until the text is used
 * up.
 */
#include "ui/TextFit.h"
#include "ui/Strings.h"

#include <cmath>

namespace
{
    // Set and cleared by the Recorder's constructor and destructor. There is no lock, so the
    // Recorder must live on the thread that draws.
    TextFit::Recorder* recorder = nullptr;

    // What may stand between two texts of the table when a sentence is made of several.
    const juce::String& separators()
    {
        static const auto all = juce::String::fromUTF8 (" \t\n\r·.…,:;—–-()/|");
        return all;
    }

    bool isSeparator (juce::juce_wchar c) { return separators().containsChar (c); }

    // Every position of the text where the pattern, read from its position patternAt, can end
    // when it starts at textAt. A "{}" of the pattern stands for one character or more.
    void endsOf (const juce::String& pattern, int patternAt, const juce::String& text, int textAt, std::vector<int>& ends)
    {
        for (;;)
        {
            if (patternAt == pattern.length())
                return ends.push_back (textAt);

            // Each possible length of the value is tried, since the right one shows only from what
            // follows. With "{} sounds" and "12 sounds", only a value ending at 2 lets " sounds"
            // match, so the one end found is 9. At the end of the text the loop does not run, as a
            // value needs a character.
            if (pattern.substring (patternAt, patternAt + 2) == "{}")
            {
                for (int end = textAt + 1; end <= text.length(); ++end)
                    endsOf (pattern, patternAt + 2, text, end, ends);
                return;
            }

            if (textAt == text.length() || text[textAt] != pattern[patternAt])
                return;
            ++patternAt;
            ++textAt;
        }
    }

    const juce::StringArray& patterns()
    {
        static const auto all = []
        {
            juce::StringArray list { "?", "BPM" };  // The same in both languages, not worth a line in Strings.h.
            for (const auto& entry : Texts::all)
                list.add (juce::String::fromUTF8 (entry.text->english)), list.add (juce::String::fromUTF8 (entry.text->french));
            // An empty pattern would end where it starts and take the search no further.
            list.removeEmptyStrings();
            // Case counts here, as it does in endsOf, so entries that differ only in case both
            // stay.
            list.removeDuplicates (false);
            return list;
        }();
        return all;
    }

    // True when the text from the position on is made of texts of the table, one after the
    // other with separators between them.
    bool madeOfFixedTexts (const juce::String& text, int from, std::vector<signed char>& known)
    {
        // In "12 sounds · BPM" the first entry ends at 9; the call from there skips to 12, where
        // "BPM" ends at 15, the text's length, and the whole is accepted.
        while (from < text.length() && isSeparator (text[from]))
            ++from;
        if (from == text.length())
            return true;
        // -1 is a position not tried yet, 0 one that leads nowhere, 1 one from which the rest can
        // be made up. Several routes can reach the same position, and this keeps each from being
        // searched again.
        if (known[(size_t) from] >= 0)
            return known[(size_t) from] == 1;

        known[(size_t) from] = 0;
        std::vector<int> ends;
        for (const auto& pattern : patterns())
        {
            ends.clear();
            endsOf (pattern, 0, text, from, ends);
            for (const auto end : ends)
                if (madeOfFixedTexts (text, end, known))
                    return (known[(size_t) from] = 1) == 1;
        }
        return false;
    }
}

juce::GlyphArrangement TextFit::wrapped (const juce::String& text, const juce::Font& font, float width, juce::Justification horizontal)
{
    juce::GlyphArrangement glyphs;
    // The y given is a baseline, so the ascent puts the first line's top at 0. A width of 0 or
    // less is raised to 1.
    glyphs.addJustifiedText (font, text, 0.0f, font.getAscent(), juce::jmax (1.0f, width), horizontal);
    return glyphs;
}

bool TextFit::isFixed (const juce::String& text)
{
    // An empty text or a lone dash has no entry in it, yet madeOfFixedTexts would skip to its end
    // and accept it.
    if (text.containsOnly (separators()))
        return false;

    std::vector<signed char> known ((size_t) text.length() + 1, -1);
    return madeOfFixedTexts (text, 0, known);
}

int TextFit::width (const juce::String& text, const juce::Font& font)
{
    // The small allowance keeps float noise from adding a pixel: 40.005 gives 40, while 40.5 gives
    // 41.
    return (int) std::ceil (font.getStringWidthFloat (text) - 0.01f);
}

void TextFit::check (const juce::String& text, const juce::Font& font, float boxWidth)
{
    if (recorder == nullptr)
        return;

    // Each line of a text that breaks its lines itself is measured on its own.
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto needed = width (line, font);
        // The cheap comparison goes first, so the table is searched only for lines that are too
        // wide. The whole text is looked up, not the line, because one entry may span several
        // lines.
        if ((float) needed > boxWidth && isFixed (text))
            recorder->misses.push_back ({ line, needed, (int) boxWidth });
    }
}

float TextFit::wrappedHeight (const juce::String& text, const juce::Font& font, float width)
{
    return wrapped (text, font, width, juce::Justification::left).getBoundingBox (0, -1, true).getHeight();
}

void TextFit::checkWrapped (const juce::String& text, const juce::Font& font, juce::Rectangle<float> box)
{
    if (recorder == nullptr || ! isFixed (text))
        return;

    const auto needed = wrappedHeight (text, font, box.getWidth());
    // Half a pixel is forgiven: in a box 40 high, 40.4 passes and 40.6 is noted as 41 against 40.
    if (needed > box.getHeight() + 0.5f)
        recorder->misses.push_back ({ text, (int) std::ceil (needed), (int) box.getHeight() });
}

void TextFit::drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                        juce::Justification justification, bool useEllipsis)
{
    check (text, g.getCurrentFont(), (float) area.getWidth());
    g.drawText (text, area, justification, useEllipsis);
}

void TextFit::drawText (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h,
                        juce::Justification justification, bool useEllipsis)
{
    drawText (g, text, { x, y, w, h }, justification, useEllipsis);
}

void TextFit::drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                              juce::Justification justification, int maxLines)
{
    const auto font = g.getCurrentFont();
    if (maxLines <= 1)
    {
        // The full width is measured, so a text the framework would squeeze to fit is still noted.
        check (text, font, (float) area.getWidth());
        return g.drawFittedText (text, area, justification, 1);
    }

    // This choice affects what is painted, so it is made with or without a Recorder.
    if (! isFixed (text))
        return g.drawFittedText (text, area, justification, maxLines);

    // The check allows no more than maxLines: with an area 60 high, two lines and a font 14 high,
    // the limit is 28. drawWrapped still gets the whole area.
    const auto lines = area.toFloat().withHeight (juce::jmin ((float) area.getHeight(), (float) maxLines * font.getHeight()));
    checkWrapped (text, font, lines);
    drawWrapped (g, text, area, justification);
}

void TextFit::drawFittedText (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h,
                              juce::Justification justification, int maxLines)
{
    drawFittedText (g, text, { x, y, w, h }, justification, maxLines);
}

void TextFit::drawWrapped (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                           juce::Justification justification)
{
    auto glyphs = wrapped (text, g.getCurrentFont(), (float) area.getWidth(), justification.getOnlyHorizontalFlags());
    const auto box = glyphs.getBoundingBox (0, -1, true);
    // Only the y of this result is used, as the wrapping has already aligned the lines across the
    // width. A box 20 high centred in an area at y 100, 40 high, lands at 110.
    const auto placed = juce::Justification (justification.getOnlyVerticalFlags() | juce::Justification::left)
                            .appliedToRectangle (box, area.toFloat());
    glyphs.moveRangeOfGlyphs (0, -1, (float) area.getX(), placed.getY() - box.getY());

    const juce::Graphics::ScopedSaveState state (g);
    // A text taller than the area would otherwise paint over its neighbours; the saved state then
    // gives the caller its clip back.
    g.reduceClipRegion (area);
    glyphs.draw (g);
}

TextFit::Recorder::Recorder()
{
    jassert (recorder == nullptr);
    recorder = this;
}

TextFit::Recorder::~Recorder()
{
    // Later checks would otherwise write into a destroyed object.
    recorder = nullptr;
}
