#include "ui/SoundsPanel.h"
#include "service/ApiClient.h"
#include "ui/PreviewPlayer.h"
#include "ui/Strings.h"
#include "ui/Theme.h"
#include "ui/TextFit.h"
#include "platform/WebOpener.h"

namespace
{
    enum Column { mark = 1, name, section, variant, tempo, key, length, state };
}

SoundsPanel::SoundsPanel (ApiClient& client, PreviewPlayer& previews, std::function<void()> expired)
    : api (client), player (previews), onSessionExpired (std::move (expired))
{
    auto& header = table.getHeader();

    const auto columnFlags = juce::TableHeaderComponent::defaultFlags;
    header.addColumn ({}, mark, 30, 30, 30, columnFlags);
    header.addColumn (tr (Texts::soundColumn), name, 150, 100, -1, columnFlags);
    header.addColumn ("Section", section, 104, 60, -1, columnFlags);
    header.addColumn ({}, variant, 40, 36, -1, columnFlags);
    header.addColumn ("BPM", tempo, 40, 36, -1, columnFlags);
    // A caption's column is never narrower than the caption (in the header's 14-pixel bold).
    const auto fit = [] (const Text& caption, int width) { return juce::jmax (width, TextFit::width (tr (caption), shims::font (14.0f, juce::Font::bold)) + 8); };
    header.addColumn (tr (Texts::keyColumn), key, fit (Texts::keyColumn, 38), fit (Texts::keyColumn, 34), -1, columnFlags);
    header.addColumn (tr (Texts::lengthColumn), length, fit (Texts::lengthColumn, 42), fit (Texts::lengthColumn, 38), -1, columnFlags);
    header.addColumn ({}, state, 28, 28, 28, columnFlags);
    header.setColumnVisible (tempo, false);
    header.setColumnVisible (key, false);
    header.setStretchToFitActive (true);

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

    hint.setFont (shims::font (12.0f));
    hint.setColour (juce::Label::textColourId, Theme::muted);

    volume.setRange (0.0, 1.0);
    volume.setValue (player.getPreviewGain(), juce::dontSendNotification);
    volume.setTooltip (tr (Texts::previewVolume));
    volume.onValueChange = [this] { player.setPreviewGain ((float) volume.getValue()); };

    for (juce::Component* c : { (juce::Component*) &table, (juce::Component*) &sectionBox, (juce::Component*) &variantBox,
                                (juce::Component*) &hint, (juce::Component*) &volume })
        addAndMakeVisible (c);

    table.setTitle (tr (Texts::soundsTitle));
    table.nameForRow = [this] (int row) { return describeRow (row); };
    sectionBox.setTitle (tr (Texts::sectionFilter));
    sectionBox.setDescription (tr (Texts::sectionFilter));   // a box reads out its value as its title
    variantBox.setTitle (tr (Texts::variantFilter));
    variantBox.setDescription (tr (Texts::variantFilter));   // a box reads out its value as its title
    volume.setTitle (tr (Texts::previewVolume));

    startTimer (66);
}

juce::String SoundsPanel::describeRow (int row) const
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return {};

    const auto& r = rows.getReference (row);
    if (isGroupRow (r))
        return "Ad-libs (" + juce::String (r.size) + ")";

    juce::StringArray parts { cellText (r, name), r.section, formatDuration (r.duration) };
    parts.removeEmptyStrings();
    const auto key = keyOf (r);
    parts.add (downloading.count (key) > 0 ? tr (Texts::downloadingState)
                                           : (api.localFileFor (pack, r).existsAsFile() ? tr (Texts::onDisk) : tr (Texts::notDownloaded)));
    if (playing == key && player.isPreviewPlaying())
        parts.add (tr (Texts::playingState));
    return parts.joinIntoString (", ");
}

SoundsPanel::~SoundsPanel()
{
    *alive = false;
    stopTimer();
}

//==============================================================================
juce::StringArray SoundsPanel::filesToDrag()
{
    juce::StringArray paths;
    const auto selected = table.getSelectedRows();

    for (int i = 0; i < selected.size(); ++i)
    {
        const auto row = selected[i];
        if (! juce::isPositiveAndBelow (row, rows.size()) || isGroupRow (rows.getReference (row)))
            continue;

        const auto file = api.localFileFor (pack, rows.getReference (row));
        if (file.existsAsFile())
            paths.add (file.getFullPathName());
    }

    if (paths.isEmpty())
        hint.setText (tr (Texts::downloadingDragAgain), juce::dontSendNotification);

    return paths;
}

void SoundsPanel::show (const StorePack& p, const juce::Image& image)
{
    stopPlaying();
    pack = p;
    cover = image;
    sounds.clear();
    applyFilters();
    repaint();

    // Without a session there is nothing to ask for: the sign-in panel covers the page.
    if (pack.id.isEmpty() || api.token.isEmpty())
        return;

    hint.setText (tr (Texts::loadingSounds), juce::dontSendNotification);
    const auto id = pack.id;
    api.fetchSounds (id, [this, flag = alive, id] (bool ok, const juce::Array<Sound>& received, const ServiceError& error)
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

        sectionBox.clear (juce::dontSendNotification);
        sectionBox.addItem (tr (Texts::allSections), 1);
        for (int i = 0; i < sections.size(); ++i)
            sectionBox.addItem (sections[i], i + 2);
        sectionBox.setSelectedId (1, juce::dontSendNotification);
        resized();   // the box takes the width of its longest section

        hint.setText (tr (Texts::clickToPreview) + dot + tr (Texts::dragASound), juce::dontSendNotification);
        applyFilters();
        repaint();
    });
}

void SoundsPanel::failed (const ServiceError& error)
{
    if (error.isSessionExpired())
        onSessionExpired();
    else
        hint.setText (error, juce::dontSendNotification);
}

void SoundsPanel::applyFilters()
{
    rows.clear();
    const auto sectionFilter = sectionBox.getSelectedId() < 2 ? juce::String() : sectionBox.getText();
    const auto variantFilter = variantBox.getSelectedId() == 2 ? "Wet" : (variantBox.getSelectedId() == 3 ? "Dry" : "");
    const auto search = query.trim();
    juce::Array<Sound> group;

    for (const auto& s : sounds)
    {
        if (sectionFilter.isNotEmpty() && s.section != sectionFilter)
            continue;
        if (juce::String (variantFilter).isNotEmpty() && s.version != variantFilter)
            continue;
        if (search.isNotEmpty() && ! s.name.containsIgnoreCase (search) && ! prettyLayer (s).containsIgnoreCase (search))
            continue;

        if (s.category == "One-Shots" || s.layer.containsIgnoreCase ("Adlib"))
            group.add (s);
        else
            rows.add (s);
    }

    if (! group.isEmpty())
    {
        Row groupRow;
        groupRow.group = true;
        groupRow.size = group.size();
        rows.add (groupRow);

        if (groupExpanded || search.containsIgnoreCase ("adlib") || search.containsIgnoreCase ("ad-lib"))
            for (const auto& s : group)
                rows.add (s);
    }

    table.updateContent();
    table.repaint();
}

juce::String SoundsPanel::formatDuration (double duration)
{
    const auto seconds = (int) duration;
    const auto minutes = seconds / 60;
    return juce::String (minutes) + ":" + juce::String (seconds - 60 * minutes).paddedLeft ('0', 2);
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
        playWhenLocal = key;

    if (downloading.count (key) > 0)
        return;

    downloading.insert (key);
    table.repaint();

    api.fetchSound (pack, sound, [this, flag = alive, key] (bool ok, const juce::File& file, const ServiceError& error)
    {
        if (! *flag)
            return;

        downloading.erase (key);
        const auto wanted = playWhenLocal == key;
        if (wanted)
            playWhenLocal = {};

        // A download of a pack no longer shown only ends: it neither plays nor marks a row here.
        if (key.packId != pack.id)
            return;

        table.repaint();

        if (! ok)
            return failed (error);

        Accessibility::announce (tr (Texts::downloadedNotice, file.getFileNameWithoutExtension()));

        if (wanted && player.playPreview (file))
            playing = key;
    });
}

void SoundsPanel::stopPlaying()
{
    player.stopPreview();
    playing = {};
    playWhenLocal = {};
}

//==============================================================================
int SoundsPanel::getNumRows()
{
    return rows.size();
}

void SoundsPanel::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    if (juce::isPositiveAndBelow (row, rows.size()) && isGroupRow (rows.getReference (row)))
        g.fillAll (Theme::panel);
    else if (selected)
        g.fillAll (Theme::panel.brighter (0.08f));
    else if (row % 2 == 1)
        g.fillAll (Theme::bg);
    else
        g.fillAll (Theme::bg.brighter (0.02f));
}

void SoundsPanel::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    const auto& s = rows.getReference (row);

    if (isGroupRow (s))
    {
        if (column != name)
            return;
        g.setColour (Theme::blue);
        g.setFont (shims::font (13.0f, juce::Font::bold));
        g.drawText (juce::String (groupExpanded ? "v  " : ">  ") + "Ad-libs (" + juce::String (s.size) + ")",
                    6, 0, 3 * width, height, juce::Justification::centredLeft, false);
        return;
    }

    const auto isPlaying = keyOf (s) == playing && player.isPreviewPlaying();
    g.setFont (shims::font (12.5f));

    if (column == mark)
    {
        g.setColour (isPlaying ? Theme::blue : Theme::muted);
        const auto x0 = (float) (width - 9) / 2.0f, y0 = (float) (height - 9) / 2.0f;
        if (isPlaying)
        {
            g.fillRect (x0, y0, 9.0f, 9.0f);
        }
        else
        {
            juce::Path triangle;
            triangle.addTriangle (x0, y0, x0, y0 + 9.0f, x0 + 9.0f, y0 + 4.5f);
            g.fillPath (triangle);
        }
        return;
    }

    if (column == state)
    {
        const auto label = stateText (s);
        if (label.isNotEmpty())
        {
            g.setColour (Theme::blue);
            g.drawText (label, 0, 0, width, height, juce::Justification::centred, false);
        }
        return;
    }

    if (width - 10 > 0)
    {
        g.setColour (column == variant && s.version == "Wet" ? Theme::blue : (column == name || column == variant ? Theme::text : Theme::muted));
        g.drawText (cellText (s, column), 5, 0, width - 10, height, juce::Justification::centredLeft, true);
    }

    if (column == name && isPlaying)
    {
        g.setColour (Theme::blue.withAlpha ((juce::uint8) 0x40));
        g.fillRect (0, height - 3, (int) (player.previewProgress() * width), 3);
    }
}

juce::String SoundsPanel::cellText (const Sound& s, int column)
{
    switch (column)
    {
        case name:    return prettyLayer (s);
        case section: return s.bars >= 2 ? s.section + dot + tr (Texts::bars, juce::String (s.bars)) : s.section;
        case variant: return s.version;
        case tempo:   return s.bpm > 0 ? juce::String (s.bpm) : juce::String();
        case key:     return s.key;
        case length:  return formatDuration (s.duration);
        default:      return {};
    }
}

juce::String SoundsPanel::stateText (const Sound& s) const
{
    if (downloading.count (keyOf (s)) > 0)
        return "...";
    if (api.localFileFor (pack, s).existsAsFile())
        return juce::String::fromUTF8 ("✓");
    return {};
}

void SoundsPanel::cellClicked (int row, int, const juce::MouseEvent& event)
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

    playOrStop (row);
}

void SoundsPanel::playOrStop (int row)
{
    if (keyOf (rows.getReference (row)) == playing && player.isPreviewPlaying())
    {
        stopPlaying();
        table.repaint();
        return;
    }

    ensureLocal (row, true);
}

void SoundsPanel::selectedRowsChanged (int)
{
    const auto selected = table.getSelectedRows();
    for (int i = 0; i < selected.size(); ++i)
        ensureLocal (selected[i], false);
}

juce::var SoundsPanel::getDragSourceDescription (const juce::SparseSet<int>& selection)
{
    return selection.isEmpty() ? juce::var() : juce::var ("divova.tovel.sounds");
}

void SoundsPanel::timerCallback()
{
    if (playing.isEmpty())
        return;

    if (! player.isPreviewPlaying())
        playing = {};
    table.repaint();
}

juce::PopupMenu SoundsPanel::menuFor (int row) const
{
    juce::PopupMenu menu;
    if (! juce::isPositiveAndBelow (row, rows.size()) || isGroupRow (rows.getReference (row)))
        return menu;

    const auto file = api.localFileFor (pack, rows.getReference (row));
    if (! file.existsAsFile())
        return menu;

    // The folder opens through the desktop's opener started directly: no shell reads its name.
    menu.addItem (tr (Texts::showInFolder), [file] { WebOpener::revealFolder (file.getParentDirectory()); });
    menu.addItem (tr (Texts::copyFilePath), [file] { juce::SystemClipboard::copyTextToClipboard (file.getFullPathName()); });
    return menu;
}

void SoundsPanel::showMenu (int row)
{
    auto menu = menuFor (row);
    if (menu.getNumItems() > 0)
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&table));
}

bool SoundsPanel::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        stopPlaying();
        table.repaint();
        return true;
    }

    // The context menu's keys: Shift+F10 (and the menu key where the system reports it as such).
    if (key == juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0))
    {
        showMenu (table.getSelectedRow());
        return true;
    }

    if (key == juce::KeyPress::spaceKey)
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
    if (! paintSidePage (g, *this, pack.id.isNotEmpty(), tr (Texts::pickOneOfYourPacks)))
        return;

    const auto inner = getLocalBounds().reduced (16);
    drawCover (g, cover.isValid() ? &cover : nullptr, { 16.0f, 16.0f, 64.0f, (float) juce::jmin (64, juce::jmin (74, inner.getHeight())) }, 6.0f);

    const auto width = juce::jmax (0, inner.getRight() - 92);
    g.setColour (Theme::text);
    g.setFont (shims::font (16.0f, juce::Font::bold));
    g.drawFittedText (pack.name, 92, 16, width, 24, juce::Justification::centredLeft, 1);

    g.setColour (Theme::muted);
    g.setFont (shims::font (12.0f));
    g.drawText (pack.bpm + " BPM" + dot + pack.key + dot + tr (Texts::soundCount, juce::String (sounds.size())),
                92, 40, width, 18, juce::Justification::centredLeft, true);
}

void SoundsPanel::resized()
{
    auto inner = getLocalBounds().reduced (16);
    inner.removeFromTop (74);

    auto filters = inner.removeFromTop (28);
    variantBox.setBounds (filters.removeFromRight (100));
    filters.removeFromRight (6);
    sectionBox.setBounds (filters.removeFromRight (juce::jmax (140, LibraryLook::comboWidthFor (sectionBox, filters.getHeight()))));

    auto bottom = inner.removeFromBottom (26).withTrimmedTop (4);
    volume.setBounds (bottom.removeFromRight (100));
    hint.setBounds (bottom);

    inner.removeFromTop (8);
    table.setBounds (inner);
}
