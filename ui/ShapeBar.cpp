/*
 * Translates between four controls and a Stretch::Shape. The controls' own states are the only
 * store: shape() reads them and setShape() writes them, so there is no second copy to keep in
 * step. A click or a new pitch ends in changed(), which calls onChange once the controls hold
 * their new state. setShape() writes without notifications, so showing a shape does not report a
 * change.
 */
#include "ui/ShapeBar.h"
#include "ui/LibraryLook.h"
#include "ui/Strings.h"
#include "ui/Theme.h"

namespace
{
    // The pitch box's items, from an octave down to an octave up.
    int pitchId (int semitones) { return semitones + Stretch::Shape::maxPitch + 1; }
    // The inverse of pitchId(). Ids start at 1 because a ComboBox keeps 0 for no selection: with a
    // maxPitch of 12, -12 has id 1, 0 has 13 and +12 has 25.
    int pitchOf (int id)        { return id - Stretch::Shape::maxPitch - 1; }

    juce::String signedSemitones (int semitones)
    {
        // A real minus sign, as the key moves in the table show it.
        return semitones > 0 ? "+" + juce::String (semitones)
                             : (semitones < 0 ? juce::String::fromUTF8 ("\xe2\x88\x92") + juce::String (-semitones) : juce::String ("0"));
    }
}

ShapeBar::ShapeBar()
{
    reverseButton.setButtonText (tr (Texts::reverse));
    reverseButton.setTitle (tr (Texts::reverse));
    reverseButton.setTooltip (tr (Texts::reverseTip));
    // A ToggleButton flips its state before onClick runs, so shape() already gives the new value
    // here.
    reverseButton.onClick = [this] { changed(); };

    for (int semitones = -Stretch::Shape::maxPitch; semitones <= Stretch::Shape::maxPitch; ++semitones)
        pitchBox.addItem (tr (Texts::pitchItem, signedSemitones (semitones)), pitchId (semitones));
    // With nothing selected the id would be 0, which pitchOf() turns into -maxPitch - 1.
    pitchBox.setSelectedId (pitchId (0), juce::dontSendNotification);
    pitchBox.setTitle (tr (Texts::pitch));
    pitchBox.setDescription (tr (Texts::pitch));   // a box reads out its value as its title
    pitchBox.setTooltip (tr (Texts::pitchTip));
    pitchBox.onChange = [this] { changed(); };

    // Half and double time: one of them at most, clicked again to go back to the sound's own time.
    halfButton.setButtonText (juce::String::fromUTF8 ("\xc2\xbd\xc3\x97"));
    halfButton.setTitle (tr (Texts::halfTime));
    halfButton.setTooltip (tr (Texts::halfTimeTip));
    doubleButton.setButtonText (juce::String::fromUTF8 ("2\xc3\x97"));
    doubleButton.setTitle (tr (Texts::doubleTime));
    doubleButton.setTooltip (tr (Texts::doubleTimeTip));
    for (auto* b : { &halfButton, &doubleButton })
    {
        // Unlike a ToggleButton, a TextButton does not hold its state unless told to.
        b->setClickingTogglesState (true);
        b->onClick = [this, b]
        {
            auto& other = b == &halfButton ? doubleButton : halfButton;
            // Only a button going on has to put the other out; one going off leaves both off, a
            // factor of 1.0. The other is set silently, so one click reports one change.
            if (b->getToggleState())
                other.setToggleState (false, juce::dontSendNotification);
            showTime();
            changed();
        };
    }

    showTime();
    // The casts give the braced list one element type, which the loop needs: the members are of
    // three different classes.
    for (juce::Component* c : { (juce::Component*) &reverseButton, (juce::Component*) &pitchBox,
                                (juce::Component*) &halfButton, (juce::Component*) &doubleButton })
        addAndMakeVisible (c);
}

Stretch::Shape ShapeBar::shape() const
{
    Stretch::Shape s;
    s.reverse = reverseButton.getToggleState();
    s.pitch = Stretch::Shape::clampPitch (pitchOf (pitchBox.getSelectedId()));
    // The factor is that of the length, not of the speed: half time makes the sound twice as long.
    s.lengthFactor = halfButton.getToggleState() ? 2.0 : (doubleButton.getToggleState() ? 0.5 : 1.0);
    return s;
}

void ShapeBar::setShape (const Stretch::Shape& wanted)
{
    // Clamped first, so that the pitch is looked up among the ids the box has.
    const auto s = wanted.clamped();
    reverseButton.setToggleState (s.reverse, juce::dontSendNotification);
    pitchBox.setSelectedId (pitchId (s.pitch), juce::dontSendNotification);
    // Only the side of 1.0 counts, so the two buttons are never both on.
    halfButton.setToggleState (s.lengthFactor > 1.0, juce::dontSendNotification);
    doubleButton.setToggleState (s.lengthFactor < 1.0, juce::dontSendNotification);
    showTime();
}

void ShapeBar::showTime()
{
    // The time chosen stands out as the page's tab does.
    for (auto* b : { &halfButton, &doubleButton })
        styleButton (*b, b->getToggleState() ? Theme::blueDark : Theme::panel, b->getToggleState() ? Theme::bg : Theme::text);
}

void ShapeBar::changed()
{
    if (onChange != nullptr)
        onChange();
}

void ShapeBar::resized()
{
    // From the left, each control as wide as its text needs.
    auto area = getLocalBounds();
    const auto height = area.getHeight();
    // Each width is limited to what is left: in a bar too narrow, the controls at the right
    // shrink, down to nothing, rather than run past the edge.
    reverseButton.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), LibraryLook::toggleWidthFor (reverseButton.getButtonText(), height))));
    area.removeFromLeft (6);
    pitchBox.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), LibraryLook::comboWidthFor (pitchBox, height))));
    area.removeFromLeft (6);
    for (auto* b : { &halfButton, &doubleButton })
    {
        b->setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), timeWidth (*b, height))));
        area.removeFromLeft (4);
    }
}

int ShapeBar::timeWidth (const juce::TextButton& button, int height) const
{
    // At least 8 pixels wider than tall, so the short captions still make a button easy to hit: 32
    // wide at a height of 24.
    return juce::jmax (height + 8, LibraryLook::buttonWidthFor (button.getButtonText(), height));
}
