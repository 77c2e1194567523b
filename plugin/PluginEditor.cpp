#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "platform/HostFocus.h"
#include "platform/HostKeys.h"
#include "platform/SystemLanguage.h"
#include "ui/LibraryView.h"
#include "ui/Theme.h"
#include "ui/InterfaceScale.h"
#include "ui/Strings.h"

#include <cmath>
#include <utility>

bool LibraryEditor::frenchFor (const juce::String& savedLanguage, const juce::String& systemLanguage)
{
    if (savedLanguage.isNotEmpty())
        return savedLanguage == "fr";

    return systemLanguage.startsWithIgnoreCase ("fr");
}

LibraryEditor::LibraryEditor (LibraryProcessor& p)
    : AudioProcessorEditor (p), processor (p), clickFocus (*this, p.insideHost())
{
    Lang::fr = frenchFor (processor.api.getSettings().getValue ("lang", {}), SystemLanguage::code());
    setResizable (true, true);
    scale = InterfaceScale::current (processor.api.getSettings());
    setResizeLimits (juce::roundToInt (minWidth * scale), juce::roundToInt (minHeight * scale),
                     juce::roundToInt (maxWidth * scale), juce::roundToInt (maxHeight * scale));
    build();
    setSize (juce::roundToInt (defaultWidth * scale), juce::roundToInt (defaultHeight * scale));
    addMouseListener (&clickFocus, true);
}

void LibraryEditor::focusOfChildComponentChanged (FocusChangeType)
{
    // JUCE leaves no component focused only when the window itself lost the X focus.
    if (juce::Component::getCurrentlyFocusedComponent() == nullptr)
    {
        clickFocus.windowLostFocus = true;
        clickFocus.windowLostFocusAfterClick();
    }
}

void LibraryEditor::ClickFocus::windowLostFocusAfterClick()
{
    // A click a while ago, or one on something that takes no focus: the loss is the producer's.
    if (! insideHost || pressedFocus == nullptr || juce::Time::getMillisecondCounter() - lastPress > 600)
        return;

    // After the framework has dealt with the loss; the focus goes back only if nothing of ours
    // took it meanwhile and the pointer did not leave for the host's window.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&owner), this]
    {
        if (safe == nullptr || pressedFocus == nullptr || juce::Component::getCurrentlyFocusedComponent() != nullptr
            || ! owner.isMouseOver (true) || ! pressedFocus->isShowing())
            return;
        const auto target = pressedFocus;
        pressedFocus = nullptr;   // once per click
        target->grabKeyboardFocus();
    });
}

void LibraryEditor::ClickFocus::mouseDown (const juce::MouseEvent&)
{
    lastPress = juce::Time::getMillisecondCounter();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    pressedFocus = focused != nullptr && owner.isParentOf (focused) ? focused : nullptr;
    if (! std::exchange (windowLostFocus, false))
        return;

    auto* peer = owner.getPeer();
    auto* clicked = juce::Component::getCurrentlyFocusedComponent();

    if (peer == nullptr || clicked == nullptr || ! owner.isParentOf (clicked)
        || peer->getLastFocusedSubcomponent() == clicked)
        return;

    // The window gets the X focus back after this click (JUCE asked for it when the button went
    // down) and JUCE will then refocus the component it remembered from the loss. Make it remember
    // the clicked one: a loss records the focused component, and the focus goes straight back.
    const juce::Component::SafePointer<juce::Component> keep (clicked);
    peer->handleFocusLoss();
    windowLostFocus = false;

    if (keep != nullptr)
        keep->grabKeyboardFocus();
}

void LibraryEditor::ClickFocus::mouseEnter (const juce::MouseEvent&)
{
    // Each child entered comes here: look only while the window has no focus (a click then asks
    // for it). The host may write its time again at any moment, so every entry looks.
    auto* peer = owner.getPeer();
    if (insideHost && peer != nullptr && ! peer->isFocused())
        HostFocus::forgetUserTime (*peer);
}

// For example, an 1100 x 660 view going from 1.0 to 1.5 gets a 1650 x 990 window and is still laid
// out at 1100 x 660.
void LibraryEditor::setInterfaceScale (float newScale)
{
    if (std::abs (newScale - scale) < 0.001f)
        return;

    // The view keeps its unscaled size; the window grows or shrinks around it.
    const auto logicalWidth = view != nullptr ? view->getWidth() : defaultWidth;
    const auto logicalHeight = view != nullptr ? view->getHeight() : defaultHeight;
    // The view's size is read before this point because the new limits may already resize the
    // window, and with it the view.
    scale = newScale;
    setResizeLimits (juce::roundToInt (minWidth * scale), juce::roundToInt (minHeight * scale),
                     juce::roundToInt (maxWidth * scale), juce::roundToInt (maxHeight * scale));
    setSize (juce::roundToInt (logicalWidth * scale), juce::roundToInt (logicalHeight * scale));
    // setSize() calls resized() only when the size changes, but the view needs its new transform
    // in any case.
    resized();
}

void LibraryEditor::chooseInterfaceScale (float newScale)
{
    if (std::abs (newScale - scale) < 0.001f)
        return;

    InterfaceScale::save (processor.api.getSettings(), newScale);
    setInterfaceScale (newScale);
    // A new view decodes its covers for the new density.
    build();
}

void LibraryEditor::showScaleMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader (tr (Texts::interfaceSize));
    // The iterator reads the menu it was given: that menu outlives the loop.
    const auto choices = InterfaceScale::menu (scale);
    for (juce::PopupMenu::MenuItemIterator it (choices); it.next();)
        menu.addItem (it.getItem());

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (view.get()),
                        [safe = juce::Component::SafePointer<LibraryEditor> (this)] (int id)
    {
        if (auto* editor = safe.getComponent(); editor != nullptr && id > 0 && id <= (int) InterfaceScale::choices.size())
            editor->chooseInterfaceScale (InterfaceScale::choices[(size_t) id - 1]);
    });
}

void LibraryEditor::mouseDown (const juce::MouseEvent& e)
{
    // The view's children hand their clicks to this listener (see build): a click on the header's
    // title or the room between its controls comes from the header itself, not from the view (a
    // label of the header counts as that room; its buttons and the search field keep their own).
    if (view == nullptr || ! e.mods.isPopupMenu() || e.originalComponent == nullptr)
        return;
    auto* clicked = e.originalComponent;
    const auto onHeader = clicked == &view->header
                       || (dynamic_cast<juce::Label*> (clicked) != nullptr && clicked->getParentComponent() == &view->header);
    if (onHeader && e.getEventRelativeTo (view.get()).getPosition().y < HeaderBar::height)
        showScaleMenu();
}

bool LibraryEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto command = key.getModifiers().isCommandDown();
    const auto code = key.getKeyCode();
    const auto chosen = std::find_if (InterfaceScale::choices.begin(), InterfaceScale::choices.end(),
                                      [this] (float c) { return c >= scale - 0.001f; });
    const auto index = (int) std::distance (InterfaceScale::choices.begin(), chosen);
    const auto last = (int) InterfaceScale::choices.size() - 1;

    if (command && (code == '=' || code == '+'))
        return chooseInterfaceScale (InterfaceScale::choices[(size_t) juce::jlimit (0, last, index + 1)]), true;
    if (command && code == '-')
        return chooseInterfaceScale (InterfaceScale::choices[(size_t) juce::jlimit (0, last, index - 1)]), true;
    if (command && code == '0')
        return chooseInterfaceScale (1.0f), true;

    if (key == juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0) && view != nullptr)
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
            focused != nullptr && view->isParentOf (focused)
            && view->getLocalArea (focused, focused->getLocalBounds()).getY() < HeaderBar::height)
            return showScaleMenu(), true;

    return false;
}

// JUCE calls this when the editor joins or leaves a window, so the listener follows the current
// top-level component.
void LibraryEditor::parentHierarchyChanged()
{
    listenForHostKeys (processor.insideHost() ? getTopLevelComponent() : nullptr);
}

void LibraryEditor::listenForHostKeys (juce::Component* top)
{
    // Returning early avoids registering twice. If the old top was deleted, the SafePointer is
    // already null and there is nothing to remove.
    if (top == hostKeysFrom.getComponent())
        return;

    if (auto* previous = hostKeysFrom.getComponent())
        previous->removeKeyListener (&hostKeys);

    hostKeysFrom = top;
    if (top != nullptr)
        top->addKeyListener (&hostKeys);
}

bool LibraryEditor::HostKeysListener::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    if (key.isKeyCode (juce::KeyPress::tabKey) || origin == nullptr)
        return false;

    // Returning false leaves the key unused, so JUCE may offer it elsewhere.
    auto* peer = origin->getPeer();
    return peer != nullptr && HostKeys::forward (*peer, key);
}

LibraryEditor::~LibraryEditor()
{
    // Nothing starts playing once the window is gone.
    processor.editorState.previews.forgetPending();
    processor.stopLoop();
    // The top-level component can outlive the editor, so it must not keep a pointer to the
    // hostKeys member.
    listenForHostKeys (nullptr);
    removeMouseListener (&clickFocus);
    if (view != nullptr)
        view->removeKeyListener (this);
    // Members declared after view, clickFocus among them, are destroyed before it, so the view
    // goes here while they still exist.
    view.reset();
}

void LibraryEditor::build()
{
    // The view going keeps what it showed in the processor's state; the new one opens on it.
    view.reset();

    view = std::make_unique<LibraryView> (*processor.session, processor, [safe = juce::Component::SafePointer<LibraryEditor> (this)]
    {
        if (auto* editor = safe.getComponent())
            editor->build();
    }, &processor.editorState);
    addAndMakeVisible (*view);
    view->addMouseListener (this, true);   // the header's right-click (see mouseDown)
    view->addKeyListener (this);

    resized();
}

void LibraryEditor::resized()
{
    if (view != nullptr)
    {
        view->setTransform (juce::AffineTransform::scale (scale));
        // Rounded up so the view covers the last partial pixel: 1376 / 1.25 = 1100.8 gives 1101.
        // Taking off 0.001 stops float error from turning an exact 1100 into 1101.
        view->setBounds (0, 0, (int) std::ceil ((float) getWidth() / scale - 0.001f), (int) std::ceil ((float) getHeight() / scale - 0.001f));
    }
}

bool LibraryEditor::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                          juce::StringArray& files, bool& canMoveFiles)
{
    const auto paths = view != nullptr ? view->filesToDrag() : juce::StringArray();
    files = paths;
    canMoveFiles = false;
    // Our own drag source where it can take the drag (see FileDragSource), the framework's otherwise.
    if (paths.isEmpty() || fileDrag.start (*this, paths))
        return false;
    return true;
}
