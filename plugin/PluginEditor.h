#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/FileDragSource.h"

class LibraryProcessor;
class LibraryView;

// The plug-in's window: settles the interface language, fixes the size limits and holds the one
// view, which it rebuilds on request (after a language switch).
class LibraryEditor : public juce::AudioProcessorEditor,
                      public juce::DragAndDropContainer,
                      private juce::KeyListener
{
public:
    explicit LibraryEditor (LibraryProcessor&);
    ~LibraryEditor() override;

    void resized() override;

    // A drag of sounds leaving the window: the selected sounds already on disk, for copying only.
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    // (Re)creates the view; the new view shows what the one before it showed (see EditorState).
    void build();

    LibraryView* getView() const noexcept { return view.get(); }

    // French when the settings say "fr", English for any other value; the system's language
    // when the settings say nothing.
    static bool frenchFor (const juce::String& savedLanguage, const juce::String& systemLanguage);

    // The interface's own scale (see InterfaceScale): the view is laid out at its unscaled size
    // and drawn through the factor, and the window's size and limits follow. A host's scale comes
    // on top through setScaleFactor, on the editor itself, so the two multiply.
    float getInterfaceScale() const noexcept { return scale; }
    void setInterfaceScale (float newScale);
    // Kept in the settings, then applied (the header's right-click menu and Ctrl +, -, 0).
    void chooseInterfaceScale (float newScale);
    void showScaleMenu();

    static constexpr int minWidth = 900, maxWidth = 1800, minHeight = 520, maxHeight = 1300;
    static constexpr int defaultWidth = 1100, defaultHeight = 660;

private:
    // Keeps keyboard focus where a click put it when the host or the window manager briefly took the
    // X focus for that click. Under a window manager a click into the embedded window first focuses
    // the host's top-level window (the replayed button press reaches us afterwards), so JUCE sees
    // the focus leave, remembers the component focused until then, and gives the focus back to that
    // component when our window regains the X focus, after the click has focused another one: typing
    // then went to a button instead of the text field clicked into.
    struct ClickFocus : juce::MouseListener
    {
        ClickFocus (juce::Component& ownerIn, bool insideHostIn) : owner (ownerIn), insideHost (insideHostIn) {}
        void mouseDown (const juce::MouseEvent&) override;
        // Inside a host, before the click that follows: a stale user time the host left on the
        // window would make the X server ignore the focus request of that click (see HostFocus).
        void mouseEnter (const juce::MouseEvent&) override;

        // Inside a host, the window losing the X focus just after a click inside it (the host or
        // the window manager focusing the host's window for that click, after ours took it): the
        // clicked component gets it back, as long as the pointer is still over the editor.
        void windowLostFocusAfterClick();

        juce::Component& owner;
        const bool insideHost;
        bool windowLostFocus = false;
        juce::uint32 lastPress = 0;
        juce::Component::SafePointer<juce::Component> pressedFocus;
    };

    // Inside a host, the keys no component of ours used go on to the host's window (its transport
    // and other shortcuts): listens at the top of the window, where those keys end their way up.
    // Tab stays ours, for moving between controls.
    struct HostKeysListener : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;
    };

    LibraryProcessor& processor;
    std::unique_ptr<LibraryView> view;
    float scale = 1.0f;
    ClickFocus clickFocus;
    HostKeysListener hostKeys;
    juce::Component::SafePointer<juce::Component> hostKeysFrom;
    FileDragSource fileDrag;

    void parentHierarchyChanged() override;
    void listenForHostKeys (juce::Component* top);

    void focusOfChildComponentChanged (FocusChangeType) override;

    // The header's background (title and gaps): a right-click opens the size menu.
    void mouseDown (const juce::MouseEvent&) override;
    // Ctrl (Cmd on macOS) with +, - or 0 steps the size; Shift+F10 in the header opens its menu.
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    using juce::AudioProcessorEditor::keyPressed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryEditor)
};
