/*
 * Gathers genre, key, language, tempo range and sort order into one Filters value, and puts such a
 * value back into the controls. setChoices() fills the controls from the lists it is given and has
 * to come before restore(), which can only pick a genre or key on offer. `genre` holds the choice
 * itself, while the chips that show it are rebuilt each time; `chips` and `chipKeys` run side by
 * side by index. resized() decides which chips are visible, and both the "More" menu and the
 * colours follow from that.
 */
#include "ui/FilterBar.h"
#include "ui/Strings.h"
#include "ui/Theme.h"

#include <cmath>

FilterBar::FilterBar()
{
    bpmSlider.setColour (juce::Slider::backgroundColourId, Theme::line);
    bpmSlider.onValueChange = [this]
    {
        // Only a move by the user comes through here. Code that sets the slider silently has to
        // call showRange() itself.
        showRange ((int) bpmSlider.getMinValue(), (int) bpmSlider.getMaxValue());
        if (onChange)
            onChange();
    };
    bpmLabel.setColour (juce::Label::textColourId, Theme::muted);
    bpmLabel.setFont (shims::font (12.0f));
    addAndMakeVisible (bpmSlider);
    addAndMakeVisible (bpmLabel);

    for (auto* box : { &keyBox, &languageBox, &sortBox })
    {
        box->onChange = [this] { if (onChange) onChange(); };
        addAndMakeVisible (box);
    }

    bpmSlider.setTitle (tr (Texts::tempoRange));
    keyBox.setTitle (tr (Texts::keyLabel));
    keyBox.setDescription (tr (Texts::keyLabel));   // a box reads out its value as its title
    languageBox.setTitle (tr (Texts::vocalLanguage));
    languageBox.setDescription (tr (Texts::vocalLanguage));   // a box reads out its value as its title
    sortBox.setTitle (tr (Texts::sortOrder));
    sortBox.setDescription (tr (Texts::sortOrder));   // a box reads out its value as its title

    // read() and restore() rely on these ids: 2 is "fr", 3 is "en", 1 is no filter.
    languageBox.addItem (tr (Texts::anyLanguage), 1);
    languageBox.addItem (tr (Texts::french), 2);
    languageBox.addItem (tr (Texts::english), 3);
    languageBox.setSelectedId (1, juce::dontSendNotification);

    // Each id is one above the value in Filters::sort, since the framework keeps id 0 for nothing
    // selected.
    sortBox.addItem (tr (Texts::sortByNewest), 1);
    sortBox.addItem ("BPM", 2);
    sortBox.addItem (tr (Texts::sortByPrice), 3);
    sortBox.addItem (tr (Texts::sortByName), 4);
    sortBox.setSelectedId (1, juce::dontSendNotification);

    moreButton.setButtonText (tr (Texts::moreGenres));
    moreButton.setTitle (tr (Texts::moreGenresTitle));
    moreButton.setTooltip (tr (Texts::moreGenresTitle));
    moreButton.onClick = [this] { showMoreMenu(); };
    addChildComponent (moreButton);

    setChoices ({}, {}, 60, 180);
}

FilterBar::~FilterBar() = default;

void FilterBar::addChip (const juce::String& caption, const juce::String& key)
{
    auto* chip = chips.add (new juce::TextButton (caption));
    chipKeys.add (key);
    // A click does not flip the chip's own state; styleChips() colours it from `genre`, so a
    // second click on the chosen chip leaves it chosen.
    chip->setClickingTogglesState (false);
    chip->onClick = [this, key] { chooseGenre (key); };
    addAndMakeVisible (chip);
}

void FilterBar::showRange (int low, int high)
{
    bpmLabel.setText ("BPM " + juce::String (low) + "-" + juce::String (high), juce::dontSendNotification);
}

void FilterBar::setChoices (const juce::StringArray& genres, const juce::StringArray& keys, int low, int high)
{
    chips.clear();
    chipKeys.clear();
    // The empty key stands for no genre filter, and its chip is always the first.
    addChip (tr (Texts::allGenres), {});
    for (const auto& g : genres)
        addChip (genreLabel (g), g);

    // A genre no longer on offer falls back to all genres; one still there stays chosen.
    if (! genres.contains (genre))
        genre = {};
    chooseGenre (genre);

    // Kept by its text, not its id: ids follow the place in the list, so with the keys Am and C
    // they are 2 and 3, and a new list can shift them. A key that is gone becomes "any".
    const auto remembered = keyBox.getText();
    keyBox.clear (juce::dontSendNotification);
    keyBox.addItem (tr (Texts::anyKey), 1);
    for (int i = 0; i < keys.size(); ++i)
        keyBox.addItem (keys[i], i + 2);
    const auto index = keys.indexOf (remembered);
    keyBox.setSelectedId (index >= 0 ? index + 2 : 1, juce::dontSendNotification);

    // The range reaches one past each end: 90 and 140 give 89 to 141. Equal ends still leave a
    // usable slider, 120 and 120 giving 119 to 121. Unlike the genre and key, an earlier tempo
    // choice is not kept.
    const auto lower = juce::jmin (low, high) - 1, upper = high + 1;
    bpmSlider.setRange (lower, upper, 1);
    bpmSlider.setMinAndMaxValues (lower, upper, juce::dontSendNotification);
    showRange (lower, upper);

    // New chips have no place yet; this sets their bounds and hides those that do not fit.
    resized();
}

void FilterBar::chooseGenre (const juce::String& key)
{
    genre = key;
    styleChips();

    if (onChange)
        onChange();
}

void FilterBar::styleChips()
{
    bool hiddenActive = false;
    for (int i = 0; i < chips.size(); ++i)
    {
        const auto active = chipKeys[i] == genre;
        styleButton (*chips[i], active ? Theme::blueDark : Theme::panel, active ? Theme::bg : Theme::text);
        // A chosen chip that is out of sight lends its colour to the "More" button, so the filter
        // still shows.
        hiddenActive = hiddenActive || (active && ! chips[i]->isVisible());
    }
    styleButton (moreButton, hiddenActive ? Theme::blueDark : Theme::panel, hiddenActive ? Theme::bg : Theme::text);
}

juce::PopupMenu FilterBar::moreMenu() const
{
    juce::PopupMenu menu;
    // The item id is the chip's index plus one, because a menu closed without a choice reports 0.
    for (int i = 0; i < chips.size(); ++i)
        if (! chips[i]->isVisible())
            menu.addItem (i + 1, chips[i]->getButtonText(), true, chipKeys[i] == genre);
    return menu;
}

void FilterBar::showMoreMenu()
{
    moreMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&moreButton),
                              [safe = juce::Component::SafePointer<FilterBar> (this)] (int id)
    {
        // A dismissed menu gives 0 - 1 = -1, which fails the range test. The size is read now, as
        // the chips may have been rebuilt while the menu was open.
        if (auto* bar = safe.getComponent(); bar != nullptr && juce::isPositiveAndBelow (id - 1, bar->chips.size()))
            bar->chooseGenre (bar->chipKeys[id - 1]);
    });
}

Filters FilterBar::read() const
{
    Filters f;
    f.genre = genre;
    // Id 1 is "any key" and becomes an empty text, not its translated caption.
    f.key = keyBox.getSelectedId() >= 2 ? keyBox.getText() : juce::String();
    f.language = languageBox.getSelectedId() == 2 ? "fr" : (languageBox.getSelectedId() == 3 ? "en" : "");
    f.bpmMin = (int) bpmSlider.getMinValue();
    f.bpmMax = (int) bpmSlider.getMaxValue();
    f.sort = sortBox.getSelectedId() - 1;
    return f;
}

void FilterBar::restore (const Filters& f)
{
    // chooseGenre() calls onChange, so it is set aside to keep a restore silent; the other
    // controls are set without notification. Any way out added before the last line must put it
    // back.
    auto callback = std::move (onChange);
    onChange = nullptr;

    // A genre or key that is not on offer is skipped, and the control keeps what it had.
    if (chipKeys.contains (f.genre))
        chooseGenre (f.genre);
    for (int i = 0; i < keyBox.getNumItems(); ++i)
        if (f.key.isNotEmpty() && keyBox.getItemText (i) == f.key)
            keyBox.setSelectedItemIndex (i, juce::dontSendNotification);
    languageBox.setSelectedId (f.language == "fr" ? 2 : (f.language == "en" ? 3 : 1), juce::dontSendNotification);
    // A sort value outside 0 to 3 takes the nearest valid entry, so 7 becomes id 4.
    sortBox.setSelectedId (juce::jlimit (1, 4, f.sort + 1), juce::dontSendNotification);

    const auto lower = (int) bpmSlider.getMinimum(), upper = (int) bpmSlider.getMaximum();
    // The high end is limited from `low` upwards, so the two cannot cross. On a slider from 89 to
    // 141, a saved 60-120 becomes 89-120, and 150-160 becomes 141-141.
    const auto low = juce::jlimit (lower, upper, f.bpmMin), high = juce::jlimit (low, upper, f.bpmMax);
    bpmSlider.setMinAndMaxValues (low, high, juce::dontSendNotification);
    showRange (low, high);

    onChange = std::move (callback);
}

void FilterBar::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
    if (getWidth() > 0)
    {
        g.setColour (Theme::line);
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }
}

void FilterBar::resized()
{
    // 9 pixels are kept free above and below; a bar lower than that gives 0, not a negative
    // height.
    const auto h = juce::jmax (0, getHeight() - 18);
    auto strip = juce::Rectangle<int> (12, 9, juce::jmax (0, getWidth() - 24), h);

    // Each box at least as wide as its widest item needs (the key box's first item is long in
    // French).
    sortBox.setBounds (strip.removeFromRight (juce::jmax (100, LibraryLook::comboWidthFor (sortBox, h))));
    strip.removeFromRight (6);
    languageBox.setBounds (strip.removeFromRight (juce::jmax (120, LibraryLook::comboWidthFor (languageBox, h))));
    strip.removeFromRight (6);
    keyBox.setBounds (strip.removeFromRight (juce::jmax (100, LibraryLook::comboWidthFor (keyBox, h))));
    strip.removeFromRight (10);
    bpmSlider.setBounds (strip.removeFromRight (120));
    bpmLabel.setBounds (strip.removeFromRight (86));
    strip.removeFromRight (8);

    // The chips in their order as long as they fit; when one does not, it and those after it go
    // into the menu of the "More" button, which takes the place after the last chip shown.
    const juce::Font font (14.0f);
    const auto widthOf = [&font] (const juce::Button& b) { return (int) std::ceil (font.getStringWidthFloat (b.getButtonText())) + 24; };
    int all = 0;
    for (auto* chip : chips)
        all += widthOf (*chip) + 6;
    // The last chip needs no gap after it: widths of 60, 70 and 80 add up to 228 here but fit in
    // 222.
    const auto overflowing = all - 6 > strip.getWidth();
    if (overflowing)
        strip.removeFromRight (widthOf (moreButton) + 6);

    bool fits = true;
    for (auto* chip : chips)
    {
        const auto width = widthOf (*chip);
        fits = fits && width <= strip.getWidth();
        chip->setVisible (fits);
        if (fits)
        {
            chip->setBounds (strip.removeFromLeft (width));
            strip.removeFromLeft (6);
        }
    }
    moreButton.setVisible (overflowing);
    // Each placed chip has moved the strip's left edge past itself and its gap, so that edge is
    // where the button goes.
    if (overflowing)
        moreButton.setBounds (strip.getX(), strip.getY(), widthOf (moreButton), strip.getHeight());
    // Comes last because the colour of "More" depends on which chips have just been hidden.
    styleChips();
}
