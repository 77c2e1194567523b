/*
 * Computes the demo's media on demand: WAV bytes for a sound spec, a cover picture for a pack and
 * an MP3 extract kept on disk. SoundSynth stores no audio. read turns a byte offset into a frame,
 * frameAt mixes that frame from dry, and dry scales voice, which depends only on the spec and the
 * frame number, so any byte range can be produced alone and agrees with the rest. Covers and
 * extracts each run under their own lock, and extractFor reuses a finished file from an earlier
 * call.
 */
#include "DemoMedia.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace demo
{
namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr int tableSize = 2048;

    // One period of a sung "ah": harmonics weighted by two formant peaks.
    const std::array<float, tableSize + 1>& vowelTable()
    {
        // Built once on first use; initialisation of a function-local static is thread-safe, so
        // concurrent readers need no lock.
        static const auto table = []
        {
            std::array<float, tableSize + 1> t {};
            const double formants[] = { 3.5, 5.5 };
            double peak = 0.0;

            for (int i = 0; i < tableSize; ++i)
            {
                double v = 0.0;
                for (int h = 1; h <= 14; ++h)
                {
                    // The 1/h slope is raised near harmonics 3.5 and 5.5. The third harmonic, for
                    // instance, weighs about 0.95 instead of 0.33.
                    double weight = 1.0 / h;
                    for (auto f : formants)
                        weight += 0.6 * std::exp (-0.5 * std::pow ((h - f) / 1.2, 2.0));
                    v += weight * std::sin (twoPi * h * i / tableSize);
                }
                t[(size_t) i] = (float) v;
                peak = juce::jmax (peak, std::abs (v));
            }

            for (auto& v : t)
                v = (float) (v / peak);
            // The extra entry repeats the first, so lookup can read entry i + 1 when i is 2047.
            t[tableSize] = t[0];
            return t;
        }();
        return table;
    }

    // Phase counts whole cycles and only its fraction matters. A phase of 0.3 lands at 614.4,
    // which blends 40 per cent of the way from entry 614 to 615.
    float lookup (double phase)
    {
        const auto& t = vowelTable();
        const double pos = (phase - std::floor (phase)) * tableSize;
        const auto i = (int) pos;
        const auto frac = (float) (pos - i);
        return t[(size_t) i] + frac * (t[(size_t) i + 1] - t[(size_t) i]);
    }

    // Gives the same result for the same pair every time, with unsigned wrap-around, so notes can
    // be chosen without keeping any state.
    juce::uint32 hash (juce::uint32 a, juce::uint32 b)
    {
        juce::uint32 h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u + (a << 6) + (a >> 2));
        h ^= h >> 15;
        h *= 0x2c1b3c6du;
        h ^= h >> 12;
        return h;
    }

    // Writes the lowest byte first whatever the host's byte order: 44100 in four bytes becomes 44
    // AC 00 00 in hex.
    void putLe (char* out, juce::uint32 value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out[i] = (char) ((value >> (8 * i)) & 0xff);
    }

    bool isMinor (const std::string& key)
    {
        return key.find ("minor") != std::string::npos;
    }
}

//==============================================================================
SoundSynth::SoundSynth (const SoundSpec& s)
    : sound (s),
      root (rootFrequency (s.key)),
      beatSeconds (60.0 / (s.bpm > 0 ? s.bpm : 110))
{
}

// Finds the note slot holding this frame and hashes its number with the seed to pick rest or
// pitch. The frame must not be negative, which dry ensures, because the slot number is unsigned.
float SoundSynth::voice (juce::int64 frame) const
{
    const double t = (double) frame / sampleRate;
    const bool adlib = sound.layer.find ("Adlib") != std::string::npos;
    const double noteSeconds = beatSeconds * (adlib ? 0.25 : 0.5);
    const auto note = (juce::uint32) (t / noteSeconds);
    const double inNote = t - note * noteSeconds;
    const auto h = hash (sound.seed, note);

    // Rests: any slot whose hash divides by 7, and for ad-libs also every slot whose hash does not
    // divide by 3, which leaves them sparse.
    if (h % 7 == 0 || (adlib && h % 3 != 0))
        return 0.0f;

    // Semitones above the root. Both scales need six entries because the degree is taken modulo 6.
    static const int minorScale[] = { 0, 3, 5, 7, 10, 12 };
    static const int majorScale[] = { 0, 4, 5, 7, 9, 12 };
    const int* scale = isMinor (sound.key) ? minorScale : majorScale;
    const int degree = (int) (h % 6);

    auto sing = [&] (int semitones)
    {
        const double f = root * std::pow (2.0, semitones / 12.0);
        // An offset in cycles at 5.5 Hz. Dividing by the rate keeps the pitch swing at about 2.5
        // per cent of f.
        const double vibrato = 0.004 * f / 5.5 * std::sin (twoPi * 5.5 * inNote);
        return lookup (f * inNote + vibrato);
    };

    float v = 0.0f;
    // The high harmony sits two scale steps above the lead, gaining an octave when the index
    // wraps: degree 5 in minor becomes 3 + 12 = 15 against 12. The low one is three steps up, then
    // an octave down. Ad-libs start an octave up and fall by up to four semitones.
    if (sound.layer == "HarmHigh")
        v = sing (scale[(degree + 2) % 6] + (degree + 2 >= 6 ? 12 : 0));
    else if (sound.layer == "HarmLow")
        v = sing (scale[(degree + 3) % 6] - 12);
    else if (sound.layer == "FullStack")
        v = 0.5f * (sing (scale[degree]) + sing (scale[(degree + 2) % 6] + (degree + 2 >= 6 ? 12 : 0)) + sing (scale[(degree + 3) % 6] - 12));
    else if (adlib)
        v = sing (scale[degree] + 12 - (int) (inNote / noteSeconds * 5.0));
    else
        v = sing (scale[degree]);

    // Both ramps reach zero at the slot's edges, which prevents clicks between notes. The release
    // fills the last quarter.
    const double attack = juce::jmin (1.0, inNote / 0.015);
    const double release = juce::jmin (1.0, (noteSeconds - inNote) / (noteSeconds * 0.25));
    return (float) (v * attack * release);
}

float SoundSynth::dry (juce::int64 frame) const
{
    // Frames before the start are silent, so echoes can look back freely. A full stack peaks at
    // 1.5 at most, hence 0.45 here and 0.675 with the left echoes, below full scale.
    return frame < 0 ? 0.0f : 0.3f * voice (frame);
}

void SoundSynth::frameAt (juce::int64 frame, float& left, float& right) const
{
    const float d = dry (frame);
    left = right = d;

    if (sound.wet)
    {
        // Three quarters of a beat, or 16537 frames at 120 bpm. Echoes alternate: left after one
        // delay, right after two, left after three.
        const auto delay = (juce::int64) (beatSeconds * 0.75 * sampleRate);
        left += 0.35f * dry (frame - delay);
        right += 0.35f * dry (frame - 2 * delay);
        left += 0.15f * dry (frame - 3 * delay);
    }
}

void SoundSynth::header (char* out) const
{
    const auto dataBytes = (juce::uint32) (sound.frames * 4);
    std::memcpy (out, "RIFF", 4);
    // The RIFF length excludes its own first 8 bytes, so it is the 44-byte header less 8, plus the
    // data.
    putLe (out + 4, 36 + dataBytes, 4);
    std::memcpy (out + 8, "WAVEfmt ", 8);
    putLe (out + 16, 16, 4);
    putLe (out + 20, 1, 2);               // PCM
    putLe (out + 22, 2, 2);               // stereo
    putLe (out + 24, 44100, 4);
    putLe (out + 28, 44100 * 4, 4);
    putLe (out + 32, 4, 2);
    putLe (out + 34, 16, 2);
    std::memcpy (out + 36, "data", 4);
    putLe (out + 40, dataBytes, 4);
}

// Returns the number of bytes written, fewer than maxBytes near the end and 0 past it. The offset
// must not be negative. Reading 10 bytes from offset 40 takes 4 from the header, all of frame 0
// and half of frame 1.
size_t SoundSynth::read (juce::int64 offset, char* out, size_t maxBytes) const
{
    const auto total = size();
    size_t written = 0;

    if (offset < 44)
    {
        char h[44];
        header (h);
        const auto n = (size_t) juce::jmin ((juce::int64) maxBytes, 44 - offset);
        std::memcpy (out, h + offset, n);
        written += n;
        offset += (juce::int64) n;
    }

    while (written < maxBytes && offset < total)
    {
        const auto frame = (offset - 44) / 4;
        // A range may begin inside a frame: offset 50 is frame 1, byte 2, so only its right sample
        // is copied.
        const auto within = (int) ((offset - 44) % 4);
        float l, r;
        frameAt (frame, l, r);
        char bytes[4];
        putLe (bytes, (juce::uint32) (juce::int16) juce::jlimit (-32767, 32767, (int) std::lround (l * 32767.0f)), 2);
        putLe (bytes + 2, (juce::uint32) (juce::int16) juce::jlimit (-32767, 32767, (int) std::lround (r * 32767.0f)), 2);
        const auto n = (size_t) juce::jmin ((juce::int64) (maxBytes - written), (juce::int64) (4 - within));
        std::memcpy (out + written, bytes + within, n);
        written += n;
        offset += (juce::int64) n;
    }

    return written;
}

juce::MemoryBlock SoundSynth::wholeFile() const
{
    juce::MemoryBlock block ((size_t) size());
    read (0, static_cast<char*> (block.getData()), block.getSize());
    return block;
}

//==============================================================================
juce::MemoryBlock renderCover (const PackSpec& pack, Cover format)
{
    // JUCE's font and typeface caches are not safe to fill from several threads at once.
    static std::mutex drawing;
    const std::lock_guard<std::mutex> lock (drawing);

    constexpr int side = 480;
    juce::Image image (juce::Image::RGB, side, side, true);
    juce::Graphics g (image);

    // The genre sets the main hue, shared by its packs, while the id shifts the lower one.
    // std::hash values may differ between standard libraries, and the colours with them.
    const auto hue = (float) (hash (0x51u, (juce::uint32) std::hash<std::string>() (pack.genre)) % 360) / 360.0f;
    const auto accent = (float) (hash (0x77u, (juce::uint32) std::hash<std::string>() (pack.id)) % 100) / 400.0f;
    const auto top = juce::Colour::fromHSV (hue, 0.65f, 0.55f, 1.0f);
    const auto bottom = juce::Colour::fromHSV (std::fmod (hue + 0.12f + accent, 1.0f), 0.8f, 0.18f, 1.0f);
    g.setGradientFill (juce::ColourGradient (top, 0, 0, bottom, 0, (float) side, false));
    g.fillAll();

    // A few rings, placed from the pack's id.
    for (juce::uint32 i = 0; i < 5; ++i)
    {
        const auto h = hash ((juce::uint32) std::hash<std::string>() (pack.id), i);
        const auto r = 40.0f + (float) (h % 160);
        const auto x = (float) (h / 7 % side), y = (float) (h / 13 % (side - 160));
        g.setColour (juce::Colours::white.withAlpha (0.08f + 0.04f * (float) i));
        g.drawEllipse (x - r, y - r, 2 * r, 2 * r, 3.0f + (float) (h % 6));
    }

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (46.0f, juce::Font::bold));
    g.drawFittedText (juce::String::fromUTF8 (pack.name.c_str()), 30, side - 170, side - 60, 110,
                      juce::Justification::bottomLeft, 2);
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (juce::Font (20.0f));
    g.drawText (juce::String::fromUTF8 ("divova.tov\xc3\xa9l"), 30, side - 52, side - 60, 26, juce::Justification::left);

    juce::MemoryOutputStream out;
    // Anything but jpeg is written as PNG, including Cover::none.
    if (format == Cover::jpeg)
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.85f);
        jpeg.writeImageToStream (image, out);
    }
    else
    {
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    return out.getMemoryBlock();
}

//==============================================================================
juce::File extractFor (const PackSpec& pack, const juce::File& folder)
{
    static std::mutex encoding;
    // A second caller for the same pack waits here, then finds the finished file below.
    const std::lock_guard<std::mutex> lock (encoding);

    const auto target = folder.getChildFile (juce::File::createLegalFileName (pack.id) + ".mp3");
    // getSize gives 0 for a missing file, and a tiny one is encoded again.
    if (target.getSize() > 1000)
        return target;

    folder.createDirectory();

    // Eight bars of the chorus full stack, wet.
    SoundSpec preview;
    // Only the fields the synthesiser reads are filled in; source stays empty.
    preview.key = pack.key;
    preview.bpm = juce::String (pack.bpm).getIntValue();
    preview.layer = "FullStack";
    preview.wet = true;
    preview.seed = (juce::uint32) std::hash<std::string>() (pack.id);
    preview.frames = (juce::int64) (8 * 4 * 60.0 / juce::jmax (1, preview.bpm) * sampleRate);

    // Names of this call's own: another process may be making the same extract in the same folder.
    juce::TemporaryFile wav (target.withFileExtension ("wav"), juce::TemporaryFile::useHiddenFile);
    if (! wav.getFile().replaceWithData (SoundSynth (preview).wholeFile().getData(), (size_t) (preview.frames * 4 + 44)))
        return {};

    // Encoding goes to a temporary file that then replaces the target, so readers do not meet a
    // half-written MP3.
    juce::TemporaryFile part (target, juce::TemporaryFile::useHiddenFile);
    juce::ChildProcess lame;
    const juce::StringArray args { "lame", "--quiet", "-b", "128", wav.getFile().getFullPathName(), part.getFile().getFullPathName() };
    // The exit code is read only once the process has finished within 60 seconds. If lame cannot
    // be started, the caller gets an empty File.
    const bool encoded = lame.start (args, 0) && lame.waitForProcessToFinish (60000) && lame.getExitCode() == 0;

    if (! encoded || ! part.overwriteTargetFileWithTemporary())
        return {};

    return target;
}
}
