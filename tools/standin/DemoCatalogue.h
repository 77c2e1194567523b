#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// The stand-in service's demo data: packs with their sounds, the offers and a few past orders.
namespace demo
{
    // One sound file of a pack. Its bytes are synthesised (see DemoMedia) unless `source` names a
    // file on disk to serve instead.
    struct SoundSpec
    {
        std::string path, name, category, section, layer, version, key;
        int bpm = 0;
        int bars = 1;
        juce::int64 frames = 0;   // stereo 16-bit frames at 44.1 kHz
        juce::uint32 seed = 0;
        bool wet = false;
        juce::File source;

        juce::int64 size() const;
        double duration() const;
    };

    enum class Cover { png, jpeg, none };

    struct PackSpec
    {
        std::string id, name, genre, bpm, key, language, tagline, description, contents, version = "1.0";
        double price = 0.0, currentPrice = 0.0;
        bool free = false, launching = false, isNew = false;
        Cover cover = Cover::png;
        bool hasExtract = true;
        std::vector<SoundSpec> sounds;
    };

    // At least 24 packs covering every genre key, free and paid, launch prices, new ones, one
    // without a cover and one without an extract.
    std::vector<PackSpec> makeCatalogue();

    // A pack's usual sound set: sections of Lead/HarmHigh/HarmLow/FullStack/Adlibs loops in Wet and
    // Dry, one-shot ad-libs and a Preview mix.
    std::vector<SoundSpec> makeSounds (const PackSpec& pack, int packIndex);

    // The offers document (site base for its page addresses).
    juce::var makeOffers (const juce::String& siteBase);

    // The orders every new account starts with, in several stages.
    juce::Array<juce::var> makeSeedOrders (const juce::String& siteBase);

    // Root note of a key text such as "F# minor" as a frequency in Hz (A3 when unreadable).
    double rootFrequency (const std::string& key);
}
