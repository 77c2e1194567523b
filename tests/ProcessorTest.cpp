#include <gtest/gtest.h>

#include "stretch/Mpg123Format.h"
#include "plugin/PluginProcessor.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace testing_support;

namespace
{
    using Set = juce::AudioChannelSet;

    juce::AudioProcessor::BusesLayout layout (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    }

    // A deterministic non-silent input, different on every channel. Computed in double precision,
    // so that a 64-bit buffer holds values no 32-bit float can carry.
    template <typename Sample>
    void fillInput (juce::AudioBuffer<Sample>& buffer, int numInputs)
    {
        buffer.clear();
        for (int c = 0; c < numInputs; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, (Sample) (std::sin (0.01 * (double) (i + 1) * (double) (c + 1)) * 0.5));
    }

    // Runs a test body once per sample type: body (float {}) then body (double {}).
    template <typename Body>
    void inBothPrecisions (Body&& body)
    {
        body (float {});
        body (double {});
    }

    template <typename Sample>
    const char* precisionName() { return sizeof (Sample) == sizeof (double) ? "double" : "float"; }

    struct ProcessorTest : ::testing::Test
    {
        TempHome home;
        std::unique_ptr<LibraryProcessor> processor = std::make_unique<LibraryProcessor>();
        juce::MidiBuffer midi;

        juce::File fixture (const juce::String& name) const { return home.home().getChildFile (name); }

        // Left channel holds 0.25, right -0.5: tells the channels apart in the output.
        juce::File constantStereo (double rate = 44100.0, int samples = 44100)
        {
            return writeWav (fixture ("constant.wav"), rate, 2, samples,
                             [] (int c, int) { return c == 0 ? 0.25f : -0.5f; });
        }

        double hostRate = 44100.0;

        // The samples the previews' limiter holds at a rate: a sound that starts while it runs is
        // heard that much later, and one that stops, that much longer.
        static int limiterLatency (double rate)
        {
            PreviewLimiter limiter;
            limiter.prepare (rate);
            return limiter.latency();
        }

        // These check what is played and when: each sound at its own level (the common loudness
        // has tests of its own).
        void SetUp() override
        {
            processor->api.getSettings().setValue (Loudness::PreviewLevel::commonSetting, false);
        }

        void prepare (juce::AudioProcessor::BusesLayout l, double rate, int block)
        {
            ASSERT_TRUE (processor->setBusesLayout (l));
            processor->prepareToPlay (rate, block);
            hostRate = rate;
        }

        // Processes silence and returns the output, at the pace of a host's audio callback (the
        // preview is read ahead on a thread of its own, which a faster loop could outrun).
        template <typename Sample = float>
        juce::AudioBuffer<Sample> renderSilence (int block)
        {
            juce::AudioBuffer<Sample> buffer (processor->getTotalNumOutputChannels(), block);
            buffer.clear();
            processor->processBlock (buffer, midi);
            juce::Thread::sleep (juce::roundToInt (1000.0 * block / hostRate));
            return buffer;
        }
    };

    // Calls processBlock with silence every 10 ms from its own thread, as a host's audio thread
    // does, and publishes the last sample of each block.
    class HostThread
    {
    public:
        HostThread (juce::AudioProcessor& p, int blockSize) : processor (p), buffer (p.getTotalNumOutputChannels(), blockSize)
        {
            thread = std::thread ([this] { run(); });
        }

        ~HostThread()
        {
            quit = true;
            thread.join();
        }

        float lastSample() const { return latest.load(); }
        int blocks() const { return count.load(); }

        // Skips its callbacks for a while, as a host does while its window is busy.
        void pauseFor (int ms) { pausedUntil = juce::Time::getMillisecondCounter() + (juce::uint32) ms; }
        std::thread::id id() const { return thread.get_id(); }

        // Waits until a block later than the current one ended on the given value.
        bool waitForOutput (float value, int timeoutMs = 5000) const
        {
            const auto from = blocks();
            return runUntil ([&] { return blocks() > from + 1 && std::abs (lastSample() - value) < 1e-5f; }, timeoutMs);
        }

    private:
        juce::AudioProcessor& processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        std::atomic<bool> quit { false };
        std::atomic<float> latest { 0.0f };
        std::atomic<int> count { 0 };
        std::atomic<juce::uint32> pausedUntil { 0 };
        std::thread thread;

        void run()
        {
            while (! quit)
            {
                if (juce::Time::getMillisecondCounter() < pausedUntil.load())
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                    continue;
                }
                buffer.clear();
                processor.processBlock (buffer, midi);
                latest = buffer.getSample (0, buffer.getNumSamples() - 1);
                ++count;
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        }
    };

    template <typename Fn>
    double millisecondsFor (Fn&& fn)
    {
        const auto start = std::chrono::steady_clock::now();
        fn();
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
}

TEST_F (ProcessorTest, PassesInputThroughBitForBitAndSilencesExtraOutputsInBothPrecisions)
{
    EXPECT_TRUE (processor->supportsDoublePrecisionProcessing());

    struct Case { Set in, out; int block; };

    inBothPrecisions ([&] (auto zero)
    {
        using Sample = decltype (zero);

        for (const auto& c : { Case { Set::stereo(), Set::stereo(), 512 },
                               Case { Set::mono(), Set::mono(), 64 },
                               Case { Set::disabled(), Set::stereo(), 256 },
                               Case { Set::disabled(), Set::mono(), 1 } })
        {
            prepare (layout (c.in, c.out), 48000.0, c.block);
            const auto numIn = processor->getTotalNumInputChannels();
            juce::AudioBuffer<Sample> buffer (processor->getTotalNumOutputChannels(), c.block);
            fillInput (buffer, buffer.getNumChannels());   // garbage in the extra outputs too
            juce::AudioBuffer<Sample> expected (buffer);
            processor->processBlock (buffer, midi);

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < c.block; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), ch < numIn ? expected.getSample (ch, i) : Sample (0))
                        << precisionName<Sample>() << " channel " << ch << " sample " << i << " layout "
                        << c.in.getDescription() << " -> " << c.out.getDescription();
        }
    });
}

TEST_F (ProcessorTest, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    struct Case { Set in, out; bool accepted; };

    for (const auto& c : { Case { Set::stereo(), Set::stereo(), true },
                           Case { Set::mono(), Set::mono(), true },
                           Case { Set::disabled(), Set::mono(), true },
                           Case { Set::disabled(), Set::stereo(), true },
                           Case { Set::mono(), Set::stereo(), false },
                           Case { Set::stereo(), Set::mono(), false },
                           Case { Set::create5point1(), Set::create5point1(), false },
                           Case { Set::disabled(), Set::create5point1(), false } })
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout (c.in, c.out)), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();

    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
}

TEST_F (ProcessorTest, AddsThePreviewWithGainOnTopOfInputPerLayoutInBothPrecisions)
{
    // The file's left channel holds 0.25, its right -0.5; a mono output hears their average.
    const auto file = constantStereo();
    struct Case { Set in, out; float gain; double input; std::vector<double> added; };

    inBothPrecisions ([&] (auto zero)
    {
        using Sample = decltype (zero);

        for (const auto& c : { Case { Set::disabled(), Set::stereo(), 0.8f, 0.0, { 0.2, -0.4 } },
                               Case { Set::disabled(), Set::mono(), 0.8f, 0.0, { -0.1 } },
                               Case { Set::stereo(), Set::stereo(), 0.5f, 0.1, { 0.125, -0.25 } },
                               Case { Set::mono(), Set::mono(), 0.5f, 0.1, { -0.0625 } } })
        {
            prepare (layout (c.in, c.out), 44100.0, 128);
            processor->previewGain = c.gain;
            ASSERT_TRUE (processor->playPreview (file));

            // The first 5 ms fade in.
            juce::AudioBuffer<Sample> buffer (processor->getTotalNumOutputChannels(), 128);
            ASSERT_EQ ((size_t) buffer.getNumChannels(), c.added.size());
            for (int b = 0; b < 2; ++b)
            {
                buffer.clear();
                processor->processBlock (buffer, midi);
            }
            buffer.clear();
            for (int ch = 0; ch < processor->getTotalNumInputChannels(); ++ch)
                for (int i = 0; i < 128; ++i)
                    buffer.setSample (ch, i, (Sample) c.input);

            processor->processBlock (buffer, midi);

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                EXPECT_NEAR ((double) buffer.getSample (ch, 100), (double) (Sample) c.input + c.added[(size_t) ch], 1e-6)
                    << precisionName<Sample>() << " channel " << ch << " layout " << c.in.getDescription()
                    << " -> " << c.out.getDescription();
        }
    });
}

// A bounce renders offline; what it writes is the host's audio alone, in either precision.
TEST_F (ProcessorTest, OfflineRenderingCarriesNoPreviewAndThePreviewResumesAfterIt)
{
    prepare (layout (Set::stereo(), Set::stereo()), 44100.0, 256);
    ASSERT_TRUE (processor->playPreview (constantStereo()));
    renderSilence (256);
    const auto before = processor->previewProgress();
    ASSERT_GT (before, 0.0);

    processor->setNonRealtime (true);

    inBothPrecisions ([&] (auto zero)
    {
        using Sample = decltype (zero);
        juce::AudioBuffer<Sample> buffer (2, 256);
        fillInput (buffer, 2);
        const juce::AudioBuffer<Sample> input (buffer);

        for (int block = 0; block < 4; ++block)
        {
            processor->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), input.getReadPointer (ch), sizeof (Sample) * 256), 0)
                    << precisionName<Sample>() << " channel " << ch << " block " << block;
        }
    });

    EXPECT_EQ (processor->previewProgress(), before);
    EXPECT_TRUE (processor->isPreviewPlaying());

    processor->setNonRealtime (false);
    EXPECT_NEAR (renderSilence (256).getSample (1, 0), -0.4f, 1e-5f);
    EXPECT_GT (processor->previewProgress(), before);
}

TEST_F (ProcessorTest, PlaysAFileOfAnotherRateAtItsTruePitchAndLength)
{
    // 0.5 s of a 1 kHz sine at 22.05 kHz, played by a 44.1 kHz host.
    const auto file = writeWav (fixture ("sine.wav"), 22050.0, 1, 11025,
                                [] (int, int i) { return std::sin (juce::MathConstants<float>::twoPi * 1000.0f * (float) i / 22050.0f); });
    prepare (layout (Set::disabled(), Set::mono()), 44100.0, 441);
    processor->previewGain = 1.0f;
    ASSERT_TRUE (processor->playPreview (file));

    int upwardCrossings = 0, blocksPlaying = 0;
    float previous = 0.0f;

    for (int block = 0; block < 200 && processor->isPreviewPlaying(); ++block)
    {
        const auto out = renderSilence (441);
        ++blocksPlaying;
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const auto s = out.getSample (0, i);
            if (previous < 0.0f && s >= 0.0f)
                ++upwardCrossings;
            previous = s;
        }
    }

    // 50 blocks of 10 ms make the half second; a thousand cycles a second.
    EXPECT_NEAR (blocksPlaying, 50, 2);
    EXPECT_NEAR (upwardCrossings, 500, 5);
}

TEST_F (ProcessorTest, UnreadableFileIsRefusedAndCurrentPreviewContinues)
{
    prepare (layout (Set::disabled(), Set::stereo()), 44100.0, 256);
    ASSERT_TRUE (processor->playPreview (constantStereo()));
    renderSilence (256);

    const auto text = fixture ("notes.wav");
    text.replaceWithText ("this is not audio");
    EXPECT_FALSE (processor->playPreview (text));
    EXPECT_FALSE (processor->playPreview (fixture ("missing.mp3")));

    EXPECT_TRUE (processor->isPreviewPlaying());
    EXPECT_NEAR (renderSilence (256).getSample (0, 0), 0.2f, 1e-5f);
    EXPECT_GT (processor->previewProgress(), 0.0);
}

TEST_F (ProcessorTest, NewPreviewRestartsFromTheBeginningOfTheNewFile)
{
    prepare (layout (Set::disabled(), Set::mono()), 44100.0, 512);
    ASSERT_TRUE (processor->playPreview (constantStereo()));
    for (int i = 0; i < 20; ++i)
        renderSilence (512);
    const auto before = processor->previewProgress();

    // The second file ramps up from 0: its first block goes from the first file's level (which
    // fades out over 5 ms) to the ramp's.
    const auto ramp = writeWav (fixture ("ramp.wav"), 44100.0, 1, 44100, [] (int, int i) { return (float) i / 44100.0f; });
    ASSERT_TRUE (processor->playPreview (ramp));
    EXPECT_LT (processor->previewProgress(), before);
    const auto out = renderSilence (512);
    EXPECT_NEAR (out.getSample (0, 0), -0.1f, 1e-3f);
    // The limiter runs on across the switch: the new file comes out after the samples it held.
    const auto latency = limiterLatency (44100.0);
    EXPECT_NEAR (out.getSample (0, 511), 0.8f * (float) (511 - latency) / 44100.0f, 1e-5f);
}

TEST_F (ProcessorTest, ProgressRisesDuringPlaybackAndHoldsAfterTheEnd)
{
    EXPECT_EQ (processor->previewProgress(), 0.0);
    prepare (layout (Set::disabled(), Set::stereo()), 44100.0, 1000);
    ASSERT_TRUE (processor->playPreview (constantStereo (44100.0, 4410)));
    EXPECT_EQ (processor->previewProgress(), 0.0);

    double last = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        renderSilence (1000);
        EXPECT_GT (processor->previewProgress(), last);
        last = processor->previewProgress();
    }

    for (int i = 0; i < 5; ++i)
        renderSilence (1000);

    EXPECT_FALSE (processor->isPreviewPlaying());
    const auto atEnd = processor->previewProgress();
    EXPECT_GE (atEnd, 0.99);
    renderSilence (1000);
    EXPECT_EQ (processor->previewProgress(), atEnd);

    // After the end, the output is the input again.
    EXPECT_EQ (renderSilence (1000).getMagnitude (0, 1000), 0.0f);
}

TEST_F (ProcessorTest, StopPreviewSilencesItAndBlocksLargerThanPreparedCarryItWhole)
{
    prepare (layout (Set::disabled(), Set::stereo()), 48000.0, 256);
    ASSERT_TRUE (processor->playPreview (constantStereo()));
    EXPECT_GT (renderSilence (256).getMagnitude (0, 256), 0.0f);

    // A host may send more than it announced: the preview is there to the block's last sample.
    const auto large = renderSilence (4096);
    for (const auto from : { 0, 256, 2048, 4096 - 256 })
        EXPECT_FLOAT_EQ (large.getMagnitude (0, from, 256), 0.25f * 0.8f) << from;

    // A stop fades out over 5 ms (240 samples) once the limiter has let out what it held, then
    // nothing.
    processor->stopPreview();
    EXPECT_FALSE (processor->isPreviewPlaying());
    const auto latency = limiterLatency (48000.0);
    const auto stop = renderSilence (512);
    EXPECT_FLOAT_EQ (stop.getMagnitude (0, 0, latency), 0.25f * 0.8f);
    EXPECT_GT (stop.getSample (0, latency + 120), 0.0f);
    EXPECT_LT (stop.getSample (0, latency + 120), 0.25f * 0.8f * 0.6f);
    EXPECT_EQ (stop.getMagnitude (0, 240 + latency, 512 - 240 - latency), 0.0f);
    EXPECT_EQ (renderSilence (256).getMagnitude (0, 256), 0.0f);

    // In blocks shorter than the fade too; then the file holds its place.
    ASSERT_TRUE (processor->playPreview (constantStereo()));
    renderSilence (256);
    processor->stopPreview();
    for (int b = 0; b * 64 < 240 + latency; ++b)
        renderSilence (64);
    EXPECT_EQ (renderSilence (64).getMagnitude (0, 64), 0.0f);
    const auto held = processor->previewProgress();
    renderSilence (64);
    EXPECT_EQ (processor->previewProgress(), held);
}

// The message thread must never wait for the audio thread to acknowledge a stop: a host skips
// callbacks while the window is busy, and a stop that waits for one freezes the window.
TEST_F (ProcessorTest, SwitchAndStopReturnAtOnceWhileAHostThreadRenders)
{
    const auto first = writeWav (fixture ("first.wav"), 44100.0, 1, 441000, [] (int, int) { return 0.25f; });
    const auto second = writeWav (fixture ("second.wav"), 44100.0, 1, 441000, [] (int, int) { return -0.5f; });
    prepare (layout (Set::disabled(), Set::mono()), 44100.0, 512);
    processor->previewGain = 1.0f;

    HostThread host (*processor, 512);
    ASSERT_TRUE (processor->playPreview (first));
    ASSERT_TRUE (host.waitForOutput (0.25f)) << "the first preview never sounded";

    // The host skips its callbacks for 4 s at each step: a switch or a stop that waits for one
    // shows as a hang.
    bool switched = false;
    host.pauseFor (4000);
    const auto switchMs = millisecondsFor ([&] { switched = processor->playPreview (second); });
    ASSERT_TRUE (switched);
    EXPECT_LT (switchMs, 2000.0) << "the switch waited for the audio thread";
    host.pauseFor (0);
    EXPECT_TRUE (host.waitForOutput (-0.5f)) << "the output never carried the second file";
    EXPECT_TRUE (processor->isPreviewPlaying());

    host.pauseFor (4000);
    const auto stopMs = millisecondsFor ([&] { processor->stopPreview(); });
    EXPECT_LT (stopMs, 2000.0) << "the stop waited for the audio thread";
    host.pauseFor (0);
    EXPECT_FALSE (processor->isPreviewPlaying());
    EXPECT_TRUE (host.waitForOutput (0.0f)) << "the preview went on after the stop";

    // A stopped preview keeps its position while the host goes on calling.
    const auto stoppedAt = processor->previewProgress();
    EXPECT_GT (stoppedAt, 0.0);
    EXPECT_TRUE (host.waitForOutput (0.0f));
    EXPECT_EQ (processor->previewProgress(), stoppedAt);

    // And the next preview starts again.
    ASSERT_TRUE (processor->playPreview (first));
    EXPECT_TRUE (host.waitForOutput (0.25f));
}

namespace
{
    // Reads and decodes on behalf of the processor, and counts the reads made on the thread that
    // runs processBlock (the one the test names).
    struct ReadSpy
    {
        static inline std::atomic<std::thread::id> audioThread {};
        static inline std::atomic<int> reads { 0 }, readsOnAudioThread { 0 };
        // How long each read takes, as on a slow or sleeping disk.
        static inline std::atomic<int> stallMs { 0 };

        struct Reader : juce::AudioFormatReader
        {
            explicit Reader (std::unique_ptr<juce::AudioFormatReader> r)
                : juce::AudioFormatReader (nullptr, "Spy"), inner (std::move (r))
            {
                sampleRate = inner->sampleRate;
                bitsPerSample = inner->bitsPerSample;
                lengthInSamples = inner->lengthInSamples;
                numChannels = inner->numChannels;
                usesFloatingPointData = inner->usesFloatingPointData;
            }

            bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int num) override
            {
                ++reads;
                if (std::this_thread::get_id() == audioThread.load())
                    ++readsOnAudioThread;
                // In slices, so that the stall ends as soon as the test lifts it.
                for (int slept = 0; slept < stallMs.load(); slept += 10)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                return inner->readSamples (dest, numDest, offset, start, num);
            }

            std::unique_ptr<juce::AudioFormatReader> inner;
        };

        // Files ending in ".spy" hold a WAV or an MP3.
        struct Format : juce::AudioFormat
        {
            Format() : juce::AudioFormat ("Spy", ".spy") {}
            using juce::AudioFormat::createWriterFor;
            juce::Array<int> getPossibleSampleRates() override { return {}; }
            juce::Array<int> getPossibleBitDepths() override   { return {}; }
            bool canDoStereo() override                        { return true; }
            bool canDoMono() override                          { return true; }

            juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
            {
                juce::WavAudioFormat wav;
                if (auto* r = wav.createReaderFor (in, false))
                    return new Reader (std::unique_ptr<juce::AudioFormatReader> (r));

                // MP3 through the reader the product plays them with.
                in->setPosition (0);
               #if JUCE_MAC
                juce::CoreAudioFormat mp3;
               #else
                Mpg123Format mp3;
               #endif
                if (auto* r = mp3.createReaderFor (in, deleteStreamIfOpeningFails))
                    return new Reader (std::unique_ptr<juce::AudioFormatReader> (r));
                return nullptr;
            }

            juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
            {
                return nullptr;
            }
        };
    };
}

TEST_F (ProcessorTest, TheAudioThreadNeverReadsAPreviewThroughRateAndBlockChanges)
{
    processor->formatManager.registerFormat (new ReadSpy::Format(), false);

    const auto wav = writeWav (fixture ("tone.wav"), 44100.0, 2, 44100 * 4,
                               [] (int, int i) { return 0.25f * (float) std::sin (0.05 * i); });
    const auto mp3 = encodeMp3 (wav);
    ASSERT_TRUE (mp3.existsAsFile()) << "the MP3 fixture needs the lame encoder";

    for (const auto& source : { wav, mp3 })
    {
        const auto spy = fixture (source.getFileExtension().substring (1) + ".spy");
        ASSERT_TRUE (source.copyFileTo (spy));
        ReadSpy::reads = 0;
        ReadSpy::readsOnAudioThread = 0;

        // Two hosts in turn: 44.1 kHz in blocks of 512, then 48 kHz in blocks of 128, the preview
        // running through the change.
        prepare (layout (Set::disabled(), Set::stereo()), 44100.0, 512);
        processor->previewGain = 1.0f;
        ASSERT_TRUE (processor->playPreview (spy)) << source.getFileName();

        for (const auto& [rate, block] : { std::pair { 44100.0, 512 }, std::pair { 48000.0, 128 } })
        {
            processor->prepareToPlay (rate, block);
            HostThread host (*processor, block);
            ReadSpy::audioThread = host.id();

            EXPECT_TRUE (runUntil ([&] { return std::abs (host.lastSample()) > 0.01f; }, 5000))
                << source.getFileName() << " at " << rate << ": the preview never sounded";
            runFor (300);
            EXPECT_TRUE (processor->isPreviewPlaying()) << source.getFileName();
        }

        EXPECT_GT (ReadSpy::reads.load(), 0) << source.getFileName();
        EXPECT_EQ (ReadSpy::readsOnAudioThread.load(), 0) << source.getFileName() << ": read inside processBlock";
        processor->stopPreview();
    }
}

// The reading thread stuck on the disk: the audio thread plays what is ready, then silence, and
// never waits for it; the preview goes on once the disk answers.
TEST_F (ProcessorTest, AStalledDiskNeverHoldsUpTheAudioThread)
{
    processor->formatManager.registerFormat (new ReadSpy::Format(), false);
    const auto spy = writeWav (fixture ("long.spy"), 44100.0, 2, 44100 * 20, [] (int, int) { return 0.25f; });
    prepare (layout (Set::disabled(), Set::stereo()), 48000.0, 512);
    processor->previewGain = 1.0f;
    ASSERT_TRUE (processor->playPreview (spy));
    // Long reads, so that a processBlock waiting for one shows as a hang.
    ReadSpy::stallMs = 3000;
    ReadSpy::audioThread = std::this_thread::get_id();

    double longest = 0.0;
    int silent = 0;
    juce::AudioBuffer<float> buffer (2, 512);
    for (int block = 0; block < 120; ++block)
    {
        buffer.clear();
        longest = std::max (longest, millisecondsFor ([&] { processor->processBlock (buffer, midi); }));
        silent += buffer.getMagnitude (0, 0, 512) == 0.0f;
        if (longest >= 1500.0)
            break;
        juce::Thread::sleep (10);
    }

    EXPECT_LT (longest, 1500.0) << "processBlock waited for the reading thread";
    EXPECT_GT (silent, 0) << "the stall never showed: the test proves nothing";
    EXPECT_TRUE (processor->isPreviewPlaying());
    EXPECT_EQ (ReadSpy::readsOnAudioThread.load(), 0);

    ReadSpy::stallMs = 0;
    EXPECT_TRUE (runUntil ([&]
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        juce::Thread::sleep (10);
        return std::abs (buffer.getSample (0, 511) - 0.25f) < 1e-4f;
    }, 5000));
    processor->stopPreview();
}

TEST_F (ProcessorTest, SwitchAndStopReturnAtOnceWithoutAnyAudioCallback)
{
    // A host that has not started (or has paused) its audio: nothing ever renders.
    prepare (layout (Set::disabled(), Set::stereo()), 48000.0, 256);
    const auto file = constantStereo();
    ASSERT_TRUE (processor->playPreview (file));

    bool switched = false;
    EXPECT_LT (millisecondsFor ([&] { switched = processor->playPreview (file); }), 2000.0) << "the switch waited for a callback";
    EXPECT_TRUE (switched);
    EXPECT_TRUE (processor->isPreviewPlaying());
    EXPECT_LT (millisecondsFor ([&] { processor->stopPreview(); }), 2000.0) << "the stop waited for a callback";
    EXPECT_FALSE (processor->isPreviewPlaying());
    EXPECT_EQ (renderSilence (256).getMagnitude (0, 256), 0.0f);
}

TEST_F (ProcessorTest, KeepsNothingInTheHostProjectAndNamesItsOneProgram)
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    EXPECT_EQ (state.getSize(), 0u);
    processor->setStateInformation ("junk", 4);

    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "Default");
    EXPECT_EQ (processor->getName(), juce::String (juce::CharPointer_UTF8 ("divova.tov\xc3\xa9l library")));
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_TRUE (processor->hasEditor());
}

TEST_F (ProcessorTest, RegistersFormatsInOrderWithWavAsDefault)
{
    juce::StringArray names;
    for (int i = 0; i < processor->formatManager.getNumKnownFormats(); ++i)
        names.add (processor->formatManager.getKnownFormat (i)->getFormatName());

    EXPECT_EQ (names.joinIntoString (","), "WAV file,AIFF file,FLAC file,Ogg-Vorbis file,MP3 file");
    EXPECT_EQ (processor->formatManager.getDefaultFormat()->getFormatName(), "WAV file");
}

#if ! JUCE_MAC

// MP3 previews are read through libmpg123: the samples of the encoded file where they were in the
// original, its exact length, a read from anywhere equal to reading up to there (near the end
// too), at 44.1 and 48 kHz, in stereo and mono; a file that is no MP3 refused without taking the
// caller's stream.
TEST_F (ProcessorTest, Mpg123ReadsMp3AtTheOriginalsPlacesAndLengthAndRefusesOtherData)
{
    const auto original = [] (int c, int i) { return 0.25f * (float) std::sin (0.031 * i + c); };
    Mpg123Format format;

    for (const auto& [rate, channels] : { std::pair { 44100.0, 2 }, std::pair { 48000.0, 1 } })
    {
        const auto label = juce::String (rate) + " Hz, " + juce::String (channels) + " channel(s)";
        const auto length = (int) rate * 3;
        const auto wav = writeWav (fixture ("tone" + juce::String (channels) + ".wav"), rate, channels, length, original);
        const auto mp3 = encodeMp3 (wav);
        ASSERT_TRUE (mp3.existsAsFile()) << "the MP3 fixture needs the lame encoder";

        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (mp3), true));
        ASSERT_NE (reader, nullptr) << label;
        EXPECT_EQ (reader->sampleRate, rate) << label;
        EXPECT_EQ (reader->numChannels, (unsigned int) channels) << label;
        EXPECT_NEAR ((double) reader->lengthInSamples, (double) length, 1152.0) << label;

        juce::AudioBuffer<float> whole (channels, (int) reader->lengthInSamples);
        ASSERT_TRUE (reader->read (&whole, 0, whole.getNumSamples(), 0, true, channels > 1)) << label;
        // The same wave at the same places (the encoder changes its level, not its shape): the
        // correlation of decoded and original samples, which a shift of a few samples ruins.
        for (int c = 0; c < channels; ++c)
        {
            double both = 0.0, decoded = 0.0, source = 0.0;
            for (int i = 2000; i < length * 2 / 3; ++i)
            {
                both += whole.getSample (c, i) * original (c, i);
                decoded += std::pow (whole.getSample (c, i), 2.0);
                source += std::pow (original (c, i), 2.0);
            }
            EXPECT_GT (both / std::sqrt (decoded * source), 0.999) << label << ", channel " << c << ": not where the original's samples were";
        }

        // From the middle, after a read elsewhere; then just before the end, and past it.
        juce::AudioBuffer<float> part (channels, 5000);
        const auto last = channels - 1;
        ASSERT_TRUE (reader->read (&part, 0, 5000, 70000, true, channels > 1)) << label;
        for (int i = 0; i < 5000; i += 97)
            EXPECT_NEAR (part.getSample (last, i), whole.getSample (last, 70000 + i), 1e-3) << label << " at " << i;
        for (const auto back : { 3000, 1000, 1 })
        {
            const auto from = reader->lengthInSamples - back;
            ASSERT_TRUE (reader->read (&part, 0, 5000, from, true, channels > 1)) << label;
            for (int i = 0; i < back; i += 37)
                ASSERT_NEAR (part.getSample (0, i), whole.getSample (0, (int) from + i), 1e-3) << label << ", " << back << " from the end, at " << i;
            EXPECT_EQ (part.getMagnitude (back, 5000 - back), 0.0f) << label << ", " << back << " from the end";
        }
    }

    // Not MP3: refused, and the stream stays the caller's.
    juce::MemoryBlock text;
    text.append ("this is not audio at all, just words", 36);
    auto stream = std::make_unique<juce::MemoryInputStream> (text, false);
    EXPECT_EQ (format.createReaderFor (stream.get(), false), nullptr);
    EXPECT_EQ (format.createReaderFor (new juce::FileInputStream (fixture ("tone2.wav")), true), nullptr);
}
#endif
