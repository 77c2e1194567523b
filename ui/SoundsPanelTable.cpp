#include "ui/SoundsPanel.h"
#include "ui/Strings.h"
#include "ui/SoundMenu.h"
#include "ui/SoundRowPainter.h"
#include "service/ApiClient.h"

using namespace SoundColumn;

// The sounds page as the table's model: its rows painted, clicked, dragged and driven by keys.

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
    {
        paintedRow.emplace (row, lookOf (r));
        paintedRow->second.sectionInName = ! table.getHeader().isColumnVisible (section);
    }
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

void SoundsPanel::selectedRowsChanged (int lastRow)
{
    if (refiltering)
        return;

    fetchSelection();
    autoplay (lastRow);
}

void SoundsPanel::autoplay (int row)
{
    // A click plays its row itself (see cellClicked); the keys' moves play here.
    if (! autoplayButton.getToggleState() || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
        || ! juce::isPositiveAndBelow (row, rows.size()) || isGroupRow (rows.getReference (row))
        || previews.isPlaying (keyOf (rows.getReference (row))))
        return;
    ensureLocal (row, true);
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
    {
        syncBar.showHostTime (player.hostTime());
        diskSpace.refresh();
    }
    pace();
}

void SoundsPanel::parentHierarchyChanged()
{
    visibilityChanged();
}

void SoundsPanel::followHostTempo()
{
    const auto rules = previews.matching();
    if (rules.tempoOutOfRange() == hostTempoRefused)
        return;
    hostTempoRefused = rules.tempoOutOfRange();
    showHint (hostTempoRefused ? tr (Texts::hostTempoOutOfRange, Stretch::tempoText (rules.bpm)) : defaultHint());
}

void SoundsPanel::timerCallback()
{
    syncBar.showHostTime (player.hostTime());
    followSyncBar();
    followHostTempo();
    previews.tick();

    // Only the playing row moves.
    if (const auto& now = previews.playing(); ! now.isEmpty())
        for (int i = 0; i < rows.size(); ++i)
            if (const auto& r = rows.getReference (i); ! r.group && keyOf (r) == now)
                table.repaintRow (i);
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
