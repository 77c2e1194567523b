#include "ui/DiskSpaceBar.h"
#include "ui/Accessibility.h"
#include "ui/LibraryLook.h"
#include "ui/Strings.h"
#include "ui/TextFit.h"
#include "ui/Theme.h"
#include "ui/VersionShims.h"

#include <cmath>
#include <iterator>
#include <utility>

DiskSpaceBar::DiskSpaceBar (DiskSpace& shown) : space (shown)
{
    line.setFont (shims::font (12.0f));
    line.setColour (juce::Label::textColourId, Theme::muted);
    line.setBorderSize ({ 1, 0, 1, 0 });
    addAndMakeVisible (line);

    removeButton.setButtonText (tr (Texts::removeDownloads));
    removeButton.setTooltip (tr (Texts::removeDownloadsTip));
    removeButton.onClick = [this] { ask (Question::removeSounds); };
    clearButton.setButtonText (tr (Texts::clearCopies));
    clearButton.onClick = [this] { ask (Question::clearCopies); };
    cancelButton.setButtonText (tr (Texts::cancelFreeing));
    cancelButton.onClick = [this] { cancel(); };
    confirmButton.onClick = [this] { confirm(); };

    removeButton.setTitle (tr (Texts::removeDownloads));
    clearButton.setTitle (tr (Texts::clearCopies));
    cancelButton.setTitle (tr (Texts::cancelFreeing));

    for (auto* b : { &removeButton, &clearButton, &confirmButton, &cancelButton })
        addChildComponent (b);

    space.addListener (this);
    update();
}

DiskSpaceBar::~DiskSpaceBar()
{
    space.removeListener (this);
}

juce::String DiskSpaceBar::sizeText (juce::int64 bytes)
{
    // The unit is chosen after rounding: 999.96 KB is 1 MB.
    const Text* units[] { &Texts::kilobytes, &Texts::megabytes, &Texts::gigabytes };
    auto value = (double) juce::jmax ((juce::int64) 0, bytes) / 1000.0;
    size_t unit = 0;
    while (unit + 1 < std::size (units) && std::round (value * 10.0) >= 10000.0)
    {
        value /= 1000.0;
        ++unit;
    }
    auto tenths = (juce::int64) std::llround (value * 10.0);
    if (bytes > 0)
        tenths = juce::jmax ((juce::int64) 1, tenths);
    auto number = juce::String (tenths / 10);
    if (tenths % 10 != 0)
        number << (Lang::fr ? "," : ".") << juce::String (tenths % 10);
    return tr (*units[unit], number);
}

juce::String DiskSpaceBar::figuresText (const DiskSpace::Figures& figures, bool forPack)
{
    const auto copies = tr (Texts::diskMatchedCopies, sizeText (figures.allCopies.bytes));
    if (! forPack)
        return tr (Texts::diskForAllPacks, sizeText (figures.all.bytes)) + dot + copies;
    return tr (Texts::diskForPack, sizeText (figures.pack.bytes)) + dot + tr (Texts::diskInAll, sizeText (figures.all.bytes)) + dot + copies;
}

void DiskSpaceBar::ask (Question question)
{
    if ((question == Question::removeSounds && ! space.canRemoveSounds())
        || (question == Question::clearCopies && ! space.canClearCopies()))
        return;

    const auto focused = hasKeyboardFocus (true);
    asking = question;
    update();
    // The question is read out as the focus lands on Cancel, the choice that frees nothing.
    if (focused && asking != Question::none)
        cancelButton.grabKeyboardFocus();
}

void DiskSpaceBar::confirm()
{
    const auto question = std::exchange (asking, Question::none);
    if (question == Question::removeSounds)
        space.removeDownloadedSounds();
    else if (question == Question::clearCopies)
        space.clearMatchedCopies();
    update();
}

void DiskSpaceBar::cancel()
{
    const auto focused = hasKeyboardFocus (true);
    const auto question = std::exchange (asking, Question::none);
    update();
    auto& back = question == Question::clearCopies ? clearButton : removeButton;
    if (focused && back.isShowing() && back.isEnabled())
        back.grabKeyboardFocus();
}

bool DiskSpaceBar::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && asking != Question::none)
    {
        cancel();
        return true;
    }
    return false;
}

void DiskSpaceBar::update()
{
    const auto forPack = space.shownPack().id.isNotEmpty();
    const auto& figures = space.figures();

    // A question about nothing left to free (freed in another window, another pack shown) goes.
    if ((asking == Question::removeSounds && (! forPack || ! space.canRemoveSounds()))
        || (asking == Question::clearCopies && ! space.canClearCopies()))
        asking = Question::none;

    juce::String text;
    if (asking == Question::removeSounds)
        text = tr (Texts::askRemoveDownloads, sizeText (figures.pack.bytes));
    else if (asking == Question::clearCopies)
        text = tr (Texts::askClearCopies, sizeText (figures.allCopies.bytes));
    else if (space.isFreeing())
        text = tr (Texts::freeingDisk);
    else if (space.known())
        text = figuresText (figures, forPack);
    else if (line.getText().isEmpty())
        text = tr (Texts::measuringDisk);
    else
        text = line.getText();   // the last figures, until the shown pack's are measured
    line.setText (text, juce::dontSendNotification);

    const auto asks = asking != Question::none;
    removeButton.setVisible (! asks && forPack);
    clearButton.setVisible (! asks);
    confirmButton.setVisible (asks);
    cancelButton.setVisible (asks);
    removeButton.setEnabled (space.canRemoveSounds());
    clearButton.setEnabled (space.canClearCopies());
    clearButton.setTooltip (tr (Texts::clearCopiesTip, sizeText (figures.packCopies.bytes), sizeText (figures.allCopies.bytes)));

    const auto& confirming = asking == Question::clearCopies ? Texts::confirmClear : Texts::confirmRemove;
    confirmButton.setButtonText (tr (confirming));
    confirmButton.setTitle (tr (confirming));
    confirmButton.setDescription (asks ? text : juce::String());
    cancelButton.setDescription (asks ? text : juce::String());

    // What a removal freed is said once it is done.
    if (wasFreeing && ! space.isFreeing())
        Accessibility::announce (tr (Texts::freedNotice, sizeText (space.lastFreed().bytes)));
    wasFreeing = space.isFreeing();

    if (getHeight() != heightFor (getWidth()) && getWidth() > 0 && onHeightChange != nullptr)
        onHeightChange();
    resized();
}

juce::Array<juce::Button*> DiskSpaceBar::shownButtons() const
{
    juce::Array<juce::Button*> shown;
    for (auto* b : { &removeButton, &clearButton, &confirmButton, &cancelButton })
        if (b->isVisible())
            shown.add (const_cast<juce::TextButton*> (b));
    return shown;
}

juce::Array<juce::Rectangle<int>> DiskSpaceBar::buttonBounds (int width, int top) const
{
    juce::Array<juce::Rectangle<int>> bounds;
    int x = 0, y = top;
    for (auto* b : shownButtons())
    {
        const auto w = juce::jmin (width, LibraryLook::buttonWidthFor (b->getButtonText(), buttonHeight));
        if (x > 0 && x + w > width)
        {
            x = 0;
            y += buttonHeight + gap;
        }
        bounds.add ({ x, y, w, buttonHeight });
        x += w + gap;
    }
    return bounds;
}

int DiskSpaceBar::lineHeight (int width) const
{
    const auto border = line.getBorderSize();
    const auto needed = TextFit::wrappedHeight (line.getText(), line.getFont(), (float) (width - border.getLeftAndRight()));
    return juce::jmax (18, (int) std::ceil (needed) + border.getTopAndBottom() + 1);
}

int DiskSpaceBar::heightFor (int width) const
{
    const auto top = lineHeight (width) + 4;
    const auto buttons = buttonBounds (width, top);
    return buttons.isEmpty() ? top - 4 : buttons.getLast().getBottom();
}

void DiskSpaceBar::resized()
{
    const auto width = getWidth();
    const auto textHeight = lineHeight (width);
    line.setBounds (0, 0, width, textHeight);
    const auto buttons = shownButtons();
    const auto bounds = buttonBounds (width, textHeight + 4);
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (bounds[i]);
}
