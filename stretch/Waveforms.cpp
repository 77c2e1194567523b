/*
 * Gives each sound a small summary of 160 low and high points and a loudness, kept in memory and
 * on disk. A lookup answers from memory or queues the sound for one background job, which reads
 * the kept file or, failing that, measures the sound itself. The result is posted to the message
 * thread, stored there and announced to the listeners, who then look it up again. The two threads
 * share the waiting list, under its lock, and the alive flag; the maps and sets belong to the
 * message thread alone.
 */
#include "stretch/Waveforms.h"
#include "stretch/MatchedRenders.h"
#include "stretch/Loudness.h"

#include "platform/Folders.h"
#include "service/ApiClient.h"

namespace
{
    constexpr juce::uint32 magic = 0x4b505644;   // "DVPK"
    // 2: the loudness after the points (a summary kept without it is measured again).
    constexpr juce::uint32 version = 2;

    // Full scale maps to 127 either way, so -128 is never written and fromByte stays within -1 to
    // 1. A value comes back slightly rounded: 0.5 is stored as 64 and read as about 0.504.
    juce::int8 toByte (float value) { return (juce::int8) juce::roundToInt (juce::jlimit (-1.0f, 1.0f, value) * 127.0f); }
    float fromByte (juce::int8 value) { return (float) value / 127.0f; }
}

std::atomic<int> Waveforms::computed { 0 };

PeakSummary PeakSummary::of (const juce::File& audio, const std::function<bool()>& shouldStop)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (audio));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0 || reader->sampleRate <= 0.0)
        return {};

    PeakSummary summary;
    const auto length = reader->lengthInSamples;
    const auto channels = (int) juce::jmin (2u, reader->numChannels);
    summary.seconds = (double) length / reader->sampleRate;
    // Starting at zero keeps each low at or below 0 and each high at or above it, and leaves a
    // point flat when a very short sound has no sample for it.
    summary.lows.insertMultiple (0, 0.0f, points);
    summary.highs.insertMultiple (0, 0.0f, points);

    // In pieces: a long sound never takes much memory, and a closing process stops it at once.
    constexpr int piece = 1 << 15;
    juce::AudioBuffer<float> buffer (channels, piece);
    Loudness::Meter meter (channels, reader->sampleRate);
    for (juce::int64 start = 0; start < length; start += piece)
    {
        if (shouldStop != nullptr && shouldStop())
            return {};
        const auto n = (int) juce::jmin ((juce::int64) piece, length - start);
        if (! reader->read (&buffer, 0, n, start, true, channels > 1))
            return {};
        meter.add (buffer, 0, n);
        for (int i = 0; i < n; ++i)
        {
            // Multiplied before dividing, in 64 bits, so the points share out any length and the
            // last sample stays below 160. With 441000 samples, sample 2756 falls in point 0 and
            // 2757 in point 1.
            const auto point = (int) ((start + i) * points / length);
            for (int c = 0; c < channels; ++c)
            {
                const auto v = buffer.getSample (c, i);
                summary.lows.getReference (point) = juce::jmin (summary.lows[point], v);
                summary.highs.getReference (point) = juce::jmax (summary.highs[point], v);
            }
        }
    }
    summary.loudness = (float) meter.integrated();
    return summary;
}

juce::MemoryBlock PeakSummary::toBytes() const
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) version);
    out.writeInt (lows.size());
    out.writeDouble (seconds);
    for (int i = 0; i < lows.size(); ++i)
    {
        out.writeByte ((char) toByte (lows[i]));
        out.writeByte ((char) toByte (highs[i]));
    }
    out.writeFloat (loudness);
    return out.getMemoryBlock();
}

PeakSummary PeakSummary::fromBytes (const void* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    constexpr size_t header = 4 + 4 + 4 + 8;
    // The size is tested first, then the two reads advance the stream in the order toBytes wrote
    // them.
    if (size < header || (juce::uint32) in.readInt() != magic || (juce::uint32) in.readInt() != version)
        return {};
    const auto count = in.readInt();
    const auto seconds = in.readDouble();
    // The size must match exactly: 20 + 2 x 160 + 4 = 344 bytes. Written as a negated range, the
    // test on the seconds also refuses a value that is not a number.
    if (count != points || size != header + 2 * (size_t) count + 4 || ! (seconds > 0.0 && seconds < 1.0e7))
        return {};

    PeakSummary summary;
    summary.seconds = seconds;
    for (int i = 0; i < count; ++i)
    {
        summary.lows.add (fromByte ((juce::int8) in.readByte()));
        summary.highs.add (fromByte ((juce::int8) in.readByte()));
    }
    // Anything but a loudness a sound can have reads as not known.
    const auto loudness = in.readFloat();
    summary.loudness = loudness > -200.0f && loudness < 30.0f ? loudness : std::numeric_limits<float>::quiet_NaN();
    return summary;
}

//==============================================================================
Waveforms::Waveforms() = default;

Waveforms::~Waveforms()
{
    *alive = false;
    // The flag is cleared first so that a running job stops at its next piece; jobs not yet
    // started are dropped.
    pool.removeAllJobs (true, 10000);
}

juce::File Waveforms::folder()
{
    return ApiClient::supportFolder ("Caches").getChildFile ("waveforms");
}

juce::File Waveforms::keptFileFor (const juce::File& sound)
{
    const auto tag = MatchedRenders::sourceTag (sound);
    if (tag.isEmpty())
        return {};
    const auto path = juce::String::toHexString (sound.getFullPathName().hashCode64());
    return folder().getChildFile (path + "-" + tag + ".peaks");
}

// The pointer leads into the map: it holds only until the sound is forgotten or arrived empties or
// replaces the entry, so it should not be stored.
const PeakSummary* Waveforms::find (const juce::File& sound, bool urgent)
{
    const auto id = sound.getFullPathName();
    if (const auto found = known.find (id); found != known.end())
        return found->second.summary.isEmpty() ? nullptr : &found->second.summary;
    if (! underWay.insert (id).second)
    {
        // Still waiting: moved to the front.
        if (urgent)
        {
            const juce::ScopedLock sl (waitingLock);
            if (const auto at = std::find (waiting.begin(), waiting.end(), sound); at != waiting.end())
            {
                waiting.erase (at);
                waiting.push_front (sound);
            }
        }
        return nullptr;
    }

    {
        const juce::ScopedLock sl (waitingLock);
        if (urgent)
            waiting.push_front (sound);
        else
            waiting.push_back (sound);
    }

    // One job for each sound waiting; each takes the first.
    pool.addJob ([this, flag = alive]
    {
        juce::File sound;
        {
            const juce::ScopedLock sl (waitingLock);
            if (waiting.empty())
                return;
            // Not necessarily the sound this job was added for: the order of the list decides,
            // which is how an urgent one gets ahead.
            sound = waiting.front();
            waiting.pop_front();
        }
        // Taken before the reading: if the file is replaced meanwhile, the older tag lets
        // forgetIfChanged notice.
        const auto tag = MatchedRenders::sourceTag (sound);
        auto summary = readOrCompute (sound, [flag] { return ! *flag; });
        juce::MessageManager::callAsync ([this, flag, sound, tag, summary = std::move (summary)]() mutable
        {
            // The flag is cleared on this same thread, so while it is true the object exists. An
            // empty summary from a stopped job is never stored as unreadable.
            if (*flag)
                arrived (sound, tag, std::move (summary));
        });
    });
    return nullptr;
}

void Waveforms::forget (const juce::File& sound)
{
    const auto id = sound.getFullPathName();
    known.erase (id);
    // The running job cannot be recalled, so its result is marked to be dropped on arrival.
    if (underWay.count (id) > 0)
        stale.insert (id);
}

void Waveforms::forgetIfChanged (const juce::File& sound)
{
    const auto found = known.find (sound.getFullPathName());
    if (found == known.end() || found->second.tag != MatchedRenders::sourceTag (sound))
        forget (sound);
}

void Waveforms::arrived (const juce::File& sound, const juce::String& tag, PeakSummary summary)
{
    const auto id = sound.getFullPathName();
    // Cleared before the listeners are called, or a find from one of them would queue nothing.
    underWay.erase (id);
    // Not kept: the listeners ask again, and the sound is read as it is now.
    if (stale.erase (id) > 0)
        return listeners.call ([&sound] (Listener& l) { l.waveformReady (sound); });

    if (known.size() >= maxKnown)
        known.clear();
    // An unreadable sound is remembered too, as empty: it is not read again at every paint.
    known[id] = { tag, std::move (summary) };
    listeners.call ([&sound] (Listener& l) { l.waveformReady (sound); });
}

PeakSummary Waveforms::readOrCompute (const juce::File& sound, const std::function<bool()>& shouldStop)
{
    const auto kept = keptFileFor (sound);
    if (kept == juce::File())
        return {};

    juce::MemoryBlock bytes;
    if (kept.loadFileAsData (bytes))
        if (auto summary = PeakSummary::fromBytes (bytes.getData(), bytes.getSize()); ! summary.isEmpty())
            return summary;

    auto summary = PeakSummary::of (sound, shouldStop);
    // Nothing empty is written to disk, so a sound that failed is tried again by a later process.
    if (summary.isEmpty())
        return summary;
    ++computed;

    // Through a part file of its own: another process may keep the same summary at the same time.
    if (kept.getParentDirectory().createDirectory())
    {
        const auto part = kept.getSiblingFile (kept.getFileName() + "." + juce::Uuid().toString().substring (0, 12) + ".part");
        const auto data = summary.toBytes();
        if (! (part.replaceWithData (data.getData(), data.getSize()) && Folders::replaceFile (part, kept)))
            part.deleteFile();
    }
    return summary;
}
