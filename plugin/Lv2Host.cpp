/*
 * Reads what an LV2 host hands over, its block-length options and its time:Position events, and
 * turns both into forms the framework can take. Numbers does the reading of single values for the
 * other two classes, which decide what a missing or unusable value means. BlockOptions does its
 * work in its constructor, leaving a corrected option list or the reason there is no usable
 * maximum. TimeReader works block by block: it goes through the control sequence, keeps tempo,
 * meter and play state in `last` between messages, and gives the position at the block's first
 * sample. It must therefore see one host's blocks in order.
 */
#include "plugin/Lv2Host.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wcast-align", "-Wsign-conversion", "-Wzero-as-null-pointer-constant",
                                     "-Wold-style-cast", "-Wcast-qual", "-Wuseless-cast")
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/time/time.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    // The numbers come from this host's map, so they are looked up in the constructors and kept;
    // the block-by-block reading then compares integers and calls no host function.
    LV2_URID mapped (const LV2_URID_Map& map, const char* uri)
    {
        return map.map (map.handle, uri);
    }

    // Copies the bytes instead of casting the pointer, so the body needs no particular alignment.
    // The caller must have checked that it holds sizeof (Value) bytes.
    template <typename Value>
    double fromBody (const void* body) noexcept
    {
        Value value;
        std::memcpy (&value, body, sizeof value);
        return (double) value;
    }
}

namespace Lv2Host
{
    Numbers::Numbers (const LV2_URID_Map& map)
        : intType (mapped (map, LV2_ATOM__Int)),
          longType (mapped (map, LV2_ATOM__Long)),
          floatType (mapped (map, LV2_ATOM__Float)),
          doubleType (mapped (map, LV2_ATOM__Double)),
          boolType (mapped (map, LV2_ATOM__Bool))
    {
    }

    juce::Optional<double> Numbers::read (LV2_URID type, uint32_t size, const void* body) const noexcept
    {
        // URID 0 is no valid type; without this check it would match a type the host's map had
        // failed to number.
        if (body == nullptr || type == 0)
            return {};

        // The width decides how an integer is read: LV2 says 32 bits for atom:Int, and some hosts
        // write 64.
        if (type == intType || type == longType || type == boolType)
        {
            if (size == sizeof (int32_t))
                return fromBody<int32_t> (body);
            if (size == sizeof (int64_t))
                return fromBody<int64_t> (body);
            // An integer of another width stays unread, since copying four or eight bytes could
            // run past its end.
            return {};
        }

        if (type == floatType && size == sizeof (float))
            return fromBody<float> (body);
        if (type == doubleType && size == sizeof (double))
            return fromBody<double> (body);
        // What this adds to the two lines above is an atom:Float eight bytes long, read as a
        // double. An atom:Double of four bytes gives empty.
        if ((type == floatType || type == doubleType) && size == sizeof (double))
            return fromBody<double> (body);
        return {};
    }

    juce::Optional<double> Numbers::read (const LV2_Atom* atom) const noexcept
    {
        // A property missing from a message arrives here as null and gives empty, so readObject
        // can pass its pointers on unchecked.
        if (atom == nullptr)
            return {};
        return read (atom->type, atom->size, atom + 1);
    }

    //==============================================================================================
    BlockOptions::BlockOptions (const LV2_URID_Map& map, const LV2_Options_Option* hostOptions,
                                const LV2_URID_Unmap* unmap)
    {
        const Numbers numbers (map);
        const auto intType = mapped (map, LV2_ATOM__Int);
        const auto maxKey = mapped (map, LV2_BUF_SIZE__maxBlockLength);
        const LV2_URID blockKeys[] { maxKey,
                                     mapped (map, LV2_BUF_SIZE__minBlockLength),
                                     mapped (map, LV2_BUF_SIZE__nominalBlockLength),
                                     mapped (map, LV2_BUF_SIZE__sequenceSize) };

        // Stands as the reason if the loop below meets no maximum at all.
        maxBlockAsGiven = "no bufs:maxBlockLength option";
        hostGave = hostOptions != nullptr;
        if (! hostGave)
        {
            maxBlockAsGiven = "no options feature";
            return;
        }

        size_t count = 0;
        // The list has no length of its own; it ends at the first option without a value.
        while (hostOptions[count].value != nullptr)
            ++count;

        copy.assign (hostOptions, hostOptions + count);
        copy.push_back ({});
        // Each option adds one value at most, so count is enough room and the vector does not
        // reallocate, which would leave earlier option.value pointers dangling.
        values.reserve (count);   // the copy points into it

        for (size_t i = 0; i < count; ++i)
        {
            auto& option = copy[i];
            if (std::find (std::begin (blockKeys), std::end (blockKeys), option.key) == std::end (blockKeys))
                continue;

            const auto number = numbers.read (option.type, option.size, option.value);
            // A float such as 512.0 passes and 512.5 does not. The range check comes before the
            // cast to int32_t, which is undefined for values that do not fit.
            const auto whole = number.hasValue() && std::isfinite (*number) && *number >= 0.0
                               && *number <= (double) std::numeric_limits<int32_t>::max()
                               && std::floor (*number) == *number;

            if (option.key == maxKey)
            {
                // A maximum of 0 is whole, so it is still rewritten below, but it leaves maxBlock
                // empty and the instance is refused.
                if (whole && *number >= 1.0)
                    maxBlock = (int) *number;
                else
                {
                    // The unmap feature is optional; without it the message shows the type's
                    // number.
                    const char* typeName = unmap != nullptr ? unmap->unmap (unmap->handle, option.type) : nullptr;
                    maxBlockAsGiven = "bufs:maxBlockLength as " + juce::String (option.size) + " bytes of type "
                                      + (typeName != nullptr ? juce::String (typeName) : juce::String (option.type))
                                      + (number.hasValue() ? " holding " + juce::String (*number) : juce::String (", unread"));
                }
            }

            // An unreadable length keeps the host's own type, size and pointer in the copy.
            if (! whole)
                continue;

            // An atom:Int of 8 bytes holding 1024 becomes one of 4 bytes holding 1024.
            values.push_back ((int32_t) *number);
            option.type = intType;
            option.size = sizeof (int32_t);
            option.value = &values.back();
        }
    }

    juce::String BlockOptions::whyNoBlockLength() const
    {
        return maxBlock.hasValue() ? juce::String() : maxBlockAsGiven;
    }

    //==============================================================================================
    TimeReader::TimeReader (const LV2_URID_Map& map)
        : numbers (map),
          objectType (mapped (map, LV2_ATOM__Object)),
          blankType (mapped (map, LV2_ATOM__Blank)),
          frameTimeUnit (mapped (map, LV2_ATOM__frameTime)),
          position (mapped (map, LV2_TIME__Position)),
          frame (mapped (map, LV2_TIME__frame)),
          speed (mapped (map, LV2_TIME__speed)),
          bar (mapped (map, LV2_TIME__bar)),
          barBeat (mapped (map, LV2_TIME__barBeat)),
          beat (mapped (map, LV2_TIME__beat)),
          beatUnit (mapped (map, LV2_TIME__beatUnit)),
          beatsPerBar (mapped (map, LV2_TIME__beatsPerBar)),
          beatsPerMinute (mapped (map, LV2_TIME__beatsPerMinute))
    {
    }

    juce::Optional<juce::AudioPlayHead::PositionInfo> TimeReader::read (const LV2_Atom_Sequence* sequence,
                                                                        double sampleRate) noexcept
    {
        juce::Optional<juce::AudioPlayHead::PositionInfo> result;
        // The unit is read next, so the sequence must be at least large enough to hold its body
        // header.
        if (sequence == nullptr || sequence->atom.size < sizeof (LV2_Atom_Sequence_Body))
            return result;

        // Event times are in frames unless the sequence says beats (which no host here uses).
        const auto inFrames = sequence->body.unit == 0 || sequence->body.unit == frameTimeUnit;

        LV2_ATOM_SEQUENCE_FOREACH (sequence, event)
        {
            if (event->body.type != objectType && event->body.type != blankType)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            // With several positions in a block the last one wins, each already carried back to
            // the block's start. Empty means that no position came.
            if (auto found = readObject (*object, inFrames ? event->time.frames : 0, sampleRate))
                result = found;
        }
        return result;
    }

    juce::Optional<juce::AudioPlayHead::PositionInfo> TimeReader::readObject (const LV2_Atom_Object& object,
                                                                              juce::int64 offsetFrames,
                                                                              double sampleRate) noexcept
    {
        if (object.body.otype != position)
            return {};

        const LV2_Atom* frameAtom = nullptr;
        const LV2_Atom* speedAtom = nullptr;
        const LV2_Atom* barAtom = nullptr;
        const LV2_Atom* barBeatAtom = nullptr;
        const LV2_Atom* beatAtom = nullptr;
        const LV2_Atom* beatUnitAtom = nullptr;
        const LV2_Atom* beatsPerBarAtom = nullptr;
        const LV2_Atom* bpmAtom = nullptr;

        // The query fills pointers that are still null, so they are initialised above, and the
        // zero key ends the list.
        LV2_Atom_Object_Query query[] { { frame, &frameAtom },
                                        { speed, &speedAtom },
                                        { bar, &barAtom },
                                        { barBeat, &barBeatAtom },
                                        { beat, &beatAtom },
                                        { beatUnit, &beatUnitAtom },
                                        { beatsPerBar, &beatsPerBarAtom },
                                        { beatsPerMinute, &bpmAtom },
                                        { 0, nullptr } };
        lv2_atom_object_query (&object, query);

        const auto positive = [] (const juce::Optional<double>& value)
        {
            return value.hasValue() && std::isfinite (*value) && *value > 0.0;
        };

        // A message may carry just some fields; a missing, zero or negative one leaves the earlier
        // value, which also keeps zero out of the divisions below.
        if (const auto value = numbers.read (bpmAtom); positive (value))
            last.bpm = *value;
        if (const auto value = numbers.read (beatsPerBarAtom); positive (value))
            last.beatsPerBar = *value;
        if (const auto value = numbers.read (beatUnitAtom); positive (value))
            last.beatUnit = *value;
        if (const auto value = numbers.read (speedAtom))
            last.playing = *value != 0.0;

        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (last.playing);
        if (last.bpm > 0.0)
            info.setBpm (last.bpm);
        // Rounded for the framework, so 3.5 beats are shown as 4, while the bar arithmetic below
        // keeps 3.5.
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { juce::jmax (1, (int) std::lround (last.beatsPerBar)),
                                                                    juce::jmax (1, (int) std::lround (last.beatUnit)) });

        // In 6/8 a beat is 0.5 quarters and a bar 3.
        const auto quartersPerBeat = 4.0 / last.beatUnit;
        const auto barQuarters = last.beatsPerBar * quartersPerBeat;
        const auto frameValue = numbers.read (frameAtom);
        const auto barValue = numbers.read (barAtom);
        const auto barBeatValue = numbers.read (barBeatAtom);
        const auto beatValue = numbers.read (beatAtom);

        juce::Optional<double> ppq, barStart;
        if (barValue.hasValue() && barBeatValue.hasValue())
        {
            // In 6/8, bar 4 with beat 3 gives a bar start of 12 and a position of 13.5 quarters.
            barStart = std::floor (*barValue) * barQuarters;
            ppq = *barStart + *barBeatValue * quartersPerBeat;
        }
        else if (beatValue.hasValue())
        {
            ppq = *beatValue * quartersPerBeat;
        }
        else if (frameValue.hasValue() && last.bpm > 0.0 && sampleRate > 0.0)
        {
            // Only the frame: the grid a constant tempo and meter make from the start.
            ppq = *frameValue / sampleRate * last.bpm / 60.0;
        }

        // The position came offsetFrames into the block: at its first sample the transport stood
        // that much earlier.
        const auto back = last.playing && offsetFrames > 0 ? offsetFrames : 0;

        if (ppq.hasValue() && std::isfinite (*ppq))
        {
            // At 120 bpm and 48000 Hz, an event 12000 frames into the block moves the position
            // back 0.5 quarters.
            if (back > 0 && last.bpm > 0.0 && sampleRate > 0.0)
                *ppq -= (double) back / sampleRate * last.bpm / 60.0;

            // The small addition counts a position a rounding error short of a bar line as on it.
            const auto lineBefore = std::floor (*ppq / barQuarters + 1.0e-9) * barQuarters;
            // Moving back can cross the bar line: in 6/8, 12.25 less 0.5 is 11.75, before the
            // given start of 12, so the bar starts at 9.
            if (! barStart.hasValue() || *barStart > *ppq + 1.0e-9)
                barStart = lineBefore;

            info.setPpqPosition (*ppq);
            info.setPpqPositionOfLastBarStart (*barStart);
            info.setBarCount ((juce::int64) std::llround (*barStart / barQuarters));
        }

        if (frameValue.hasValue() && std::isfinite (*frameValue))
        {
            // Moved back by the same frames as the musical position, so that both describe the
            // block's first sample.
            const auto samples = (juce::int64) std::llround (*frameValue) - back;
            info.setTimeInSamples (samples);
            if (sampleRate > 0.0)
                info.setTimeInSeconds ((double) samples / sampleRate);
        }

        return info;
    }
}
