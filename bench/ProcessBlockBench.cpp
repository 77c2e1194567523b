// processBlock's cost per 512-sample block at 48 kHz, as a fraction of the block's duration:
// pass-through, and with a WAV or an MP3 preview playing (resampled from 44.1 kHz). Then, in
// real time, the audio thread's and the whole process's CPU next to the framework's bare
// transport and reader on the same files, the time stopPreview takes with no audio callback,
// and how fast each MP3 decoder reads a minute of audio.

#include "Smoke.h"
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <thread>

#include "stretch/Mpg123Format.h"
#include "plugin/PluginProcessor.h"

namespace
{
    // One block lasts 512 / 48000 s, about 10.67 ms, which is the time each measured cost is set
    // against.
    constexpr double hostRate = 48000.0;
    constexpr int blockSize = 512;

    // The preview files that the benchmarks and printFigures share, in a temporary folder that
    // lives as long as this object.
    struct Fixtures
    {
        juce::File folder = juce::File::createTempFile ("divova-bench");
        juce::File wav, mp3;

        Fixtures()
        {
            folder.createDirectory();
            ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);

            // Ten seconds of a stereo chord at 44.1 kHz.
            const int length = 441000;
            juce::AudioBuffer<float> buffer (2, length);
            // The factors are radians per sample: 0.0627 * 44100 / 2π is about 440 Hz and 0.0791
            // about 555 Hz. The second sine is one radian ahead in channel 1, so the two channels
            // differ. Two sines at 0.2 peak below 0.4, so the 16-bit file does not clip.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, 0.2f * (std::sin (0.0627f * (float) i) + std::sin (0.0791f * (float) i + (float) c)));

            wav = folder.getChildFile ("preview.wav");
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, length);
            // Destroying the writer completes the WAV header and closes the file, which has to
            // happen before the encoder below reads it.
            writer.reset();

            mp3 = folder.getChildFile ("preview.mp3");
            juce::ChildProcess lame;
            // The encoder runs as a child process and is waited for, up to a minute, so that no
            // benchmark opens a half-written MP3.
            if (lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }))
                lame.waitForProcessToFinish (60000);
        }

        ~Fixtures() { folder.deleteRecursively(); }
    };

    // Built on the first call and removed at exit, after main has returned. The preview benchmarks
    // call this while forming the argument of runBlocks, so writing and encoding the files stays
    // out of the timed loop.
    Fixtures& fixtures()
    {
        static Fixtures f;
        return f;
    }

    // Times processBlock alone, back to back with no pacing; an empty File means pass-through. A
    // thousand blocks are 10.67 s of audio, so if they take 10.67 ms the realtime_share is 0.001.
    void runBlocks (benchmark::State& state, const juce::File& preview)
    {
        LibraryProcessor processor;
        processor.prepareToPlay (hostRate, blockSize);

        if (preview != juce::File() && ! processor.playPreview (preview))
        {
            state.SkipWithError ("preview could not be opened");
            return;
        }

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        buffer.clear();

        for (auto _ : state)
        {
            // A ten-second preview lasts about 938 blocks, and the library may ask for many more
            // iterations. Without a restart the rest would be timed with nothing playing and pull
            // the figure down. Opening the file again is kept off the clock.
            if (preview != juce::File() && ! processor.isPreviewPlaying())
            {
                state.PauseTiming();
                processor.playPreview (preview);
                state.ResumeTiming();
            }

            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        // Share of real time: seconds spent per block over the block's duration.
        state.counters["realtime_share"] = benchmark::Counter ((double) state.iterations() * blockSize / hostRate,
                                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

static void PassThrough (benchmark::State& state) { runBlocks (state, {}); }
static void WavPreview (benchmark::State& state)  { runBlocks (state, fixtures().wav); }
static void Mp3Preview (benchmark::State& state)  { runBlocks (state, fixtures().mp3); }

BENCHMARK (PassThrough);
BENCHMARK (WavPreview);
BENCHMARK (Mp3Preview);

//==============================================================================
namespace
{
    double cpuSeconds (clockid_t clock)
    {
        timespec t {};
        clock_gettime (clock, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    // CPU time of each thread of this process so far, by thread name, in seconds.
    std::map<std::string, double> threadSeconds()
    {
        // Threads with the same name are added together, so a pool shows as one entry.
        std::map<std::string, double> byName;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto name = task.getChildFile ("comm").loadFileAsString().trim().toStdString();
            // The first number in schedstat is the time spent on the CPU in nanoseconds, fine
            // enough for threads that run for less than a clock tick.
            const auto onCpu = task.getChildFile ("schedstat").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
            byName[name] += (double) onCpu * 1.0e-9;
        }
        return byName;
    }

    struct RealTimeCost
    {
        // Taken from a wall clock, so time in which the thread was preempted during the callback
        // counts too.
        double audioShare = 0.0;     // time inside the audio callback over the played duration
        // May exceed 1 when several threads are busy at once.
        double processShare = 0.0;   // every thread's CPU over the played duration
    };

    // Calls render for each 512-sample block at the pace of a 48 kHz device for the given time.
    template <typename Render>
    RealTimeCost playInRealTime (double seconds, Render&& render)
    {
        // Rounded down to whole blocks: 8 s gives 750, while 0.2 s gives 18 (from 18.75). The
        // shares are therefore divided by the time of the blocks played, not by the time asked
        // for.
        const auto blocks = (int) (seconds * hostRate / blockSize);
        const auto period = std::chrono::duration<double> (blockSize / hostRate);
        auto next = std::chrono::steady_clock::now();
        double audio = 0.0;
        auto threadsBefore = threadSeconds();
        const auto processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);

        for (int b = 0; b < blocks; ++b)
        {
            // The block's own time, read from the clock that costs least (a CPU-time clock is a
            // system call per reading, which would be most of what is measured).
            const auto start = std::chrono::steady_clock::now();
            render();
            audio += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            // The deadline moves on by a fixed step instead of being set from the current time, so
            // a late wake-up does not add up over the run. After an overrun, sleep_until returns
            // at once until the pace is regained.
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }

        const auto played = blocks * blockSize / hostRate;
        // The process clock is read here, before the second pass over /proc, so that pass is not
        // charged to the process's share.
        RealTimeCost cost { audio / played, (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart) / played };
        for (const auto& [name, secs] : threadSeconds())
        {
            const auto before = threadsBefore.count (name) ? threadsBefore[name] : 0.0;
            // Threads under 0.1 % of the played time are left out; over 8 s that is 8 ms of CPU.
            if (secs - before > 0.001 * played)
                std::printf ("    thread %-16s %.3f %%\n", name.c_str(), 100.0 * (secs - before) / played);
        }
        return cost;
    }

    RealTimeCost processorCost (const juce::File& file, double seconds)
    {
        LibraryProcessor processor;
        processor.prepareToPlay (hostRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        processor.playPreview (file);
        return playInRealTime (seconds, [&]
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        });
    }

    // The framework's own pipeline: a transport reading ahead on a thread of its own.
    RealTimeCost bareTransportCost (const juce::File& file, double seconds)
    {
        // Never given a block to process. It is here so that whatever a processor costs by merely
        // existing is in the bare figures too, and the ratio compares the playback.
        LibraryProcessor idle;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        juce::TimeSliceThread thread ("bare reader");
        thread.startThread();
        auto* reader = formats.createReaderFor (file);
        // The source owns the reader and deletes it.
        juce::AudioFormatReaderSource source (reader, true);
        juce::AudioTransportSource transport;
        // Reads up to 32768 samples ahead, about 0.74 s at 44.1 kHz. Passing the file's own rate
        // is what makes the transport resample to the host's.
        transport.setSource (&source, 32768, &thread, reader->sampleRate, 2);
        transport.prepareToPlay (blockSize, hostRate);
        transport.start();
        juce::AudioBuffer<float> buffer (2, blockSize);
        const auto cost = playInRealTime (seconds, [&]
        {
            buffer.clear();
            transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, blockSize));
        });
        // The transport lets go of the source while the reading thread still runs; only then is
        // the thread stopped, and the locals can be destroyed in any order after that.
        transport.setSource (nullptr);
        thread.stopThread (2000);
        return cost;
    }

    // Opening the file is part of the time. Returns -1 if the format cannot open it.
    double decodeMilliseconds (juce::AudioFormat& format, const juce::File& file)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
        if (reader == nullptr)
            return -1.0;
        juce::AudioBuffer<float> buffer (2, 8192);
        // Read in order in steps of 8192 samples, so ten seconds at 44.1 kHz take about 54 reads
        // and seeking plays no part.
        for (juce::int64 at = 0; at < reader->lengthInSamples; at += 8192)
            reader->read (&buffer, 0, 8192, at, true, true);
        return juce::Time::getMillisecondCounterHiRes() - start;
    }

    void printFigures()
    {
        auto& f = fixtures();
        const double seconds = sized (8.0, 0.2);
        std::printf ("\nIn real time, %.0f s of each preview at 48 kHz, 512-sample blocks (share of the played time):\n", seconds);
        for (const auto& [name, file] : { std::pair { "WAV", f.wav }, std::pair { "MP3", f.mp3 } })
        {
            const auto ours = processorCost (file, seconds);
            const auto bare = bareTransportCost (file, seconds);
            // A ratio above 1 means the processor costs more than the bare transport; 0 is printed
            // when there is no bare figure to divide by.
            std::printf ("  %s  audio thread %.4f %% (bare transport %.4f %%)   whole process %.3f %% (bare %.3f %%, ratio %.2fx)\n",
                         name, 100.0 * ours.audioShare, 100.0 * bare.audioShare, 100.0 * ours.processShare, 100.0 * bare.processShare,
                         bare.processShare > 0.0 ? ours.processShare / bare.processShare : 0.0);
        }

        {
            LibraryProcessor processor;
            processor.prepareToPlay (hostRate, blockSize);
            processor.playPreview (f.mp3);
            double worst = 0.0;
            // Each round starts a preview outside the timed part. Nothing calls processBlock here,
            // so a stop that waited for the audio callback would show its whole wait, and keeping
            // the worst round stops an average from hiding it.
            for (int i = 0; i < 100; ++i)
            {
                processor.playPreview (f.wav);
                const auto start = juce::Time::getMillisecondCounterHiRes();
                processor.stopPreview();
                worst = juce::jmax (worst, juce::Time::getMillisecondCounterHiRes() - start);
            }
            std::printf ("stopPreview with no audio callback: worst of 100 %.4f ms\n", worst);
        }

        juce::MP3AudioFormat framework;
        Mpg123Format mpg123;
        const auto frameworkMs = decodeMilliseconds (framework, f.mp3);
        const auto mpg123Ms = decodeMilliseconds (mpg123, f.mp3);
        // The factor is the framework's time over libmpg123's: 30 ms against 10 ms prints 3.00x,
        // and below 1 the framework is the faster.
        std::printf ("MP3 decode of 10 s: framework reader %.1f ms, libmpg123 (the one previews use) %.1f ms, %.2fx faster\n",
                     frameworkMs, mpg123Ms, frameworkMs / mpg123Ms);
    }
}

int main (int argc, char** argv)
{
    // Has to outlive every processor made below, in the benchmarks and in printFigures.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Run after the benchmarks, so their load does not fall into the real-time figures.
    printFigures();
    return 0;
}
