/*
 * Draws the table one cell at a time from a SoundRow and its Look, and sets up the table's
 * columns. In paintCell() the group row, star, mark and state each return early; the other columns
 * are text. The name cell is built in layers: the waveform, the text over it, the key's move at
 * the right, and a progress bar while no waveform is known. cellText() and stateText() give the
 * words without drawing. addColumns() must run before fitColumns(), which then shows or hides
 * Section by the room there is.
 */
#include "ui/SoundRowPainter.h"
#include "stretch/Waveforms.h"
#include "ui/Strings.h"
#include "ui/TextFit.h"
#include "ui/Theme.h"

namespace SoundRowPainter
{
    namespace
    {
        void paintStar (juce::Graphics& g, bool starred, int width, int height)
        {
            juce::Path shape;
            // Five points, from an inner radius of 2.6 to an outer one of 6: 12 pixels across,
            // which leaves 6 on either side in the 24-pixel column.
            shape.addStar ({ (float) width / 2.0f, (float) height / 2.0f }, 5, 2.6f, 6.0f);
            if (starred)
            {
                g.setColour (Theme::blue);
                g.fillPath (shape);
            }
            else
            {
                g.setColour (Theme::muted.withAlpha (0.6f));
                g.strokePath (shape, juce::PathStrokeType (1.0f));
            }
        }

        void paintMark (juce::Graphics& g, bool playing, float alpha, int width, int height)
        {
            g.setColour ((playing ? Theme::blue : Theme::muted).withMultipliedAlpha (alpha));
            // Centres a 9-pixel box, at x 10.5 in a 30-pixel column. The square and the triangle
            // share it, so the mark keeps its place when playing starts.
            const auto x0 = (float) (width - 9) / 2.0f, y0 = (float) (height - 9) / 2.0f;
            if (playing)
            {
                g.fillRect (x0, y0, 9.0f, 9.0f);
                return;
            }
            juce::Path triangle;
            triangle.addTriangle (x0, y0, x0, y0 + 9.0f, x0 + 9.0f, y0 + 4.5f);
            g.fillPath (triangle);
        }

        // The peaks as one shape around the middle line, across the area. A quiet sound is drawn
        // up to its own peak (made at most four times taller) so that its shape shows.
        juce::Path waveformShape (const PeakSummary& peaks, juce::Rectangle<float> area)
        {
            const auto n = juce::jmin (peaks.lows.size(), peaks.highs.size());
            // The outline below reads the first and the last peak, so there must be at least one.
            if (n == 0)
                return {};
            float peak = 0.0f;
            // The lows lie below the middle line, so they are negated to compare their size with
            // the highs.
            for (int i = 0; i < n; ++i)
                peak = juce::jmax (peak, peaks.highs[i], -peaks.lows[i]);
            // In an area 20 high, a peak of 0.5 gives a scale of 20 and reaches the edge, 10 from
            // the middle; a peak of 0.1 gets the fixed 40 and reaches 4. At 0.25 both ways give
            // the same scale, so there is no jump, and silence does not divide by zero.
            const auto scale = area.getHeight() / 2.0f * (peak > 0.25f ? 1.0f / peak : 4.0f);
            const auto middle = area.getCentreY();
            const auto step = area.getWidth() / (float) n;
            // Each peak sits in the middle of its step: 4 peaks over 100 pixels lie at 12.5, 37.5,
            // 62.5 and 87.5. The first and last values are drawn flat out to the edges.
            const auto xOf = [&] (int i) { return area.getX() + ((float) i + 0.5f) * step; };

            juce::Path shape;
            shape.startNewSubPath (area.getX(), middle - peaks.highs[0] * scale);
            for (int i = 0; i < n; ++i)
                shape.lineTo (xOf (i), middle - peaks.highs[i] * scale);
            shape.lineTo (area.getRight(), middle - peaks.highs[n - 1] * scale);
            shape.lineTo (area.getRight(), middle - peaks.lows[n - 1] * scale);
            // Back from right to left along the lows, so that highs and lows enclose one shape to
            // fill.
            for (int i = n; --i >= 0;)
                shape.lineTo (xOf (i), middle - peaks.lows[i] * scale);
            shape.lineTo (area.getX(), middle - peaks.lows[0] * scale);
            shape.closeSubPath();
            return shape;
        }

        // Behind the name: the waveform, and on the playing row what was played drawn brighter, up to a
        // line at the play position. The key's move, at the cell's right, keeps its room.
        void paintWaveform (juce::Graphics& g, const Look& look, int width, int height)
        {
            auto area = waveformArea (width, height);
            // In a cell 150 wide the area ends at 146, and at 110 with this room taken off; the
            // key's move is written from 115.
            if (look.interval.isNotEmpty())
                area.removeFromRight (36.0f);
            if (look.waveform == nullptr || look.waveform->isEmpty() || area.getWidth() < 16.0f)
                return;

            const auto shape = waveformShape (*look.waveform, area);
            g.setColour (Theme::blue.withAlpha (0.2f));
            g.fillPath (shape);
            if (! look.playing)
                return;

            // The progress is held to 0 to 1, so the line stays within the area, and rounded to a
            // whole pixel, so it stays sharp. In a cell 150 wide with no key's move, half way is 4
            // + 71 = 75.
            const auto x = std::round (area.getX() + (float) juce::jlimit (0.0, 1.0, look.progress) * area.getWidth());
            {
                // The clip ends with this block; the line at the play position is drawn without
                // it.
                const juce::Graphics::ScopedSaveState kept (g);
                // The same shape is filled again over the faint one, cut off at the play position,
                // so the two line up exactly.
                g.reduceClipRegion (juce::Rectangle<float> (area.getX(), 0.0f, x - area.getX(), (float) height).getSmallestIntegerContainer());
                g.setColour (Theme::blue.withAlpha (0.5f));
                g.fillPath (shape);
            }
            g.setColour (Theme::text);
            g.fillRect (x, area.getY(), 1.0f, area.getHeight());
        }
    }

    juce::Rectangle<float> waveformArea (int width, int height)
    {
        // From 24 by 10 up, the margins leave at least 16 by 4. A smaller cell gives an empty
        // rectangle, which paintWaveform() turns away by its width.
        if (width < 24 || height < 10)
            return {};
        return { 4.0f, 3.0f, (float) width - 8.0f, (float) height - 6.0f };
    }

    juce::String groupText (const SoundRow& row, bool expanded)
    {
        return juce::String (expanded ? "v  " : ">  ") + "Ad-libs (" + juce::String (row.size) + ")";
    }

    void paintBackground (juce::Graphics& g, const SoundRow& r, int row, bool selected)
    {
        // The group comes before the selection, so a selected group row looks the same. Other rows
        // alternate by their number.
        if (r.group)
            g.fillAll (Theme::panel);
        else if (selected)
            g.fillAll (Theme::panel.brighter (0.08f));
        else if (row % 2 == 1)
            g.fillAll (Theme::bg);
        else
            g.fillAll (Theme::bg.brighter (0.02f));
    }

    void paintCell (juce::Graphics& g, const SoundRow& s, const Look& look, int column, int width, int height, bool groupExpanded)
    {
        using namespace SoundColumn;
        if (s.group)
        {
            // The group's text stands in the name column; its other cells stay blank.
            if (column != name)
                return;
            g.setColour (Theme::blue);
            g.setFont (shims::font (13.0f, juce::Font::bold));
            // The text is given three cell widths of room, so a narrow name column does not set
            // its limit.
            TextFit::drawText (g, groupText (s, groupExpanded), 6, 0, 3 * width, height, juce::Justification::centredLeft, false);
            return;
        }

        g.setFont (shims::font (12.5f));
        if (column == star)
            return paintStar (g, look.starred, width, height);

        // Worked out after the star has returned: a dimmed row's star keeps its full colour.
        const auto alpha = look.dimmed ? 0.4f : 1.0f;
        if (column == mark)
            return paintMark (g, look.playing, alpha, width, height);

        if (column == state)
        {
            const auto label = stateText (look);
            if (label.isNotEmpty())
            {
                g.setColour (Theme::blue);
                TextFit::drawText (g, label, 0, 0, width, height, juce::Justification::centred, false);
            }
            return;
        }

        // Drawn before the text, which would otherwise lie under the waveform.
        if (column == name)
            paintWaveform (g, look, width, height);

        // The text keeps 5 pixels free on either side; a cell of 10 or less has no room for it.
        if (width - 10 > 0)
        {
            const auto colour = column == variant && s.version == "Wet" ? Theme::blue : (column == name || column == variant ? Theme::text : Theme::muted);
            g.setColour (colour.withMultipliedAlpha (alpha));
            // Stays empty for a sound with no section text, which then gets the one-line layout
            // even when sectionInName is set.
            const auto sectionText = column == name && look.sectionInName ? cellText (s, section) : juce::String();
            if (sectionText.isEmpty())
            {
                // The pack's name comes from the look, because a Sound given to cellText() does
                // not yield it.
                TextFit::drawText (g, column == packName ? look.packName : cellText (s, column), 5, 0, width - 10, height, juce::Justification::centredLeft, true);
            }
            else
            {
                // Two lines: the name above the middle, the section under it, smaller and muted.
                const auto middle = height / 2 + 1;
                // In a row 30 high the middle is 16: the name sits at the bottom of the upper 16
                // pixels, the section at the top of the 13 below.
                TextFit::drawText (g, cellText (s, name), 5, 0, width - 10, middle, juce::Justification::bottomLeft, true);
                g.setColour (Theme::muted.withMultipliedAlpha (alpha));
                g.setFont (shims::font (11.0f));
                TextFit::drawText (g, sectionText, 5, middle, width - 10, height - middle - 1, juce::Justification::topLeft, true);
                // Put back for the key's move, which is drawn next with the font then set.
                g.setFont (shims::font (12.5f));
            }
        }

        if (column == name && width > 40 && look.interval.isNotEmpty())
        {
            g.setColour (Theme::blue);
            TextFit::drawText (g, look.interval, width - 35, 0, 30, height, juce::Justification::centredRight, false);
        }

        // Until the playing sound's waveform is known, a bar along the bottom shows how far it is.
        if (column == name && look.playing && (look.waveform == nullptr || look.waveform->isEmpty()))
        {
            // The cast picks the overload that counts alpha from 0 to 255, so 0x40 is about a
            // quarter; the float one takes 0 to 1.
            g.setColour (Theme::blue.withAlpha ((juce::uint8) 0x40));
            g.fillRect (0, height - 3, (int) (look.progress * width), 3);
        }
    }

    juce::String cellText (const Sound& s, int column)
    {
        using namespace SoundColumn;
        switch (column)
        {
            case name:    return prettyLayer (s);
            // The bars are added from 2 up; below that the section stands alone.
            case section: return s.bars >= 2 ? s.section + dot + tr (Texts::bars, juce::String (s.bars)) : s.section;
            case variant: return s.version;
            case tempo:   return s.bpm > 0 ? juce::String (s.bpm) : juce::String();
            case key:     return s.key;
            case length:  return formatDuration (s.duration);
            // The mark, star, state and pack columns have no text of the sound's own.
            default:      return {};
        }
    }

    // The order decides when several hold: a download hides the matching, and the matching hides
    // the tick of a sound on disk.
    juce::String stateText (const Look& look)
    {
        if (look.fetching)
            return look.share >= 0.0f ? juce::String (juce::roundToInt (look.share * 100.0f)) + "%" : juce::String ("...");
        if (look.matching)
            return "...";
        if (look.onDisk)
            return juce::String::fromUTF8 ("✓");
        return {};
    }

    juce::String formatDuration (double duration)
    {
        // Cut, not rounded, and minutes run on past the hour: 65.9 gives 1:05 and 3600 gives
        // 60:00.
        const auto seconds = (int) duration;
        const auto minutes = seconds / 60;
        return juce::String (minutes) + ":" + juce::String (seconds - 60 * minutes).paddedLeft ('0', 2);
    }

    void addColumns (juce::TableHeaderComponent& header)
    {
        using namespace SoundColumn;
        const auto columnFlags = juce::TableHeaderComponent::defaultFlags;
        // The three numbers are the width, the least and the greatest. Equal ones fix the column,
        // and -1 sets no upper limit.
        header.addColumn ({}, mark, 30, 30, 30, columnFlags);
        header.addColumn ({}, star, 24, 24, 24, columnFlags);
        header.addColumn (tr (Texts::soundColumn), name, 150, 100, -1, columnFlags);
        header.addColumn (tr (Texts::packColumn), packName, 110, 60, -1, columnFlags);
        header.addColumn ("Section", section, 104, 60, -1, columnFlags);
        // Short values keep their width: the room left goes to the names.
        header.addColumn ({}, variant, 40, 36, 40, columnFlags);
        header.addColumn ("BPM", tempo, 40, 36, 40, columnFlags);
        // A caption's column is never narrower than the caption (in the header's 14-pixel bold).
        const auto fit = [] (const Text& caption, int width) { return juce::jmax (width, TextFit::width (tr (caption), shims::font (14.0f, juce::Font::bold)) + 8); };
        // The caption can raise all three numbers: one 40 pixels wide makes each of them 48, which
        // fixes the column.
        header.addColumn (tr (Texts::keyColumn), key, fit (Texts::keyColumn, 38), fit (Texts::keyColumn, 34), fit (Texts::keyColumn, 38), columnFlags);
        header.addColumn (tr (Texts::lengthColumn), length, fit (Texts::lengthColumn, 42), fit (Texts::lengthColumn, 38), fit (Texts::lengthColumn, 42), columnFlags);
        header.addColumn ({}, state, 28, 28, 28, columnFlags);
        // Added but hidden, so that they can be shown later without changing the column order.
        header.setColumnVisible (tempo, false);
        header.setColumnVisible (key, false);
        header.setColumnVisible (packName, false);
        header.setStretchToFitActive (true);
    }

    void fitColumns (juce::TableHeaderComponent& header, int width)
    {
        // The names the interface gives to layers are read whole: the Section column gives way when
        // the widest of them would not fit beside it.
        using namespace SoundColumn;
        // The size paintCell() writes names in; measured in another, the widest name would come
        // out wrong.
        const auto font = shims::font (12.5f);
        int widest = 0;
        for (const auto* text : { &Texts::fullStack, &Texts::highHarmony, &Texts::lowHarmony })
            widest = juce::jmax (widest, TextFit::width (tr (*text), font));

        const auto fit = [&] (bool withSection)
        {
            // Set before the resizing, which shares the width among the visible columns only.
            header.setColumnVisible (section, withSection);
            header.resizeAllColumnsToFit (width);
        };
        // Section is tried first on each call, so it comes back once the table is wide enough
        // again.
        fit (true);
        // The 10 are the 5 pixels paintCell() leaves on either side: a widest name of 95 needs a
        // column of 105.
        if (header.getColumnWidth (name) - 10 < widest)
            fit (false);
    }
}
