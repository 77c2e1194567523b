#include "ui/StoreDetail.h"
#include "ui/TextFit.h"
#include "service/ApiClient.h"
#include "ui/PreviewPlayer.h"
#include "ui/Strings.h"
#include "ui/Theme.h"

#include <set>

StoreDetail::StoreDetail (ApiClient& client, PreviewPlayer& previews)
    : api (client),
      player (previews),
      thumbnail (512, formats, thumbnailCache)
{
    list.setRowHeight (24);
    list.setTitle (tr (Texts::packContents));
    addAndMakeVisible (list);

    styleButton (actionButton, Theme::blueDark, Theme::bg);
    actionButton.onClick = [this]
    {
        // Chosen at click time from the pack then shown, so one handler serves every pack. A free
        // pack that is not owned goes through onBuy too.
        auto& callback = pack.owned ? onOpen : onBuy;
        if (callback)
            callback (pack);
    };
    addAndMakeVisible (actionButton);

    previewButton.setButtonText (tr (Texts::preview));
    styleButton (previewButton, Theme::panel, Theme::text);
    previewButton.onClick = [this] { togglePreview(); };
    addAndMakeVisible (previewButton);

    status.setColour (juce::Label::textColourId, Theme::muted);
    status.setFont (shims::font (12.0f));
    status.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (status);

    licenceBox.setButtonText (tr (Texts::acceptLicence));
    updatesBox.setButtonText (tr (Texts::joinUpdates));
    for (auto* toggle : { &licenceBox, &updatesBox })
    {
        toggle->setColour (juce::ToggleButton::textColourId, Theme::muted);
        // Added hidden: show() reveals both boxes only for a pack that needs consent.
        addChildComponent (toggle);
    }

    thumbnail.addChangeListener (this);
}

// Clears the flag first, so that a service reply arriving later returns at its first test instead
// of touching a destroyed page.
StoreDetail::~StoreDetail()
{
    *alive = false;
    stopTimer();
    thumbnail.removeChangeListener (this);
}

//==============================================================================
void StoreDetail::show (const StorePack& p, const juce::Image& image)
{
    player.stopPreview();
    // The same pack shown again (its catalogue read again) keeps what was ticked.
    const auto samePack = p.id.isNotEmpty() && p.id == pack.id;
    pack = p;
    cover = image;
    status.setText ({}, juce::dontSendNotification);

    actionButton.setButtonText (pack.owned ? tr (Texts::openInLibrary)
                                : pack.free ? tr (Texts::getItFree)
                                            : tr (Texts::buyFor, euros (pack.currentPrice)));
    actionButton.setEnabled (true);
    previewButton.setButtonText (tr (Texts::preview));
    previewButton.setEnabled (false);

    const auto consent = pack.free && ! pack.owned && pack.id.isNotEmpty();
    for (auto* toggle : { &licenceBox, &updatesBox })
    {
        toggle->setVisible (consent);
        if (! samePack || ! consent)
            toggle->setToggleState (false, juce::dontSendNotification);
    }

    // Without a pack the page holds only its placeholder text.
    const auto shown = pack.id.isNotEmpty();
    for (juce::Component* c : { (juce::Component*) &actionButton, (juce::Component*) &previewButton,
                                (juce::Component*) &list, (juce::Component*) &status })
        c->setVisible (shown);

    thumbnail.clear();
    extractPath = {};
    sounds.clear();
    rebuildRows();
    resized();
    repaint();

    if (pack.id.isEmpty())
        return;

    const auto id = pack.id;
    if (pack.extract.isNotEmpty())
        api.fetchExtract (pack, [this, flag = alive, id] (bool ok, const juce::File& file)
        {
            if (! *flag || pack.id != id || ! ok)
                return;
            extractPath = file.getFullPathName();
            thumbnail.setSource (new juce::FileInputSource (file));
            previewButton.setEnabled (true);
        });

    api.fetchStoreSounds (id, [this, flag = alive, id] (bool ok, const juce::Array<Sound>& received, const ServiceError&)
    {
        if (! *flag || pack.id != id || ! ok)
            return;
        sounds = received;
        rebuildRows();
    });
}

// Condenses the sounds into rows: section headers with their layers first, then one foldable line
// gathering the ad-libs and one-shots. It must run again whenever sounds or groupExpanded changes.
void StoreDetail::rebuildRows()
{
    rows.clear();
    std::set<juce::String> seen;
    juce::Array<Row> group;
    juce::String currentHeader;

    for (const auto& s : sounds)
    {
        // One row per section, layer and category: two files sharing all three give a single row,
        // whose bar count comes from the first.
        if (! seen.insert (s.section + "|" + s.layer + "|" + s.category).second)
            continue;

        Row row { prettyLayer (s), "Wet + Dry" };
        const auto oneShot = s.category == "One-Shots";
        if (! oneShot && s.bars >= 2)
            row.detail << dot << tr (Texts::bars, juce::String (s.bars));

        // Grouped rows sit far from their section's header, so the section goes into their detail
        // instead. They skip the header code below, so an ad-lib between two Verse layers does not
        // cause a second Verse header.
        if (oneShot || s.layer.containsIgnoreCase ("Adlib"))
        {
            if (s.section.isNotEmpty())
                row.detail = s.section + dot + row.detail;
            group.add (row);
            continue;
        }

        // Compares with the last header only, so a section that comes back after another one gets
        // a new header. Leading sounds with no section get none.
        if (s.section != currentHeader)
        {
            rows.add ({ s.section, {}, true, false });
            currentHeader = s.section;
        }
        rows.add (row);
    }

    if (! group.isEmpty())
    {
        // Both flags are set: header gives the painting style, toggle makes the line clickable.
        // Three folded rows read ">  Ad-libs (3)"; the count is the same when open.
        rows.add ({ juce::String (groupExpanded ? "v  " : ">  ") + "Ad-libs (" + juce::String (group.size()) + ")", {}, true, true });
        if (groupExpanded)
            rows.addArray (group);
    }

    list.updateContent();
    list.repaint();
}

//==============================================================================
int StoreDetail::getNumRows()
{
    return rows.size();
}

// Gives assistive technologies the text that is otherwise only painted.
juce::String StoreDetail::getNameForRow (int index)
{
    if (! juce::isPositiveAndBelow (index, rows.size()))
        return {};
    const auto& row = rows.getReference (index);
    return row.detail.isNotEmpty() ? row.title + ", " + row.detail : row.title;
}

void StoreDetail::paintListBoxItem (int index, juce::Graphics& g, int width, int height, bool)
{
    if (! juce::isPositiveAndBelow (index, rows.size()))
        return;

    const auto& row = rows.getReference (index);
    if (row.header)
    {
        g.setColour (row.toggle ? Theme::blue : Theme::muted);
        g.setFont (shims::font (12.0f, juce::Font::bold));
        TextFit::drawText (g, row.title, 4, 0, width - 8, height, juce::Justification::bottomLeft, true);
        return;
    }

    // The detail on the right, whole when it can be; the title takes what is left.
    paintRowSeparator (g, width, height);
    const auto detailFont = shims::font (12.0f);
    // The detail may take up to half the row less 6. In a row 300 wide with an 80 wide detail, the
    // title gets 300 - 12 - 6 - 80 - 8 = 194, ending at 206, and the detail starts at 214, leaving
    // a gap of 8.
    const auto detailWidth = juce::jmin (width / 2 - 6, TextFit::width (row.detail, detailFont));
    g.setColour (Theme::text);
    g.setFont (shims::font (13.0f));
    TextFit::drawText (g, row.title, 12, 0, juce::jmax (0, width - 12 - 6 - detailWidth - 8), height, juce::Justification::centredLeft, true);
    g.setColour (Theme::muted);
    g.setFont (detailFont);
    TextFit::drawText (g, row.detail, width - 6 - detailWidth, 0, detailWidth, height, juce::Justification::centredRight, true);
}

void StoreDetail::listBoxItemClicked (int index, const juce::MouseEvent&)
{
    if (juce::isPositiveAndBelow (index, rows.size()) && rows.getReference (index).toggle)
    {
        groupExpanded = ! groupExpanded;
        rebuildRows();
    }
}

void StoreDetail::returnKeyPressed (int index)
{
    // The group line opens and folds from the keyboard too.
    if (juce::isPositiveAndBelow (index, rows.size()) && rows.getReference (index).toggle)
    {
        groupExpanded = ! groupExpanded;
        rebuildRows();
    }
}

// The waveform is drawn from whatever the thumbnail has read so far, so each change needs a
// repaint.
void StoreDetail::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

void StoreDetail::timerCallback()
{
    // Runs only while the extract plays: the play position moves over the waveform.
    repaint();
    if (player.isPreviewPlaying())
        return;

    // The extract ended by itself (or something else stopped it): the button offers to play it
    // again, and nothing moves any more.
    previewButton.setButtonText (tr (Texts::preview));
    stopTimer();
}

// Asks the player itself rather than keeping a playing state here, so the button acts on what is
// really playing.
void StoreDetail::togglePreview()
{
    if (player.isPreviewPlaying())
    {
        player.stopPreview();
        previewButton.setButtonText (tr (Texts::preview));
        return;
    }

    const juce::File file (extractPath);
    // The file is checked at each click, since it may have gone from the disk since it was
    // fetched. The caption turns to Stop only once playback has started.
    if (extractPath.isNotEmpty() && file.existsAsFile() && player.playPreview (file))
    {
        previewButton.setButtonText ("Stop");
        // Twenty ticks a second move the play line; the end of the extract is noticed at the next
        // tick.
        startTimer (50);
    }
}

//==============================================================================
void StoreDetail::paint (juce::Graphics& g)
{
    if (! paintSidePage (g, *this, pack.id.isNotEmpty(), tr (Texts::pickAPack)))
        return;

    drawCover (g, cover.isValid() ? &cover : nullptr,
               juce::Rectangle<int> (Layout::margin, Layout::margin, Layout::coverSize, Layout::coverSize).toFloat(), 6.0f);

    // Text starts at 116, right of the cover, and keeps 16 free on the right: a page 400 wide
    // leaves 268.
    const auto width = juce::jmax (0, getWidth() - 16 - 116);
    g.setColour (Theme::text);
    g.setFont (shims::font (17.0f, juce::Font::bold));
    TextFit::drawFittedText (g, pack.name, 116, 16, width, 24, juce::Justification::centredLeft, 1);

    juce::String info;
    if (genreLabel (pack.genre).isNotEmpty())
        info << genreLabel (pack.genre) << dot;
    info << pack.bpm << " BPM" << dot << pack.key;
    if (languageLabel (pack.language).isNotEmpty())
        info << dot << languageLabel (pack.language);
    g.setColour (Theme::muted);
    g.setFont (shims::font (12.0f));
    TextFit::drawFittedText (g, info, 116, 40, width, 18, juce::Justification::centredLeft, 1);
    TextFit::drawFittedText (g, pack.tagline.isNotEmpty() ? pack.tagline : pack.contents, 116, 58, width, 34, juce::Justification::topLeft, 2);

    const auto panel = waveformArea();
    g.setColour (Theme::panel);
    g.fillRoundedRectangle (panel.toFloat(), 6.0f);

    // The length is zero until a source has been loaded, which selects the message below instead
    // of a waveform.
    if (thumbnail.getTotalLength() > 0.0)
    {
        g.setColour (Theme::blue.withAlpha ((juce::uint8) 140));
        thumbnail.drawChannels (g, panel.reduced (4), 0.0, thumbnail.getTotalLength(), 1.0f);

        if (player.isPreviewPlaying())
        {
            g.setColour (Theme::text);
            g.fillRect (panel.getX() + (int) (player.previewProgress() * panel.getWidth()), panel.getY(), 1, panel.getHeight());
        }
    }
    else
    {
        g.setColour (Theme::muted);
        g.setFont (shims::font (12.0f));
        TextFit::drawText (g, pack.extract.isNotEmpty() ? tr (Texts::loadingPreview) : tr (Texts::noPreview),
                    panel, juce::Justification::centred, true);
    }
}

// Fixed parts are cut from the top and bottom in turn, and the list gets what remains, so the
// order of the cuts sets the order on screen.
void StoreDetail::resized()
{
    auto inner = getLocalBounds().reduced (Layout::margin);
    inner.removeFromTop (Layout::top);

    auto buttons = inner.removeFromTop (Layout::buttonsHeight);
    // The action's caption is never cut: the button grows past half the page when it must.
    const auto actionWidth = juce::jmax (juce::jmin (190, inner.getWidth() / 2),
                                         LibraryLook::buttonWidthFor (actionButton.getButtonText(), Layout::buttonsHeight));
    // The 108 held back are the gap of 8 and the preview button's 100: with 400 available, the
    // action button stops at 292.
    actionButton.setBounds (buttons.removeFromLeft (juce::jmin (actionWidth, juce::jmax (0, inner.getWidth() - 108))));
    buttons.removeFromLeft (8);
    previewButton.setBounds (buttons.removeFromLeft (juce::jmin (100, buttons.getWidth())));

    inner.removeFromTop (Layout::gap);
    waveform = inner.removeFromTop (Layout::waveformHeight);
    inner.removeFromTop (Layout::gap);
    status.setBounds (inner.removeFromBottom (34));

    // Stands for both boxes, since show() sets their visibility together. Cutting from the bottom,
    // updatesBox comes first and so lies below licenceBox.
    if (updatesBox.isVisible())
    {
        // Each box as high as its caption needs, wrapped.
        updatesBox.setBounds (inner.removeFromBottom (LibraryLook::toggleHeightFor (updatesBox.getButtonText(), inner.getWidth())));
        licenceBox.setBounds (inner.removeFromBottom (LibraryLook::toggleHeightFor (licenceBox.getButtonText(), inner.getWidth())));
        inner.removeFromBottom (4);
    }

    list.setBounds (inner);
}
