#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The house colours of the framework's widgets (boxes, ticks, lists, sliders, table headers),
// set once here instead of on each widget. One per process.
class LibraryLook : public juce::LookAndFeel_V4
{
public:
    LibraryLook();

    // Combo boxes and text buttons use the fields' 14-pixel font (less in a button too low for it).
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    // The widgets' texts, drawn as the framework does, each checked against its box (TextFit).
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;

    // Width a text button needs for its caption on one line (its indents included).
    static int buttonWidthFor (const juce::String& caption, int height);
    // Height a toggle button of that width needs for its caption, wrapped (24 at least).
    // A toggle's width at a height: its caption as a button's, and the tick, as wide as the row is high.
    static int toggleWidthFor (const juce::String& caption, int height) { return buttonWidthFor (caption, height) + height; }
    static int toggleHeightFor (const juce::String& caption, int width);
    // Width a combo box of that height needs to show each of its items whole.
    static int comboWidthFor (const juce::ComboBox& box, int height);

    // The keyboard focus ring: a 2-pixel rounded outline in the theme's blue.
    static void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize = 5.0f);

    // Puts the look on a component, and so on every child it has or gets, while this lives.
    // A page that can stand on its own holds one as its first member.
    class Use
    {
    public:
        explicit Use (juce::Component& component);
        ~Use();

    private:
        juce::Component& owner;
        juce::SharedResourcePointer<LibraryLook> look;

        JUCE_DECLARE_NON_COPYABLE (Use)
    };
};
