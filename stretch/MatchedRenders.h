#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "service/Records.h"
#include "stretch/MusicalKey.h"
#include "stretch/StretchRender.h"

#include <map>
#include <memory>
#include <set>

// Renders sounds matched to a tempo and key on background threads of its own: into memory for a
// preview, into the cache folder as WAV for a drag. Shared by every window of a process
// (juce::SharedResourcePointer). Message thread only; results come back on the message thread,
// never after this object is gone.
class MatchedRenders
{
public:
    MatchedRenders();
    // Stops the render under way (between two blocks) and drops the queued ones.
    ~MatchedRenders();

    using Audio = std::shared_ptr<const Stretch::MatchedAudio>;

    // The sound matched to the target at the device's rate. The callback gets the audio as soon as
    // it can start playing while the rest is rendered: its first second is ready and the render
    // runs at least twice as fast as playback (or it is complete). The complete renders last
    // played are kept up to keptBytes in all, so a sound played again starts at once (the
    // callback then runs before this returns). Null audio when the file cannot be read. A newer
    // request stops the older ones of the same owner (a window's page), never another owner's.
    void renderPreview (const juce::File& source, const Stretch::Target& target, double outputRate,
                        std::function<void (Audio)> done, const void* owner = nullptr);
    // Stops the owner's preview renders; their callbacks are not called.
    void cancelPreviews (const void* owner);

    // The matched copy of a sound for a drag: "<name> <tempo> BPM <key>.wav" in the cache folder,
    // at the sound's rate (see writeCopy). Rendered once: an existing copy is used as it is (the
    // callback then runs before this returns). An invalid File when the render failed.
    void renderCopy (const juce::File& source, const juce::File& copy, const Stretch::Target& target,
                     std::function<void (const juce::File&)> done);

    // Where the matched copy of a sound goes: its pack's folder (by id) and the sound's own
    // sub-folders keep sounds of the same name apart, always inside the cache folder; the name is
    // the sound's file name with the tempo (when above 0) and the key (when valid). When the
    // source file is given and exists, a folder named by a tag of its size and date holds the
    // copy, so that a sound downloaded again or changed gets a copy of its own:
    // "Chorus/1a2b3c4d/Lead Wet 128 BPM C#m.wav".
    // The key is the one the copy ends up in. A shape that changes anything follows, in this
    // order: the pitch (" +3 st", " -2 st"), " rev", and " half" or " double" for the length:
    // "Lead Wet 128 BPM C#m +3 st rev half.wav". The pitch is named even though the key already
    // shows where the copy went, as the key alone cannot tell a copy moved there by the key
    // matching from one moved by the pitch (nor an octave from none): every tempo, key and shape
    // of a source is a file of its own.
    // At most maxNameLength characters; the sound's name is shortened, never the suffix.
    static juce::File copyFor (const juce::String& packId, const juce::String& soundPath, double bpm, const MusicalKey& key,
                               const juce::File& source = {}, const Stretch::Shape& shape = {});
    static constexpr int maxNameLength = 128;

    // Eight hex digits from the file's size and modification time; empty when it does not exist.
    static juce::String sourceTag (const juce::File& source);

    // The folder of every matched copy.
    static juce::File folder();

    bool isRendering (const juce::File& copy) const { return copiesUnderWay.count (copy.getFullPathName()) > 0; }
    bool isBusy() const { return previewPool.getNumJobs() + copyPool.getNumJobs() > 0; }

    // Reads a whole audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3 through libmpg123 as the
    // previews read it) into memory, with its rate and bit depth, more than two channels mixed
    // into stereo (Stretch::mixToStereo); false when it cannot, or when shouldStop answers true
    // (it is asked between pieces).
    static bool readFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, int& bitsPerSample,
                          const std::function<bool()>& shouldStop = {});

    // Renders a file into a matched copy now, on the calling thread (the command-line client and
    // the background jobs use it), as 32-bit float WAV at the sound's rate. Written into a part
    // file of this call's own beside the copy, which replaces the copy only when whole: a failed
    // render leaves an existing copy as it was. A loop whose bars are known is exactly their
    // length, its tail added onto its start (Stretch::foldTail).
    static bool writeCopy (const juce::File& source, const juce::File& copy, const Stretch::Target& target,
                           const std::function<bool()>& shouldStop = {});

    // A sound's key: its own when it reads, else its pack's; invalid when neither does.
    static MusicalKey keyOf (const Pack& pack, const Sound& sound);

    // The memory the kept previews may take in all (they live in the host's process); the least
    // recently played goes first, and a render larger than all of it is not kept.
    static constexpr size_t defaultKeptBytes = (size_t) 256 * 1024 * 1024;
    void setKeptBytes (size_t bytes);
    size_t getKeptBytes() const noexcept { return keptBytesLimit; }

private:
    // Previews and copies on threads of their own: a preview asked for by a click never waits
    // behind the copies a selection starts.
    juce::ThreadPool previewPool { 1 }, copyPool { 1 };
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    struct Kept
    {
        juce::String id;
        Audio audio;
    };
    juce::Array<Kept> kept;                     // most recent last
    size_t keptBytesLimit = defaultKeptBytes;

    static size_t bytesOf (const Audio& audio);
    static juce::AudioBuffer<float> atRate (const juce::AudioBuffer<float>& audio, double rate, double outputRate);
    // Keeps a whole render as the most recently played, within the memory allowed.
    void keep (const juce::String& id, const Audio& audio);
    void dropOldestBeyondLimit();
    std::set<juce::String> copiesUnderWay;
    std::map<juce::String, juce::Array<std::function<void (const juce::File&)>>> copyWaiters;

    static juce::String previewId (const juce::File& source, const Stretch::Target& target, double outputRate);

    JUCE_DECLARE_NON_COPYABLE (MatchedRenders)
};
