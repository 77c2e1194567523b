/*
 * Colours the stock widgets once for the whole interface and checks that their texts fit before
 * they are drawn. Most draw overrides work out the font and indents the framework is about to use,
 * pass them to TextFit, then let LookAndFeel_V4 paint; a label of several lines is painted here
 * instead. The static width and height helpers rest on the same figures, so a layout that follows
 * them leaves the drawing enough room. Use attaches the shared look to a component and takes it
 * off again.
 */
#include "ui/LibraryLook.h"
#include "ui/Theme.h"
#include "ui/TextFit.h"

#include <cmath>

// Colours set on the look are a fallback: a widget that sets the same id on itself keeps its own.
LibraryLook::LibraryLook()
{
    setColour (juce::ComboBox::backgroundColourId, Theme::panel);
    setColour (juce::ComboBox::outlineColourId, Theme::line);
    setColour (juce::ComboBox::textColourId, Theme::text);
    setColour (juce::ComboBox::arrowColourId, Theme::muted);

    setColour (juce::ToggleButton::textColourId, Theme::text);
    setColour (juce::ToggleButton::tickColourId, Theme::blue);
    setColour (juce::ToggleButton::tickDisabledColourId, Theme::line);

    setColour (juce::ListBox::backgroundColourId, Theme::bg);

    setColour (juce::Slider::trackColourId, Theme::blueDark);
    setColour (juce::Slider::thumbColourId, Theme::blue);

    setColour (juce::TableHeaderComponent::backgroundColourId, Theme::panel);
    setColour (juce::TableHeaderComponent::textColourId, Theme::muted);
    setColour (juce::TableHeaderComponent::outlineColourId, Theme::line);
}

LibraryLook::Use::Use (juce::Component& component) : owner (component)
{
    // The component does not own the look it is given; the shared pointer beside it keeps the look
    // alive.
    owner.setLookAndFeel (&look.getObject());
}

LibraryLook::Use::~Use()
{
    // Runs before the look member lets go of the shared object, so the component never points at a
    // look that has been deleted. The component itself must still exist here.
    owner.setLookAndFeel (nullptr);
}

//==============================================================================
juce::Font LibraryLook::getComboBoxFont (juce::ComboBox& box)
{
    // A box of 17 pixels or more gets the full 14; one of 12 gets 10.2.
    return shims::font (juce::jmin (14.0f, (float) box.getHeight() * 0.85f));
}

namespace
{
    // The text-button geometry of the framework's drawButtonText: the font and the indents on
    // each side.
    juce::Font buttonFont (int height) { return shims::font (juce::jmin (14.0f, (float) height * 0.6f)); }

    // With a 14-pixel font the first limit is round(8.4) = 8. A button of 100 by 30 has 2 + 30 / 2
    // / 2 = 9 as the second and takes 8; one 16 wide has 2 + 16 / 2 / 2 = 6 and takes 6. The
    // divisions are whole-number ones.
    int buttonIndent (int width, int height)
    {
        const auto fontHeight = juce::roundToInt (buttonFont (height).getHeight() * 0.6f);
        return juce::jmin (fontHeight, 2 + juce::jmin (height, width) / 2 / 2);
    }
}

juce::Font LibraryLook::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return buttonFont (buttonHeight);
}

int LibraryLook::buttonWidthFor (const juce::String& caption, int height)
{
    // The indent shrinks with a narrow button; the one of a wide button is the most it takes.
    const auto textWidth = TextFit::width (caption, buttonFont (height));
    // At 30 pixels high this is 8 a side, so a caption 60 wide asks for 76.
    const auto indent = juce::roundToInt (buttonFont (height).getHeight() * 0.6f);
    return textWidth + 2 * indent;
}

int LibraryLook::toggleHeightFor (const juce::String& caption, int width)
{
    // The framework draws the caption at 15 pixels (less in a low box) right of a 16.5-pixel tick.
    const auto needed = TextFit::wrappedHeight (caption, shims::font (15.0f), (float) (width - 17 - 12));
    // The 29 pixels taken off the width are the tick, the gap after it and the right margin. Text
    // 33.2 high gives 34 + 4 = 38. The floor of 24 also keeps drawToggleButton() at its full
    // 15-pixel font, which needs a height of 20.
    return juce::jmax (24, (int) std::ceil (needed) + 4);
}

int LibraryLook::comboWidthFor (const juce::ComboBox& box, int height)
{
    // The text label sits in the box's width minus 30 (the arrow), inside the label's border of 5.
    const auto font = shims::font (juce::jmin (14.0f, (float) height * 0.85f));
    int widest = 0;
    for (int i = 0; i < box.getNumItems(); ++i)
        widest = juce::jmax (widest, TextFit::width (box.getItemText (i), font));
    // The last 2 pixels are spare. A widest item of 80 gives 122, and a box without items 42.
    return widest + 30 + 10 + 2;
}

void LibraryLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto indent = buttonIndent (button.getWidth(), button.getHeight());
    // Checked with the indent of the button's real size, which can be smaller than the one
    // buttonWidthFor() allows for.
    TextFit::check (button.getButtonText(), getTextButtonFont (button, button.getHeight()), (float) (button.getWidth() - 2 * indent));
    LookAndFeel_V4::drawButtonText (g, button, highlighted, down);
}

void LibraryLook::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto font = getLabelFont (label);
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // Whole lines only: an area 40 high with a 15-pixel font holds 2, and the text is then checked
    // against 30 pixels, not 40.
    const auto lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));
    if (label.isBeingEdited() || (lines == 1 && ! label.getText().containsAnyOf ("\r\n")))
    {
        // During editing the text is in the editor laid over the label, so there is nothing to
        // check.
        if (! label.isBeingEdited())
            TextFit::check (label.getText(), font, (float) area.getWidth());
        return LookAndFeel_V4::drawLabel (g, label);
    }

    // A label of several lines wraps its text by word. The framework's fitting would squeeze a
    // text up to a third too wide onto one line, and even out its lines by shrinking the font.
    TextFit::checkWrapped (label.getText(), font, area.toFloat().withHeight ((float) lines * font.getHeight()));
    // From here the framework's own order is followed by hand: background, text, then outline, the
    // last two at half strength when the label is disabled.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.setFont (font);
    TextFit::drawWrapped (g, label.getText(), area, label.getJustificationType());
    g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    g.drawRect (label.getLocalBounds());
}

void LibraryLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const auto fontSize = juce::jmin (15.0f, (float) button.getHeight() * 0.75f);
    TextFit::checkWrapped (button.getButtonText(), shims::font (fontSize),
                           button.getLocalBounds().withTrimmedLeft (juce::roundToInt (fontSize * 1.1f) + 10).withTrimmedRight (2).toFloat());
    LookAndFeel_V4::drawToggleButton (g, button, highlighted, down);
}

void LibraryLook::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                                         int columnId, int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags)
{
    // The 8 pixels are a margin of 4 on each side of the name.
    TextFit::check (columnName, shims::font ((float) height * 0.5f, juce::Font::bold), (float) (width - 8));
    LookAndFeel_V4::drawTableHeaderColumn (g, header, columnName, columnId, width, height, isMouseOver, isMouseDown, columnFlags);
}

void LibraryLook::drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    g.setColour (Theme::blue);
    // The stroke is centred on its path, so moving the path in by 1 keeps both pixels inside the
    // area.
    g.drawRoundedRectangle (area.reduced (1.0f), cornerSize, 2.0f);
}
