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
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: jack-onsets PORT SECONDS [--first]\n");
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
