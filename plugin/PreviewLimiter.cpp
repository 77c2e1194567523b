#include "plugin/PreviewLimiter.h"

#include <cmath>

namespace
{
    // Below the ceiling by this much, for what four times the rate does not see between its points.
    constexpr double marginDb = 0.2;
    constexpr double lookaheadSeconds = 0.0015, releaseSeconds = 0.06;
}

void PreviewLimiter::prepare (double sampleRate)
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;

    // Windowed sinc at a quarter, a half and three quarters of the way between the window's two
    // middle samples (taps / 2 - 1 and taps / 2), each phase summing to 1.
    for (int p = 1; p < phases; ++p)
    {
        const auto fraction = (double) p / phases;
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            const auto t = (double) k - (taps / 2 - 1) - fraction;
            const auto sinc = std::abs (t) < 1.0e-12 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
            const auto hann = 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * t / (taps / 2)));
            coefficients[p - 1][k] = (float) (sinc * hann);
            sum += sinc * hann;
        }
        for (int k = 0; k < taps; ++k)
            coefficients[p - 1][k] = (float) (coefficients[p - 1][k] / sum);
    }

    ceiling = (float) std::pow (10.0, (ceilingDb - marginDb) / 20.0);
    releaseKeep = (float) std::exp (-1.0 / (releaseSeconds * rate));
    lookahead = juce::jmax (1, (int) std::lround (lookaheadSeconds * rate));
    // A wanted gain covers every sample its interpolation read; held for the lookahead after the
    // last of them, it is reached by the average before the first of them comes out.
    window = lookahead + taps - 1;
    delay = lookahead + taps - 2;

    for (auto& line : delayed)
        line.assign ((size_t) delay, 0.0f);
    queue.assign ((size_t) window + 1, {});
    recent.assign ((size_t) lookahead, 1.0f);
    reset();
}

void PreviewLimiter::reset() noexcept
{
    for (auto& channel : history)
        std::fill (std::begin (channel), std::end (channel), 0.0f);
    historyAt = 0;
    for (auto& line : delayed)
        std::fill (line.begin(), line.end(), 0.0f);
    delayAt = 0;
    queueFront = queueSize = 0;
    now = 0;
    envelope = lowest = 1.0f;
    std::fill (recent.begin(), recent.end(), 1.0f);
    recentAt = recentBelow = 0;
    recentSum = (double) lookahead;
}

float PreviewLimiter::wantedGain() noexcept
{
    // The window's last sample is the one just written; the interval looked at lies between
    // its two middle samples.
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
    {
        const auto* w = history[c] + historyAt;
        peak = juce::jmax (peak, std::abs (w[taps / 2 - 1]), std::abs (w[taps / 2]));
        for (const auto& phase : coefficients)
        {
            float v = 0.0f;
            for (int k = 0; k < taps; ++k)
                v += phase[k] * w[k];
            peak = juce::jmax (peak, std::abs (v));
        }
    }
    return peak > ceiling ? ceiling / peak : 1.0f;
}

float PreviewLimiter::pushWanted (float gain) noexcept
{
    const auto capacity = (int) queue.size();
    // A later gain at least as low makes the earlier higher ones pointless.
    while (queueSize > 0 && queue[(size_t) ((queueFront + queueSize - 1) % capacity)].gain >= gain)
        --queueSize;
    queue[(size_t) ((queueFront + queueSize) % capacity)] = { gain, now };
    ++queueSize;
    while (queue[(size_t) queueFront].time <= now - window)
    {
        queueFront = (queueFront + 1) % capacity;
        --queueSize;
    }
    return queue[(size_t) queueFront].gain;
}

void PreviewLimiter::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (delay == 0 || buffer.getNumChannels() == 0)
        return;

    const auto stereo = buffer.getNumChannels() > 1;
    auto* left = buffer.getWritePointer (0);
    auto* right = stereo ? buffer.getWritePointer (1) : left;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = left[i], r = right[i];
        history[0][historyAt] = history[0][historyAt + taps] = l;
        history[1][historyAt] = history[1][historyAt + taps] = r;
        historyAt = (historyAt + 1) % taps;

        const auto wanted = pushWanted (wantedGain());
        ++now;

        // Down at once (the average spreads it over the lookahead), back up slowly; exactly 1
        // once nothing is wanted any more.
        if (wanted < envelope)
            envelope = wanted;
        else
            envelope = wanted - (wanted - envelope) * releaseKeep;
        if (wanted >= 1.0f && envelope > 0.9999f)
            envelope = 1.0f;

        const auto old = recent[(size_t) recentAt];
        recentSum += (double) envelope - (double) old;
        recentBelow += (envelope < 1.0f ? 1 : 0) - (old < 1.0f ? 1 : 0);
        recent[(size_t) recentAt] = envelope;
        recentAt = (recentAt + 1) % lookahead;
        if (recentBelow == 0)
            recentSum = (double) lookahead;
        const auto gain = recentBelow == 0 ? 1.0f : (float) (recentSum / lookahead);
        lowest = juce::jmin (lowest, gain);

        const auto outL = delayed[0][(size_t) delayAt], outR = delayed[1][(size_t) delayAt];
        delayed[0][(size_t) delayAt] = l;
        delayed[1][(size_t) delayAt] = r;
        delayAt = (delayAt + 1) % delay;

        left[i] = outL * gain;
        if (stereo)
            right[i] = outR * gain;
    }
}
