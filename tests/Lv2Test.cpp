/*
 * Checks how the plug-in's LV2 side turns what a host sends into musical time and a block length.
 * Two tests forge time:Position objects into an atom sequence, have a TimeReader read it, and
 * follow the result: into a HostClock, where the bar grid is compared, or through a play head into
 * a processor, where loop onsets are found in the rendered audio. The positions are either written
 * out as cases or replayed from recordings in the fixtures folder. The last test builds an LV2
 * options array and checks both the block length BlockOptions takes from it and the copy it hands
 * on. Keys and types are compared as mapped numbers, so the forged data and the object reading it
 * must share one UridMap.
 */
#include <gtest/gtest.h>

#include "plugin/HostClock.h"
#include "plugin/Lv2Host.h"
#include "plugin/PluginProcessor.h"
#include "stretch/StretchRender.h"
#include "support/TestSupport.h"

// The LV2 headers are C, with casts and conversions these warnings object to. The matching end
// macro keeps the silence to those headers, so the test code below is still checked.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wcast-align", "-Wsign-conversion", "-Wzero-as-null-pointer-constant",
                                     "-Wold-style-cast", "-Wcast-qual", "-Wuseless-cast", "-Wconversion")
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/time/time.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <fstream>
#include <map>
#include <sstream>

using namespace testing_support;

namespace
{
    // A host's URID map.
    struct UridMap
    {
        std::vector<std::string> uris;
        // The handle is this object's own address, so a copied or moved UridMap would still write
        // into the one it came from. Keep it in place for as long as a reader may call it.
        LV2_URID_Map map { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
        {
            auto& self = *static_cast<UridMap*> (handle);
            // An ID is the string's index plus one: the first URI gets 1, the second 2. That
            // leaves 0 free, which LV2 reserves for "no URID", and a string asked for again gets
            // its earlier number.
            for (size_t i = 0; i < self.uris.size(); ++i)
                if (self.uris[i] == uri)
                    return (LV2_URID) (i + 1);
            self.uris.emplace_back (uri);
            return (LV2_URID) self.uris.size();
        } };

        LV2_URID operator() (const char* uri) { return map.map (map.handle, uri); }
    };

    // One property of a time:Position as a host wrote it: its key, its atom type and the bytes.
    struct Property
    {
        std::string key, type;
        // The size is kept apart from the type because hosts do not always pair them as LV2 says.
        // It must be 8 at most, the room make() has for a body.
        uint32_t size;
        // A double carries the integer types too: whole frame numbers are exact in it up to 2^53.
        // make() converts back to the real type.
        double value;
    };

    // One time:Position object. A block may hold several, in the order they were added.
    struct Event
    {
        int64_t at = 0;   // frames into the block
        std::vector<Property> properties;
    };

    // Keys and types are kept as full URIs, so both the recordings' short prefixes and the
    // helpers' bare names are expanded with these before anything is compared or mapped.
    const std::string timeNs = "http://lv2plug.in/ns/ext/time#", atomNs = "http://lv2plug.in/ns/ext/atom#";

    // A block's control sequence holding the events, forged the way hosts forge them.
    struct Sequence
    {
        std::vector<uint8_t> bytes = std::vector<uint8_t> (4096);

        // The result points into bytes, so it holds until the next make() on the same Sequence or
        // until that object goes. The forge writes into this fixed buffer, so one block's events
        // have to fit in 4096 bytes.
        const LV2_Atom_Sequence* make (UridMap& urids, const std::vector<Event>& events)
        {
            LV2_Atom_Forge forge;
            lv2_atom_forge_init (&forge, &urids.map);
            lv2_atom_forge_set_buffer (&forge, bytes.data(), bytes.size());
            LV2_Atom_Forge_Frame sequence;
            // Unit 0 means the event times are in audio frames, which is how Event::at counts
            // them.
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            for (const auto& event : events)
            {
                // An event in a sequence is its time followed by its body, so the time has to be
                // written before the object is opened.
                lv2_atom_forge_frame_time (&forge, event.at);
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_object (&forge, &object, 0, urids (LV2_TIME__Position));
                for (const auto& p : event.properties)
                {
                    lv2_atom_forge_key (&forge, urids (p.key.c_str()));
                    const auto type = urids (p.type.c_str());
                    // The value is first laid out here in its own type, then p.size bytes of it
                    // are written. Float and Double go by type; what remains goes by size, 8 bytes
                    // as int64 and otherwise int32.
                    uint8_t body[8] {};
                    if (p.type == atomNs + "Float")
                    {
                        const auto v = (float) p.value;
                        std::memcpy (body, &v, sizeof v);
                    }
                    else if (p.type == atomNs + "Double")
                        std::memcpy (body, &p.value, sizeof p.value);
                    else if (p.size == 8)
                    {
                        const auto v = (int64_t) p.value;
                        std::memcpy (body, &v, sizeof v);
                    }
                    else
                    {
                        const auto v = (int32_t) p.value;
                        std::memcpy (body, &v, sizeof v);
                    }
                    // The header is written by hand, not with the forge's typed calls, so that a
                    // size and type can be given just as recorded. lv2_atom_forge_write then adds
                    // the padding to 8 bytes that the next property needs.
                    lv2_atom_forge_atom (&forge, p.size, type);
                    lv2_atom_forge_write (&forge, body, p.size);
                }
                // Frames close innermost first: the forge keeps them as a stack and adds the sizes
                // of later writes to those still open.
                lv2_atom_forge_pop (&forge, &object);
            }
            lv2_atom_forge_pop (&forge, &sequence);
            return reinterpret_cast<const LV2_Atom_Sequence*> (bytes.data());
        }
    };

    // A recording of what a host sent (tools/hostcheck/record-lv2-time.sh): its rate, and the
    // time:Position objects by block.
    struct Recording
    {
        double rate = 0.0;
        // Both are taken from the last line read, so lastBlock is the end of the recording when
        // the lines are in block order.
        int blockLength = 0, lastBlock = 0;
        std::map<int, std::vector<Event>> blocks;

        static Recording read (const std::string& name)
        {
            // A file that can't be opened gives no lines and leaves the rate at 0, which the
            // caller's check of the rate turns into a failure.
            Recording recording;
            std::ifstream in (std::string (DIVOVA_FIXTURES) + "/" + name);
            std::string line;
            while (std::getline (in, line))
            {
                std::istringstream words (line);
                std::string word;
                words >> word;
                if (word == "rate")
                {
                    words >> recording.rate;
                    continue;
                }
                int block = 0, frames = 0;
                Event event;
                // A line is the block number, a label, the block's frames, a label and the event's
                // offset; the labels are read into word and dropped. The rest is groups of four:
                // key, type, size and value.
                words >> block >> word >> frames >> word >> event.at;
                Property p;
                while (words >> p.key >> p.type >> p.size >> p.value)
                {
                    // Swaps a short prefix for its namespace: "time:speed" becomes timeNs +
                    // "speed". A word with neither prefix is kept as it is.
                    for (auto* uri : { &p.key, &p.type })
                        for (const auto& [prefix, ns] : { std::pair { std::string ("time:"), timeNs },
                                                          std::pair { std::string ("atom:"), atomNs } })
                            if (uri->rfind (prefix, 0) == 0)
                                *uri = ns + uri->substr (prefix.size());
                    event.properties.push_back (p);
                }
                // Two lines with the same block number become two events of that block, in file
                // order.
                recording.blocks[block].push_back (event);
                recording.blockLength = frames;
                recording.lastBlock = block;
            }
            return recording;
        }
    };

    // Builds an event from bare names: "frame" and "Long" become the full time: key and atom:
    // type, so the result compares equal to what Recording::read gives.
    Event event (std::initializer_list<std::tuple<const char*, const char*, uint32_t, double>> fields, int64_t at = 0)
    {
        Event e;
        e.at = at;
        for (const auto& [key, type, size, value] : fields)
            e.properties.push_back ({ timeNs + key, atomNs + type, size, value });
        return e;
    }

    // The atom set Ardour 7 writes (LV2Plugin's write_position), in its order and types.
    Event ardour (double frame, double speed, double bar, double barBeat, int beatUnit, double beatsPerBar, double bpm,
                  int64_t at = 0)
    {
        // bar counts from 0, and barBeat counts beats of beatUnit from the start of that bar. Bar
        // 3 and barBeat 2.5 in 4/4 is therefore what a user sees as bar 4, beat 3.5.
        return event ({ { "frame", "Long", 8, frame },
                        { "speed", "Float", 4, speed },
                        { "barBeat", "Float", 4, barBeat },
                        { "bar", "Long", 8, bar },
                        { "beatUnit", "Int", 4, (double) beatUnit },
                        { "beatsPerBar", "Float", 4, beatsPerBar },
                        { "beatsPerMinute", "Float", 4, bpm } },
                      at);
    }
}

TEST (Lv2Time, TheAtomSetsHostsSendGiveTheBarGrid)
{
    struct Case
    {
        const char* what;
        // The events in before go through the same reader and clock first, to stand for what the
        // host said in an earlier block.
        std::vector<Event> before, events;
        // When this is false the fields below it are not compared.
        bool positionKnown;
        double ppq = 0.0, barStart = 0.0, bpm = 0.0;
        int numerator = 4, denominator = 4;
        bool playing = true;
    };

    // Expected positions are in quarters. In 6/8 a bar is 6 * 4/8 = 3 quarters, so bar 2 starts at
    // 6.0, and 3 eighths more make 7.5. Half a block in, the host's 4.0 belongs to sample 256, so
    // the block itself starts just short of it, still in the bar from 0.0. For jalv, 200000 frames
    // at 48 kHz and 128 BPM are 8.89 quarters, in the bar from 8.0.
    const Case cases[] {
        { "Ardour, 4/4 at 120, bar 4 beat 3.5", {}, { ardour (300000, 1, 3, 2.5, 4, 4, 120) }, true, 14.5, 12.0, 120.0 },
        { "Ardour, 6/8: bars of three quarters", {}, { ardour (0, 1, 2, 3, 8, 6, 90) }, true, 7.5, 6.0, 90.0, 6, 8 },
        { "Ardour, 3/4 stopped", {}, { ardour (0, 0, 5, 1, 4, 3, 100) }, true, 16.0, 15.0, 100.0, 3, 4, false },
        // A position given half a block in, at 120 BPM and 48 kHz: 256 samples are 0.0107 quarters.
        { "Ardour, half a block in", {}, { ardour (0, 1, 1, 0.0, 4, 4, 120, 256) }, true, 4.0 - 256.0 / 24000.0, 0.0, 120.0 },
        { "jalv on a relocate: only the frame and the speed, the tempo from before",
          { ardour (0, 0, 0, 0, 4, 4, 128) },
          { event ({ { "frame", "Long", 8, 200000 }, { "speed", "Float", 4, 0 } }) },
          true, 200000.0 / 48000.0 * 128.0 / 60.0, 8.0, 128.0, 4, 4, false },
        { "a host that sends time:beat and a tempo", {},
          { event ({ { "beat", "Double", 8, 9.25 }, { "beatsPerMinute", "Double", 8, 140 }, { "speed", "Double", 8, 1 } }) },
          true, 9.25, 8.0, 140.0 },
        { "only the frame and the speed, no tempo ever", {},
          { event ({ { "frame", "Long", 8, 1000 }, { "speed", "Float", 4, 1 } }) }, false },
    };

    for (const auto& c : cases)
    {
        // Made anew for each case: a tempo from one case must not fill in for one that another
        // leaves out.
        UridMap urids;
        Lv2Host::TimeReader reader (urids.map);
        Sequence sequence;
        HostClock clock;
        if (! c.before.empty())
            clock.next (reader.read (sequence.make (urids, c.before), 48000.0), 512, 48000.0);

        const auto position = reader.read (sequence.make (urids, c.events), 48000.0);
        // This holds for the case without a tempo too: a frame and a speed are a position, though
        // not enough to place bar lines.
        ASSERT_TRUE (position.hasValue()) << c.what;
        const auto transport = clock.next (position, 512, 48000.0);
        // Taken after next(), so that it shows the block just given.
        const auto time = clock.snapshot();

        EXPECT_EQ (time.positionKnown, c.positionKnown) << c.what;
        if (! c.positionKnown)
        {
            // -1 says that there is no bar line to wait for, which differs from 0 samples to go.
            EXPECT_EQ (SyncedLoop::samplesToNextBar (transport), -1) << c.what;
            continue;
        }
        EXPECT_NEAR (transport.ppq, c.ppq, 1.0e-6) << c.what;
        EXPECT_NEAR (transport.barStartPpq, c.barStart, 1.0e-9) << c.what;
        // Compared exactly: the tempos used are whole numbers, which a float holds without
        // rounding, so Float and Double hosts give the same value.
        EXPECT_EQ (transport.bpm, c.bpm) << c.what;
        EXPECT_EQ (transport.numerator, c.numerator) << c.what;
        EXPECT_EQ (transport.denominator, c.denominator) << c.what;
        EXPECT_EQ (time.playing, c.playing) << c.what;
    }

    // A block that says nothing gives no position: the clock moves the last one on.
    UridMap urids;
    Lv2Host::TimeReader reader (urids.map);
    Sequence sequence;
    EXPECT_FALSE (reader.read (sequence.make (urids, {}), 48000.0).hasValue());
    EXPECT_FALSE (reader.read (nullptr, 48000.0).hasValue());
}

// What jalv (under JACK's transport: a timebase master at 128 BPM, then 100) and Ardour 7 (its
// 120 BPM, on the dummy backend) were recorded sending: a loop started while the transport rolls
// has its onsets on the transport's bar lines, which both put at whole bars of frames from frame
// 0 at the tempo of the time. jalv sends a position only when something changes, Ardour one every
// block.
TEST (Lv2Time, ALoopStartsOnTheBarLinesJalvAndArdourSend)
{
    // stretches is how many runs of rolling the recording must contain, so that a recording with
    // fewer can't quietly test less.
    struct Host { const char* recording; int blockLength; size_t stretches; };
    for (const auto& host : { Host { "lv2-time-jalv.txt", 512, 3 }, Host { "lv2-time-ardour.txt", 1024, 2 } })
    {
        const auto recording = Recording::read (host.recording);
        ASSERT_EQ (recording.rate, 48000.0) << host.recording;
        ASSERT_EQ (recording.blockLength, host.blockLength) << host.recording;

        // Where the loops start: a few blocks into each stretch of rolling the recording holds (jalv:
        // at 128 BPM from frame 0, at 128 from frame 200000, at 100 after the tempo change; Ardour:
        // from 0 and from 200000).
        struct Rolling { int startBlock; double bpm; };
        std::vector<Rolling> stretches;
        bool wasRolling = false;
        double lastBpm = 0.0;
        // The map goes through the blocks in ascending order, and a block's last event decides its
        // state. Speed and tempo carry over when an event leaves them out, as jalv's do. A stretch
        // opens when rolling begins or the tempo changes while rolling; a position sent again with
        // neither change opens none.
        for (const auto& [block, events] : recording.blocks)
        {
            bool rolls = wasRolling;
            double bpm = lastBpm;
            for (const auto& p : events.back().properties)
            {
                if (p.key == timeNs + "speed")
                    rolls = p.value != 0.0;
                if (p.key == timeNs + "beatsPerMinute")
                    bpm = p.value;
            }
            // Nine blocks in, the transport is well past the bar line it may have started on: 9 *
            // 512 = 4608 frames of a 90000-frame bar at 128 BPM. A loop that started at once would
            // be seen to miss the grid.
            if (rolls && (! wasRolling || bpm != lastBpm))
                stretches.push_back ({ block + 9, bpm });
            wasRolling = rolls;
            lastBpm = bpm;
        }
        ASSERT_EQ (stretches.size(), host.stretches) << host.recording;

        for (const auto& stretch : stretches)
        {
            const auto label = juce::String (host.recording) + ": a loop at " + juce::String (stretch.bpm) + " BPM from block "
                             + juce::String (stretch.startBlock);
            // Declared before the processor, so it is destroyed after it.
            TempHome home;
            LibraryProcessor processor;
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::stereo());
            layout.outputBuses.add (juce::AudioChannelSet::stereo());
            ASSERT_TRUE (processor.setBusesLayout (layout));
            Lv2Host::PlayHead head;
            processor.setPlayHead (&head);
            processor.prepareToPlay (recording.rate, recording.blockLength);
            processor.setPreviewGain (1.0f);

            UridMap urids;
            Lv2Host::TimeReader reader (urids.map);
            Sequence sequence;
            juce::AudioBuffer<float> buffer (2, recording.blockLength);
            juce::MidiBuffer midi;

            // The transport's frame at each block, from the frames the host gave.
            juce::int64 frame = 0;
            bool rolling = false;
            double bpm = 0.0;
            juce::int64 startFrame = -1;
            std::vector<juce::int64> onsets;   // transport frames of the loop's clicks
            // bpm is captured by reference, so the result follows its value at the time of the
            // call. At 48 kHz a bar of four is 90000 frames at 128 BPM, 96000 at 120 and 115200 at
            // 100.
            const auto barFrames = [&] { return (juce::int64) std::llround (4.0 * 60.0 / bpm * recording.rate); };
            const auto loopLength = Stretch::loopLength (4.0, stretch.bpm, 4, 4, recording.rate);   // one bar

            // Replays from block 0, not from the start block, so that the reader and the processor
            // have heard all that the host sent before the loop is asked for.
            for (int block = 0; block <= recording.lastBlock; ++block)
            {
                const auto found = recording.blocks.find (block);
                const std::vector<Event> none;
                const auto& events = found != recording.blocks.end() ? found->second : none;
                for (const auto& e : events)
                    for (const auto& p : e.properties)
                    {
                        if (p.key == timeNs + "frame")
                            frame = (juce::int64) p.value;
                        if (p.key == timeNs + "speed")
                            rolling = p.value != 0.0;
                        if (p.key == timeNs + "beatsPerMinute")
                            bpm = p.value;
                    }

                // The start block itself is left out, so that a transport not rolling there fails
                // the check below instead of ending the replay unnoticed.
                if (block > stretch.startBlock && (! rolling || bpm != stretch.bpm))
                    break;   // stopped, or the tempo changed under this loop (the next stretch's)

                // Must come before processBlock, which works with the play head's position for
                // this block. It runs for blocks without events too, where the empty sequence
                // gives no position and the clock has to carry on alone.
                head.position = reader.read (sequence.make (urids, events), recording.rate);

                if (block == stretch.startBlock)
                {
                    startFrame = frame;
                    ASSERT_TRUE (rolling) << label;
                    ASSERT_TRUE (processor.hostTime().positionKnown) << label;
                    // A loud first sample on a quiet body: 0.25 makes the start audible but stays
                    // below the 0.8 that marks a repeat, while 0.85 is above it. At 128 BPM it
                    // lasts 81000 of the loop's 90000 frames.
                    juce::AudioBuffer<float> click (2, (int) (loopLength * 9 / 10));
                    for (int ch = 0; ch < 2; ++ch)
                        juce::FloatVectorOperations::fill (click.getWritePointer (ch), 0.25f, click.getNumSamples());
                    // Under the preview's true-peak ceiling (-1 dBFS), which would bring a full-scale click down.
                    click.setSample (0, 0, 0.85f);
                    click.setSample (1, 0, 0.85f);
                    ASSERT_TRUE (processor.playLoop (Stretch::MatchedAudio::of (click), loopLength, stretch.bpm)) << label;
                }

                buffer.clear();
                processor.processBlock (buffer, midi);
                if (block >= stretch.startBlock && rolling)
                {
                    // A start fades in over 5 ms, from its first sample: the first onset is the
                    // loop's first sound, each repeat's its click.
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        if (onsets.empty() ? buffer.getSample (0, i) != 0.0f : buffer.getSample (0, i) > 0.8f)
                            onsets.push_back (frame + i);
                }
                // A stopped transport stays on its frame. The count moves after the onsets are
                // noted, since they are offsets from the block's first frame.
                if (rolling)
                    frame += buffer.getNumSamples();
            }

            ASSERT_FALSE (onsets.empty()) << label;
            // If the replay ended on a tempo change, bpm already holds the next stretch's tempo,
            // and barFrames() would measure this loop against the wrong bars.
            bpm = stretch.bpm;
            // Both count the beat in ticks of 1/1920 and send that count: the position the plug-in
            // hears is up to a tick off (JACK's is early, Ardour's the nearest), and the onset too.
            const auto tick = (juce::int64) std::ceil (60.0 / bpm / 1920.0 * recording.rate);
            const auto offGrid = [&] (juce::int64 at)
            {
                // Measures to the nearer bar line on either side, as an onset may be early: with
                // 90000-frame bars, frame 89995 is 5 off, not 89995.
                const auto within = at % barFrames();
                return juce::jmin (within, barFrames() - within);
            };
            // It waited for the next bar line, not started at the click.
            const auto nextBar = (startFrame + barFrames() - 1) / barFrames() * barFrames();
            EXPECT_LE (std::abs (onsets.front() - nextBar), tick) << label << ", started at frame " << startFrame
                                                                  << ", first onset at " << onsets.front();
            // Each repeat a bar on, on the next bar line.
            for (size_t i = 1; i < onsets.size(); ++i)
            {
                // Exact, unlike the check against the grid: a tick of error may shift where the
                // loop begins, but its repeats follow from its own length.
                EXPECT_EQ (onsets[i] - onsets[i - 1], loopLength) << label;
                EXPECT_LE (offGrid (onsets[i]), tick) << label << ": an onset at frame " << onsets[i];
            }
        }
    }
}

TEST (Lv2Options, BlockLengthsAreReadAsHostsGiveThem)
{
    // The value is held as a double and converted to the named type and size below, so that a case
    // can pair a type with a size it shouldn't have.
    struct Option { const char* key; const char* type; uint32_t size; double value; };
    struct Case { const char* what; std::vector<Option> options; bool usable; int maxBlock; };

    const Case cases[] {
        // Audacity 3.2: min, max and nominal lengths are size_t, given as atom:Int 8 bytes long.
        { "Audacity's options",
          { { LV2_BUF_SIZE__sequenceSize, LV2_ATOM__Int, 4, 8192 },
            { LV2_BUF_SIZE__minBlockLength, LV2_ATOM__Int, 8, 1 },
            { LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, 8, 8192 },
            { LV2_BUF_SIZE__nominalBlockLength, LV2_ATOM__Int, 8, 8192 },
            { LV2_PARAMETERS__sampleRate, LV2_ATOM__Float, 4, 44100 } },
          true, 8192 },
        { "an atom:Long", { { LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Long, 8, 2048 } }, true, 2048 },
        { "a 4-byte atom:Int, as LV2 says", { { LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, 4, 512 } }, true, 512 },
        { "a whole atom:Float", { { LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Float, 4, 1024 } }, true, 1024 },
        { "a nominal length only", { { LV2_BUF_SIZE__nominalBlockLength, LV2_ATOM__Int, 8, 256 } }, false, 0 },
        { "a zero maximum", { { LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, 4, 0 } }, false, 0 },
        { "a 2-byte atom:Int", { { LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, 2, 512 } }, false, 0 },
        { "a fraction", { { LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Double, 8, 512.5 } }, false, 0 },
    };

    for (const auto& c : cases)
    {
        UridMap urids;
        std::vector<LV2_Options_Option> host;
        // The options point at these bytes, so the vector gets its full size first and is not
        // resized afterwards; growing it could move the bodies and leave the pointers behind.
        std::vector<std::array<uint8_t, 8>> bodies (c.options.size());
        for (size_t i = 0; i < c.options.size(); ++i)
        {
            const auto& o = c.options[i];
            const auto isFloat = std::string (o.type) == LV2_ATOM__Float, isDouble = std::string (o.type) == LV2_ATOM__Double;
            if (isFloat)
            {
                const auto v = (float) o.value;
                std::memcpy (bodies[i].data(), &v, 4);
            }
            else if (isDouble || o.size == 8)
            {
                const auto w = (int64_t) o.value;
                if (isDouble)
                    std::memcpy (bodies[i].data(), &o.value, 8);
                else
                    std::memcpy (bodies[i].data(), &w, 8);
            }
            else
            {
                const auto v = (int32_t) o.value;
                // Copies no more than the option claims to hold, 2 bytes for the 2-byte case, and
                // no more than the 4 that v has.
                std::memcpy (bodies[i].data(), &v, juce::jmin<size_t> (o.size, 4));
            }
            host.push_back ({ LV2_OPTIONS_INSTANCE, 0, urids (o.key), o.size, urids (o.type), bodies[i].data() });
        }
        // LV2 ends an options array with a zeroed entry, as the array comes without a count.
        host.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

        const Lv2Host::BlockOptions blocks (urids.map, host.data());
        EXPECT_EQ (blocks.maxBlockLength().hasValue(), c.usable) << c.what;
        if (! c.usable)
        {
            // The reason and the length go together: a text when there is no usable length, an
            // empty one when there is.
            EXPECT_TRUE (blocks.whyNoBlockLength().isNotEmpty()) << c.what;
            continue;
        }
        EXPECT_EQ (*blocks.maxBlockLength(), c.maxBlock) << c.what;
        EXPECT_TRUE (blocks.whyNoBlockLength().isEmpty()) << c.what;

        // The copy the framework reads: every block length a 4-byte atom:Int of the same value,
        // every other option untouched, ended like the host's.
        const auto* copy = blocks.options();
        for (size_t i = 0; i < c.options.size(); ++i)
        {
            // Goes by the URI's prefix, so the sequence size is held to the same form as the three
            // block lengths.
            const auto isBlock = std::string (c.options[i].key).rfind (LV2_BUF_SIZE_PREFIX, 0) == 0;
            EXPECT_EQ (copy[i].key, host[i].key) << c.what;
            if (! isBlock)
            {
                // Compares the pointers, not the values behind them: the copied entry must still
                // refer to the host's own data.
                EXPECT_EQ (copy[i].value, host[i].value) << c.what;
                continue;
            }
            // The type and size are asserted before the value is read through an int32_t pointer,
            // which would be meaningless for another type.
            ASSERT_EQ (copy[i].type, urids (LV2_ATOM__Int)) << c.what;
            ASSERT_EQ (copy[i].size, 4u) << c.what;
            EXPECT_EQ (*static_cast<const int32_t*> (copy[i].value), (int32_t) c.options[i].value) << c.what;
        }
        EXPECT_EQ (copy[c.options.size()].value, nullptr) << c.what;
    }

    // A host may give no options at all: that yields no length, and a null array instead of an
    // empty one.
    UridMap urids;
    const Lv2Host::BlockOptions none (urids.map, nullptr);
    EXPECT_FALSE (none.maxBlockLength().hasValue());
    EXPECT_EQ (none.options(), nullptr);
}
