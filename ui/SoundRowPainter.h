#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/SoundRow.h"

#include <memory>

struct PeakSummary;

// Paints a row of the sounds table from what the table read about it beforehand: painting never
// asks the disk, the downloads or the player.
namespace SoundRowPainter
{
    // What a sound's row shows beside its own fields.
    struct Look
    {
        bool playing = false;
        double progress = 0.0;          // of the playing preview, 0 to 1
        bool fetching = false;
        float share = -1.0f;            // downloaded, below 0 before the first part
        bool matching = false;          // a preview or a copy being matched
        bool onDisk = false;
        bool starred = false;
        bool dimmed = false;            // offline and not on disk: it cannot be played or dragged
        juce::String interval;          // how far the sound is moved into the project's key
        juce::String packName;
        // The Section column gave way (see fitColumns): the name cell shows the section under the
        // name, so that rows of the same layer and take in different sections stay apart.
        bool sectionInName = false;
        // The sound's waveform as it was kept in memory, null when it is not on disk or not known
        // yet; drawn behind the name.
        std::shared_ptr<const PeakSummary> waveform;
    };

    // The table's columns (SoundColumn) with their captions; Tempo, Key and Pack start hidden.
    void addColumns (juce::TableHeaderComponent& header);
    // The columns share the width; the Section column gives way when the widest layer name the
    // interface writes would not fit beside it, and the section then goes under the name.
    void fitColumns (juce::TableHeaderComponent& header, int width);

    void paintBackground (juce::Graphics&, const SoundRow&, int row, bool selected);
    void paintCell (juce::Graphics&, const SoundRow&, const Look&, int column, int width, int height, bool groupExpanded);
    // Where the name cell draws the waveform, in the cell's own coordinates.
    juce::Rectangle<float> waveformArea (int width, int height);

    // The text a column shows for a sound.
    juce::String cellText (const Sound& sound, int column);
    // The local-file state: "42%" or "..." while it downloads or is matched, "✓" on disk, or nothing.
    juce::String stateText (const Look& look);
    // "1:05" for 65.9 seconds.
    juce::String formatDuration (double seconds);
    // The group row's label.
    juce::String groupText (const SoundRow& row, bool expanded);
}
