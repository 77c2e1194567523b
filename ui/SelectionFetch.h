#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "service/SoundFiles.h"

#include <functional>
#include <set>
#include <utility>

class Session;

// The downloads a selection of the sounds table starts, and the question asked first when it is
// large (see SoundFiles::needsAsking): the hint line asks, with the Download all button beside it;
// the button downloads them, a new selection or Escape forgets them. While no question is open,
// the hint counts the downloads running. The page holds the button and lays it out.
class SelectionFetch
{
public:
    // say: the hint line shows this (empty: the page's own hint); layout: the button came or went.
    SelectionFetch (Session& session, std::function<void (const juce::String&)> say, std::function<void()> layout);

    juce::TextButton downloadAllButton;

    // A new selection: its sounds not on disk (or not whole) are downloaded, or asked about first
    // when there are many. Answers the sounds already on disk whole, with their files.
    juce::Array<std::pair<SoundFiles::Wanted, juce::File>> fetch (const juce::Array<SoundFiles::Wanted>& selection);

    void askToFetch (const juce::Array<SoundFiles::Wanted>& missing, juce::int64 bytes);
    void fetchPending();
    void forgetAsk();
    bool isAsking() const { return downloadAllButton.isVisible(); }

    // A download ended: true when it was one of this page's last selection (once per sound).
    bool arrived (const SoundFiles::Key& key) { return prefetched.erase (key) > 0; }

    // The hint counts the downloads running, each time that count changes.
    void countDownloads();

    // "180 MB", "1.4 GB" ("1,4 Go" in French).
    static juce::String sizeText (juce::int64 bytes);
    // The sound's file (see ApiClient::localFileFor) is there, at its listed size.
    static bool isGoodOnDisk (const Sound& sound, const juce::File& file);

private:
    Session& session;
    std::function<void (const juce::String&)> say;
    std::function<void()> layout;
    // A selection too large to download without asking.
    juce::Array<SoundFiles::Wanted> pendingFetch;
    // The sounds of the last selection sent to download (a click's sound is the preview's).
    std::set<SoundFiles::Key> prefetched;
    size_t downloadsCounted = 0;

    void prefetch (const juce::Array<SoundFiles::Wanted>& sounds);

    JUCE_DECLARE_NON_COPYABLE (SelectionFetch)
};
