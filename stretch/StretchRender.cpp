#include "stretch/StretchRender.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <vector>

namespace Stretch
{
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double inputRate, double outputRate,
                                     const Target& target, const std::function<bool()>& shouldStop)
    {
        using RB = RubberBand::RubberBandStretcher;

        const auto channels = input.getNumChannels();
        const auto length = input.getNumSamples();
        if (channels <= 0 || length <= 0 || inputRate <= 0.0 || outputRate <= 0.0)
            return {};

        const auto rateRatio = outputRate / inputRate;
        const auto timeRatio = target.tempoRatio() * rateRatio;
        // Played at the output rate, the input's frequencies would move by rateRatio: undo that.
        const auto pitchScale = std::pow (2.0, target.semitones / 12.0) / rateRatio;
        const auto wanted = (int) std::llround ((double) length * timeRatio);

        RB stretcher ((size_t) juce::roundToInt (inputRate), (size_t) channels,
                      RB::OptionProcessOffline | RB::OptionEngineFiner | RB::OptionFormantPreserved
                        | RB::OptionPitchHighQuality | RB::OptionChannelsTogether | RB::OptionThreadingNever,
                      timeRatio, pitchScale);

        constexpr int blockSize = 8192;
        stretcher.setExpectedInputDuration ((size_t) length);
        stretcher.setMaxProcessSize (blockSize);

        std::vector<const float*> in ((size_t) channels);
        const auto inputAt = [&] (int start)
        {
            for (int c = 0; c < channels; ++c)
                in[(size_t) c] = input.getReadPointer (c, start);
            return in.data();
        };

        for (int start = 0; start < length; start += blockSize)
        {
            const auto n = juce::jmin (blockSize, length - start);
            stretcher.study (inputAt (start), (size_t) n, start + n >= length);
        }

        // A little room past the exact length: the engine may give a few samples more.
        juce::AudioBuffer<float> output (channels, wanted + 2 * blockSize);
        output.clear();
        int written = 0;
        std::vector<float*> out ((size_t) channels);

        const auto collect = [&]
        {
            for (auto ready = stretcher.available(); ready > 0; ready = stretcher.available())
            {
                const auto room = output.getNumSamples() - written;
                if (room <= 0)
                {
                    // Nowhere left to put it: read it into the scratch tail and drop it.
                    for (int c = 0; c < channels; ++c)
                        out[(size_t) c] = output.getWritePointer (c, output.getNumSamples() - blockSize);
                    stretcher.retrieve (out.data(), (size_t) juce::jmin (ready, blockSize));
                    continue;
                }
                for (int c = 0; c < channels; ++c)
                    out[(size_t) c] = output.getWritePointer (c, written);
                written += (int) stretcher.retrieve (out.data(), (size_t) juce::jmin (ready, room));
            }
        };

        for (int start = 0; start < length; start += blockSize)
        {
            if (shouldStop && shouldStop())
                return {};
            const auto n = juce::jmin (blockSize, length - start);
            stretcher.process (inputAt (start), (size_t) n, start + n >= length);
            collect();
        }
        collect();

        // Exactly the length asked for: a short tail is silence, a long one is cut.
        output.setSize (channels, juce::jmax (0, wanted), true, true, true);
        return output;
    }

    juce::int64 loopLength (double beats, double hostBpm, int numerator, int denominator, double sampleRate) noexcept
    {
        if (hostBpm <= 0.0 || sampleRate <= 0.0 || beats <= 0.0)
            return 0;

        const auto barQuarters = (numerator > 0 && denominator > 0) ? numerator * 4.0 / denominator : 4.0;
        const auto bars = juce::jmax (1.0, std::round (beats / barQuarters));
        return (juce::int64) std::llround (bars * barQuarters * 60.0 / hostBpm * sampleRate);
    }

    juce::String tempoText (double bpm)
    {
        const auto rounded = std::round (bpm * 100.0) / 100.0;
        if (std::abs (rounded - std::round (rounded)) < 1.0e-9)
            return juce::String ((juce::int64) std::llround (rounded));
        return juce::String (rounded, 2).trimCharactersAtEnd ("0");
    }
}
