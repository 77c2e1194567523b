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

    view = std::make_unique<LibraryView> (processor, [safe = juce::Component::SafePointer<LibraryEditor> (this)]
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
    juce::StringArray paths;

    if (view != nullptr && ! view->storeMode)
    {
        auto& panel = view->soundsPanel;
        const auto selected = panel.table.getSelectedRows();

        for (int i = 0; i < selected.size(); ++i)
        {
            const auto row = selected[i];
            if (! juce::isPositiveAndBelow (row, panel.rows.size()) || SoundsPanel::isGroupRow (panel.rows.getReference (row)))
                continue;

            const auto file = processor.api.localFileFor (panel.pack, panel.rows.getReference (row));
            if (file.existsAsFile())
                paths.add (file.getFullPathName());
        }

        if (paths.isEmpty())
            panel.hint.setText (Lang::pick ("Downloading... drag again in a second.", "T\xc3\xa9l\xc3\xa9\x63hargement... reglisse dans une seconde."),
                                juce::dontSendNotification);
    }

    files = paths;
    canMoveFiles = false;
    return ! paths.isEmpty();
}
