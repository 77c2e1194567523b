#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Keeps the previews' true peak at the ceiling, -1 dBFS, whatever their gain: a stretched or
// transposed sound peaks higher than its source, and a quiet sound brought up to the common
// loudness may too. A lookahead limiter on both channels at once: the peak between samples is
// found at four times the rate, the gain comes down over the lookahead (1.5 ms) before it and
// goes back up over about 60 ms after. Below the ceiling the audio passes exactly as it came,
// delayed by latency() samples. Audio thread: nothing is allocated, locked or waited for once
// prepared.
class PreviewLimiter
{
public:
    static constexpr double ceilingDb = -1.0;

    // Sizes everything for the rate (allocates) and starts from silence.
    void prepare (double sampleRate);
    // Forgets the audio held: the next sample comes out after latency() samples of silence.
    void reset() noexcept;

    // In place on the first two channels of buffer (one, if it has one), from sample 0.
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    int latency() const noexcept { return delay; }
    // The lowest gain applied since the last reset, for tests and the benchmark.
    float lowestGain() const noexcept { return lowest; }

private:
    static constexpr int taps = 16, phases = 4;
    float coefficients[phases - 1][taps] {};

    float ceiling = 1.0f, releaseKeep = 0.0f;
    int lookahead = 0, window = 0, delay = 0;

    // The last taps samples of each channel, twice over so that a window is always contiguous.
    float history[2][2 * taps] {};
    int historyAt = 0;

    std::vector<float> delayed[2];
    int delayAt = 0;

    // The lowest gain wanted over the last `window` samples: a queue of rising values.
    struct Wanted { float gain; juce::int64 time; };
    std::vector<Wanted> queue;
    int queueFront = 0, queueSize = 0;
    juce::int64 now = 0;

    float envelope = 1.0f, lowest = 1.0f;

    // The envelope's last `lookahead` values, averaged into the gain applied; how many of them are
    // below 1 (none: the gain is exactly 1).
    std::vector<float> recent;
    int recentAt = 0, recentBelow = 0;
    double recentSum = 0.0;

    float wantedGain() noexcept;
    float pushWanted (float gain) noexcept;
};
