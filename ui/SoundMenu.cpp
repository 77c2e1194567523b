#include "ui/SoundMenu.h"
#include "ui/Strings.h"
#include "platform/WebOpener.h"

juce::PopupMenu SoundMenu::forSound (const Pack& pack, const Sound& sound, const juce::File& file, bool fetching,
                                     const Matching& matching, std::function<void()> cancel)
{
    juce::PopupMenu menu;
    if (fetching)
    {
        menu.addItem (tr (Texts::cancelDownload), std::move (cancel));
        return menu;
    }

    if (! file.existsAsFile())
        return menu;

    // The folder opens through the desktop's opener started directly: no shell reads its name.
    menu.addItem (tr (Texts::showInFolder), [file] { WebOpener::revealFolder (file.getParentDirectory()); });
    menu.addItem (tr (Texts::copyFilePath), [file] { juce::SystemClipboard::copyTextToClipboard (file.getFullPathName()); });

    // The copy a drag carries at the host's tempo or in the project's key, once rendered.
    const auto copy = matching.copyFor (pack, sound, file);
    if (copy.existsAsFile())
        menu.addItem (tr (Texts::showInFolder) + " (" + copy.getFileNameWithoutExtension() + ")",
                      [copy] { WebOpener::revealFolder (copy.getParentDirectory()); });
    return menu;
}

void SoundMenu::show (juce::PopupMenu menu, juce::Component& table)
{
    if (menu.getNumItems() > 0)
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&table));
}
