#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/Records.h"
#include "stretch/Matching.h"

#include <functional>

// The right-click menu of a sound in the sounds table: stop its download while it runs; once its
// file is local, show it in its folder, copy its path, and show the matched copy a drag carries
// once that is rendered.
namespace SoundMenu
{
    // file: the sound's local file (see ApiClient::localFileFor). cancel stops its download; the
    // page that asks keeps it safe to call after the page has gone.
    juce::PopupMenu forSound (const Pack& pack, const Sound& sound, const juce::File& file, bool fetching,
                              const Matching& matching, std::function<void()> cancel);

    // Opens the menu under the table, unless it has nothing to offer.
    void show (juce::PopupMenu menu, juce::Component& table);
}
