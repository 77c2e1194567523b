#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <vector>

// What LV2 hosts send, read the way they really send it. The framework's LV2 wrapper reads the
// block options only as a 4-byte atom:Int or an atom:Long (Audacity gives an atom:Int 8 bytes
// long), and the musical position only from time:beat, which Ardour and jalv never send: they
// give the bar, the beat within it, the meter, the tempo, the frame and the speed.
namespace Lv2Host
{
    // A number from an atom body of any numeric type: atom:Int at 4 bytes and at 8, atom:Long,
    // atom:Float, atom:Double, atom:Bool. Empty for anything else.
    class Numbers
    {
    public:
        explicit Numbers (const LV2_URID_Map& map);

        juce::Optional<double> read (LV2_URID type, uint32_t size, const void* body) const noexcept;
        juce::Optional<double> read (const LV2_Atom* atom) const noexcept;

    private:
        LV2_URID intType, longType, floatType, doubleType, boolType;
    };

    // The host's options with the block lengths (bufs:maxBlockLength, minBlockLength,
    // nominalBlockLength, sequenceSize) given again as a 4-byte atom:Int, in whatever numeric form
    // the host gave them; every other option as the host gave it. Message thread, at instantiation.
    class BlockOptions
    {
    public:
        // unmap, when the host gives one, names the types in the log's line.
        BlockOptions (const LV2_URID_Map& map, const LV2_Options_Option* hostOptions,
                      const LV2_URID_Unmap* unmap = nullptr);

        // The corrected copy, ended like the host's; null when the host gave no options.
        const LV2_Options_Option* options() const noexcept { return hostGave ? copy.data() : nullptr; }
        // The longest block the host will run, when it said so usably.
        juce::Optional<int> maxBlockLength() const noexcept { return maxBlock; }
        // For the log when there is no usable maximum: what the host gave instead.
        juce::String whyNoBlockLength() const;

    private:
        bool hostGave = false;
        std::vector<LV2_Options_Option> copy;
        std::vector<int32_t> values;   // the rewritten numbers, one per option; never reallocated
        juce::Optional<int> maxBlock;
        juce::String maxBlockAsGiven;  // "absent", or the type and size it came in
    };

    // The host's time:Position objects in a block's control sequence, read into a play-head
    // position at the block's first sample. The bar grid comes from time:bar and time:barBeat
    // (Ardour, jalv), else from time:beat, else from time:frame and the tempo; a field an object
    // leaves out is the one an earlier object gave. The tempo is taken, as the framework's other
    // wrappers give it, as quarter notes a minute; a bar holds beatsPerBar beats of 4/beatUnit
    // quarters, bars counted from the start at the meter given.
    class TimeReader
    {
    public:
        explicit TimeReader (const LV2_URID_Map& map);

        // Audio thread: the last time:Position of the sequence, moved back to the block's start
        // when it came later in the block; empty when there is none. No allocation, no lock.
        juce::Optional<juce::AudioPlayHead::PositionInfo> read (const LV2_Atom_Sequence* sequence,
                                                                double sampleRate) noexcept;

        // One object (a time:Position, or anything else, which gives nothing), found at
        // offsetFrames into the block.
        juce::Optional<juce::AudioPlayHead::PositionInfo> readObject (const LV2_Atom_Object& object,
                                                                      juce::int64 offsetFrames,
                                                                      double sampleRate) noexcept;

    private:
        Numbers numbers;
        LV2_URID objectType, blankType, frameTimeUnit, position, frame, speed, bar, barBeat, beat, beatUnit,
            beatsPerBar, beatsPerMinute;

        struct Last
        {
            double bpm = 0.0;           // 0 until a tempo was given
            double beatsPerBar = 4.0, beatUnit = 4.0;
            bool playing = false;
        } last;
    };

    // The play head the processor reads in an LV2 host: the position read from this block's
    // control sequence, if the host sent one. Set and read on the audio thread, inside run.
    class PlayHead final : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        juce::Optional<PositionInfo> position;
    };
}
