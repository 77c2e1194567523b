#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/Records.h"

#include <map>

// The packs of the current page as a scrolling grid of cards: cover, badge, title, facts, price.
class PackGrid : public juce::Component
{
public:
    PackGrid();
    ~PackGrid() override;

    std::function<void (const juce::String& id)> onSelect;
    // Enter on the selected card.
    std::function<void (const juce::String& id)> onOpen;
    juce::String emptyText;

    // Geometry: columns for a viewport width, cell width, the rectangle of card i.
    struct Layout
    {
        int columns = 1, cell = 0;
        int pitch() const { return cell + 68; }   // card height Q + 56, then a 12-pixel gap
        juce::Rectangle<int> card (int index) const;
    };

    // The scrolled surface that paints the cards and takes the mouse.
    class Content : public juce::Component
    {
    public:
        explicit Content (PackGrid& owner);
        ~Content() override;

        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        // Arrows move the selection by card and by row, Home and End to the ends, Enter opens.
        bool keyPressed (const juce::KeyPress&) override;
        // The ring on the selected card is for the keyboard: a click that gives the focus shows none.
        void focusGained (FocusChangeType cause) override { ringShown = cause != focusChangedByMouseClick; repaint(); }
        void focusLost (FocusChangeType) override { repaint(); }
        bool ringShown = false;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        // One stand-in per card in view, for assistive technologies: a list item with the
        // card's description that selects it when pressed. They take no mouse and paint nothing.
        struct Item : juce::Component
        {
            Item (PackGrid& grid) : owner (grid) { setInterceptsMouseClicks (false, false); }
            std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
            PackGrid& owner;
            int index = -1;
        };
        juce::OwnedArray<Item> items;
        // Places the stand-ins on the cards in view.
        void syncItems();

        // Index of the card under the position, or -1.
        int cardAt (juce::Point<int> position) const;

        PackGrid* owner;
        int hover = -1;

    private:
        void paintCard (juce::Graphics& g, const Layout& layout, int index, const StorePack& pack) const;
        void paintPrice (juce::Graphics& g, const StorePack& pack, juce::Rectangle<int> row) const;
    };

    // The grid's viewport; tells when the visible cards change.
    struct Scroller : juce::Viewport
    {
        std::function<void()> onMove;
        void visibleAreaChanged (const juce::Rectangle<int>&) override
        {
            if (onMove)
                onMove();
        }
    };

    Content content { *this };
    Scroller viewport;
    // Called when the cards in view may have changed (scrolled, resized, new packs).
    std::function<void()> onVisibleChange;

    // The indices of the cards in view, first to last (empty when none).
    juce::Range<int> visibleCards() const;
    juce::Array<StorePack> packs;
    const std::map<juce::String, juce::Image>* covers = nullptr;
    juce::String selectedId;

    Layout layout() const;

    // Selects card i from the keyboard: scrolls it into view and tells onSelect.
    void selectIndex (int index);
    int selectedIndex() const;

    // What a card says to assistive technologies: "Aurora Vocals, 124 BPM, A minor, 24.90 €, new".
    static juce::String describe (const StorePack& pack);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackGrid)
};
