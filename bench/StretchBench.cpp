// Tempo and key matching: how long Rubber Band's offline render of a 16-bar vocal loop takes, as
// a fraction of the loop's duration (the wait before a synced preview starts, since it plays once
// the whole render is ready), and what a synced preview costs the audio thread per 512-sample
// block at 48 kHz next to a plain one; and what the previews' levels cost: the loudness measured
// once per sound (and twice per render), per minute of audio, and the limiter per block.

#include "Smoke.h"
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>

#include "plugin/PluginProcessor.h"
#include "plugin/PreviewLimiter.h"
#include "stretch/Loudness.h"
#include "stretch/StretchRender.h"

namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int blockSize = 512;

    // A sung line, synthetically: a voice of 20 harmonics through two formants, a pitch that moves
    // note to note with vibrato, syllables every eighth note, a little breath noise.
    juce::AudioBuffer<float> vocalLoop (double rate, double bpm, int bars)
    {
        const auto seconds = bars * 4 * 60.0 / bpm;
        const auto n = (int) std::llround (seconds * rate);
        juce::AudioBuffer<float> audio (2, n);
        juce::Random noise (7);
        const double notes[] = { 220.0, 246.9, 261.6, 293.7, 261.6, 246.9, 196.0, 220.0 };
        double phase = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const auto t = i / rate;
            const auto eighth = t * bpm / 30.0;
            const auto f0 = notes[(int) (eighth / 2.0) % 8] * (1.0 + 0.01 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t));
            phase += 2.0 * juce::MathConstants<double>::pi * f0 / rate;
            double v = 0.0;
            for (int h = 1; h <= 20; ++h)
            {
                const auto f = h * f0;
                const auto formants = std::exp (-std::pow ((f - 650.0) / 200.0, 2.0)) + 0.5 * std::exp (-std::pow ((f - 1100.0) / 250.0, 2.0)) + 0.03;
                v += formants * std::sin (h * phase) / h;
            }
            const auto syllable = std::pow (std::sin (juce::MathConstants<double>::pi * std::fmod (eighth, 1.0)), 0.5);
            const auto sample = (float) (0.3 * syllable * v + 0.01 * (noise.nextFloat() - 0.5f));
            audio.setSample (0, i, sample);
            audio.setSample (1, i, sample * 0.9f);
        }
        return audio;
    }

    void printRenderTimes()
    {
        constexpr double bpm = 120.0;
        const int bars = sized (16, 1);
        std::printf ("Render of a 16-bar stereo vocal loop at %.0f BPM (%.1f s), Rubber Band R3 offline, formants kept:\n",
                     bpm, bars * 4 * 60.0 / bpm);

        struct Case { const char* what; double inRate, outRate, targetBpm; int semitones; };
        const Case cases[] {
            { "preview, 44.1 -> 48 kHz, to 100 BPM", 44100.0, 48000.0, 100.0, 0 },
            { "preview, 44.1 -> 48 kHz, to 140 BPM", 44100.0, 48000.0, 140.0, 0 },
            { "preview, 44.1 -> 48 kHz, to 128 BPM and +3", 44100.0, 48000.0, 128.0, 3 },
            { "copy, 44.1 kHz, to 128 BPM", 44100.0, 44100.0, 128.0, 0 },
            { "copy, 48 kHz, key only (-5)", 48000.0, 48000.0, 120.0, -5 },
        };

        for (const auto& c : cases)
        {
            const auto loop = vocalLoop (c.inRate, bpm, bars);
            const auto duration = loop.getNumSamples() / c.inRate;
            const Stretch::Target target { bpm, c.targetBpm, c.semitones };
            Stretch::MatchedAudio out (2, Stretch::outputLength (loop.getNumSamples(), c.inRate, c.outRate, target));
            const auto start = std::chrono::steady_clock::now();
            // When a preview may start: the rule of the renders (a second ready, rendering at
            // twice real time or more).
            double canStart = -1.0;
            Stretch::renderInto (out, loop, c.inRate, c.outRate, target, {}, [&] (int ready)
            {
                const auto now = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                if (canStart < 0.0 && ready / c.outRate >= 1.0 && ready / c.outRate >= 2.0 * now)
                    canStart = now;
            });
            const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            std::printf ("  %-44s %6.2f s  = %5.1f %% of the loop's duration (%.1f s out); a preview starts after %.2f s\n",
                         c.what, took, 100.0 * took / duration, out.length / c.outRate, canStart);
        }
        std::printf ("\n");
    }

    void printLevelCosts()
    {
        const auto seconds = sized (60.0, 2.0);
        std::printf ("The previews' levels:\n");
        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        {
            const auto audio = vocalLoop (rate, 120.0, (int) std::ceil (seconds / 2.0));
            const auto minutes = audio.getNumSamples() / rate / 60.0;
            double lufs = 0.0;
            const auto start = std::chrono::steady_clock::now();
            constexpr int runs = 3;
            for (int i = 0; i < runs; ++i)
                lufs = Loudness::of (audio, rate);
            const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / runs;
            std::printf ("  loudness (EBU R128 integrated, libebur128), stereo at %5.1f kHz: %6.1f ms per minute of audio (%.1f LUFS)\n",
                         rate / 1000.0, 1000.0 * took / minutes, lufs);
        }

        // The limiter alone, on a vocal far over its ceiling (it works hardest) and under it.
        for (const auto peak : { 4.0f, 0.5f })
        {
            PreviewLimiter limiter;
            limiter.prepare (hostRate);
            auto audio = vocalLoop (hostRate, 120.0, sized (8, 1));
            audio.applyGain (peak / audio.getMagnitude (0, audio.getNumSamples()));
            const auto blocks = audio.getNumSamples() / blockSize;
            const auto start = std::chrono::steady_clock::now();
            for (int b = 0; b < blocks; ++b)
            {
                juce::AudioBuffer<float> piece (audio.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
                limiter.process (piece, blockSize);
            }
            const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / blocks;
            std::printf ("  limiter, stereo, %s: %5.2f us per %d-sample block at 48 kHz (%.2f %% of real time), lowest gain %.1f dB\n",
                         peak > 1.0f ? "peaks 12 dB over full scale" : "peaks under its ceiling   ", 1.0e6 * took, blockSize,
                         100.0 * took / (blockSize / hostRate), 20.0 * std::log10 (limiter.lowestGain()));
        }
        std::printf ("\n");
    }

    struct PlayingHost : juce::AudioPlayHead
    {
        PositionInfo info;
        juce::Optional<PositionInfo> getPosition() const override { return info; }
    };

    juce::File plainWav()
    {
        static const juce::File file = []
        {
            auto f = juce::File::createTempFile ("divova-stretch-bench.wav");
            const auto audio = vocalLoop (48000.0, 120.0, 4);
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (f), 48000.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            return f;
        }();
        return file;
    }

    void runBlocks (benchmark::State& state, bool synced)
    {
        LibraryProcessor processor;
        PlayingHost head;
        head.info.setBpm (100.0);
        head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        head.info.setIsPlaying (true);
        head.info.setPpqPosition (0.0);
        head.info.setPpqPositionOfLastBarStart (0.0);
        processor.setPlayHead (&head);
        processor.prepareToPlay (hostRate, blockSize);

        const auto start = [&]
        {
            if (synced)
            {
                auto audio = Stretch::MatchedAudio::of (Stretch::render (vocalLoop (44100.0, 120.0, 4), 44100.0, hostRate, { 120.0, 100.0, 0 }));
                processor.playLoop (audio, Stretch::loopLength (16.0, 100.0, 4, 4, hostRate), 100.0);
            }
            else
            {
                processor.playPreview (plainWav());
            }
        };
        start();

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double ppq = 0.0;

        for (auto _ : state)
        {
            if (! processor.isPreviewPlaying())
            {
                state.PauseTiming();
                start();
                state.ResumeTiming();
            }
            buffer.clear();
            processor.processBlock (buffer, midi);
            ppq += blockSize * 100.0 / 60.0 / hostRate;
            head.info.setPpqPosition (ppq);
            head.info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            // The plain preview is read ahead by a thread: leave it room, as a device would.
            if (! synced)
            {
                state.PauseTiming();
                std::this_thread::sleep_for (std::chrono::microseconds (200));
                state.ResumeTiming();
            }
        }

        state.counters["realtime_share"] = benchmark::Counter ((double) state.iterations() * blockSize / hostRate,
                                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

static void PlainPreview (benchmark::State& state)  { runBlocks (state, false); }
static void SyncedPreview (benchmark::State& state) { runBlocks (state, true); }

BENCHMARK (PlainPreview);
BENCHMARK (SyncedPreview);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    printRenderTimes();
    printLevelCosts();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    plainWav().deleteFile();
    return 0;
}
