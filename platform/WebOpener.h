#pragma once

#include <juce_core/juce_core.h>
#include <functional>

// Opens addresses handed over by the service (payment, account, offers, orders) in the browser.
// Only http and https addresses are opened. On Linux the desktop's opener (xdg-open) is started
// directly with the address as its single argument: no shell ever reads the address.
namespace WebOpener
{
    // False when the address is refused or the opener could not be started.
    bool open (const juce::String& address);

    // Opens a folder in the desktop's file manager, the same way.
    bool revealFolder (const juce::File& folder);

    bool isWebAddress (const juce::String& address);

    // Replaces what starts the opener (tests record the arguments instead); null restores it.
    using Launcher = std::function<bool (const juce::StringArray& arguments)>;
    void setLauncher (Launcher launcher);
}
