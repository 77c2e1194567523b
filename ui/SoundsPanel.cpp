/*
 * Loads a pack's sounds into the table and ties the table, the filters, the downloads, the
 * previews and the drag together. show empties the page and asks the session for the sounds; the
 * reply fills sounds and the section box, then has the filters applied. ensureLocal sends a
 * clicked sound to previews and other sounds to files, and an arriving file comes back through
 * soundFetched, which updates the disk facts and may start a matched copy. The sync and shape bars
 * push their state into previews, whose matching the drags and copies then use. Callbacks that can
 * outlive the page hold a copy of alive and check it before touching a member.
 */
#include "ui/SoundsPanel.h"
#include "ui/ErrorText.h"
#include "ui/SoundRowPainter.h"
#include "service/ApiClient.h"
#include "service/HttpRequest.h"
#include "ui/PreviewPlayer.h"
#include "ui/Strings.h"
#include "ui/Theme.h"
#include "ui/TextFit.h"

#include <algorithm>

using namespace SoundColumn;

// Without an instance's controller the page makes its own, and previews refers to whichever is
// used. The reference can bind to *ownPreviews because ownPreviews is declared before previews and
// so is built first; keep that order in the class.
SoundsPanel::SoundsPanel (Session& shared, PreviewPlayer& playing, std::function<void (const ServiceError&)> expired,
                          PreviewController* instancePreviews)
    : session (shared), api (shared.api), player (playing), onSessionExpired (std::move (expired)), files (shared.files),
      search ([] (const Sound& s) { return prettyLayer (s); }),
      ownPreviews (instancePreviews == nullptr ? std::make_unique<PreviewController> (shared, playing) : nullptr),
      previews (instancePreviews != nullptr ? *instancePreviews : *ownPreviews)
{
    SoundRowPainter::addColumns (table.getHeader());

    // Vertical scrolling only: fitColumns shares the visible width among the columns.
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
    // No notification, since the change handler is already set and would run the filters in the
    // middle of construction.
    variantBox.setSelectedId (1, juce::dontSendNotification);

    for (auto* fit : { &fitsKeyButton, &fitsTempoButton })
    {
        fit->onClick = [this] { applyFilters(); };
        addAndMakeVisible (fit);
    }
    fitsKeyButton.setButtonText (tr (Texts::fitsKey));
    fitsKeyButton.setTitle (tr (Texts::fitsKey));
    fitsKeyButton.setTooltip (tr (Texts::fitsKeyTip));
    fitsTempoButton.setButtonText (tr (Texts::fitsTempo));
    fitsTempoButton.setTitle (tr (Texts::fitsTempo));
    fitsTempoButton.setTooltip (tr (Texts::fitsTempoTip));
    noFitLine.setText (tr (Texts::noSoundFits), juce::dontSendNotification);
    noFitLine.setFont (shims::font (12.0f));
    noFitLine.setColour (juce::Label::textColourId, Theme::muted);
    noFitLine.setJustificationType (juce::Justification::centredTop);
    noFitLine.setInterceptsMouseClicks (false, false);
    addChildComponent (noFitLine);

    autoplayButton.setButtonText (tr (Texts::autoplay));
    autoplayButton.setTitle (tr (Texts::autoplay));
    autoplayButton.setTooltip (tr (Texts::autoplayTip));
    addAndMakeVisible (autoplayButton);
    // Gives the box its two fixed entries before any pack is shown. Nothing is selected yet, so it
    // starts on all sections.
    fillSectionBox ({});

    hint.setFont (shims::font (12.0f));
    hint.setColour (juce::Label::textColourId, Theme::muted);

    volume.setRange (0.0, 1.0);
    // The slider takes the player's gain silently, before onValueChange is set, so opening a page
    // does not change the volume.
    volume.setValue (player.getPreviewGain(), juce::dontSendNotification);
    updateVolumeTip();
    volume.onValueChange = [this]
    {
        player.setPreviewGain ((float) volume.getValue());
        updateVolumeTip();
    };
    volume.onMenu = [this] { volumeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&volume)); };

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
    addAndMakeVisible (shapeBar);
    shapeBar.setShape (previews.shape());
    shapeBar.onChange = [this] { followShapeBar(); };

    addChildComponent (fetches.downloadAllButton);
    addChildComponent (diskBar);
    diskBar.onHeightChange = [this] { resized(); };
    addChildComponent (diskBar.menuButton);
    diskSpace.addListener (this);
    looks.onWaveform = [this] { table.repaint(); };

    session.addListener (this);
    files.addListener (this);
    previews.addListener (this);
    api.getSettings().addChangeListener (this);
    indexLibrary();
    table.setTitle (tr (Texts::soundsTitle));
    table.nameForRow = [this] (int row) { return describeRow (row); };
    sectionBox.setTitle (tr (Texts::sectionFilter));
    sectionBox.setDescription (tr (Texts::sectionFilter));   // a box reads out its value as its title
    variantBox.setTitle (tr (Texts::variantFilter));
    variantBox.setDescription (tr (Texts::variantFilter));   // a box reads out its value as its title
    volume.setTitle (tr (Texts::previewVolume));
}

// Turns the slider's gain into decibels for the tip. At each sound's own level a gain of 0.5 gives
// 20 * log10 (0.5) = -6.02, rounded to -6.0 and written as 6 behind a true minus sign; a gain of 1
// gives 0.
juce::String SoundsPanel::volumeTip (const Loudness::PreviewLevel& level, float gain)
{
    // One decimal at most, in the language's own way ("-19.9", "-19,9"), with a true minus sign.
    const auto number = [] (double value)
    {
        // The steps below depend on their order: ".0" and "-0" are looked for while the text still
        // has a point and a plain hyphen, before either is replaced.
        auto text = juce::String (std::round (value * 10.0) / 10.0, 1);
        if (text.endsWith (".0"))
            text = text.dropLastCharacters (2);
        // A value just under zero rounds to negative zero: -0.04 becomes "-0.0", then "-0", and is
        // shown as "0".
        if (text == "-0")
            text = "0";
        if (Lang::fr)
            text = text.replaceCharacter ('.', ',');
        return text.replace ("-", juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")));
    };
    // Silence has no finite level in decibels, so the tip falls back to the plain caption. Written
    // as a negation, the test catches a NaN too.
    if (! (gain > 0.0f))
        return tr (Texts::previewVolume);
    if (level.common)
        return tr (Texts::previewVolumeAtLevel, number (level.levelAt (gain)));
    return tr (Texts::previewVolumeOwnLevel, number (20.0 * std::log10 ((double) gain)));
}

void SoundsPanel::updateVolumeTip()
{
    volume.setTooltip (volumeTip (Loudness::PreviewLevel::from (api.getSettings()), (float) volume.getValue()));
}

// Builds the menu from the setting as it is at that moment. Choosing the item writes the opposite
// of the value captured here, which is also the one the tick showed.
juce::PopupMenu SoundsPanel::volumeMenu()
{
    juce::PopupMenu menu;
    const auto common = Loudness::PreviewLevel::from (api.getSettings()).common;
    // Held by the menu, which may outlive the page.
    menu.addItem (tr (Texts::sameLoudness), true, common, [flag = alive, this, common]
    {
        // The menu is shown asynchronously, so the choice can come after the page is gone; the
        // flag is a shared copy and can still be read then.
        if (! *flag)
            return;
        api.getSettings().setValue (Loudness::PreviewLevel::commonSetting, ! common);
        updateVolumeTip();
    });
    return menu;
}

void SoundsPanel::VolumeControl::mouseDown (const juce::MouseEvent& e)
{
    // Remembered for the whole gesture, so that the slider gets either all of its press, drag and
    // release or none of them. Otherwise a right-button drag would move the volume.
    menuClick = e.mods.isPopupMenu();
    if (! menuClick)
        return juce::Slider::mouseDown (e);
    if (onMenu != nullptr)
        onMenu();
}

void SoundsPanel::VolumeControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! menuClick)
        juce::Slider::mouseDrag (e);
}

void SoundsPanel::VolumeControl::mouseUp (const juce::MouseEvent& e)
{
    if (! menuClick)
        juce::Slider::mouseUp (e);
    // Cleared only after the test above, which still needs to know how this gesture began.
    menuClick = false;
}

// A row out of range gives an empty text. A group row is described with an empty Pack instead of
// being looked up.
juce::String SoundsPanel::describeRow (int row) const
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return {};
    const auto& r = rows.getReference (row);
    return looks.describe (r, isGroupRow (r) ? Pack() : packOf (r), acrossPacks());
}

// The flag is lowered first, so a late reply or menu choice does nothing. The listeners are
// removed in the body, while every member they might reach still exists; each registration made in
// the constructor needs its counterpart here.
SoundsPanel::~SoundsPanel()
{
    *alive = false;
    diskSpace.removeListener (this);
    previews.removeListener (this);
    files.removeListener (this);
    session.removeListener (this);
    api.getSettings().removeChangeListener (this);
    stopTimer();
}

// The shown pack is tried first, then the library is searched in order, which is the path for rows
// of other packs in a search or among the favourites. An id found in neither gives an empty Pack,
// which callers receive without any warning.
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
    // The hint and the paths are independent results: a hint is shown when there is one, and the
    // paths are returned either way.
    const auto out = drag.filesFor (selectedSounds(), previews.matching(), session.isOffline());
    if (out.hint.isNotEmpty())
    {
        showHint (out.hint);
        table.repaint();   // the copies it started show as being matched
    }
    return out.paths;
}

// Each row is paired with its own pack, because across packs one selection can mix several.
juce::Array<SoundFiles::Wanted> SoundsPanel::selectedSounds() const
{
    juce::Array<SoundFiles::Wanted> chosen;
    for (const auto row : selectedSoundRows())
        chosen.add ({ packOf (rows.getReference (row)), rows.getReference (row) });
    return chosen;
}

// Empties the page at once and fills it when the reply comes, so the former pack's sounds never
// stand under the new title. pack is set first, since the filters and the check in the reply both
// compare with it.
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
    // The controller is told which pack is shown before followSyncBar hands it that pack's tempo.
    previews.setTempoPack (pack.id);
    followSyncBar();
    showHint (tr (Texts::loadingSounds));
    const auto id = pack.id;
    // The id is captured by value because pack may have changed when the reply comes; a reply for
    // a pack no longer shown is dropped. The flag is tested before pack.id, which is a member of a
    // page that may be gone.
    session.readSounds (id, [this, flag = alive, id] (bool ok, const juce::Array<Sound>& received, const ServiceError& error)
    {
        if (! *flag || pack.id != id)
            return;

        if (! ok)
            return failed (error);

        // Cleared again although show did so: the same pack can be shown twice before the first
        // reply, and both replies pass the check, so the second would list every sound twice.
        sounds.clear();
        juce::StringArray sections;
        for (const auto& s : received)
        {
            // Skipped before anything is collected, so these sounds count neither in the totals of
            // the info line nor towards the sections.
            if (s.category == "Preview")
                continue;
            sounds.add (s);
            if (s.section.isNotEmpty() && ! sections.contains (s.section))
                sections.add (s.section);
        }

        // Before resized, which measures the box's entries, and before applyFilters, since
        // rebuilding the box resets the chosen section.
        fillSectionBox (sections);
        resized();   // the box takes the width of its longest section
        showHint (defaultHint());
        applyFilters();
        repaint();
    });
}

// Sections keep the order given, with ids from 2 up: Chorus and Verse become 2 and 3, after 1 for
// all sections. These ids must stay below favouritesId. A chosen section is not kept, since the
// new list may lack it; the favourites are.
void SoundsPanel::fillSectionBox (const juce::StringArray& sections)
{
    // Read before clear, which drops the selection it depends on.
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

// At least 22 pixels, the height of the controls beside the hint. Text needing 28.8 pixels in a
// border of 2 gives 29 + 2 + 1 = 32.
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
    // Lays the page out again only when the new text needs another height, and not before the page
    // has a size.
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

//==============================================================================
void SoundsPanel::ensureLocal (int row, bool play)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    // A copy, which stays valid even if rows is rebuilt during the calls below.
    const auto sound = rows[row];
    if (isGroupRow (sound))
        return;

    const auto key = keyOf (sound);
    if (play)
    {
        // Set before the play call, so that soundFetched recognises the sound however soon its
        // file comes. This path returns before the offline test below, leaving that case to
        // previews, which reports through previewFailed.
        clicked = key;
        return previews.play (packOf (sound), sound);
    }

    // Without the service only the files on disk are there.
    if (! files.isFetching (key) && ! session.isOffline())
        files.fetch ({ packOf (sound), sound });
}

// Runs for every download of the process. The disk facts and the table are brought up to date
// first, whoever asked; the announcement, the error and the matched copy are kept for sounds asked
// for here and still listed.
void SoundsPanel::soundFetched (const Key& key, bool ok, const juce::File& file, const ServiceError& error)
{
    // A file that came is noted by itself; after a failure everything read from the disk is
    // forgotten and read again.
    if (ok)
        looks.downloaded (file);
    else
        forgetDiskFacts();
    const auto wanted = clicked == key;
    // Forgotten once it is reported, so a later download of the same sound is not taken for the
    // click.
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
    // Copied out of rows, so that the calls below cannot leave it dangling by rebuilding the list.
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

    // A clicked sound gets its copy whatever the selection's size; the others only while the
    // selection is small enough.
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
    // Forgotten before the download is stopped, so a report coming out of cancel does not find the
    // preview still waiting for it.
    previews.forgetWanted (k);
    files.cancel (k);
}

void SoundsPanel::cancelAllDownloads()
{
    previews.forgetPending();
    fetches.forgetAsk();
    files.cancelAll();
}

// A mixed selection is starred as a whole: with two of three sounds starred, the first call stars
// all three and the next unstars all three.
void SoundsPanel::toggleFavourites()
{
    juce::Array<Row> chosen;
    for (const auto row : selectedSoundRows())
        chosen.add (rows.getReference (row));

    // all_of is true for an empty list, so without this return an empty selection would go on to a
    // pointless call to unstar nothing.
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

// Hands the bar's state to previews first, because the looks and the fit filters that follow
// depend on the matching it keeps. Call it after any change to the bar, including the ones made in
// code.
void SoundsPanel::followSyncBar()
{
    previews.setRules (syncBar.isSyncOn(), syncBar.fieldTempo(), syncBar.projectKey());

    // Without the project's key nothing can fit it: the toggle waits for one and says so.
    const auto hasKey = syncBar.projectKey().isValid();
    // Acts only when the key appears or goes, as this also runs for other changes of the bar.
    if (hasKey != fitsKeyButton.isEnabled())
    {
        fitsKeyButton.setEnabled (hasKey);
        fitsKeyButton.setTooltip (tr (hasKey ? Texts::fitsKeyTip : Texts::fitsKeyNeedsKey));
        fitsKeyButton.setDescription (hasKey ? juce::String() : tr (Texts::fitsKeyNeedsKey));
        if (! hasKey && fitsKeyButton.getToggleState())
        {
            // Left on, the greyed toggle would go on filtering with no way for the user to switch
            // it off. The silent change is followed by one direct applyFilters; a key that comes
            // back does not switch it on again.
            fitsKeyButton.setToggleState (false, juce::dontSendNotification);
            applyFilters();
        }
    }

    looks.followMatching();
    followFits();
}

void SoundsPanel::followShapeBar()
{
    // The shape goes to previews before the looks are refreshed and the rows repainted from it.
    previews.setShape (shapeBar.shape());
    // The matched copies' names follow the shape.
    looks.followMatching();
    table.repaint();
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
juce::String SoundsPanel::infoLine() const
{
    juce::String line;
    if (acrossPacks())
    {
        line = tr (Texts::soundCount, juce::String (rows.size()));
        if (session.readingSounds())
            line << dot << tr (Texts::searchingOtherPacks);
    }
    else
    {
        // The filters narrowing the pack: as many as the table lists (a folded group counts its
        // sounds), of how many.
        int shown = 0;
        // Ten plain rows and a folded group of 5 count 10 + 5 = 15. Unfolded, the group row counts
        // 0 and its five sounds count as rows of their own, so the result is 15 again.
        for (const auto& r : rows)
            shown += r.group ? (groupExpanded ? 0 : r.size) : 1;
        const auto count = shown == sounds.size() ? tr (Texts::soundCount, juce::String (sounds.size()))
                                                  : tr (Texts::soundsShownOf, juce::String (shown), juce::String (sounds.size()));
        line = pack.bpm + " BPM" + dot + pack.key + dot + count;
    }
    // Must stay the last part of the line, joined by dot: paint cuts exactly this tail off when
    // the line is too wide.
    if (const auto onDisk = diskBar.infoText(); onDisk.isNotEmpty())
        line << dot << onDisk;
    return line;
}

// For a pack the left edge is 92: the margin of 16, the cover's 64 and a gap of 12. The width
// stops at 0 on a very narrow page.
juce::Rectangle<int> SoundsPanel::titleBox() const
{
    // Right of the cover for a pack; the title row ends with the menu's button either way.
    const auto left = acrossPacks() ? 16 : 92;
    return { left, 16, juce::jmax (0, getWidth() - 16 - DiskSpaceBar::MenuButton::width - 8 - left), 24 };
}

void SoundsPanel::diskSpaceChanged()
{
    // Only the top strip is repainted, 16 + 70 = 86 pixels high; the info line ends at 42 + 30 =
    // 72, inside it.
    repaint (0, 0, getWidth(), 16 + titleBlockHeight);
}

void SoundsPanel::paint (juce::Graphics& g)
{
    const auto across = acrossPacks();
    if (! paintSidePage (g, *this, across || pack.id.isNotEmpty(), tr (Texts::pickOneOfYourPacks)))
        return;

    if (! across)
    {
        const auto inner = getLocalBounds().reduced (16);
        // The cover is cut to the room there is: 64 pixels high normally, 40 when the page leaves
        // only 40 inside its margins.
        drawCover (g, cover.isValid() ? &cover : nullptr, { 16.0f, 16.0f, 64.0f, (float) juce::jmin (64, juce::jmin (titleBlockHeight, inner.getHeight())) }, 6.0f);
    }

    const auto title = titleBox();
    g.setColour (Theme::text);
    g.setFont (shims::font (16.0f, juce::Font::bold));
    TextFit::drawFittedText (g, across ? tr (query.trim().isNotEmpty() ? Texts::searchAllPacks : Texts::favouritesAllPacks) : pack.name,
                             title, juce::Justification::centredLeft, 1);

    // The info line runs under the menu's button too. When it is too long, the space on disk
    // goes on a second line, which the page has beside the cover.
    g.setColour (Theme::muted);
    // Set before the line is measured below, since the measure uses the current font.
    g.setFont (shims::font (12.0f));
    const auto width = juce::jmax (0, getWidth() - 16 - title.getX());
    auto line = infoLine();
    // Drops the separator and the disk text that infoLine put at the end, then writes that text
    // after a line break.
    if (const auto onDisk = diskBar.infoText(); onDisk.isNotEmpty() && TextFit::width (line, g.getCurrentFont()) > width)
        line = line.dropLastCharacters (dot.length() + onDisk.length()) + "\n" + onDisk;
    TextFit::drawFittedText (g, line, title.getX(), 42, width, 30, juce::Justification::topLeft, 2);
}

// Each part is cut from what the earlier ones left: the rows from the top, the disk bar and the
// hint line from the bottom, and the table last. Changing the order of the cuts moves the parts.
void SoundsPanel::resized()
{
    // The title block: the cover, with the title row and the info line beside it; the rows
    // under it keep the gap they keep between them.
    auto inner = getLocalBounds().reduced (16);
    const auto title = inner.removeFromTop (titleBlockHeight).removeFromTop (24);
    diskBar.menuButton.setBounds (title.getRight() - DiskSpaceBar::MenuButton::width, title.getY() + 1,
                                  DiskSpaceBar::MenuButton::width, DiskSpaceBar::MenuButton::height);

    // The filters, the fit filters, the sync controls and the shape controls, a row each: the
    // page is never wide enough for two of them side by side.
    constexpr int rowHeight = 28, gap = 6;
    auto filters = inner.removeFromTop (rowHeight);
    variantBox.setBounds (filters.removeFromRight (juce::jmin (filters.getWidth(), variantWidth)));
    filters.removeFromRight (gap);
    // Wide enough for its longest entry and not under 140 pixels, so this has to run again
    // whenever the entries change.
    sectionBox.setBounds (filters.removeFromRight (juce::jmin (filters.getWidth(), juce::jmax (140, LibraryLook::comboWidthFor (sectionBox, rowHeight)))));

    inner.removeFromTop (gap);
    auto fits = inner.removeFromTop (rowHeight);
    for (auto* fit : { &fitsKeyButton, &fitsTempoButton })
    {
        fit->setBounds (fits.removeFromLeft (juce::jmin (fits.getWidth(), LibraryLook::toggleWidthFor (fit->getButtonText(), rowHeight))));
        fits.removeFromLeft (gap);
    }

    inner.removeFromTop (gap);
    syncBar.setBounds (inner.removeFromTop (rowHeight));
    inner.removeFromTop (gap);
    shapeBar.setBounds (inner.removeFromTop (rowHeight));

    // The question about the space on disk, and the freeing, at the foot of the page under the
    // hint line; it takes no room otherwise.
    if (const auto diskHeight = diskBar.heightFor (inner.getWidth()); diskHeight > 0)
    {
        // Cut from the bottom before the hint line, which therefore sits above it.
        diskBar.setBounds (inner.removeFromBottom (diskHeight));
        inner.removeFromBottom (6);
    }
    else
    {
        diskBar.setBounds (inner.getX(), inner.getBottom(), inner.getWidth(), 0);
    }

    const auto askWidth = fetches.isAsking() ? askButtonWidth() + 8 : 0;
    const auto autoplayWidth = LibraryLook::toggleWidthFor (autoplayButton.getButtonText(), 22) + 8;
    // The hint's height depends on its width, so the width left by the controls is worked out
    // before they are placed: 600 inside, less 100 and 120, leaves 380. It must agree with the
    // cuts below, or showHint would find a different height each time and lay the page out again
    // for every text.
    auto bottom = inner.removeFromBottom (3 + hintHeight (inner.getWidth() - volumeWidth - autoplayWidth - askWidth)).withTrimmedTop (3);
    // The controls keep their 22 pixels at the top of the strip while the hint beside them grows
    // to several lines.
    volume.setBounds (bottom.removeFromRight (volumeWidth).withHeight (22));
    autoplayButton.setBounds (bottom.removeFromRight (autoplayWidth).withTrimmedRight (8).withHeight (22));
    if (askWidth > 0)
        fetches.downloadAllButton.setBounds (bottom.removeFromRight (askWidth).withTrimmedRight (8).withHeight (22));
    hint.setBounds (bottom);

    inner.removeFromTop (gap);
    table.setBounds (inner);
    // Starts 10 pixels under the table's header, over the empty rows, and takes at most 48 pixels.
    noFitLine.setBounds (inner.withTrimmedTop (table.getHeaderHeight() + 10).withHeight (juce::jmin (48, inner.getHeight())).reduced (12, 0));
    fitColumns();
}

// Needs the table's final bounds, as the visible width follows from them; resized therefore calls
// it last.
void SoundsPanel::fitColumns()
{
    SoundRowPainter::fitColumns (table.getHeader(), table.getVisibleContentWidth());
}
