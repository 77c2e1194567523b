#include <gtest/gtest.h>

#include "plugin/Lv2Host.h"
#include "plugin/PluginProcessor.h"
#include "stretch/Loudness.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <new>
#include <type_traits>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wcast-align", "-Wsign-conversion", "-Wzero-as-null-pointer-constant",
                                     "-Wold-style-cast", "-Wcast-qual", "-Wuseless-cast", "-Wconversion")
#include <lv2/atom/forge.h>
#include <lv2/time/time.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

// Counts every heap allocation made on a thread while that thread's counting flag is up: operator
// new, and on glibc malloc, calloc, realloc and the aligned forms too (JUCE's HeapBlock, and so
// AudioBuffer and the resampler's buffers, allocate with malloc).
//
// Sanitizers bring their own allocator and intercept malloc themselves; replacing it here would
// hand them blocks they never allocated, so under ASan or TSan only operator new is counted.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define DIVOVA_SANITIZED_ALLOCATOR 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define DIVOVA_SANITIZED_ALLOCATOR 1
#endif

#if defined(__GLIBC__) && ! defined(DIVOVA_SANITIZED_ALLOCATOR)
 #define DIVOVA_COUNTS_MALLOC 1
#else
 #define DIVOVA_COUNTS_MALLOC 0
#endif

namespace
{
    thread_local bool counting = false;
    std::atomic<int> allocations { 0 };

    // Where the counter's own checks leave their blocks, so the compiler cannot drop them.
    void* volatile escaped = nullptr;

    void count() noexcept
    {
        if (counting)
            ++allocations;
    }
}

#if DIVOVA_COUNTS_MALLOC
// glibc's own allocator under its internal names; free stays glibc's.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    // Declared noexcept, as glibc's headers declare them.
    void* malloc (std::size_t size) noexcept                 { count(); return __libc_malloc (size); }
    void* calloc (std::size_t n, std::size_t size) noexcept  { count(); return __libc_calloc (n, size); }
    void* realloc (void* p, std::size_t size) noexcept       { count(); return __libc_realloc (p, size); }
    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept { count(); return __libc_memalign (alignment, size); }
    void* memalign (std::size_t alignment, std::size_t size) noexcept      { count(); return __libc_memalign (alignment, size); }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        count();
        auto* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return ENOMEM;

        *result = p;
        return 0;
    }
}

namespace { void* rawAllocate (std::size_t size) { return __libc_malloc (size); } }
#else
namespace { void* rawAllocate (std::size_t size) { return std::malloc (size); } }
#endif

namespace
{
    void* allocate (std::size_t size)
    {
        count();

        if (auto* p = rawAllocate (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
    using namespace testing_support;

    // Counts the allocations made inside the body, on this thread only.
    template <typename Fn>
    int allocationsIn (Fn&& body)
    {
        allocations = 0;
        counting = true;
        body();
        counting = false;
        return allocations.load();
    }

    // Plays the preview for the given number of 512-sample blocks and counts allocations inside
    // processBlock, in the host's precision (float or double); -1 when the file did not open.
    template <typename Sample = float>
    int allocationsWhilePlaying (LibraryProcessor& processor, const juce::File& preview, double hostRate, int blocks)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        processor.setProcessingPrecision (std::is_same_v<Sample, double> ? juce::AudioProcessor::doublePrecision
                                                                          : juce::AudioProcessor::singlePrecision);
        processor.prepareToPlay (hostRate, 512);

        if (! processor.playPreview (preview))
            return -1;

        juce::AudioBuffer<Sample> buffer (2, 512);
        juce::MidiBuffer midi;
        int total = 0;

        for (int block = 0; block < blocks; ++block)
        {
            buffer.clear();
            total += allocationsIn ([&] { processor.processBlock (buffer, midi); });
        }

        return total;
    }
}

TEST (AudioThread, TheCounterSeesMallocAndNew)
{
    // The counter itself: if it missed these, a clean result below would prove nothing.
    EXPECT_EQ (allocationsIn ([] { auto* p = new int (1); escaped = p; delete p; }), 1);

   #if DIVOVA_COUNTS_MALLOC
    EXPECT_EQ (allocationsIn ([] { juce::HeapBlock<float> block (256); escaped = block.get(); }), 1);
    EXPECT_GE (allocationsIn ([] { juce::AudioBuffer<float> buffer (2, 512); escaped = buffer.getWritePointer (0); }), 1);
    EXPECT_EQ (allocationsIn ([] { auto* p = std::calloc (4, 16); escaped = p; std::free (p); }), 1);
    EXPECT_EQ (allocationsIn ([] { auto* p = std::realloc (nullptr, 32); escaped = p; std::free (p); }), 1);
   #else
    std::cout << "[   NOTE   ] malloc, calloc and realloc are not counted in this build (the sanitizer "
                 "owns them); operator new is." << std::endl;
   #endif
}

namespace
{
    struct PreviewAllocations : ::testing::Test
    {
        TempHome home;
        LibraryProcessor processor;
        juce::File tone = writeWav (home.home().getChildFile ("tone.wav"), 44100.0, 2, 44100 * 3,
                                    [] (int c, int i) { return 0.3f * std::sin (0.05f * (float) i + (float) c); });
    };
}

TEST_F (PreviewAllocations, ProcessBlockNeverAllocatesWhileAWavPlaysStopsOrEnds)
{
    // Same rate, then resampled to the host's rate; 90 blocks stay inside the file.
    EXPECT_EQ (allocationsWhilePlaying (processor, tone, 44100.0, 90), 0);
    EXPECT_TRUE (processor.isPreviewPlaying());
    EXPECT_EQ (allocationsWhilePlaying (processor, tone, 48000.0, 90), 0);
    EXPECT_TRUE (processor.isPreviewPlaying());

    // A short file played through its end, and blocks after it.
    const auto blip = writeWav (home.home().getChildFile ("blip.wav"), 22050.0, 1, 2000,
                                [] (int, int i) { return 0.1f * (float) (i % 7); });
    EXPECT_EQ (allocationsWhilePlaying (processor, blip, 48000.0, 20), 0);
    EXPECT_FALSE (processor.isPreviewPlaying());

    // The blocks that follow a stop.
    ASSERT_TRUE (processor.playPreview (tone));
    processor.stopPreview();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    EXPECT_EQ (allocationsIn ([&] { for (int i = 0; i < 10; ++i) processor.processBlock (buffer, midi); }), 0);
}

// A host that processes in 64 bits gets the preview through the same single-precision scratch
// buffer: nothing is allocated for the conversion.
TEST_F (PreviewAllocations, DoublePrecisionProcessBlockNeverAllocatesWhileAWavPlaysOrEnds)
{
    EXPECT_EQ (allocationsWhilePlaying<double> (processor, tone, 44100.0, 90), 0);
    EXPECT_TRUE (processor.isPreviewPlaying());
    EXPECT_EQ (allocationsWhilePlaying<double> (processor, tone, 48000.0, 90), 0);
    EXPECT_TRUE (processor.isPreviewPlaying());

    const auto blip = writeWav (home.home().getChildFile ("blip.wav"), 22050.0, 1, 2000,
                                [] (int, int i) { return 0.1f * (float) (i % 7); });
    EXPECT_EQ (allocationsWhilePlaying<double> (processor, blip, 48000.0, 20), 0);
    EXPECT_FALSE (processor.isPreviewPlaying());
}

// The store's extracts are MP3. JUCE's MP3 reader decodes inside the callback and grows its index
// of frame positions as it meets new frames (a realloc every so often): this fails until the
// reader runs on a thread of its own.
TEST_F (PreviewAllocations, ProcessBlockNeverAllocatesWhileAnMp3Plays)
{
    const auto mp3 = encodeMp3 (tone);
    ASSERT_TRUE (mp3.existsAsFile()) << "the MP3 fixture needs the lame encoder";

    EXPECT_EQ (allocationsWhilePlaying (processor, mp3, 48000.0, 90), 0);
    EXPECT_TRUE (processor.isPreviewPlaying());
}

// A preview matched to the host's tempo: the play head is read, the loop waits for the bar line,
// starts, wraps around, follows a ramp of the tempo, is moved by a relocate, and a render at the
// new tempo (at another rate, played backwards) takes over from it at a bar line, all without a
// single allocation.
TEST_F (PreviewAllocations, ProcessBlockNeverAllocatesWhileASyncedLoopWaitsStartsWrapsFollowsAndIsTakenOver)
{
    struct PlayingHost : juce::AudioPlayHead
    {
        PositionInfo info;
        juce::Optional<PositionInfo> getPosition() const override { return info; }
    } head;
    head.info.setBpm (120.0);
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    head.info.setIsPlaying (true);
    head.info.setPpqPosition (2.5);
    head.info.setPpqPositionOfLastBarStart (0.0);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 512);

    // One bar at 120 BPM: 2 s; the render is a little shorter.
    auto audio = std::make_shared<Stretch::MatchedAudio> (2, 90000);
    audio->ready.store (audio->length);
    ASSERT_TRUE (processor.playLoop (audio, 96000, 120.0));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int total = 0;
    // 0.75 s of waiting for the bar line, more than two turns of the loop, a ramp to 126 BPM, a
    // relocate, and a render at 126 BPM and 44.1 kHz taking over.
    auto next = std::make_shared<Stretch::MatchedAudio> (2, 84000);
    next->ready.store (next->length);
    next->complete.store (true);
    for (int block = 0; block < 900; ++block)
    {
        if (block == 700)
            ASSERT_TRUE (processor.playRender ({ next, 84000, 126.0, 44100.0, true, true }));
        if (block == 600)
            head.info.setPpqPosition (*head.info.getPpqPosition() + 2.7);
        buffer.clear();
        total += allocationsIn ([&] { processor.processBlock (buffer, midi); });
        const auto bpm = block < 500 ? 120.0 : juce::jmin (126.0, 120.0 + (block - 500) * 0.05);
        head.info.setBpm (bpm);
        head.info.setPpqPosition (*head.info.getPpqPosition() + 512.0 * bpm / 60.0 / 48000.0);
        head.info.setPpqPositionOfLastBarStart (std::floor (*head.info.getPpqPosition() / 4.0) * 4.0);
    }

    EXPECT_EQ (total, 0);
    EXPECT_TRUE (processor.isPreviewPlaying());
    EXPECT_GT (processor.previewProgress(), 0.0);
    EXPECT_TRUE (processor.hostTime().playing);
}

// In an LV2 host the processor's time comes from each block's control sequence, read on the audio
// thread before the framework's run: Ardour's time:Position every block, as Ardour sends it.
TEST_F (PreviewAllocations, ReadingAnLv2HostsTimeNeverAllocates)
{
    static std::vector<std::string> uris;
    LV2_URID_Map map { nullptr, [] (LV2_URID_Map_Handle, const char* uri) -> LV2_URID
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) (i + 1);
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    } };
    const auto urid = [&] (const char* uri) { return map.map (nullptr, uri); };

    Lv2Host::TimeReader reader (map);
    Lv2Host::PlayHead head;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 512);

    auto audio = std::make_shared<Stretch::MatchedAudio> (2, 90000);
    audio->ready.store (audio->length);
    ASSERT_TRUE (processor.playLoop (audio, 96000, 120.0));

    std::vector<uint8_t> sequence (1024);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);
    const LV2_URID keys[] { urid (LV2_TIME__frame), urid (LV2_TIME__speed), urid (LV2_TIME__barBeat), urid (LV2_TIME__bar),
                            urid (LV2_TIME__beatUnit), urid (LV2_TIME__beatsPerBar), urid (LV2_TIME__beatsPerMinute) };
    const auto position = urid (LV2_TIME__Position);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int total = 0;
    for (int block = 0; block < 500; ++block)
    {
        const auto frame = 30000 + block * 512;
        const auto beats = frame / 24000.0;
        lv2_atom_forge_set_buffer (&forge, sequence.data(), sequence.size());
        LV2_Atom_Forge_Frame seq, object;
        lv2_atom_forge_sequence_head (&forge, &seq, 0);
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, position);
        lv2_atom_forge_key (&forge, keys[0]);
        lv2_atom_forge_long (&forge, frame);
        lv2_atom_forge_key (&forge, keys[1]);
        lv2_atom_forge_float (&forge, 1.0f);
        lv2_atom_forge_key (&forge, keys[2]);
        lv2_atom_forge_float (&forge, (float) std::fmod (beats, 4.0));
        lv2_atom_forge_key (&forge, keys[3]);
        lv2_atom_forge_long (&forge, (int64_t) (beats / 4.0));
        lv2_atom_forge_key (&forge, keys[4]);
        lv2_atom_forge_int (&forge, 4);
        lv2_atom_forge_key (&forge, keys[5]);
        lv2_atom_forge_float (&forge, 4.0f);
        lv2_atom_forge_key (&forge, keys[6]);
        lv2_atom_forge_float (&forge, 120.0f);
        lv2_atom_forge_pop (&forge, &object);
        lv2_atom_forge_pop (&forge, &seq);
        const auto* control = reinterpret_cast<const LV2_Atom_Sequence*> (sequence.data());

        buffer.clear();
        total += allocationsIn ([&]
        {
            head.position = reader.read (control, 48000.0);
            processor.processBlock (buffer, midi);
        });
    }

    EXPECT_EQ (total, 0);
    EXPECT_TRUE (processor.hostTime().positionKnown);
    EXPECT_GT (processor.previewProgress(), 0.0);
}

// A loop far over full scale at the volume's top: the limiter brings it down to its ceiling,
// every block, without an allocation; so does a file, and the common loudness moving a sound's
// gain while it plays.
TEST_F (PreviewAllocations, ProcessBlockNeverAllocatesWhileTheLimiterHoldsAnOverAtItsCeiling)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.prepareToPlay (48000.0, 512);
    processor.setPreviewGain (1.0f);

    // A 300 Hz square at twice full scale, known to be loud: brought down to the target first.
    juce::AudioBuffer<float> square (2, 96000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < square.getNumSamples(); ++i)
            square.setSample (c, i, (i / 80) % 2 == 0 ? 2.0f : -2.0f);
    processor.api.getSettings().setValue (Loudness::PreviewLevel::commonSetting, false);
    ASSERT_TRUE (processor.playLoop (Stretch::MatchedAudio::of (square), 96000, 0.0));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int total = 0;
    float loudest = 0.0f;
    constexpr int blocks = 150, heard = 50;
    juce::AudioBuffer<float> last (2, heard * 512);
    for (int block = 0; block < blocks; ++block)
    {
        buffer.clear();
        total += allocationsIn ([&] { processor.processBlock (buffer, midi); });
        loudest = juce::jmax (loudest, buffer.getMagnitude (0, 512));
        if (block >= blocks - heard)
            for (int c = 0; c < 2; ++c)
                last.copyFrom (c, (block - blocks + heard) * 512, buffer, c, 0, 512);
    }
    EXPECT_EQ (total, 0);
    EXPECT_TRUE (processor.isPreviewPlaying());
    // Its samples under the ceiling (a square's true peak is well over its samples'), and its true
    // peak, between them, at it: held there, not brought further down.
    EXPECT_LE (loudest, 0.8913f);
    const auto peak = Loudness::truePeakOf (last, 48000.0);
    EXPECT_GT (peak, PreviewLimiter::ceilingDb - 0.5);
    EXPECT_LE (peak, PreviewLimiter::ceilingDb + 0.1);

    processor.api.getSettings().setValue (Loudness::PreviewLevel::commonSetting, true);
    EXPECT_EQ (allocationsWhilePlaying (processor, tone, 48000.0, 90), 0);
}
