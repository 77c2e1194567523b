#include "stretch/MatchedRenders.h"
#include "stretch/Loudness.h"
#include "service/ApiClient.h"
#include "platform/Folders.h"

#if ! JUCE_MAC && ! JUCE_IOS
 #include "stretch/Mpg123Format.h"
#endif

#include <chrono>

namespace
{
    // A job on the render thread: the work and its delivery, posted to the message thread while
    // the owner lives.
    class RenderJob : public juce::ThreadPoolJob
    {
    public:
        RenderJob (std::function<std::function<void()> (const std::function<bool()>&)> work, std::shared_ptr<bool> flag,
                   const void* ownerIn = nullptr)
            : juce::ThreadPoolJob ("matched render"), owner (ownerIn), body (std::move (work)), alive (std::move (flag)) {}

        // Who asked for it: a newer request of the same owner makes it pointless.
        const void* const owner;

        JobStatus runJob() override
        {
            auto deliver = body ([this] { return shouldExit(); });
            if (shouldExit() || deliver == nullptr)
                return jobHasFinished;

            juce::MessageManager::callAsync ([flag = alive, deliver = std::move (deliver)]
            {
                if (*flag)
                    deliver();
            });
            return jobHasFinished;
        }

    private:
        std::function<std::function<void()> (const std::function<bool()>&)> body;
        std::shared_ptr<bool> alive;
    };
}

MatchedRenders::MatchedRenders() = default;

MatchedRenders::~MatchedRenders()
{
    *alive = false;
    previewPool.removeAllJobs (true, 10000);
    copyPool.removeAllJobs (true, 10000);
}

MusicalKey MatchedRenders::keyOf (const Pack& pack, const Sound& sound)
{
    const auto own = MusicalKey::parse (sound.key);
    return own.isValid() ? own : MusicalKey::parse (pack.key);
}

juce::File MatchedRenders::folder()
{
    return ApiClient::supportFolder ("Caches").getChildFile ("matched");
}

juce::String MatchedRenders::sourceTag (const juce::File& source)
{
    if (! source.existsAsFile())
        return {};

    // FNV-1a over the size and the modification time: eight hex digits that change with the file.
    const auto identity = juce::String (source.getSize()) + ":" + juce::String (source.getLastModificationTime().toMilliseconds());
    juce::uint32 hash = 2166136261u;
    for (auto* p = identity.toRawUTF8(); *p != 0; ++p)
        hash = (hash ^ (juce::uint8) *p) * 16777619u;
    return juce::String::toHexString ((int) hash).paddedLeft ('0', 8);
}

juce::File MatchedRenders::copyFor (const juce::String& packId, const juce::String& soundPath, double bpm,
                                    const MusicalKey& key, const juce::File& source, const Stretch::Shape& givenShape)
{
    // Every folder is one plain name inside the one before, as pack folders are: a piece that the
    // file system or the framework would read otherwise ("..", "~", "~name", nothing) becomes its
    // bytes in hexadecimal.
    const auto folderName = [] (const juce::String& piece)
    {
        const auto name = Folders::plainChildName (piece.trim());
        return name.isNotEmpty() ? name : Folders::hexName ("_", piece);
    };

    auto target = folder().getChildFile (folderName (packId));
    auto pieces = juce::StringArray::fromTokens (soundPath.replaceCharacter ('\\', '/'), "/", {});
    pieces.removeEmptyStrings();
    if (pieces.isEmpty())
        pieces.add ("sound");

    for (int i = 0; i < pieces.size() - 1; ++i)
        target = target.getChildFile (folderName (pieces[i]));

    // The source's tag is a folder of its own: the file keeps the name a host shows for the region.
    if (const auto tag = sourceTag (source); tag.isNotEmpty())
        target = target.getChildFile (tag);

    // The suffix is written as it is (a key's sharp included: the C#m and Cm copies are two files);
    // the sound's own name gives way to it within the length of a file name.
    juce::String suffix;
    if (bpm > 0.0)
        suffix << " " << Stretch::tempoText (bpm) << " BPM";
    if (key.isValid())
        suffix << " " << key.name();
    // The shape as the render applies it, within its ranges.
    const auto shape = givenShape.clamped();
    if (shape.pitch != 0)
        suffix << (shape.pitch > 0 ? " +" : " -") << std::abs (shape.pitch) << " st";
    if (shape.reverse)
        suffix << " rev";
    if (shape.lengthFactor > 1.0)
        suffix << " half";
    else if (shape.lengthFactor < 1.0)
        suffix << " double";
    suffix << ".wav";

    auto stem = pieces[pieces.size() - 1].upToLastOccurrenceOf (".", false, false);
    if (stem.isEmpty())
        stem = pieces[pieces.size() - 1];
    const auto room = juce::jmax (1, maxNameLength - suffix.length());
    auto name = Folders::plainChildName (stem.trim(), room).trim();
    if (name.isEmpty())
        name = Folders::hexName ("_", stem).substring (0, room);

    return target.getChildFile (name + suffix);
}

bool MatchedRenders::readFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, int& bitsPerSample,
                               const std::function<bool()>& shouldStop)
{
    // MP3 through libmpg123 before the framework's own formats, as the previews read it: its
    // encoder's delay removed, so that a render starts where the original did.
    juce::AudioFormatManager formats;
   #if ! JUCE_MAC && ! JUCE_IOS
    formats.registerFormat (new Mpg123Format(), false);
   #endif
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max()
        || reader->numChannels == 0 || reader->numChannels > 64 || reader->sampleRate <= 0.0)
        return false;

    // Every channel is read, then more than two are mixed into stereo (Stretch::mixToStereo).
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // In pieces, so that a long file read while the renders close stops at once.
    constexpr int piece = 1 << 16;
    for (int start = 0; start < audio.getNumSamples(); start += piece)
    {
        if (shouldStop != nullptr && shouldStop())
            return false;
        const auto n = juce::jmin (piece, audio.getNumSamples() - start);
        if (! reader->read (&audio, start, n, start, true, audio.getNumChannels() > 1))
            return false;
    }

    Stretch::mixToStereo (audio);
    sampleRate = reader->sampleRate;
    bitsPerSample = (int) reader->bitsPerSample;
    return true;
}

bool MatchedRenders::writeCopy (const juce::File& source, const juce::File& copy, const Stretch::Target& target,
                                const std::function<bool()>& shouldStop)
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    int bits = 0;
    if (! readFile (source, audio, rate, bits, shouldStop))
        return false;

    // A loop of known bars is exactly its bars long, its tail over its start, so that a host
    // looping the file keeps to its grid.
    const auto matched = Stretch::foldTail (Stretch::render (audio, rate, rate, target, shouldStop),
                                            Stretch::loopOutputLength (audio.getNumSamples(), rate, rate, target));
    if (matched.getNumSamples() == 0 || ! copy.getParentDirectory().createDirectory())
        return false;
    Folders::removeStaleParts (copy.getParentDirectory());

    // Each writer has a part file of its own (another window, another host, the command-line
    // client may render the same copy at the same time); the copy is replaced in one step, only
    // by a whole file.
    const auto part = copy.getSiblingFile ("." + copy.getFileName() + "." + juce::Uuid().toString().substring (0, 12) + ".part");
    const auto written = [&]
    {
        // 32-bit float: a stretched voice overshoots the source's peak, and whole-number samples
        // would clip it. The copy holds the render as it came: the gain that makes a preview as
        // loud as its source, and the previews' common loudness and limiter, are the preview's
        // alone (the producer sets the level in the mix).
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (part);
        if (! stream->openedOk())
            return false;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) matched.getNumChannels(),
                                                                              32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();
        if (! writer->writeFromAudioSampleBuffer (matched, 0, matched.getNumSamples()))
            return false;
        writer.reset();
        return true;
    }();

    if (written && Folders::replaceFile (part, copy))
        return true;
    part.deleteFile();
    return false;
}

juce::String MatchedRenders::previewId (const juce::File& source, const Stretch::Target& target, double outputRate)
{
    return source.getFullPathName() + "|" + juce::String (source.getLastModificationTime().toMilliseconds()) + "|"
         + juce::String (source.getSize()) + "|" + juce::String (target.soundBpm) + "|" + juce::String (target.bpm) + "|"
         + juce::String (target.semitones) + "|" + (target.reverse ? "rev" : "fwd") + "|" + juce::String (target.lengthFactor) + "|"
         + juce::String (target.bars) + "|" + juce::String (outputRate);
}

juce::AudioBuffer<float> MatchedRenders::atRate (const juce::AudioBuffer<float>& audio, double rate, double outputRate)
{
    if (rate == outputRate || rate <= 0.0 || outputRate <= 0.0)
        return audio;

    // The same resampling as a preview played from its file.
    const auto length = (int) std::llround (audio.getNumSamples() * outputRate / rate);
    juce::AudioBuffer<float> copy (audio);
    juce::MemoryAudioSource memory (copy, false);
    juce::ResamplingAudioSource resampler (&memory, false, audio.getNumChannels());
    resampler.setResamplingRatio (rate / outputRate);
    resampler.prepareToPlay (8192, outputRate);

    juce::AudioBuffer<float> result (audio.getNumChannels(), length);
    resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (result));
    resampler.releaseResources();
    return result;
}

size_t MatchedRenders::bytesOf (const Audio& audio)
{
    return audio == nullptr ? 0 : (size_t) audio->buffer.getNumChannels() * (size_t) audio->buffer.getNumSamples() * sizeof (float);
}

void MatchedRenders::setKeptBytes (size_t bytes)
{
    keptBytesLimit = bytes;
    dropOldestBeyondLimit();
}

void MatchedRenders::keep (const juce::String& id, const Audio& audio)
{
    kept.add ({ id, audio });
    dropOldestBeyondLimit();
}

void MatchedRenders::dropOldestBeyondLimit()
{
    size_t total = 0;
    for (const auto& k : kept)
        total += bytesOf (k.audio);

    while (! kept.isEmpty() && total > keptBytesLimit)
    {
        total -= bytesOf (kept.getReference (0).audio);
        kept.remove (0);
    }
}

void MatchedRenders::cancelPreviews (const void* owner)
{
    struct OwnedBy : juce::ThreadPool::JobSelector
    {
        explicit OwnedBy (const void* o) : owner (o) {}
        const void* owner;
        bool isJobSuitable (juce::ThreadPoolJob* job) override
        {
            const auto* render = dynamic_cast<RenderJob*> (job);
            return render != nullptr && render->owner == owner;
        }
    } owned { owner };
    previewPool.removeAllJobs (true, 0, &owned);
}

void MatchedRenders::renderPreview (const juce::File& source, const Stretch::Target& target, double outputRate,
                                    std::function<void (Audio)> done, const void* owner)
{
    const auto id = previewId (source, target, outputRate);

    for (int i = 0; i < kept.size(); ++i)
        if (kept.getReference (i).id == id)
        {
            auto entry = kept.removeAndReturn (i);
            kept.add (entry);
            done (entry.audio);
            return;
        }

    // A newer preview makes the owner's older ones pointless: the one under way stops at its next block.
    cancelPreviews (owner);

    auto job = std::make_unique<RenderJob> ([this, source, target, outputRate, id, done, flag = alive] (const std::function<bool()>& stop)
        -> std::function<void()>
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        int bits = 0;
        if (! readFile (source, audio, rate, bits, stop))
            return stop() ? std::function<void()>() : [done] { done (nullptr); };

        // Nothing to change (a loop already at the tempo, in the key): the sound as it is, at
        // the device's rate.
        if (! target.changesSound())
        {
            auto same = Stretch::MatchedAudio::of (atRate (audio, rate, outputRate),
                                                   Stretch::loopOutputLength (audio.getNumSamples(), rate, outputRate, target));
            same->sourceLoudness.store ((float) Loudness::of (audio, rate));
            return [this, id, done, same]
            {
                done (same);
                keep (id, same);
            };
        }

        auto matched = std::make_shared<Stretch::MatchedAudio> (audio.getNumChannels(),
                                                                Stretch::outputLength (audio.getNumSamples(), rate, outputRate, target),
                                                                Stretch::loopOutputLength (audio.getNumSamples(), rate, outputRate, target));
        // Handed over once playback can start without catching up with the render.
        bool announced = false;
        const auto started = std::chrono::steady_clock::now();
        const auto announce = [&]
        {
            announced = true;
            juce::MessageManager::callAsync ([flag, done, audio = Audio (matched)]
            {
                if (*flag)
                    done (audio);
            });
        };

        const auto ok = Stretch::renderInto (*matched, audio, rate, outputRate, target, stop, [&] (int ready)
        {
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
            const auto renderedSeconds = ready / outputRate;
            if (! announced && ready < matched->length && renderedSeconds >= 1.0 && renderedSeconds >= 2.0 * seconds)
                announce();
        });

        if (! ok)
        {
            if (stop())
                return {};
            return [done] { done (nullptr); };
        }
        if (! announced)
            announce();

        // Kept once whole, on the message thread (delivered only while this object lives).
        return [this, id, audio = Audio (matched)] { keep (id, audio); };
    }, alive, owner);
    job->setJobName ("matched preview");
    previewPool.addJob (job.release(), true);
}

void MatchedRenders::renderCopy (const juce::File& source, const juce::File& copy, const Stretch::Target& target,
                                 std::function<void (const juce::File&)> done)
{
    if (copy.existsAsFile())
    {
        done (copy);
        return;
    }

    const auto path = copy.getFullPathName();
    copyWaiters[path].add (std::move (done));
    if (! copiesUnderWay.insert (path).second)
        return;

    copyPool.addJob (new RenderJob ([this, source, copy, target, path] (const std::function<bool()>& stop) -> std::function<void()>
    {
        const auto ok = writeCopy (source, copy, target, stop);
        return [this, ok, copy, path]
        {
            copiesUnderWay.erase (path);
            auto waiters = std::move (copyWaiters[path]);
            copyWaiters.erase (path);
            for (auto& waiter : waiters)
                waiter (ok ? copy : juce::File());
        };
    }, alive), true);
}
