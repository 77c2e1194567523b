/*
 * Turns the figures of a DiskSpace into a menu, a question with its answer buttons and a spoken
 * notice of what was freed. A menu choice goes to ask(), and only confirm() then orders a
 * deletion; cancel() just closes the question. These steps, the tick and the DiskSpace's own calls
 * meet in update(), which works out afresh from `asking`, `waiting` and the DiskSpace what the bar
 * says and shows. heightFor() and resized() share lineHeight() and buttonBounds(), so the height
 * the bar asks for matches where its buttons land.
 */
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

    menuButton.onClick = [this] { showMenu(); };
    cancelButton.setButtonText (tr (Texts::cancelFreeing));
    cancelButton.setTitle (tr (Texts::cancelFreeing));
    cancelButton.onClick = [this] { cancel(); };
    confirmButton.onClick = [this] { confirm(); };
    includeUsed.setTooltip (tr (Texts::includingUsedTip));
    // The tick changes how many bytes would go, so the question is worded again.
    includeUsed.onClick = [this] { update(); };
    for (auto* b : std::initializer_list<juce::Button*> { &includeUsed, &confirmButton, &cancelButton })
        addChildComponent (b);

    // `space` is held by reference and used again in the destructor, so it must outlive the bar.
    space.addListener (this);
    setVisible (false);
    // A bar made while a removal is under way shows it at once, and `wasFreeing` is then set, so
    // its end is announced here too.
    update();
}

DiskSpaceBar::~DiskSpaceBar()
{
    space.removeListener (this);
}

DiskSpaceBar::MenuButton::MenuButton() : juce::Button ("disk space")
{
    setTitle (tr (Texts::diskSpace));
    setTooltip (tr (Texts::diskSpaceTip));
}

void DiskSpaceBar::MenuButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

    // Three dots across the middle.
    g.setColour (isEnabled() ? Theme::text : Theme::muted);
    const auto centre = getLocalBounds().toFloat().getCentre();
    constexpr float radius = 1.75f, step = 5.5f;
    for (const auto dx : { -step, 0.0f, step })
        g.fillEllipse (centre.x + dx - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

bool DiskSpaceBar::MenuButton::keyPressed (const juce::KeyPress& key)
{
    // Space opens the menu too: it is not the page's play key here.
    if (isEnabled() && key == juce::KeyPress::spaceKey)
    {
        // Returning true ends the key's journey here; it is not offered to the parent components.
        triggerClick();
        return true;
    }
    return juce::Button::keyPressed (key);
}

juce::String DiskSpaceBar::sizeText (juce::int64 bytes)
{
    // The leading :: picks the free function; without it this method would call itself without
    // end.
    return ::sizeText (bytes);
}

juce::String DiskSpaceBar::figuresText (const DiskSpace::Figures& figures)
{
    return tr (Texts::diskAllPacks, sizeText (figures.all.bytes)) + dot + tr (Texts::diskMatchedCopies, sizeText (figures.allCopies.bytes));
}

juce::String DiskSpaceBar::onDiskText (const DiskSpace::Figures& figures, bool forPack)
{
    const auto bytes = forPack ? figures.pack.bytes : figures.all.bytes;
    // An empty text lets the caller's line add nothing, rather than a size of zero.
    if (bytes <= 0)
        return {};
    return tr (forPack ? Texts::packOnDisk : Texts::allOnDisk, sizeText (bytes));
}

juce::String DiskSpaceBar::infoText() const
{
    return space.known() ? onDiskText (space.figures(), space.shownPack().id.isNotEmpty()) : juce::String();
}

juce::PopupMenu DiskSpaceBar::menu()
{
    juce::PopupMenu m;
    // Freeing is tested first: the figures can still be known while the files they count are being
    // deleted.
    const auto figures = space.isFreeing() ? tr (Texts::freeingDisk)
                       : space.known()     ? figuresText (space.figures())
                                           : tr (Texts::measuringDisk);
    // Disabled and without an action, so it reads as a heading and cannot be chosen.
    m.addItem (figures, false, false, nullptr);
    m.addSeparator();

    // The choice is made once the menu has gone, when the page may have gone too.
    const auto asker = [bar = juce::Component::SafePointer<DiskSpaceBar> (this)] (Question question)
    {
        return [bar, question]
        {
            if (bar != nullptr)
                bar->ask (question);
        };
    };
    if (space.shownPack().id.isNotEmpty())
        m.addItem (tr (Texts::removeDownloads), space.canRemoveSounds(), false, asker (Question::removeSounds));
    m.addItem (tr (Texts::clearCopies), space.canClearCopies(), false, asker (Question::clearCopies));
    return m;
}

void DiskSpaceBar::showMenu()
{
    menu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton));
}

void DiskSpaceBar::ask (Question question)
{
    // Checked again although the menu greys out what cannot be done: the state may have changed
    // between opening the menu and choosing from it.
    if ((question == Question::removeSounds && ! space.canRemoveSounds())
        || (question == Question::clearCopies && ! space.canClearCopies()))
        return;

    // Read before update(), which shows and hides buttons. The menu's button is tested apart
    // because it is not a child of the bar.
    const auto focused = hasKeyboardFocus (true) || menuButton.hasKeyboardFocus (true);
    asking = question;
    includeUsed.setToggleState (false, juce::dontSendNotification);
    update();
    // The question is read out as the focus lands on Cancel, the choice that frees nothing.
    if (focused && asking != Question::none && cancelButton.isShowing())
        cancelButton.grabKeyboardFocus();
}

// Gives 0 when nothing is asked, which is also what keeps the tick hidden in update().
int DiskSpaceBar::filesInProjects() const
{
    const auto& figures = space.figures();
    return asking == Question::removeSounds ? figures.packInProjects.files
         : asking == Question::clearCopies  ? figures.copiesInProjects.files
                                            : 0;
}

juce::String DiskSpaceBar::includingText (int files)
{
    return files == 1 ? tr (Texts::includingOneUsed) : tr (Texts::includingUsed, juce::String (files));
}

void DiskSpaceBar::confirm()
{
    // A tick left on from before counts only while it is on show, so files in projects go only
    // when the user can see that they will. It is read before update() can hide it.
    const auto including = includeUsed.isVisible() && includeUsed.getToggleState();
    // Closed before the order is given, so an update() set off by the order finds no question left
    // and can show the freeing instead.
    const auto question = std::exchange (asking, Question::none);
    if (question == Question::removeSounds)
        space.removeDownloadedSounds (including);
    else if (question == Question::clearCopies)
        space.clearMatchedCopies (including);
    update();
}

void DiskSpaceBar::cancel()
{
    asking = Question::none;
    update();
}

// `focused` must be read by the caller before it hides the buttons, since a hidden component
// cannot keep the keyboard focus.
void DiskSpaceBar::focusBack (bool focused)
{
    if (focused && menuButton.isShowing())
        menuButton.grabKeyboardFocus();
}

bool DiskSpaceBar::keyPressed (const juce::KeyPress& key)
{
    // Escape is taken only while there is a question to close; otherwise it stays free for the
    // parents.
    if (key == juce::KeyPress::escapeKey && asking != Question::none)
    {
        cancel();
        return true;
    }
    return false;
}

// update() opens the question right away if the figures are already there; if not, it stays in
// `waiting` and is tried again at each later update().
void DiskSpaceBar::askWhenReady (const juce::String& packId, Question question, bool include)
{
    waiting = { packId, question, include };
    update();
}

void DiskSpaceBar::update()
{
    // Taken first: hiding a button further down would move the focus and lose the answer.
    const auto focused = hasKeyboardFocus (true);
    const auto forPack = space.shownPack().id.isNotEmpty();
    const auto& figures = space.figures();

    if (waiting.question != Question::none && forPack)
    {
        // While no pack is shown the question keeps waiting. Another pack drops it, and the right
        // pack without figures leaves it for the next call.
        const auto ready = waiting.question == Question::removeSounds ? space.canRemoveSounds() : space.canClearCopies();
        if (space.shownPack().id != waiting.packId)
            waiting = {};
        else if (ready)
        {
            // Emptied as it is taken, so it opens once. The tick comes back as it was, where ask()
            // would start it off. The test below still applies to the question restored here.
            const auto asked = std::exchange (waiting, {});
            asking = asked.question;
            includeUsed.setToggleState (asked.includeUsed, juce::dontSendNotification);
        }
    }

    // A question about nothing left to free (freed in another window, another pack shown) goes.
    if ((asking == Question::removeSounds && (! forPack || ! space.canRemoveSounds()))
        || (asking == Question::clearCopies && ! space.canClearCopies()))
        asking = Question::none;

    // What goes: the files a host was handed only when ticked.
    const auto inProjects = filesInProjects();
    // Decides the size in the question: for a pack of 50 MB with 8 MB handed to a host, it says 42
    // MB with the tick off and 50 MB with it on.
    const auto including = inProjects > 0 && includeUsed.getToggleState();
    juce::String text;
    if (asking == Question::removeSounds)
        text = tr (Texts::askRemoveDownloads, sizeText (figures.pack.bytes - (including ? 0 : figures.packInProjects.bytes)));
    else if (asking == Question::clearCopies)
        text = tr (Texts::askClearCopies, sizeText (figures.allCopies.bytes - (including ? 0 : figures.copiesInProjects.bytes)));
    else if (space.isFreeing())
        text = tr (Texts::freeingDisk);
    line.setText (text, juce::dontSendNotification);

    const auto asks = asking != Question::none;
    includeUsed.setVisible (asks && inProjects > 0);
    includeUsed.setButtonText (includingText (inProjects));
    includeUsed.setTitle (includingText (inProjects));
    confirmButton.setVisible (asks);
    cancelButton.setVisible (asks);
    const auto& confirming = asking == Question::clearCopies ? Texts::confirmClear : Texts::confirmRemove;
    confirmButton.setButtonText (tr (confirming));
    confirmButton.setTitle (tr (confirming));
    // The buttons carry the whole question as their description, so a screen reader says what is
    // being answered when one gets the focus.
    confirmButton.setDescription (asks ? text : juce::String());
    cancelButton.setDescription (asks ? text : juce::String());
    setVisible (shows());
    // With no button left on the bar (the question answered, or gone), the focus goes back.
    if (! asks)
        focusBack (focused);

    // What a removal freed is said once it is done.
    if (wasFreeing && ! space.isFreeing())
        Accessibility::announce (tr (Texts::freedNotice, sizeText (space.lastFreed().bytes)));
    // Remembers the state for the next call, so the notice above is given once, on the change from
    // freeing to not freeing.
    wasFreeing = space.isFreeing();

    // The owner is told only when the needed height differs from the present one, which also keeps
    // a resize that leads back here from repeating.
    if (getHeight() != heightFor (getWidth()) && onHeightChange != nullptr)
        onHeightChange();
    // Called even if the height stayed the same: other buttons or longer captions may need
    // placing, and the framework calls it only on a change of size.
    resized();
}

juce::Array<juce::Button*> DiskSpaceBar::shownButtons() const
{
    // The order of this list is the order on the bar, and buttonBounds() returns its rectangles in
    // the same order.
    juce::Array<juce::Button*> shown;
    for (auto* b : std::initializer_list<const juce::Button*> { &includeUsed, &confirmButton, &cancelButton })
        if (b->isVisible())
            shown.add (const_cast<juce::Button*> (b));
    return shown;
}

namespace
{
    // The tick's width for its caption on one line: the framework draws it at 15 pixels (less in a
    // low box) right of its box.
    int tickWidthFor (const juce::String& caption, int height)
    {
        // At a height of 22, three quarters would be 16.5, so the cap of 15 applies; a height of
        // 16 gives 12.
        const auto fontSize = juce::jmin (15.0f, (float) height * 0.75f);
        return (int) std::ceil ((double) TextFit::width (caption, shims::font (fontSize))) + juce::roundToInt (fontSize * 1.1f) + 10 + 6;
    }
}

// Works from the captions and visibility of the moment, so update() must set both before a height
// or a layout is asked for.
juce::Array<juce::Rectangle<int>> DiskSpaceBar::buttonBounds (int width, int top) const
{
    juce::Array<juce::Rectangle<int>> bounds;
    int x = 0, y = top, rowHeight = buttonHeight;
    for (auto* b : shownButtons())
    {
        const auto isTick = b == &includeUsed;
        const auto wanted = isTick ? tickWidthFor (b->getButtonText(), buttonHeight) : LibraryLook::buttonWidthFor (b->getButtonText(), buttonHeight);
        // Nothing is wider than the bar, so a single button always fits on a row of its own.
        const auto w = juce::jmin (width, wanted);
        // A tick too long for the bar wraps its caption on more lines.
        const auto h = isTick && w < wanted ? juce::jmax (buttonHeight, LibraryLook::toggleHeightFor (b->getButtonText(), w)) : buttonHeight;
        // In a width of 200, buttons of 120 and 90 take two rows: the second would start at 126
        // and end at 216. The test on x keeps a first button from leaving an empty row above it.
        if (x > 0 && x + w > width)
        {
            x = 0;
            y += rowHeight + gap;
            rowHeight = buttonHeight;
        }
        bounds.add ({ x, y, w, h });
        // A wrapped tick can be taller than a button, and the next row must start below the
        // tallest item of this one.
        rowHeight = juce::jmax (rowHeight, h);
        // The tick has its row; the buttons that answer go together under it.
        x = isTick ? width : x + w + gap;
    }
    return bounds;
}

int DiskSpaceBar::lineHeight (int width) const
{
    const auto border = line.getBorderSize();
    // The text wraps in the width left inside the label's border, so the border must be taken off
    // here or the last line could be cut. A text 30.2 high gives 31 + 2 + 1 = 34; an empty or
    // short one gets 18.
    const auto needed = TextFit::wrappedHeight (line.getText(), line.getFont(), (float) (width - border.getLeftAndRight()));
    return juce::jmax (18, (int) std::ceil (needed) + border.getTopAndBottom() + 1);
}

int DiskSpaceBar::heightFor (int width) const
{
    if (! shows())
        return 0;
    const auto top = lineHeight (width) + 4;
    // Takes the gap back when there are no buttons: a line of 18 gives 18 alone, or 22 + 22 = 44
    // with one row of buttons.
    int bottom = top - 4;
    for (const auto& b : buttonBounds (width, top))
        bottom = juce::jmax (bottom, b.getBottom());
    return bottom;
}

void DiskSpaceBar::resized()
{
    const auto width = getWidth();
    const auto textHeight = lineHeight (width);
    line.setBounds (0, 0, width, textHeight);
    const auto buttons = shownButtons();
    const auto bounds = buttonBounds (width, textHeight + 4);
    // Both arrays come from shownButtons() with no change of visibility in between, so the same
    // index means the same button.
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (bounds[i]);
}
