// Tempo and key matching: how long Rubber Band's offline render of a 16-bar vocal loop takes, as
// a fraction of the loop's duration (the wait before a synced preview starts, since it plays once
// the whole render is ready); what the previews' levels cost: the loudness measured once per sound
// (and twice per render), per minute of audio, and the limiter per block; a synced preview through
// a moving tempo (a ramp and a step of the host's tempo, paced in real time with the real renders
// and the views' timer): how much of the time it is heard, its longest gap and how far each bar's
// first onset falls from the grid; and what a synced preview costs the audio thread per 512-sample block at 48 kHz next to a plain one.

#include "Smoke.h"
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>

#include "plugin/PluginProcessor.h"
#include "plugin/PreviewLimiter.h"
#include "stretch/Loudness.h"
#include "stretch/StretchRender.h"
#include "ui/PreviewController.h"

namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int blockSize = 512;

    // A sung line, synthetically: a voice of 20 harmonics through two formants, a pitch that moves
    // note to note with vibrato, syllables every eighth note, a little breath noise.
    juce::AudioBuffer<float> vocalLoop (double rate, double bpm, int bars)
    {
        // Four beats to the bar: 16 bars at 120 BPM are 32 s, or 1,411,200 samples at 44.1 kHz.
        const auto seconds = bars * 4 * 60.0 / bpm;
        const auto n = (int) std::llround (seconds * rate);
        juce::AudioBuffer<float> audio (2, n);
        // A fixed seed gives the same breath noise on every run, so timings are taken on identical
        // audio.
        juce::Random noise (7);
        const double notes[] = { 220.0, 246.9, 261.6, 293.7, 261.6, 246.9, 196.0, 220.0 };
        double phase = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const auto t = i / rate;
            // Counts eighth notes: bpm / 30 per second, so four per second at 120 BPM. Halved
            // below, it picks a new note on each beat, and the eight notes span two bars.
            const auto eighth = t * bpm / 30.0;
            const auto f0 = notes[(int) (eighth / 2.0) % 8] * (1.0 + 0.01 * std::sin (2.0 * juce::MathConstants<double>::pi * 5.5 * t));
            // The phase is accumulated sample by sample because the pitch keeps moving; computing
            // it as frequency times t would make it jump at every change of note.
            phase += 2.0 * juce::MathConstants<double>::pi * f0 / rate;
            double v = 0.0;
            for (int h = 1; h <= 20; ++h)
            {
                const auto f = h * f0;
                // Two bell curves centred on 650 and 1100 Hz, over a floor of 0.03 that keeps the
                // other harmonics faintly present. On the 220 Hz note the third harmonic, at 660
                // Hz, comes out strongest.
                const auto formants = std::exp (-std::pow ((f - 650.0) / 200.0, 2.0)) + 0.5 * std::exp (-std::pow ((f - 1100.0) / 250.0, 2.0)) + 0.03;
                v += formants * std::sin (h * phase) / h;
            }
            // Rises from silence and falls back to it within each eighth. The fmod stays below 1,
            // so the sine is not negative and its square root is defined; the root steepens the
            // attack and the release.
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

        // Two equal rates mean no rate conversion, and a targetBpm of 120, the loop's own tempo,
        // leaves the key change alone, as in the last case.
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
            // Allocated before the clock starts, so only the rendering is timed. A slower target
            // needs more room: 32 s at 120 BPM become 38.4 s at 100 BPM.
            Stretch::MatchedAudio out (2, Stretch::outputLength (loop.getNumSamples(), c.inRate, c.outRate, target));
            const auto start = std::chrono::steady_clock::now();
            // When a preview may start: the rule of the renders (a second ready, rendering at
            // twice real time or more).
            double canStart = -1.0;
            Stretch::renderInto (out, loop, c.inRate, c.outRate, target, {}, [&] (int ready)
            {
                const auto now = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
                // Keeps the first moment the rule holds: with 96,000 samples ready at 48 kHz after
                // 0.9 s, 2 s of audio is at least 1 s and at least 1.8 s, so canStart is 0.9. If
                // it never holds, -1 is printed.
                if (canStart < 0.0 && ready / c.outRate >= 1.0 && ready / c.outRate >= 2.0 * now)
                    canStart = now;
            });
            const auto took = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            // The percentage is taken against the input loop's duration, not the stretched
            // output's, which is printed beside it.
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

    // A host whose tempo is a function of its position, which moves on by each block at the tempo
    // of its first sample (tempo automation).
    struct MovingHost : juce::AudioPlayHead
    {
        PositionInfo info;
        std::function<double (double)> tempoAt;
        double ppq = 0.0;

        juce::Optional<PositionInfo> getPosition() const override { return info; }

        void update()
        {
            info.setBpm (tempoAt (ppq));
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setIsPlaying (true);
            info.setPpqPosition (ppq);
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0 + 1.0e-9) * 4.0);
        }
    };

    // Four bars of 4/4 at 120 BPM: a soft hum all through and a burst on every beat, starting at
    // its peak, so that an onset is plain to see.
    juce::AudioBuffer<float> beatLoop (double rate)
    {
        const auto n = (int) (16 * 0.5 * rate);
        juce::AudioBuffer<float> audio (2, n);
        for (int i = 0; i < n; ++i)
        {
            const auto since = std::fmod (i / rate, 0.5);
            const auto level = i < (int) (0.5 * rate) ? 1.0 : 0.4;
            const auto v = 0.08 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate)
                         + level * std::exp (-since / 0.006) * std::cos (2.0 * juce::MathConstants<double>::pi * 1800.0 * since);
            audio.setSample (0, i, (float) v);
            audio.setSample (1, i, (float) v);
        }
        return audio;
    }

    struct MovingFigures
    {
        double heardShare = 0.0;    // blocks carrying the preview, from the change to the end
        double longestGapMs = 0.0;  // after the change
        double worstOnsetMs = 0.0;  // each bar's first onset against its bar line, from the start
        int bars = 0, barsWithoutOnset = 0;
        int restarts = 0;           // bars opening with the phrase's top where the grid does not put it
    };

    // The real processor and preview controller, the sound on disk: the sound is clicked, its render
    // comes from the renders' thread, the views' timer ticks every 66 ms, and the host plays
    // 512-sample blocks at 48 kHz at the pace of a real device.
    MovingFigures runMovingTempo (const std::function<double (double)>& tempoAt, double changeAt, double endAt)
    {
        constexpr double rate = 48000.0;
        constexpr int block = 512;
        LibraryProcessor processor;
        MovingHost head;
        head.tempoAt = tempoAt;
        head.ppq = 0.5;
        head.update();
        processor.setPlayHead (&head);
        processor.prepareToPlay (rate, block);
        processor.setPreviewGain (1.0f);
        // The bursts are told apart by their level (the loud one opens the phrase): the sound at
        // its own level, through the limiter all the same.
        processor.api.getSettings().setValue (Loudness::PreviewLevel::commonSetting, false);

        Pack pack;
        pack.id = "bench-pack";
        pack.name = "Bench Pack";
        pack.bpm = "120";
        Sound sound;
        sound.path = sound.name = "Loops/Beat.wav";
        sound.category = "Loops";
        sound.bpm = 120;
        sound.bars = 4;
        const auto file = processor.api.localFileFor (pack, sound);
        file.getParentDirectory().createDirectory();
        {
            const auto audio = beatLoop (44100.0);
            file.deleteFile();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        sound.size = file.getSize();
        sound.duration = 8.0;

        PreviewController controller (*processor.session, processor);
        controller.setRules (true, 0.0, {});
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto process = [&]
        {
            head.update();
            buffer.clear();
            processor.processBlock (buffer, midi);
            head.ppq += block * *head.info.getBpm() / 60.0 / rate;
        };
        process();
        controller.play (pack, sound);

        std::vector<float> out;
        std::vector<double> ppqs;
        const auto paced = ! smokeRun();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (int b = 0; head.ppq < endAt; ++b)
        {
            const auto ppq = head.ppq;
            const auto bpm = tempoAt (ppq);
            process();
            for (int i = 0; i < block; ++i)
            {
                out.push_back (buffer.getSample (0, i));
                ppqs.push_back (ppq + i * bpm / 60.0 / rate);
            }
            if (b % 6 == 0)
                controller.tick();
            // The message thread runs (the renders' answers) until the next block is due.
            const auto due = start + (b + 1) * 1000.0 * block / rate;
            do
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            while (paced && juce::Time::getMillisecondCounterHiRes() < due);
        }
        controller.stop();
        file.deleteFile();

        MovingFigures figures;
        size_t first = 0;
        while (first < out.size() && std::abs (out[first]) < 0.01f)
            ++first;
        if (first >= out.size())
            return figures;

        // Blocks heard and the longest gap from the change on.
        int blocks = 0, heard = 0, gap = 0, longest = 0;
        for (size_t b = 0; b + block <= out.size(); b += block)
        {
            if (ppqs[b] < changeAt)
                continue;
            float peak = 0.0f;
            for (size_t i = b; i < b + block; ++i)
                peak = juce::jmax (peak, std::abs (out[i]));
            ++blocks;
            if (peak >= 0.01f)
            {
                ++heard;
                gap = 0;
            }
            else
            {
                longest = juce::jmax (longest, ++gap);
            }
        }
        figures.heardShare = blocks > 0 ? (double) heard / blocks : 0.0;
        figures.longestGapMs = longest * 1000.0 * block / rate;

        // Onsets: the first sample above 0.2 after 60 ms below it.
        std::vector<size_t> onsets;
        size_t lastLoud = 0;
        for (size_t i = first; i < out.size(); ++i)
            if (std::abs (out[i]) > 0.2f)
            {
                if (onsets.empty() || i - lastLoud > (size_t) (0.06 * rate))
                    onsets.push_back (i);
                lastLoud = i;
            }

        // Each bar from the loop's first: its first onset within a quarter of a beat around it, and
        // whether it is the phrase's top (the loud burst) where the grid puts another bar of it.
        const auto firstBar = std::round (ppqs[first] / 4.0) * 4.0;
        for (auto bar = firstBar; bar + 4.0 <= ppqs.back(); bar += 4.0)
        {
            ++figures.bars;
            double best = -1.0;
            for (const auto at : onsets)
            {
                const auto off = ppqs[at] - bar;
                if (off < -0.25 || off > 0.25)
                    continue;
                const auto ms = std::abs (off) * 60.0 / tempoAt (ppqs[at]) * 1000.0;
                if (best < 0.0)
                {
                    float peak = 0.0f;
                    for (auto i = at; i < juce::jmin (out.size(), at + (size_t) (0.004 * rate)); ++i)
                        peak = juce::jmax (peak, std::abs (out[i]));
                    const auto top = ((int) std::llround ((bar - firstBar) / 4.0)) % 4 == 0;
                    if (peak > 0.6f && ! top)
                        ++figures.restarts;
                }
                best = best < 0.0 ? ms : juce::jmin (best, ms);
            }
            if (best < 0.0)
                ++figures.barsWithoutOnset;
            else
                figures.worstOnsetMs = juce::jmax (figures.worstOnsetMs, best);
        }
        return figures;
    }

    void printMovingTempo()
    {
        std::printf ("A synced 4-bar loop (120 BPM, 44.1 kHz) through a moving tempo, 48 kHz in blocks of 512 paced in real time,\n"
                     "the renders on their thread and the views' timer every 66 ms:\n");
        const auto rampBars = sized (8.0, 1.0);
        const auto lead = 8.0, tail = sized (16.0, 4.0);
        const auto ramp = runMovingTempo ([=] (double ppq)
        {
            return ppq < lead ? 120.0 : (ppq >= lead + 4.0 * rampBars ? 126.0 : 120.0 + 6.0 * (ppq - lead) / (4.0 * rampBars));
        }, lead, lead + 4.0 * rampBars);
        const auto step = runMovingTempo ([=] (double ppq) { return ppq < lead ? 120.0 : 100.0; }, lead, lead + tail);

        const auto print = [] (const char* what, const MovingFigures& f, const char* goals)
        {
            std::printf ("  %-22s %5.1f %% of its blocks heard, longest gap %5.0f ms %s\n"
                         "  %-22s worst first onset of a bar %4.1f ms off the grid (goal <= 5 ms), %d of %d bars without one,\n"
                         "  %-22s %d restarting the phrase off its place\n",
                         what, 100.0 * f.heardShare, f.longestGapMs, goals, "", f.worstOnsetMs, f.barsWithoutOnset, f.bars, "", f.restarts);
        };
        print ("ramp 120 -> 126 BPM:", ramp, "(goal: >= 90 % heard during the ramp)");
        print ("step 120 -> 100 BPM:", step, "(goal: no gap over 50 ms after the step)");
        std::printf ("  The previous design (a new render for every 0.005 BPM, each waiting for the next bar line and\n"
                     "  starting its phrase from the top) measured here: ramp 3.6 %% heard, longest gap 1920 ms, 5 of 9\n"
                     "  bars restarting the phrase; step 76.4 %% heard, longest gap 2261 ms, 1 of 5 bars restarting it;\n"
                     "  its first onsets 0.0 and 1.0 ms off the grid (every restart starts on a bar line).\n");
        std::printf ("\n");
    }

    // A host transport under the benchmark's control: runBlocks moves info forward after each
    // block, and getPosition returns it as it stands.
    struct PlayingHost : juce::AudioPlayHead
    {
        PositionInfo info;
        juce::Optional<PositionInfo> getPosition() const override { return info; }
    };

    // Written on the first call only: four bars at 120 BPM, 8 s. The writer is destroyed as the
    // lambda returns, so the file is complete before anyone opens it.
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
        // The same 100 BPM and 4/4 that the synced loop is rendered for and that the position is
        // advanced by below; these values have to change together.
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
                // The four-bar loop goes from 120 to 100 BPM with no key change. Its 16 quarter
                // notes then last 9.6 s, or 460,800 samples at 48 kHz.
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
            // The plain preview is over after 750 blocks. Starting again happens with the clock
            // paused, since it may include a whole render.
            if (! processor.isPreviewPlaying())
            {
                state.PauseTiming();
                start();
                state.ResumeTiming();
            }
            buffer.clear();
            processor.processBlock (buffer, midi);
            // One block is 512 * 100 / 60 / 48000, about 0.0178 quarter notes, so a bar of four
            // passes every 225 blocks.
            ppq += blockSize * 100.0 / 60.0 / hostRate;
            head.info.setPpqPosition (ppq);
            // Rounds down to a multiple of four quarter notes: at 5.5 the last bar started at 4.
            // This holds for 4/4 only.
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

        // Seconds of audio produced, turned into a rate over the measured time and then inverted:
        // 1000 blocks are 10.67 s of audio, so handling them in 0.1067 s gives 0.01.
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
    // A home of its own, and no service: the sound played is on disk.
    juce::TemporaryFile home;
    home.getFile().createDirectory();
    for (auto [name, sub] : { std::pair { "HOME", "" }, { "XDG_CONFIG_HOME", "/.config" }, { "XDG_CACHE_HOME", "/.cache" },
                              { "XDG_STATE_HOME", "/.state" }, { "XDG_DATA_HOME", "/.data" } })
        ::setenv (name, (home.getFile().getFullPathName() + sub).toRawUTF8(), 1);
    ::setenv ("DIVOVA_TOVEL_API", "http://127.0.0.1:9/", 1);
    printRenderTimes();
    printLevelCosts();
    printMovingTempo();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    plainWav().deleteFile();
    home.getFile().deleteRecursively();
    return 0;
}
