#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Counts every heap allocation made on a thread while that thread's counting flag is up.
namespace
{
    thread_local bool counting = false;
    std::atomic<int> allocations { 0 };

    void* allocate (std::size_t size)
    {
        if (counting)
            ++allocations;

        if (auto* p = std::malloc (size == 0 ? 1 : size))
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

    // Renders a second of blocks with the preview playing and counts allocations inside processBlock.
    int allocationsWhilePlaying (LibraryProcessor& processor, const juce::File& preview, double hostRate)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        processor.prepareToPlay (hostRate, 512);

        if (! processor.playPreview (preview))
            return -1;

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        allocations = 0;

        for (int block = 0; block < 90; ++block)
        {
            buffer.clear();
            counting = true;
            processor.processBlock (buffer, midi);
            counting = false;
        }

        return processor.isPreviewPlaying() ? allocations.load() : -2;
    }
}

TEST (AudioThread, ProcessBlockNeverAllocatesWhilePreviewsPlay)
{
    TempHome home;
    LibraryProcessor processor;
    const auto wav = writeWav (home.home().getChildFile ("tone.wav"), 44100.0, 2, 44100 * 3,
                               [] (int c, int i) { return 0.3f * std::sin (0.05f * (float) i + (float) c); });

    // Same rate, then resampled to the host's rate.
    EXPECT_EQ (allocationsWhilePlaying (processor, wav, 44100.0), 0);
    EXPECT_EQ (allocationsWhilePlaying (processor, wav, 48000.0), 0);

    const auto mp3 = encodeMp3 (wav);
    ASSERT_TRUE (mp3.existsAsFile()) << "the MP3 fixture needs the lame encoder";

    EXPECT_EQ (allocationsWhilePlaying (processor, mp3, 48000.0), 0);
}
