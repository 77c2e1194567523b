/*
 * Sorts a selection into sounds whole on disk, sounds already being fetched and sounds missing. A
 * small lot of missing sounds goes straight to download; a large one is parked in pendingFetch
 * until the button is clicked. The button's visibility is itself the state of the question: while
 * it shows, countDownloads leaves the hint alone, and forgetAsk hides it and gives the hint back
 * to the count.
 */
#include "ui/SelectionFetch.h"
#include "service/ApiClient.h"
#include "service/Session.h"
#include "ui/Strings.h"

SelectionFetch::SelectionFetch (Session& shared, std::function<void (const juce::String&)> sayIn, std::function<void()> layoutIn)
    : session (shared), say (std::move (sayIn)), layout (std::move (layoutIn))
{
    downloadAllButton.setButtonText (tr (Texts::downloadAll));
    downloadAllButton.onClick = [this] { fetchPending(); };
}

bool SelectionFetch::isGoodOnDisk (const Sound& sound, const juce::File& file)
{
    // A listed size of 0 or less cannot be compared, so the file being there is enough. A file of
    // 900 bytes listed at 1000 counts as missing.
    return file.existsAsFile() && (sound.size <= 0 || file.getSize() == sound.size);
}

juce::Array<std::pair<SoundFiles::Wanted, juce::File>> SelectionFetch::fetch (const juce::Array<SoundFiles::Wanted>& selection)
{
    forgetAsk();
    juce::Array<SoundFiles::Wanted> missing;
    juce::Array<std::pair<SoundFiles::Wanted, juce::File>> onDisk;
    juce::int64 bytes = 0;

    for (const auto& s : selection)
    {
        if (session.files.isFetching (s.key()))
            continue;
        if (auto file = session.api.localFileFor (s.pack, s.sound); isGoodOnDisk (s.sound, file))
            onDisk.add ({ s, file });
        else
        {
            missing.add (s);
            // A negative size counts as 0, so that it takes nothing off the total the question
            // shows.
            bytes += juce::jmax ((juce::int64) 0, s.sound.size);
        }
    }

    // Without the service nothing more can come.
    if (missing.isEmpty() || session.isOffline())
        return onDisk;

    if (SoundFiles::needsAsking (missing.size(), bytes))
        askToFetch (missing, bytes);
    else
        prefetch (missing);
    return onDisk;
}

void SelectionFetch::askToFetch (const juce::Array<SoundFiles::Wanted>& missing, juce::int64 bytes)
{
    pendingFetch = missing;
    downloadAllButton.setVisible (true);
    say (tr (Texts::askDownload, juce::String (missing.size()), sizeText (bytes)));
    layout();
}

void SelectionFetch::fetchPending()
{
    // Taken out first, since forgetAsk empties pendingFetch.
    const auto wanted = std::exchange (pendingFetch, {});
    forgetAsk();
    if (! wanted.isEmpty())
        prefetch (wanted);
}

void SelectionFetch::prefetch (const juce::Array<SoundFiles::Wanted>& sounds)
{
    // Keys of the selection before are dropped, so arrived answers false for them even if their
    // downloads still end.
    prefetched.clear();
    for (const auto& w : sounds)
        prefetched.insert (w.key());
    session.files.prefetch (sounds);
}

void SelectionFetch::forgetAsk()
{
    pendingFetch.clear();
    if (! downloadAllButton.isVisible())
        return;
    downloadAllButton.setVisible (false);
    // A count that is never reached, so countDownloads speaks even when the number running is
    // unchanged, and the question leaves the hint. The button must be hidden by then, or it would
    // return early.
    downloadsCounted = (size_t) -1;
    countDownloads();
    layout();
}

void SelectionFetch::countDownloads()
{
    // The question about a large selection stays until it is answered.
    if (downloadAllButton.isVisible())
        return;

    const auto count = (size_t) session.files.count();
    if (std::exchange (downloadsCounted, count) == count)
        return;

    if (count == 1)
        say (tr (Texts::oneDownloadRunning));
    else if (count > 1)
        say (tr (Texts::downloadsRunning, juce::String ((int) count)));
    else
        say ({});
}

juce::String SelectionFetch::sizeText (juce::int64 bytes)
{
    const auto decimal = [] (double value)
    {
        const auto text = juce::String (value, value < 10.0 ? 1 : 0);
        return Lang::fr ? text.replaceCharacter ('.', ',') : text;
    };
    if (bytes >= (juce::int64) 1000 * 1000 * 1000)
        return tr (Texts::gigabytes, decimal ((double) bytes / 1.0e9));
    // Rounded to the nearest million bytes, and at least 1: 2,600,000 gives 3, while 300,000
    // rounds to 0 and shows as 1.
    return tr (Texts::megabytes, juce::String (juce::jmax ((juce::int64) 1, (bytes + 500 * 1000) / (1000 * 1000))));
}
