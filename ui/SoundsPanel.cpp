#include "ui/SoundsPanel.h"
#include "ui/ErrorText.h"
#include "ui/SoundMenu.h"
#include "ui/SoundRowPainter.h"
#include "service/ApiClient.h"
#include "service/HttpRequest.h"
#include "ui/PreviewPlayer.h"
#include "ui/Strings.h"
#include "ui/Theme.h"
#include "ui/TextFit.h"

#include <algorithm>

using namespace SoundColumn;

SoundsPanel::SoundsPanel (Session& shared, PreviewPlayer& playing, std::function<void (const ServiceError&)> expired,
                          PreviewController* instancePreviews)
    : session (shared), api (shared.api), player (playing), onSessionExpired (std::move (expired)), files (shared.files),
      search ([] (const Sound& s) { return prettyLayer (s); }),
      ownPreviews (instancePreviews == nullptr ? std::make_unique<PreviewController> (shared, playing) : nullptr),
      previews (instancePreviews != nullptr ? *instancePreviews : *ownPreviews)
{
    SoundRowPainter::addColumns (table.getHeader());

    table.getViewport()->setScrollBarsShown (true, false);
    table.setRowHeight (28);
    table.setMultipleSelectionEnabled (true);

    for (auto* box : { &sectionBox, &variantBox })
    {
        box->onChange = [this] { applyFilters(); };
    }
    variantBox.addItem ("Wet + Dry", 1);
    variantBox.addItem ("Wet", 2);
    variantBox.addItem ("Dry", 3);
    variantBox.setSelectedId (1, juce::dontSendNotification);
    fillSectionBox ({});

    hint.setFont (shims::font (12.0f));
    hint.setColour (juce::Label::textColourId, Theme::muted);

    volume.setRange (0.0, 1.0);
    volume.setValue (player.getPreviewGain(), juce::dontSendNotification);
    volume.setTooltip (tr (Texts::previewVolume));
    volume.onValueChange = [this] { player.setPreviewGain ((float) volume.getValue()); };

    for (juce::Component* c : { (juce::Component*) &table, (juce::Component*) &sectionBox, (juce::Component*) &variantBox,
                                (juce::Component*) &hint, (juce::Component*) &volume })
        addAndMakeVisible (c);
    addAndMakeVisible (syncBar);
    syncBar.onChange = [this]
    {
        followSyncBar();
        table.repaint();
    };
    // The instance's typed tempo stays until the page shows a pack.
    syncBar.setPackTempo ({}, previews.typedBpm());
    followSyncBar();

    addChildComponent (fetches.downloadAllButton);

    session.addListener (this);
    files.addListener (this);
    previews.addListener (this);
    indexLibrary();
    table.setTitle (tr (Texts::soundsTitle));
    table.nameForRow = [this] (int row) { return describeRow (row); };
    sectionBox.setTitle (tr (Texts::sectionFilter));
    sectionBox.setDescription (tr (Texts::sectionFilter));   // a box reads out its value as its title
    variantBox.setTitle (tr (Texts::variantFilter));
    variantBox.setDescription (tr (Texts::variantFilter));   // a box reads out its value as its title
    volume.setTitle (tr (Texts::previewVolume));
}

juce::String SoundsPanel::describeRow (int row) const
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return {};
    const auto& r = rows.getReference (row);
    return looks.describe (r, isGroupRow (r) ? Pack() : packOf (r), acrossPacks());
}

SoundsPanel::~SoundsPanel()
{
    *alive = false;
    previews.removeListener (this);
    files.removeListener (this);
    session.removeListener (this);
    stopTimer();
}

Pack SoundsPanel::packOf (const Row& row) const
{
    if (row.packId == pack.id)
        return pack;
    for (const auto& p : session.library())
        if (p.id == row.packId)
            return p;
    return {};
}

void SoundsPanel::forgetDiskFacts()
{
    looks.forget();
}

bool SoundsPanel::isLocal (const Row& row) const
{
    return looks.isLocal (row, packOf (row));
}

SoundRowPainter::Look SoundsPanel::lookOf (const Row& row) const
{
    return looks.lookOf (row, packOf (row));
}

//==============================================================================
juce::StringArray SoundsPanel::filesToDrag()
{
    const auto out = drag.filesFor (selectedSounds(), previews.matching(), session.isOffline());
    if (out.hint.isNotEmpty())
    {
        showHint (out.hint);
        table.repaint();   // the copies it started show as being matched
    }
    return out.paths;
}

juce::Array<SoundFiles::Wanted> SoundsPanel::selectedSounds() const
{
    juce::Array<SoundFiles::Wanted> chosen;
    for (const auto row : selectedSoundRows())
        chosen.add ({ packOf (rows.getReference (row)), rows.getReference (row) });
    return chosen;
}

void SoundsPanel::show (const StorePack& p, const juce::Image& image)
{
    pack = p;
    cover = image;
    sounds.clear();
    forgetDiskFacts();
    applyFilters();
    repaint();

    // Without a session there is nothing to ask for (the sign-in panel covers the page), unless the
    // service cannot be reached: the library kept on this computer still shows.
    if (pack.id.isEmpty() || (api.token.isEmpty() && ! session.isOffline()))
        return;

    // The tempo typed on this pack comes back with the page; another pack starts from its own.
    syncBar.setPackTempo (pack.bpm, previews.typedBpmFor (pack.id));
    previews.setTempoPack (pack.id);
    followSyncBar();
    showHint (tr (Texts::loadingSounds));
    const auto id = pack.id;
    session.readSounds (id, [this, flag = alive, id] (bool ok, const juce::Array<Sound>& received, const ServiceError& error)
    {
        if (! *flag || pack.id != id)
            return;

        if (! ok)
            return failed (error);

        sounds.clear();
        juce::StringArray sections;
        for (const auto& s : received)
        {
            if (s.category == "Preview")
                continue;
            sounds.add (s);
            if (s.section.isNotEmpty() && ! sections.contains (s.section))
                sections.add (s.section);
        }

        fillSectionBox (sections);
        resized();   // the box takes the width of its longest section
        showHint (defaultHint());
        applyFilters();
        repaint();
    });
}

void SoundsPanel::fillSectionBox (const juce::StringArray& sections)
{
    const auto keepFavourites = favouritesOnly();
    sectionBox.clear (juce::dontSendNotification);
    sectionBox.addItem (tr (Texts::allSections), 1);
    for (int i = 0; i < sections.size(); ++i)
        sectionBox.addItem (sections[i], i + 2);
    sectionBox.addSeparator();
    sectionBox.addItem (tr (Texts::favourites), favouritesId);
    sectionBox.setSelectedId (keepFavourites ? favouritesId : 1, juce::dontSendNotification);
}

int SoundsPanel::askButtonWidth() const
{
    return LibraryLook::buttonWidthFor (fetches.downloadAllButton.getButtonText(), 22);
}

int SoundsPanel::hintHeight (int width) const
{
    // As many lines as the text needs at this width, inside the label's border.
    const auto border = hint.getBorderSize();
    const auto needed = TextFit::wrappedHeight (hint.getText(), hint.getFont(), (float) (width - border.getLeftAndRight()));
    return juce::jmax (22, (int) std::ceil (needed) + border.getTopAndBottom() + 1);
}

void SoundsPanel::showHint (const juce::String& text)
{
    hint.setText (text, juce::dontSendNotification);
    if (hint.getHeight() != hintHeight (hint.getWidth()) && ! getBounds().isEmpty())
        resized();
}

juce::String SoundsPanel::defaultHint() const
{
    return tr (Texts::clickToPreview) + dot + tr (Texts::dragASound);
}

void SoundsPanel::failed (const ServiceError& error)
{
    if (error.isSessionExpired())
        onSessionExpired (error);
    else
        showHint (errorText (error));
}

void SoundsPanel::applyFilters()
{
    // The selection follows its sounds, wherever the new rows put them (a pack read in the
    // background adds rows above them; an unstarred favourite leaves).
    std::set<Key> chosen;
    for (const auto row : selectedSoundRows())
        chosen.insert (keyOf (rows.getReference (row)));

    rows.clear();
    const auto across = acrossPacks();
    if (across)
    {
        // Packs never opened are read in the background; their sounds join as they arrive.
        session.readAllSounds();
        rows = SoundRows::acrossPacks (search.find (query), session.library(), rowFilter(),
                                       [this] (const juce::String& packId, const juce::String& path) { return session.favourites.contains (packId, path); });
    }
    else
    {
        rows = SoundRows::ofPack (sounds, pack.id, rowFilter());
    }

    // A selection kept from an earlier page, once its rows are here.
    std::optional<int> scroll;
    if (keptSelection.has_value() && holdsKeptSelection())
    {
        chosen.insert (keptSelection->keys.begin(), keptSelection->keys.end());
        scroll = keptSelection->scroll;
        keptSelection.reset();
    }

    juce::SparseSet<int> again;
    for (int i = 0; i < rows.size() && ! chosen.empty(); ++i)
        if (const auto& r = rows.getReference (i); ! isGroupRow (r) && chosen.count ({ r.packId, r.path }) > 0)
            again.addRange ({ i, i + 1 });

    // Rows moving under the selection are not a new choice: nothing starts downloading for it.
    const juce::ScopedValueSetter<bool> quiet (refiltering, true);
    table.getHeader().setColumnVisible (packName, across);
    fitColumns();
    table.updateContent();
    table.setSelectedRows (again, juce::dontSendNotification);
    if (scroll.has_value())
        table.getViewport()->setViewPosition (0, *scroll);
    table.repaint();
    repaint();
}

bool SoundsPanel::holdsKeptSelection() const
{
    // The rows it was taken from: those of another pack, shown first while the page comes back,
    // leave it waiting.
    if (rows.isEmpty())
        return false;
    if (keptSelection->keys.empty())
        return true;
    const std::set<Key> kept (keptSelection->keys.begin(), keptSelection->keys.end());
    return std::any_of (rows.begin(), rows.end(), [&kept] (const Row& r) { return ! r.group && kept.count (keyOf (r)) > 0; });
}

std::vector<SoundsPanel::Key> SoundsPanel::selectedKeys() const
{
    if (keptSelection.has_value())
        return keptSelection->keys;

    std::vector<Key> keys;
    for (const auto row : selectedSoundRows())
        keys.push_back (keyOf (rows.getReference (row)));
    return keys;
}

std::vector<int> SoundsPanel::selectedSoundRows() const
{
    std::vector<int> sounds;
    const auto selected = table.getSelectedRows();
    for (int i = 0; i < selected.size(); ++i)
        if (juce::isPositiveAndBelow (selected[i], rows.size()) && ! isGroupRow (rows.getReference (selected[i])))
            sounds.push_back (selected[i]);
    return sounds;
}

int SoundsPanel::scrollPosition() const
{
    return keptSelection.has_value() ? keptSelection->scroll : table.getViewport()->getViewPositionY();
}

void SoundsPanel::restoreSelection (std::vector<Key> keys, int scroll)
{
    if (keys.empty() && scroll == 0)
        return keptSelection.reset();
    keptSelection = KeptSelection { std::move (keys), scroll };
}

SoundRows::Filter SoundsPanel::rowFilter() const
{
    SoundRows::Filter filter;
    // The section box lists the favourites after the sections.
    const auto sectionId = sectionBox.getSelectedId();
    filter.section = sectionId >= 2 && sectionId < favouritesId ? sectionBox.getText() : juce::String();
    filter.variant = variantBox.getSelectedId() == 2 ? "Wet" : (variantBox.getSelectedId() == 3 ? "Dry" : "");
    filter.favouritesOnly = favouritesOnly();
    filter.groupExpanded = groupExpanded;
    return filter;
}

void SoundsPanel::indexPack (const Pack& p)
{
    if (const auto* list = session.soundsOf (p.id))
        search.setPack (p, *list);
}

void SoundsPanel::indexLibrary()
{
    // Packs no longer owned go; owned packs not indexed yet join (a pack's new list arrives
    // through soundsRead).
    juce::StringArray ids;
    for (const auto& p : session.library())
        ids.add (p.id);
    search.retainPacks (ids);
    for (const auto& p : session.library())
        if (! search.hasPack (p.id))
            indexPack (p);
}

void SoundsPanel::soundsRead (const juce::String& packId)
{
    for (const auto& p : session.library())
        if (p.id == packId)
            indexPack (p);

    if (acrossPacks())
        applyFilters();
}

void SoundsPanel::libraryRead()
{
    forgetDiskFacts();
    indexLibrary();
    if (acrossPacks())
        applyFilters();
}

void SoundsPanel::connectivityChanged()
{
    // Rows not on disk are dimmed while the service cannot be reached.
    forgetDiskFacts();
    table.repaint();
}

void SoundsPanel::favouritesChanged()
{
    if (favouritesOnly())
        applyFilters();
    table.repaint();
}

//==============================================================================
void SoundsPanel::ensureLocal (int row, bool play)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    const auto sound = rows[row];
    if (isGroupRow (sound))
        return;

    const auto key = keyOf (sound);
    if (play)
    {
        clicked = key;
        return previews.play (packOf (sound), sound);
    }

    // Without the service only the files on disk are there.
    if (! files.isFetching (key) && ! session.isOffline())
        files.fetch ({ packOf (sound), sound });
}

void SoundsPanel::soundFetched (const Key& key, bool ok, const juce::File& file, const ServiceError& error)
{
    forgetDiskFacts();
    const auto wanted = clicked == key;
    if (wanted)
        clicked = {};
    const auto asked = wanted || fetches.arrived (key);
    table.repaint();

    // Another window's sound, or a download of a sound no longer listed, only ends: it neither
    // plays nor says anything here.
    if (! asked)
        return;
    const auto row = std::find_if (rows.begin(), rows.end(), [&key] (const Row& r) { return ! r.group && keyOf (r) == key; });
    if (row == rows.end())
        return;
    const Row sound = *row;

    if (! ok)
    {
        // Stopped by the user: the row is plain again, and nothing more is said.
        // (The preview says why the sound clicked did not come.)
        if (error.kind == ServiceError::Kind::cancelled || wanted)
            return;
        return failed (error);
    }

    // A large selection is not read out sound by sound.
    if (wanted || table.getNumSelectedRows() <= 1)
        Accessibility::announce (tr (Texts::downloadedNotice, file.getFileNameWithoutExtension()));

    if (wanted || table.getNumSelectedRows() <= SoundFiles::askAboveCount)
        prepareCopy (sound, file);
}

void SoundsPanel::soundProgressed (const Key&)
{
    table.repaint();
}

void SoundsPanel::fetchesChanged()
{
    forgetDiskFacts();
    fetches.countDownloads();
    table.repaint();
}

void SoundsPanel::fetchSelection()
{
    const auto onDisk = fetches.fetch (selectedSounds());

    // Sounds on disk are ready to drag; with a few of them, their matched copies are started.
    if (table.getNumSelectedRows() <= SoundFiles::askAboveCount)
        for (const auto& [sound, file] : onDisk)
            if (drag.prepareCopy (sound, file, previews.matching()))
                table.repaint();
}

void SoundsPanel::forgetMatching()
{
    clicked = {};
    previews.forgetPending();
}

void SoundsPanel::cancelDownload (const Key& k)
{
    previews.forgetWanted (k);
    files.cancel (k);
}

void SoundsPanel::cancelAllDownloads()
{
    previews.forgetPending();
    fetches.forgetAsk();
    files.cancelAll();
}

void SoundsPanel::toggleFavourites()
{
    juce::Array<Row> chosen;
    for (const auto row : selectedSoundRows())
        chosen.add (rows.getReference (row));

    if (chosen.isEmpty())
        return;

    const auto allStarred = std::all_of (chosen.begin(), chosen.end(), [this] (const Row& r) { return session.favourites.contains (r.packId, r.path); });
    Favourites::Sounds starred;
    for (const auto& r : chosen)
        starred.emplace_back (r.packId, r.path);
    session.setFavourites (starred, ! allStarred);
}

void SoundsPanel::prepareCopy (const Row& sound, const juce::File& file)
{
    if (drag.prepareCopy ({ packOf (sound), sound }, file, previews.matching()))
        table.repaint();
}

void SoundsPanel::stopPlaying()
{
    clicked = {};
    previews.stop();
}

void SoundsPanel::followSyncBar()
{
    previews.setRules (syncBar.isSyncOn(), syncBar.fieldTempo(), syncBar.projectKey());

    looks.followMatching();
}

void SoundsPanel::previewChanged()
{
    table.repaint();
    pace();
}

void SoundsPanel::previewFailed (PreviewController::Problem problem, const ServiceError& error)
{
    using Problem = PreviewController::Problem;
    if (problem == Problem::needsNetwork)
        showHint (tr (Texts::needsNetwork));
    else if (problem == Problem::matching)
        showHint (tr (Texts::matchingFailed));
    else
        failed (error);
}

//==============================================================================
int SoundsPanel::getNumRows()
{
    return rows.size();
}

void SoundsPanel::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    paintedRow.reset();
    if (juce::isPositiveAndBelow (row, rows.size()))
        SoundRowPainter::paintBackground (g, rows.getReference (row), row, selected);
}

void SoundsPanel::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    // The table paints a row's background, then each of its cells: the row's look is made once.
    const auto& r = rows.getReference (row);
    if (! paintedRow.has_value() || paintedRow->first != row)
        paintedRow.emplace (row, lookOf (r));
    SoundRowPainter::paintCell (g, r, paintedRow->second, column, width, height, groupExpanded);
}

juce::String SoundsPanel::stateText (const Row& row) const
{
    return SoundRowPainter::stateText (lookOf (row));
}

void SoundsPanel::cellClicked (int row, int column, const juce::MouseEvent& event)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    if (event.mods.isPopupMenu())
        return showMenu (row);

    if (isGroupRow (rows.getReference (row)))
    {
        groupExpanded = ! groupExpanded;
        table.deselectAllRows();
        applyFilters();
        return;
    }

    if (column == star)
    {
        const auto& r = rows.getReference (row);
        session.setFavourite (r.packId, r.path, ! session.favourites.contains (r.packId, r.path));
        return;
    }

    playOrStop (row);
}

void SoundsPanel::playOrStop (int row)
{
    if (previews.isPlaying (keyOf (rows.getReference (row))))
    {
        stopPlaying();
        table.repaint();
        return;
    }

    ensureLocal (row, true);
}

void SoundsPanel::selectedRowsChanged (int)
{
    if (refiltering)
        return;

    fetchSelection();
}

juce::var SoundsPanel::getDragSourceDescription (const juce::SparseSet<int>& selection)
{
    return SoundDrag::descriptionFor (selection);
}

void SoundsPanel::pace()
{
    // While a sound plays its row moves; otherwise only the host's time is watched, slowly, and
    // only while the page is on screen. The host's tempo arrives on the audio thread, which must
    // not post messages, so it is read rather than announced.
    const auto interval = ! previews.playing().isEmpty() ? playingIntervalMs : (isShowing() ? hostWatchIntervalMs : 0);
    if (interval == 0)
        stopTimer();
    else if (getTimerInterval() != interval)
        startTimer (interval);
}

void SoundsPanel::visibilityChanged()
{
    if (isShowing())
        syncBar.showHostTime (player.hostTime());
    pace();
}

void SoundsPanel::parentHierarchyChanged()
{
    visibilityChanged();
}

void SoundsPanel::timerCallback()
{
    syncBar.showHostTime (player.hostTime());
    followSyncBar();
    previews.tick();

    if (! previews.playing().isEmpty())
        table.repaint();
    pace();
}

juce::PopupMenu SoundsPanel::menuFor (int row)
{
    if (! juce::isPositiveAndBelow (row, rows.size()) || isGroupRow (rows.getReference (row)))
        return {};

    const auto& r = rows.getReference (row);
    const auto soundPack = packOf (r);
    return SoundMenu::forSound (soundPack, r, api.localFileFor (soundPack, r), files.isFetching (keyOf (r)), previews.matching(),
                                [this, k = keyOf (r), flag = alive] { if (*flag) cancelDownload (k); });
}

void SoundsPanel::showMenu (int row)
{
    SoundMenu::show (menuFor (row), table);
}

bool SoundsPanel::keyPressed (const juce::KeyPress& key)
{
    // Escape stops the downloads running, and the preview.
    if (key == juce::KeyPress::escapeKey)
    {
        cancelAllDownloads();
        stopPlaying();
        table.repaint();
        return true;
    }

    const auto command = key.getModifiers().isCommandDown() || key.getModifiers().isCtrlDown() || key.getModifiers().isAltDown();
    if (! command && (key.getKeyCode() == 'F' || key.getKeyCode() == 'f'))
    {
        toggleFavourites();
        return true;
    }

    // The context menu's keys: Shift+F10 (and the menu key where the system reports it as such).
    if (key == juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0))
    {
        showMenu (table.getSelectedRow());
        return true;
    }

    // Space plays the selected sound in the app; inside a host it stays the host's transport key
    // (Return plays there).
    if (key == juce::KeyPress::spaceKey && ! player.insideHost())
    {
        const auto row = table.getSelectedRow();
        if (juce::isPositiveAndBelow (row, rows.size()) && isGroupRow (rows.getReference (row)))
            return returnKeyPressed (row), true;
        if (! juce::isPositiveAndBelow (row, rows.size()))
            return false;
        playOrStop (row);
        return true;
    }

    return false;
}

void SoundsPanel::returnKeyPressed (int row)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    if (isGroupRow (rows.getReference (row)))
    {
        groupExpanded = ! groupExpanded;
        applyFilters();
        table.selectRow (row);
        return;
    }
    playOrStop (row);
}

//==============================================================================
void SoundsPanel::paint (juce::Graphics& g)
{
    const auto across = acrossPacks();
    if (! paintSidePage (g, *this, across || pack.id.isNotEmpty(), tr (Texts::pickOneOfYourPacks)))
        return;

    if (across)
    {
        const auto width = juce::jmax (0, getWidth() - 32);
        g.setColour (Theme::text);
        g.setFont (shims::font (16.0f, juce::Font::bold));
        TextFit::drawFittedText (g, tr (query.trim().isNotEmpty() ? Texts::searchAllPacks : Texts::favouritesAllPacks), 16, 16, width, 24,
                          juce::Justification::centredLeft, 1);
        g.setColour (Theme::muted);
        g.setFont (shims::font (12.0f));
        auto line = tr (Texts::soundCount, juce::String (rows.size()));
        if (session.readingSounds())
            line << dot << tr (Texts::searchingOtherPacks);
        TextFit::drawText (g, line, 16, 40, width, 18, juce::Justification::centredLeft, true);
        return;
    }

    const auto inner = getLocalBounds().reduced (16);
    drawCover (g, cover.isValid() ? &cover : nullptr, { 16.0f, 16.0f, 64.0f, (float) juce::jmin (64, juce::jmin (74, inner.getHeight())) }, 6.0f);

    const auto width = juce::jmax (0, inner.getRight() - 92);
    g.setColour (Theme::text);
    g.setFont (shims::font (16.0f, juce::Font::bold));
    TextFit::drawFittedText (g, pack.name, 92, 16, width, 24, juce::Justification::centredLeft, 1);

    g.setColour (Theme::muted);
    g.setFont (shims::font (12.0f));
    TextFit::drawText (g, pack.bpm + " BPM" + dot + pack.key + dot + tr (Texts::soundCount, juce::String (sounds.size())),
                92, 40, width, 18, juce::Justification::centredLeft, true);
}

void SoundsPanel::resized()
{
    auto inner = getLocalBounds().reduced (16);
    inner.removeFromTop (74);

    auto filters = inner.removeFromTop (28);
    variantBox.setBounds (filters.removeFromRight (100));
    filters.removeFromRight (6);
    sectionBox.setBounds (filters.removeFromRight (juce::jmin (filters.getWidth(), juce::jmax (140, LibraryLook::comboWidthFor (sectionBox, filters.getHeight())))));

    // The sync controls on a row of their own, under the filters.
    inner.removeFromTop (6);
    syncBar.setBounds (inner.removeFromTop (28));

    const auto askWidth = fetches.isAsking() ? askButtonWidth() + 8 : 0;
    auto bottom = inner.removeFromBottom (4 + hintHeight (inner.getWidth() - volumeWidth - askWidth)).withTrimmedTop (4);
    volume.setBounds (bottom.removeFromRight (volumeWidth).withHeight (22));
    if (askWidth > 0)
        fetches.downloadAllButton.setBounds (bottom.removeFromRight (askWidth).withTrimmedRight (8).withHeight (22));
    hint.setBounds (bottom);

    inner.removeFromTop (8);
    table.setBounds (inner);
    fitColumns();
}

void SoundsPanel::fitColumns()
{
    SoundRowPainter::fitColumns (table.getHeader(), table.getVisibleContentWidth());
}
