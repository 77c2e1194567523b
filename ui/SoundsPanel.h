#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/LibraryLook.h"
#include "ui/SyncBar.h"
#include "stretch/Loudness.h"
#include "stretch/MatchedRenders.h"
#include "ui/Accessibility.h"
#include "ui/DiskSpaceBar.h"
#include "ui/PreviewController.h"
#include "ui/SelectionFetch.h"
#include "ui/SettingToggle.h"
#include "ui/ShapeBar.h"
#include "ui/SoundDrag.h"
#include "ui/SoundLooks.h"
#include "ui/SoundRow.h"
#include "ui/SoundRowPainter.h"

#include "service/Records.h"
#include "service/ServiceError.h"
#include "service/Session.h"
#include "service/SoundSearch.h"

#include <map>
#include <set>

class ApiClient;
class Cancellation;
class PreviewPlayer;

// The right-hand page of My library: the selected owned pack, the table of its sounds, their
// previews, their downloads on demand (which the user can follow and stop) and the drag of a
// selection onto the host. A search, or the favourites, list the sounds of every owned pack at
// once. Without the service, the sounds already on disk keep working.
class SoundsPanel : public juce::Component,
                    public juce::TableListBoxModel,
                    public juce::Timer,
                    private Session::Listener,
                    private SoundFiles::Listener,
                    private PreviewController::Listener,
                    private DiskSpace::Listener,
                    private juce::ChangeListener
{
public:
    // First member: the house look is on before any child exists.
    LibraryLook::Use look { *this };

    // previews: the instance's preview, which outlives this page; without one the page has its own.
    SoundsPanel (Session& session, PreviewPlayer& player, std::function<void (const ServiceError&)> onSessionExpired,
                 PreviewController* previews = nullptr);

    // The local files of the selected sounds, to be dragged onto a track; when none of them is
    // on disk yet, the hint asks to drag again once they are.
    juce::StringArray filesToDrag();
    ~SoundsPanel() override;

    Session& session;
    ApiClient& api;
    PreviewPlayer& player;
    std::function<void (const ServiceError&)> onSessionExpired;
    StorePack pack;
    juce::Image cover;
    juce::Array<Sound> sounds;
    using Row = SoundRow;
    juce::Array<Row> rows;

    // A sound of one pack: paths repeat across packs ("Chorus/Lead Wet.wav" is in each of them).
    using Key = SoundFiles::Key;

    static Key keyOf (const Row& row) { return { row.packId, row.path }; }
    // The pack a row's sound belongs to (the one shown, or another owned pack in a search).
    Pack packOf (const Row& row) const;

    // The process's downloads of sounds, which every window shows.
    SoundFiles& files;
    // The header's search text, set by the owner before applyFilters. Not empty, it lists the
    // matching sounds of every owned pack.
    juce::String query;
    // The section box's choice that lists the favourites of every owned pack.
    static constexpr int favouritesId = 1000;
    bool favouritesOnly() const { return sectionBox.getSelectedId() == favouritesId; }
    // True while the table lists the sounds of every owned pack (a search, or the favourites).
    bool acrossPacks() const { return query.trim().isNotEmpty() || favouritesOnly(); }
    SoundSearch search;
    bool groupExpanded = false;
    NamedTable table { "sounds", this };
    juce::ComboBox sectionBox, variantBox;
    // The filters that keep only the sounds that fit the project's key and its tempo (see
    // Matching::fitsKey and fitsTempo), in the shown pack or across packs. They follow the key and
    // the host's tempo as these change.
    // "Fits my key" waits, greyed with a tip saying why, until the project has a key.
    juce::ToggleButton fitsKeyButton, fitsTempoButton;
    void setFits (bool key, bool tempo);
    // Over the empty table when the fit filters leave no sound: says so, and how to see them.
    juce::Label noFitLine;
    // Autoplay: a selection moved by the keys plays its sound (a click plays it anyway). Kept in
    // the settings, off at first.
    SettingToggle autoplayButton { api.getSettings(), "autoplay", false };
    juce::Label hint;
    // The selection's downloads, and the question asked first about a large one (on the hint line).
    SelectionFetch fetches { session, [this] (const juce::String& text) { showHint (text.isEmpty() ? defaultHint() : text); },
                             [this] { resized(); } };
    // The hint line takes as many lines as its text needs; the table gives way.
    void showHint (const juce::String& text);
    // The preview volume; a right-click opens its menu instead of moving it.
    struct VolumeControl : juce::Slider
    {
        VolumeControl() : juce::Slider (juce::Slider::LinearBar, juce::Slider::NoTextBox) {}
        std::function<void()> onMenu;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
    private:
        bool menuClick = false;
    };
    VolumeControl volume;
    // The volume's tip says where it puts the previews: the loudness every sound plays at, or the
    // gain each gets at its own level (see Loudness::PreviewLevel).
    static juce::String volumeTip (const Loudness::PreviewLevel& level, float gain);
    void updateVolumeTip();
    // Its menu: every sound at the same loudness, ticked while on (the setting every window
    // shares); off, each sound plays at its own level.
    juce::PopupMenu volumeMenu();
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    // Sync to the host's tempo and the project's key; the renders they need, shared by every
    // window of the process.
    SyncBar syncBar { api };
    // Reverse, pitch and half or double time, the instance's (its PreviewController keeps them).
    ShapeBar shapeBar;
    juce::SharedResourcePointer<MatchedRenders> renders;
    // The files a drag of the selection carries, and the matched copies it waits for.
    SoundDrag drag { api, *renders, [this] { forgetDiskFacts(); diskSpace.refresh(); table.repaint(); } };
    // What the sounds and their matched copies take on disk, and freeing it: the shown figure on
    // the info line, the menu's button at the end of the title row, the question at the foot.
    DiskSpace diskSpace { session, [this] { forgetDiskFacts(); table.repaint(); } };
    DiskSpaceBar diskBar { diskSpace };

    // The line under the title: the pack's tempo, key and sounds, or the count of sounds across
    // packs, with what they take on disk.
    juce::String infoLine() const;
    // Where the title (the pack's name) is painted, left of the menu's button.
    juce::Rectangle<int> titleBox() const;

private:
    std::unique_ptr<PreviewController> ownPreviews;
public:
    // What plays, what waits for its file or its render: the last sound clicked wins, and it
    // starts when it is there, unless another sound was asked for, another pack shown or the
    // page left meanwhile.
    PreviewController& previews;

    // Shows the pack's sounds; what plays goes on (the user's moves that leave the pack stop it).
    void show (const StorePack& pack, const juce::Image& cover);
    // Stops the preview and forgets a sound waiting to play (the page is left or changes pack).
    void stopPlaying();
    // The sound waiting for its file or being matched to play is no longer wanted.
    void forgetMatching();
    void applyFilters();

    // The sounds chosen and how far the table is scrolled, to be shown again by a rebuilt page:
    // restoreSelection applies them once the rows are there, without downloading anything.
    std::vector<Key> selectedKeys() const;
    // The selected rows that are sounds (the ad-libs' group row left out), in the table's order.
    std::vector<int> selectedSoundRows() const;
    juce::Array<SoundFiles::Wanted> selectedSounds() const;
    int scrollPosition() const;
    void restoreSelection (std::vector<Key> keys, int scroll);
    void ensureLocal (int row, bool play);

    static bool isGroupRow (const Row& row) { return row.group; }

    // Stops a download: its part file goes, and its row returns to its plain state.
    void cancelDownload (const Key& key);
    void cancelAllDownloads();
    // Stars the selected sounds, or unstars them when all of them are starred already.
    void toggleFavourites();

    static juce::String formatDuration (double seconds) { return SoundRowPainter::formatDuration (seconds); }

    // The text a column shows for a sound, and the local-file state ("42%" or "..." while it
    // downloads, "✓" on disk, or nothing).
    static juce::String cellText (const Sound& sound, int column) { return SoundRowPainter::cellText (sound, column); }
    juce::String stateText (const Row& row) const;
    // Read once from the disk until a download, a render or a change of the matching.
    bool isLocal (const Row& row) const;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void cellClicked (int row, int column, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRow) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void timerCallback() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    // Enter does what a click does: plays or stops a sound, opens or folds the ad-libs.
    void returnKeyPressed (int lastRow) override;

    // What a row says to assistive technologies: name, section, length, on disk or not, playing.
    juce::String describeRow (int row) const;

    // The right-click menu of a sound: stop its download; once its file is local, show it in its
    // folder, copy its path.
    juce::PopupMenu menuFor (int row);
    void showMenu (int row);

private:
    // The sound last clicked, until its file arrives (it is read out, and its copy matched).
    Key clicked;
    // Starts the matched copy a drag of the sound will carry, when it needs one (see SoundDrag).
    void prepareCopy (const Row& sound, const juce::File& file);

    bool refiltering = false;
    // Sync is on under a host tempo out of range: the hint line says why loops play unsynced.
    bool hostTempoRefused = false;
    void followHostTempo();
    struct KeptSelection
    {
        std::vector<Key> keys;
        int scroll = 0;
    };
    std::optional<KeptSelection> keptSelection;
    bool holdsKeptSelection() const;

    // The selection's sounds not on disk (or not whole) are downloaded, or asked about first when
    // there are many; those on disk get their matched copies when the selection is small.
    void fetchSelection();

    // SoundFiles::Listener
    void soundFetched (const Key&, bool ok, const juce::File&, const ServiceError&) override;
    void soundProgressed (const Key&) override;
    void fetchesChanged() override;

    // PreviewController::Listener
    void previewChanged() override;
    void previewFailed (PreviewController::Problem, const ServiceError&) override;

    // The timer's pace: the playing row's, and the host's time watched while nothing plays.
    static constexpr int playingIntervalMs = 66, hostWatchIntervalMs = 1000;
    void pace();
    // The preview follows the Sync toggle, the typed tempo and the project's key.
    void followSyncBar();
    void followShapeBar();

    // DiskSpace::Listener: the info line follows the figures.
    void diskSpaceChanged() override;

    // Session::Listener
    void soundsRead (const juce::String& packId) override;
    void libraryRead() override;
    void connectivityChanged() override;
    void favouritesChanged() override;
    // Stars or settings that could not be written are said on the hint line (they stay in
    // memory until a write succeeds); the settings tell of theirs with a change message.
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showSaveFailures();
    juce::String saveFailureShown;

    SoundRows::Filter rowFilter() const;
    // The matching the fitting sounds were chosen by; the rows are chosen again when it changes.
    Matching fitsShown;
    bool filtersByFit() const { return fitsKeyButton.getToggleState() || fitsTempoButton.getToggleState(); }
    void followFits();
    // The selection moved to a row by the keys: autoplay plays it.
    void autoplay (int row);
    // What the rows show beside their fields, and what was read of the disk for it (see SoundLooks).
    SoundLooks looks { session, previews, *renders };
    // The look of the row whose cells are being painted, made when its background is.
    std::optional<std::pair<int, SoundRowPainter::Look>> paintedRow;
    void forgetDiskFacts();
    SoundRowPainter::Look lookOf (const Row& row) const;
    void indexPack (const Pack& pack);
    void indexLibrary();
    juce::String defaultHint() const;
    static constexpr int volumeWidth = 100;
    // The cover's 64 pixels and the gap under them.
    static constexpr int titleBlockHeight = 70;
    int askButtonWidth() const;
    static constexpr int variantWidth = 100;
    int hintHeight (int width) const;
    void fitColumns();
    void fillSectionBox (const juce::StringArray& sections);
    // An expired session goes to the view; any other error shows on the hint line.
    void failed (const ServiceError& error);
    // A sound row: stops it when it is the one playing, otherwise plays it (fetching it first).
    void playOrStop (int row);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundsPanel)
};
