#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/LibraryLook.h"
#include "ui/Accessibility.h"

#include "service/Records.h"
#include "service/ServiceError.h"

#include <set>

class ApiClient;
class PreviewPlayer;

// The right-hand page of My library: the selected owned pack, the table of its sounds, their
// previews, their downloads on demand and the drag of a selection onto the host.
class SoundsPanel : public juce::Component,
                    public juce::TableListBoxModel,
                    public juce::Timer
{
public:
    // First member: the house look is on before any child exists.
    LibraryLook::Use look { *this };

    SoundsPanel (ApiClient& api, PreviewPlayer& player, std::function<void()> onSessionExpired);

    // The local files of the selected sounds, to be dragged onto a track; when none of them is
    // on disk yet, the hint asks to drag again once they are.
    juce::StringArray filesToDrag();
    ~SoundsPanel() override;

    ApiClient& api;
    PreviewPlayer& player;
    std::function<void()> onSessionExpired;
    StorePack pack;
    juce::Image cover;
    juce::Array<Sound> sounds;
    // A line of the table: a sound, or the one row that folds the one-shots and ad-libs (its
    // size is how many sounds it holds).
    struct Row : Sound
    {
        Row() = default;
        Row (const Sound& sound) : Sound (sound) {}
        bool group = false;
    };
    juce::Array<Row> rows;

    // A sound of one pack: paths repeat across packs ("Chorus/Lead Wet.wav" is in each of them).
    struct Key
    {
        juce::String packId, path;
        bool isEmpty() const { return path.isEmpty(); }
        bool operator== (const Key& other) const { return packId == other.packId && path == other.path; }
        bool operator!= (const Key& other) const { return ! operator== (other); }
        bool operator< (const Key& other) const { return packId != other.packId ? packId < other.packId : path < other.path; }
    };

    Key keyOf (const Sound& sound) const { return { pack.id, sound.path }; }

    std::set<Key> downloading;
    Key playing;
    // The header's search text, set by the owner before applyFilters.
    juce::String query;
    bool groupExpanded = false;
    NamedTable table { "sounds", this };
    juce::ComboBox sectionBox, variantBox;
    juce::Label hint;
    juce::Slider volume { juce::Slider::LinearBar, juce::Slider::NoTextBox };
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    // A sound asked to play while its file was still on its way: it starts when the file arrives,
    // unless another sound was asked for, another pack shown or the page left meanwhile.
    Key playWhenLocal;

    void show (const StorePack& pack, const juce::Image& cover);
    // Stops the preview and forgets a sound waiting to play (the page is left or changes pack).
    void stopPlaying();
    void applyFilters();
    void ensureLocal (int row, bool play);

    static bool isGroupRow (const Row& row) { return row.group; }

    // "1:05" for 65.9 seconds.
    static juce::String formatDuration (double seconds);

    // The text a column shows for a sound, and the local-file state ("...", "✓" or nothing).
    static juce::String cellText (const Sound& sound, int column);
    juce::String stateText (const Sound& sound) const;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void cellClicked (int row, int column, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRow) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    // Enter does what a click does: plays or stops a sound, opens or folds the ad-libs.
    void returnKeyPressed (int lastRow) override;

    // What a row says to assistive technologies: name, section, length, on disk or not, playing.
    juce::String describeRow (int row) const;

    // The right-click menu of a sound whose file is local: show it in its folder, copy its path.
    juce::PopupMenu menuFor (int row) const;
    void showMenu (int row);

private:
    // An expired session goes to the view; any other error shows on the hint line.
    void failed (const ServiceError& error);
    // A sound row: stops it when it is the one playing, otherwise plays it (fetching it first).
    void playOrStop (int row);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundsPanel)
};
