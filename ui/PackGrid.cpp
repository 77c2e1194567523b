/*
 * Draws a vertically scrolling grid of pack cards and handles selection by mouse, keyboard and
 * assistive technology. Layout turns the viewport width into columns and card rectangles, and
 * painting, hit testing, scrolling and the accessible items take their geometry from it, so they
 * agree. The selection is held as a pack id and turned into an index when one is needed. A scroll
 * runs Content::syncItems before onVisibleChange. After packs change, resized() has to run,
 * because the content height is set there and the items are matched to the new cards.
 */
#include "ui/PackGrid.h"
#include "ui/Strings.h"
#include "ui/Theme.h"
#include "ui/LibraryLook.h"
#include "ui/TextFit.h"

#include <cmath>

PackGrid::PackGrid()
{
    // The false keeps ownership here: content is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false, false, false);
    // The same 8 is taken off the content width in resized() and is part of the 20 in layout();
    // the three have to change together.
    viewport.setScrollBarThickness (8);
    content.setWantsKeyboardFocus (true);
    content.setTitle (tr (Texts::packsTitle));
    viewport.onMove = [this]
    {
        // The items move first, so a handler of onVisibleChange finds them already on the cards in
        // view.
        content.syncItems();
        if (onVisibleChange)
            onVisibleChange();
    };
    addAndMakeVisible (viewport);
}

// Works by whole rows, each counted with the gap below it, and returns a half-open range. With 3
// columns, a pitch of 254 and a view from y 300 to 700, the rows are 288 / 254 = 1 to 688 / 254 =
// 2, which gives cards 3 up to but not including 9; with 7 packs the end is cut to 7.
juce::Range<int> PackGrid::visibleCards() const
{
    const auto l = layout();
    const auto area = viewport.getViewArea();
    if (packs.isEmpty() || area.isEmpty())
        return {};

    const auto firstRow = juce::jmax (0, (area.getY() - 12) / l.pitch());
    const auto lastRow = juce::jmax (firstRow, (area.getBottom() - 12) / l.pitch());
    return { juce::jmin (packs.size(), firstRow * l.columns), juce::jmin (packs.size(), (lastRow + 1) * l.columns) };
}

PackGrid::~PackGrid() = default;

// The 20 is the 12-pixel left margin plus the 8-pixel scroll bar. A width of 580 gives 560 / 180 =
// 3 columns of 560 / 3 = 186 pixels. There is at least one column, and at width 0 the cell is -20
// and the pitch still 48, so callers can divide by both.
PackGrid::Layout PackGrid::layout() const
{
    Layout l;
    const auto w = viewport.getWidth();
    l.columns = juce::jmax (1, (w - 20) / 180);
    l.cell = (w - 20) / l.columns;
    return l;
}

// The cell includes the 12-pixel gap to the next card, so the card itself is 12 narrower. With 3
// columns and a cell of 186, card 4 is in column 1, row 1: x 198, y 266, 174 wide and 242 high.
juce::Rectangle<int> PackGrid::Layout::card (int index) const
{
    const auto column = index % columns, row = index / columns;
    return { column * cell + 12, 12 + row * pitch(), cell - 12, cell + 56 };
}

void PackGrid::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
}

void PackGrid::resized()
{
    viewport.setBounds (getLocalBounds());
    const auto l = layout();
    // Rounds up, so a part-filled last row counts: 7 packs in 3 columns take 9 / 3 = 3 rows.
    const auto rows = (packs.size() + l.columns - 1) / l.columns;
    // Never lower than the viewport, so the background fills it and the empty text is centred in
    // the visible area.
    content.setSize (viewport.getWidth() - 8, juce::jmax (viewport.getHeight(), rows * l.pitch() + 12));
    // Called directly because the viewport reports only a changed visible area, and new packs can
    // leave that area as it was.
    content.syncItems();
}

// Gives -1 when nothing is selected and also when the selected id is not among the current packs.
int PackGrid::selectedIndex() const
{
    for (int i = 0; i < packs.size(); ++i)
        if (packs.getReference (i).id == selectedId)
            return i;
    return -1;
}

void PackGrid::selectIndex (int index)
{
    if (! juce::isPositiveAndBelow (index, packs.size()))
        return;

    const auto card = layout().card (index);
    const auto view = viewport.getViewArea();
    // Scrolls only as far as needed to show the card with a 12-pixel margin. A card ending at 762
    // in a view 400 high and still at the top moves the view to 762 + 12 - 400 = 374. The scroll
    // comes before the selection event, so the card already has its accessible item when the event
    // is sent.
    if (card.getY() - 12 < view.getY())
        viewport.setViewPosition (0, juce::jmax (0, card.getY() - 12));
    else if (card.getBottom() + 12 > view.getBottom())
        viewport.setViewPosition (0, card.getBottom() + 12 - view.getHeight());

    selectedId = packs.getReference (index).id;
    content.repaint();
    if (auto* handler = content.getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::rowSelectionChanged);
    if (onSelect)
        onSelect (selectedId);
}

juce::String PackGrid::describe (const StorePack& pack)
{
    juce::StringArray parts { pack.name };
    if (pack.bpm.isNotEmpty())
        parts.add (pack.bpm + " BPM");
    if (pack.key.isNotEmpty())
        parts.add (pack.key);
    if (languageLabel (pack.language).isNotEmpty())
        parts.add (languageLabel (pack.language));
    // Owned wins over free, and free over the price, the same order as in paintPrice.
    parts.add (pack.owned ? tr (Texts::ownedState) : (pack.free ? tr (Texts::freeBadge) : euros (pack.currentPrice)));
    if (pack.isNew && ! pack.owned)
        parts.add (tr (Texts::newState));
    return parts.joinIntoString (", ");
}

//==============================================================================
PackGrid::Content::Content (PackGrid& o) : owner (&o) {}
PackGrid::Content::~Content() = default;

int PackGrid::Content::cardAt (juce::Point<int> position) const
{
    // Only the cards of the row under the pointer can be hit: cards never overlap.
    const auto l = owner->layout();
    // Stopping above the first row keeps the row and index from going negative, as when a drag is
    // released above the grid.
    if (owner->packs.isEmpty() || position.y < 12)
        return -1;

    const auto row = (position.y - 12) / l.pitch();
    for (int column = l.columns - 1; column >= 0; --column)
    {
        const auto index = row * l.columns + column;
        // The row includes the gap under its cards, so contains() has the last word: with a pitch
        // of 254, y 260 falls in row 0, but its cards end at 254 and the result is -1. The size
        // check covers the empty places of the last row.
        if (index < owner->packs.size() && l.card (index).contains (position))
            return index;
    }
    return -1;
}

void PackGrid::Content::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    const auto& packs = owner->packs;

    if (packs.isEmpty())
    {
        g.setColour (Theme::muted);
        g.setFont (shims::font (14.0f));
        TextFit::drawFittedText (g, owner->emptyText, getLocalBounds().reduced (30), juce::Justification::centred, 3);
        return;
    }

    // Only the rows that meet the area being repainted.
    const auto l = owner->layout();
    const auto clip = g.getClipBounds();
    const auto firstRow = juce::jmax (0, (clip.getY() - 12) / l.pitch());
    const auto lastRow = juce::jmax (0, (clip.getBottom() - 12) / l.pitch());

    for (int index = firstRow * l.columns; index < juce::jmin (packs.size(), (lastRow + 1) * l.columns); ++index)
        paintCard (g, l, index, packs.getReference (index));
}

void PackGrid::Content::paintCard (juce::Graphics& g, const Layout& layout, int index, const StorePack& pack) const
{
    const auto card = layout.card (index);
    const auto selected = pack.id == owner->selectedId;
    // The selected card shows no hover, so its look stays the same under the pointer.
    const auto hovered = ! selected && index == hover;

    if (selected || hovered)
        g.setColour (hovered ? Theme::panel.withAlpha ((juce::uint8) 0x99) : Theme::panel);
    else
        g.setColour (Theme::bg);
    g.fillRoundedRectangle (card.toFloat(), 10.0f);

    // Moved in by half a pixel so that a 1-pixel line lies on whole pixels; the size is kept from
    // going negative on tiny cards.
    const auto outline = card.toFloat().reduced (0.5f).withSize (juce::jmax (0.0f, (float) card.getWidth() - 1.0f),
                                                                 juce::jmax (0.0f, (float) card.getHeight() - 1.0f));
    g.setColour (selected ? Theme::blue : Theme::line);
    g.drawRoundedRectangle (outline, 10.0f, selected ? 2.0f : 1.0f);
    // The ring needs the focus on the content itself as well as the keyboard flag, so it goes when
    // the focus leaves.
    if (selected && ringShown && hasKeyboardFocus (false))
        LibraryLook::drawFocusRing (g, card.toFloat().expanded (4.0f), 13.0f);

    const auto left = card.getX() + 8, top = card.getY() + 8;
    // Leaves 8 pixels on each side of the cover. For a cell of 186 the side is 158, and the text
    // lines below it end at 8 + 158 + 40 + 18 = 224 of the card's 242 pixels.
    const auto side = juce::jmin (juce::jmax (0, layout.cell - 28), card.getHeight() - 16);
    const auto cover = juce::Rectangle<int> (left, top, side, side);

    // Stays null when there is no map of covers or no entry for this pack; drawCover is called
    // either way.
    const juce::Image* image = nullptr;
    if (owner->covers != nullptr)
        if (const auto it = owner->covers->find (pack.id); it != owner->covers->end())
            image = &it->second;
    drawCover (g, image, cover.toFloat(), 6.0f);

    if (pack.isNew && ! pack.owned)
    {
        // At least 38 pixels wide, and as wide as its text needs with 6 on each side.
        const auto font = shims::font (11.0f, juce::Font::bold);
        const auto text = tr (Texts::newBadge);
        auto badge = cover.reduced (6);
        badge = badge.withHeight (juce::jmin (18, badge.getHeight()))
                     .withWidth (juce::jmin (juce::jmax (38, TextFit::width (text, font) + 12), badge.getWidth()));
        g.setColour (Theme::blue);
        g.fillRoundedRectangle (badge.toFloat(), 4.0f);
        g.setColour (Theme::bg);
        g.setFont (font);
        TextFit::drawText (g, text, badge, juce::Justification::centred, true);
    }

    g.setColour (Theme::text);
    g.setFont (shims::font (13.5f, juce::Font::bold));
    TextFit::drawFittedText (g, pack.name, { left, top + side + 6, side, 18 }, juce::Justification::centredLeft, 1);

    auto facts = pack.bpm + " BPM" + dot + pack.key;
    if (languageLabel (pack.language).isNotEmpty())
        facts << dot << languageLabel (pack.language);
    g.setColour (Theme::muted);
    g.setFont (shims::font (12.0f));
    TextFit::drawFittedText (g, facts, { left, top + side + 24, side, 16 }, juce::Justification::centredLeft, 1);

    paintPrice (g, pack, { left, top + side + 40, side, 18 });
}

void PackGrid::Content::paintPrice (juce::Graphics& g, const StorePack& pack, juce::Rectangle<int> row) const
{
    const juce::Font bold (12.5f, juce::Font::bold);
    g.setFont (bold);

    if (pack.owned || pack.free)
    {
        g.setColour (pack.owned ? Theme::muted : Theme::blue);
        TextFit::drawText (g, pack.owned ? tr (Texts::inYourLibrary) : tr (Texts::freeBadge),
                           row, juce::Justification::centredLeft, true);
        return;
    }

    const auto current = euros (pack.currentPrice);
    g.setColour (Theme::blue);
    TextFit::drawText (g, current, row, juce::Justification::centredLeft, true);

    if (! pack.launching)
        return;

    // The regular price starts 8 pixels after the current one, measured in the same bold font it
    // was drawn with. A width of 40.3 rounds up to 41 and gives a shift of 49.
    const auto shift = (int) std::ceil (bold.getStringWidthFloat (current)) + 8;
    const auto regular = euros (pack.price);
    const juce::Font plain (12.0f);
    g.setColour (Theme::muted);
    g.setFont (plain);
    TextFit::drawText (g, regular, row.withTrimmedLeft (juce::jmin (shift, row.getWidth())), juce::Justification::centredLeft, true);

    const auto strike = (int) std::ceil (plain.getStringWidthFloat (regular));
    if (strike > 0)
        g.fillRect (row.getX() + shift, row.getY() + 9, strike, 1);
}

void PackGrid::Content::mouseMove (const juce::MouseEvent& e)
{
    const auto hit = cardAt (e.getPosition());
    // Repaints only when the pointer goes to another card or to a gap, not on each pixel of
    // movement.
    if (hit == hover)
        return;

    hover = hit;
    repaint();
    setMouseCursor (hit >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void PackGrid::Content::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void PackGrid::Content::mouseUp (const juce::MouseEvent& e)
{
    const auto hit = cardAt (e.getPosition());
    if (hit < 0)
        return;

    // Sets the selection without selectIndex, so clicking a card that is partly out of view does
    // not scroll the grid under the pointer.
    owner->selectedId = owner->packs[hit].id;
    repaint();
    if (owner->onSelect)
        owner->onSelect (owner->selectedId);
}

bool PackGrid::Content::keyPressed (const juce::KeyPress& key)
{
    const auto& packs = owner->packs;
    if (packs.isEmpty())
        return false;

    // Set before the selection moves, so the repaint in selectIndex draws the ring even if a click
    // gave the focus.
    ringShown = true;
    const auto columns = owner->layout().columns;
    const auto current = owner->selectedIndex();
    const auto code = key.getKeyCode();
    const auto last = packs.size() - 1;

    // A key with Ctrl, Alt or Cmd and no Shift is passed on, which leaves shortcuts to the
    // parents.
    if (key.getModifiers().isAnyModifierKeyDown() && ! key.getModifiers().isShiftDown())
        return false;

    if (code == juce::KeyPress::returnKey)
    {
        if (current >= 0 && owner->onOpen)
            owner->onOpen (owner->selectedId);
        // With nothing selected, Enter is passed on to the parents.
        return current >= 0;
    }

    // With no selection, an arrow starts at the first card. Up and Down stay put when there is no
    // card in that column: with 7 packs in 3 columns, Down goes from 3 to 6, but from 4 it would
    // reach 7, past the last index 6, so it stays. Other keys are passed on.
    int next = -1;
    if (current < 0 && (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey
                        || code == juce::KeyPress::upKey || code == juce::KeyPress::downKey))
        next = 0;
    else if (code == juce::KeyPress::leftKey)  next = juce::jmax (0, current - 1);
    else if (code == juce::KeyPress::rightKey) next = juce::jmin (last, current + 1);
    else if (code == juce::KeyPress::upKey)    next = current - columns >= 0 ? current - columns : current;
    else if (code == juce::KeyPress::downKey)  next = current + columns <= last ? current + columns : current;
    else if (code == juce::KeyPress::homeKey)  next = 0;
    else if (code == juce::KeyPress::endKey)   next = last;
    else return false;

    // At an edge nothing is selected again and onSelect stays quiet, but the key still counts as
    // handled, so the viewport does not scroll on it.
    if (next != current)
        owner->selectIndex (next);
    return true;
}

// Keeps as many items as there are cards in view and reuses them while scrolling. An item
// therefore stands for a place in the view, not for one pack, and its index changes. The array
// owns the items; removing one deletes it, which also takes it out of the content.
void PackGrid::Content::syncItems()
{
    const auto range = owner->visibleCards();
    while (items.size() > range.getLength())
        items.removeLast();
    while (items.size() < range.getLength())
        addAndMakeVisible (items.add (new Item (*owner)));

    const auto l = owner->layout();
    for (int i = 0; i < items.size(); ++i)
    {
        items[i]->index = range.getStart() + i;
        items[i]->setBounds (l.card (range.getStart() + i));
    }
}

namespace
{
    // The grid: a list whose items are the cards in view.
    struct GridHandler : juce::AccessibilityHandler
    {
        explicit GridHandler (PackGrid::Content& c)
            : juce::AccessibilityHandler (c, juce::AccessibilityRole::list), content (c) {}

        juce::String getTitle() const override { return content.getTitle(); }

        PackGrid::Content& content;
    };

    struct CardHandler : juce::AccessibilityHandler
    {
        // The press action holds a reference to the item, so it selects the card the item stands
        // on at that moment, not the one it had when the handler was made.
        explicit CardHandler (PackGrid::Content::Item& i)
            : juce::AccessibilityHandler (i, juce::AccessibilityRole::listItem,
                                          juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                                  [&i] { i.owner.selectIndex (i.index); })),
              item (i) {}

        // Looked up on each call and not stored, because the item's index changes with scrolling.
        // Null when the index is outside the packs, as it can be after packs shrink and before
        // syncItems runs.
        const StorePack* pack() const
        {
            return juce::isPositiveAndBelow (item.index, item.owner.packs.size()) ? &item.owner.packs.getReference (item.index) : nullptr;
        }

        juce::String getTitle() const override { return pack() != nullptr ? PackGrid::describe (*pack()) : juce::String(); }

        juce::AccessibleState getCurrentState() const override
        {
            auto state = juce::AccessibilityHandler::getCurrentState().withSelectable();
            if (pack() != nullptr && pack()->id == item.owner.selectedId)
                state = state.withSelected();
            return state;
        }

        PackGrid::Content::Item& item;
    };
}

std::unique_ptr<juce::AccessibilityHandler> PackGrid::Content::createAccessibilityHandler()
{
    return std::make_unique<GridHandler> (*this);
}

std::unique_ptr<juce::AccessibilityHandler> PackGrid::Content::Item::createAccessibilityHandler()
{
    return std::make_unique<CardHandler> (*this);
}
