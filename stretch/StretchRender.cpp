#include "stretch/StretchRender.h"
#include "stretch/Loudness.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Stretch
{
    namespace
    {
        constexpr int blockSize = 8192;
    }

    double loopQuarters (int bars, double audioBeats) noexcept
    {
        if (bars <= 0 || ! (audioBeats > 0.0))
            return 0.0;

        // The longest bar the audio holds, up to half a beat short (a last note cut early).
        for (const auto bar : { 4.0, 3.5, 3.0, 2.0 })
        {
            const auto quarters = bars * bar;
            if (audioBeats < quarters - 0.5)
                continue;
            const auto tail = audioBeats - quarters;
            return tail < quarters ? quarters : 0.0;
        }
        return 0.0;
    }

    int loopInputLength (int inputLength, double inputRate, const Target& target) noexcept
    {
        if (target.bars <= 0 || target.soundBpm <= 0.0 || inputLength <= 0 || inputRate <= 0.0)
            return 0;
        const auto beatSamples = 60.0 / target.soundBpm * inputRate;
        const auto quarters = loopQuarters (target.bars, inputLength / beatSamples);
        return (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), std::round (quarters * beatSamples));
    }

    int inputLengthFor (int inputLength, double inputRate, const Target& target) noexcept
    {
        if (! target.reverse || target.soundBpm <= 0.0 || inputLength <= 0 || inputRate <= 0.0)
            return juce::jmax (0, inputLength);
        if (const auto loop = loopInputLength (inputLength, inputRate, target); loop > 0)
            return loop;

        const auto beatSamples = 60.0 / target.soundBpm * inputRate;
        const auto beats = juce::jmax (1.0, std::round ((double) inputLength / beatSamples));
        return (int) juce::jlimit (1.0, (double) std::numeric_limits<int>::max(), std::round (beats * beatSamples));
    }

    int outputLength (int inputLength, double inputRate, double outputRate, const Target& target) noexcept
    {
        if (inputLength <= 0 || inputRate <= 0.0 || outputRate <= 0.0)
            return 0;
        return (int) std::llround ((double) inputLengthFor (inputLength, inputRate, target) * target.lengthRatio() * outputRate / inputRate);
    }

    int loopOutputLength (int inputLength, double inputRate, double outputRate, const Target& target) noexcept
    {
        const auto loop = loopInputLength (inputLength, inputRate, target);
        if (loop <= 0 || outputRate <= 0.0)
            return 0;
        return (int) juce::jlimit ((juce::int64) 1, (juce::int64) std::numeric_limits<int>::max(),
                                   std::llround ((double) loop * target.lengthRatio() * outputRate / inputRate));
    }

    juce::AudioBuffer<float> foldTail (const juce::AudioBuffer<float>& audio, int loopLength)
    {
        if (loopLength <= 0 || audio.getNumChannels() == 0)
            return audio;

        juce::AudioBuffer<float> loop (audio.getNumChannels(), loopLength);
        loop.clear();
        for (int start = 0; start < audio.getNumSamples(); start += loopLength)
        {
            const auto n = juce::jmin (loopLength, audio.getNumSamples() - start);
            for (int c = 0; c < audio.getNumChannels(); ++c)
                loop.addFrom (c, 0, audio, c, start, n);
        }
        return loop;
    }

    void mixToStereo (juce::AudioBuffer<float>& audio)
    {
        const auto channels = audio.getNumChannels();
        if (channels <= 2)
            return;

        const auto gain = std::sqrt (0.5f);
        for (int c = 2; c < channels; ++c)
            for (int side = 0; side < 2; ++side)
                audio.addFrom (side, 0, audio, c, 0, audio.getNumSamples(), gain);
        audio.setSize (2, audio.getNumSamples(), true, false, true);
    }

    MatchedAudio::MatchedAudio (int channels, int samples, int loop)
        : buffer (juce::jmax (1, channels), juce::jmax (0, samples) + 2 * blockSize), length (juce::jmax (0, samples)),
          loopLength (juce::jlimit (0, juce::jmax (0, samples) + 2 * blockSize, loop))
    {
        buffer.clear();
    }

    std::shared_ptr<MatchedAudio> MatchedAudio::of (const juce::AudioBuffer<float>& audio, int loop)
    {
        auto matched = std::make_shared<MatchedAudio> (audio.getNumChannels(), audio.getNumSamples(), loop);
        for (int c = 0; c < audio.getNumChannels(); ++c)
            matched->buffer.copyFrom (c, 0, audio, c, 0, audio.getNumSamples());
        matched->ready.store (matched->length);
        matched->complete.store (true);
        return matched;
    }

    bool renderInto (MatchedAudio& output, const juce::AudioBuffer<float>& input, double inputRate, double outputRate,
                     const Target& target, const std::function<bool()>& shouldStop, const std::function<void (int)>& progress)
    {
        using RB = RubberBand::RubberBandStretcher;

        const auto channels = juce::jmin (input.getNumChannels(), output.buffer.getNumChannels());
        if (channels <= 0 || input.getNumSamples() <= 0 || inputRate <= 0.0 || outputRate <= 0.0 || output.length <= 0)
            return false;

        // A reversed sound is reversed first, over the length read (a loop's bars, its tail laid
        // over its start, or its whole beats): the samples past the input's end are the silence
        // before the reversed sound starts.
        const auto length = inputLengthFor (input.getNumSamples(), inputRate, target);
        juce::AudioBuffer<float> reversed;
        if (target.reverse)
        {
            const auto folds = loopInputLength (input.getNumSamples(), inputRate, target) > 0;
            reversed.setSize (channels, length);
            reversed.clear();
            const auto kept = folds ? input.getNumSamples() : juce::jmin (length, input.getNumSamples());
            for (int c = 0; c < channels; ++c)
            {
                const auto* from = input.getReadPointer (c);
                auto* to = reversed.getWritePointer (c);
                for (int i = 0; i < kept; ++i)
                    to[length - 1 - i % length] += from[i];
            }
        }
        const auto& source = target.reverse ? reversed : input;
        const auto sourceLoudness = Loudness::of (source, inputRate, 0, juce::jmin (length, source.getNumSamples()));
        output.sourceLoudness.store ((float) sourceLoudness, std::memory_order_release);

        // Published as it is written, for a render that may already play.
        const auto publish = [&] (int ready)
        {
            output.ready.store (ready, std::memory_order_release);
            if (progress != nullptr)
                progress (ready);
        };
        const auto finish = [&]
        {
            output.ready.store (output.length, std::memory_order_release);
            output.complete.store (true, std::memory_order_release);
            if (progress != nullptr)
                progress (output.length);
            return true;
        };

        // Nothing to stretch, no rate to change: the samples as they are (reversed or not).
        if (! target.stretches() && inputRate == outputRate)
        {
            const auto n = juce::jmin (length, output.length);
            for (int start = 0; start < n; start += blockSize)
            {
                if (shouldStop != nullptr && shouldStop())
                    return false;
                const auto run = juce::jmin (blockSize, n - start);
                for (int c = 0; c < channels; ++c)
                    output.buffer.copyFrom (c, start, source, c, start, run);
                publish (start + run);
            }
            return finish();
        }

        const auto rateRatio = outputRate / inputRate;
        const auto timeRatio = target.lengthRatio() * rateRatio;
        // Played at the output rate, the input's frequencies would move by rateRatio: undo that.
        const auto pitchScale = std::pow (2.0, target.semitones / 12.0) / rateRatio;

        RB stretcher ((size_t) juce::roundToInt (inputRate), (size_t) channels,
                      RB::OptionProcessOffline | RB::OptionEngineFiner | RB::OptionFormantPreserved
                        | RB::OptionPitchHighQuality | RB::OptionChannelsTogether | RB::OptionThreadingNever,
                      timeRatio, pitchScale);
        // The formants stay where the recording has them once played at the output rate: the
        // engine's formant scale counts after the pitch scale, so it undoes the transposition and
        // leaves the rate change's own correction in place.
        stretcher.setFormantScale (std::pow (2.0, -target.semitones / 12.0));

        stretcher.setExpectedInputDuration ((size_t) length);
        stretcher.setMaxProcessSize (blockSize);

        std::vector<const float*> in ((size_t) channels);
        const auto inputAt = [&] (int start)
        {
            for (int c = 0; c < channels; ++c)
                in[(size_t) c] = source.getReadPointer (c, start);
            return in.data();
        };

        for (int start = 0; start < length; start += blockSize)
        {
            if (shouldStop != nullptr && shouldStop())
                return false;
            const auto n = juce::jmin (blockSize, length - start);
            stretcher.study (inputAt (start), (size_t) n, start + n >= length);
        }

        auto& buffer = output.buffer;
        int written = 0;
        std::vector<float*> out ((size_t) channels);

        // Everything the engine has ready goes after what is written; what comes past the room
        // is read into the last block of the room and dropped.
        const auto collect = [&]
        {
            for (auto available = stretcher.available(); available > 0; available = stretcher.available())
            {
                const auto room = buffer.getNumSamples() - written;
                const auto at = room > 0 ? written : buffer.getNumSamples() - blockSize;
                const auto n = juce::jmin (available, room > 0 ? room : blockSize);
                for (int c = 0; c < channels; ++c)
                    out[(size_t) c] = buffer.getWritePointer (c, at);
                const auto got = (int) stretcher.retrieve (out.data(), (size_t) n);
                if (room > 0)
                    written += got;
            }

            // Only whole samples of the exact length are published; the rest of it is silence.
            publish (juce::jmin (written, output.length));
        };

        for (int start = 0; start < length; start += blockSize)
        {
            if (shouldStop != nullptr && shouldStop())
                return false;
            const auto n = juce::jmin (blockSize, length - start);
            stretcher.process (inputAt (start), (size_t) n, start + n >= length);
            collect();
        }
        collect();

        // A tail shorter than the exact length is the silence the buffer was cleared to.
        if (written < output.length)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.clear (c, written, output.length - written);

        // As loud as the source: the difference of the two, within a range that a measure gone
        // wrong (a render of silence and noise) cannot take far.
        const auto rendered = Loudness::of (buffer, outputRate, 0, output.length);
        if (Loudness::isKnown (sourceLoudness) && Loudness::isKnown (rendered))
            output.levelGain.store ((float) std::pow (10.0, juce::jlimit (-12.0, 12.0, sourceLoudness - rendered) / 20.0),
                                    std::memory_order_release);
        return finish();
    }

    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, double inputRate, double outputRate,
                                     const Target& target, const std::function<bool()>& shouldStop)
    {
        MatchedAudio matched (input.getNumChannels(), outputLength (input.getNumSamples(), inputRate, outputRate, target),
                              loopOutputLength (input.getNumSamples(), inputRate, outputRate, target));
        if (! renderInto (matched, input, inputRate, outputRate, target, shouldStop))
            return {};

        auto result = std::move (matched.buffer);
        result.setSize (result.getNumChannels(), matched.length, true, true, true);
        return result;
    }

    juce::int64 loopLength (double beats, double hostBpm, int numerator, int denominator, double sampleRate) noexcept
    {
        if (hostBpm <= 0.0 || sampleRate <= 0.0 || beats <= 0.0)
            return 0;

        // The whole bars that hold the phrase: a 16-beat phrase in 3/4 takes six bars, its last
        // beat followed by silence up to the bar line. Less than half a beat past a bar line is
        // a tail (or the render's rounding), and is cut there.
        const auto barQuarters = (numerator > 0 && denominator > 0) ? numerator * 4.0 / denominator : 4.0;
        const auto bars = juce::jmax (1.0, std::ceil ((beats - 0.5) / barQuarters));
        return (juce::int64) std::llround (bars * barQuarters * 60.0 / hostBpm * sampleRate);
    }

    juce::int64 loopLength (const MatchedAudio& audio, double hostBpm, int numerator, int denominator, double sampleRate) noexcept
    {
        if (audio.loopLength <= 0 || hostBpm <= 0.0 || sampleRate <= 0.0)
            return loopLength (audio.length / sampleRate * hostBpm / 60.0, hostBpm, numerator, denominator, sampleRate);

        const auto beats = audio.loopLength / sampleRate * hostBpm / 60.0;
        const auto barQuarters = (numerator > 0 && denominator > 0) ? numerator * 4.0 / denominator : 4.0;
        const auto bars = juce::jmax (1.0, std::ceil ((beats - 0.01) / barQuarters));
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
