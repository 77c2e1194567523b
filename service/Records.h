#pragma once

#include <juce_core/juce_core.h>

// A pack as the user's library lists it.
struct Pack
{
    juce::String id, name, bpm, key, language, image, version, genre;
};

// A pack as the store's catalogue lists it (the catalogue gives no version).
struct StorePack : Pack
{
    juce::String tagline, description, contents, url, extract;
    double price = 0.0, currentPrice = 0.0;
    bool free = false, launching = false, owned = false, isNew = false;
};

// One audio file of a pack. The category "__group__" marks the sounds table's group rows.
struct Sound
{
    juce::String path, name, category, section, layer, version, key;
    int bpm = 0;
    int bars = 1;
    double duration = 0.0;
    juce::int64 size = 0;
};

// Reading the service's JSON. Never fails: missing or mistyped data gives defaults.
Pack packFromJson (const juce::var& json);
StorePack storePackFromJson (const juce::var& json);
Sound soundFromJson (const juce::var& json);

// The array under "packs" or "sons" of an answer; empty when the answer has none.
juce::Array<Pack> packsFromAnswer (const juce::var& answer);
juce::Array<StorePack> storePacksFromAnswer (const juce::var& answer);
juce::Array<Sound> soundsFromAnswer (const juce::var& answer);
