// A JACK client that listens to one output port and writes down where on JACK's transport the
// sound starts: for each onset (the first sample over the threshold after at least 50 ms below
// it, while the transport rolls), the transport's frame and the place in its bar, in beats. The
// place comes from the frame at the transport's tempo and meter, bars counted from frame 0, which
// is how jack_transport's timebase computes a new position (a start, a relocate, a tempo change);
// between those it moves its BBT on by whole ticks a period (43 where 43.69 are due at 128 BPM
// and 512 frames), so its BBT falls behind its frame, and the BBT is printed only beside it.
// Ends after the seconds given, or at the first onset with --first, printing one line an onset:
//   onset frame 270003 bar 3 beat 0.0123 of 4 bpm 128 bbt 2|4|1650
//   jack-onsets PORT SECONDS [--first]
// With --timebase it is the host's clock instead: JACK's timebase master at BPM in 4/4, its BBT
// worked out from the frame each period (so it never drifts from the frame, as jack_transport's
// does, whose late BBT a host passes on when it sends the position again), the transport started;
// it prints "rolling" and runs until it is killed.
//   jack-onsets --timebase BPM
#include <jack/jack.h>
#include <jack/transport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
    struct Onset
    {
        jack_nframes_t frame;
        int bar;
        double beatInBar, beatsPerBar, bpm;
        int bbtBar, bbtBeat, bbtTick;
    };

    constexpr int maxOnsets = 64;
    constexpr float threshold = 1.0e-4f;

    jack_port_t* input = nullptr;
    Onset onsets[maxOnsets];
    std::atomic<int> count { 0 };
    long quietSamples = 0, quietNeeded = 0;

    int process (jack_nframes_t frames, void* arg)
    {
        auto* client = static_cast<jack_client_t*> (arg);
        const auto* samples = static_cast<const float*> (jack_port_get_buffer (input, frames));
        jack_position_t position;
        const auto state = jack_transport_query (client, &position);
        const bool rolling = state == JackTransportRolling && (position.valid & JackPositionBBT) != 0;

        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            if (std::fabs (samples[i]) <= threshold)
            {
                ++quietSamples;
                continue;
            }
            if (quietSamples >= quietNeeded && rolling && count.load() < maxOnsets)
            {
                const auto n = count.load();
                const double beats = (position.frame + i) / (double) position.frame_rate * position.beats_per_minute / 60.0;
                onsets[n] = { position.frame + i, (int) std::floor (beats / position.beats_per_bar),
                              std::fmod (beats, position.beats_per_bar), position.beats_per_bar,
                              position.beats_per_minute, position.bar, position.beat, position.tick };
                count.store (n + 1);
            }
            quietSamples = 0;
        }
        return 0;
    }

    double timebaseBpm = 120.0;

    void timebase (jack_transport_state_t, jack_nframes_t, jack_position_t* position, int, void*)
    {
        constexpr double beatsPerBar = 4.0, ticksPerBeat = 1920.0;
        const double beats = position->frame / (double) position->frame_rate * timebaseBpm / 60.0;
        const double bars = std::floor (beats / beatsPerBar);
        const double inBar = beats - bars * beatsPerBar;
        position->valid = JackPositionBBT;
        position->bar = (int32_t) bars + 1;
        position->beat = (int32_t) std::floor (inBar) + 1;
        position->tick = (int32_t) std::floor ((inBar - std::floor (inBar)) * ticksPerBeat);
        position->bar_start_tick = bars * beatsPerBar * ticksPerBeat;
        position->beats_per_bar = (float) beatsPerBar;
        position->beat_type = 4.0f;
        position->ticks_per_beat = ticksPerBeat;
        position->beats_per_minute = timebaseBpm;
    }

    int runTimebase (double bpm)
    {
        timebaseBpm = bpm;
        auto* client = jack_client_open ("divova-timebase", JackNoStartServer, nullptr);
        if (client == nullptr)
        {
            std::fprintf (stderr, "jack-onsets: no JACK server\n");
            return 1;
        }
        if (jack_activate (client) != 0 || jack_set_timebase_callback (client, 0, timebase, nullptr) != 0)
        {
            std::fprintf (stderr, "jack-onsets: cannot be the timebase master\n");
            jack_client_close (client);
            return 1;
        }
        jack_transport_locate (client, 0);
        jack_transport_start (client);
        std::printf ("rolling\n");
        std::fflush (stdout);
        for (;;)
            std::this_thread::sleep_for (std::chrono::seconds (1));
    }
}

int main (int argc, char** argv)
{
    if (argc == 3 && std::strcmp (argv[1], "--timebase") == 0)
        return runTimebase (std::atof (argv[2]));
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: jack-onsets PORT SECONDS [--first] | --timebase BPM\n");
        return 2;
    }
    const bool firstOnly = argc > 3 && std::strcmp (argv[3], "--first") == 0;

    auto* client = jack_client_open ("divova-onsets", JackNoStartServer, nullptr);
    if (client == nullptr)
    {
        std::fprintf (stderr, "jack-onsets: no JACK server\n");
        return 1;
    }
    quietNeeded = (long) (jack_get_sample_rate (client) / 20);
    quietSamples = quietNeeded;
    input = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, client);
    if (jack_activate (client) != 0 || jack_connect (client, argv[1], jack_port_name (input)) != 0)
    {
        std::fprintf (stderr, "jack-onsets: cannot listen to %s\n", argv[1]);
        jack_client_close (client);
        return 1;
    }
    std::printf ("listening\n");
    std::fflush (stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (std::atof (argv[2]));
    while (std::chrono::steady_clock::now() < end && ! (firstOnly && count.load() > 0))
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    jack_deactivate (client);
    for (int i = 0; i < count.load(); ++i)
        std::printf ("onset frame %u bar %d beat %.4f of %g bpm %g bbt %d|%d|%d\n", onsets[i].frame, onsets[i].bar,
                     onsets[i].beatInBar, onsets[i].beatsPerBar, onsets[i].bpm, onsets[i].bbtBar, onsets[i].bbtBeat,
                     onsets[i].bbtTick);
    jack_client_close (client);
    return count.load() > 0 ? 0 : 3;
}
