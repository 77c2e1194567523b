#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "platform/SystemLanguage.h"
#include "ui/LibraryView.h"
#include "ui/Theme.h"

bool LibraryEditor::frenchFor (const juce::String& savedLanguage, const juce::String& systemLanguage)
{
    if (savedLanguage.isNotEmpty())
        return savedLanguage == "fr";

    return systemLanguage.startsWithIgnoreCase ("fr");
}

LibraryEditor::LibraryEditor (LibraryProcessor& p)
    : AudioProcessorEditor (p), processor (p)
{
    Lang::fr = frenchFor (processor.api.getSettings().getValue ("lang", {}), SystemLanguage::code());
    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    build();
    setSize (defaultWidth, defaultHeight);
}

LibraryEditor::~LibraryEditor()
{
    view.reset();
}

void LibraryEditor::build()
{
    const auto wasStore = view == nullptr || view->storeMode;
    view.reset();

    view = std::make_unique<LibraryView> (*processor.session, processor, [safe = juce::Component::SafePointer<LibraryEditor> (this)]
    {
        if (auto* editor = safe.getComponent())
            editor->build();
    });
    addAndMakeVisible (*view);

    if (! wasStore)
        view->setMode (false);

    resized();
}

void LibraryEditor::resized()
{
    if (view != nullptr)
        view->setBounds (getLocalBounds());
}

bool LibraryEditor::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&,
                                                          juce::StringArray& files, bool& canMoveFiles)
{
    const auto paths = view != nullptr ? view->filesToDrag() : juce::StringArray();
    files = paths;
    canMoveFiles = false;
    return ! paths.isEmpty();
}
