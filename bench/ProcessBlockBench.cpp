// processBlock's cost per 512-sample block at 48 kHz, as a fraction of the block's duration:
// pass-through, and with a WAV or an MP3 preview playing (resampled from 44.1 kHz).

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "plugin/PluginProcessor.h"

namespace
{
    constexpr double hostRate = 48000.0;
    constexpr int blockSize = 512;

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
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, 0.2f * (std::sin (0.0627f * (float) i) + std::sin (0.0791f * (float) i + (float) c)));

            wav = folder.getChildFile ("preview.wav");
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (buffer, 0, length);
            writer.reset();

            mp3 = folder.getChildFile ("preview.mp3");
            juce::ChildProcess lame;
            if (lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }))
                lame.waitForProcessToFinish (60000);
        }

        ~Fixtures() { folder.deleteRecursively(); }
    };

    Fixtures& fixtures()
    {
        static Fixtures f;
        return f;
    }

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

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
