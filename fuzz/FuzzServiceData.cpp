// Feeds arbitrary bytes to everything that reads the service's answers: the JSON parser and its
// bounds, the records of packs, store packs and sounds, and the version file. The test run gives
// it inputs of up to a little over a megabyte (-max_len), so that nesting a megabyte deep is
// within its reach.
#include "service/Records.h"
#include "service/Json.h"
#include "service/VersionText.h"
#include "service/WireText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    // Well-formed UTF-8: no half of a surrogate pair, nothing a reader would have to replace.
    void checkText (const juce::String& s)
    {
        check (WireText::decode (s.toRawUTF8(), s.getNumBytesAsUTF8()) == s);
    }

    // How many arrays and objects the value holds inside one another (0 for a scalar).
    int depthOf (const juce::var& value)
    {
        int deepest = 0;
        if (const auto* array = value.getArray())
            for (const auto& element : *array)
                deepest = std::max (deepest, depthOf (element));
        else if (auto* object = value.getDynamicObject())
            for (const auto& member : object->getProperties())
                deepest = std::max (deepest, depthOf (member.value));
        else
            return 0;
        return deepest + 1;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The bytes reach the readers the way an answer from the network does.
    const auto text = WireText::decode (data, size);
    check (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8() + 1));

    // The document: within its bounds, or none at all.
    const auto answer = Json::parse (text);
    check (answer.isVoid() || answer.isObject() || answer.isArray());
    check (depthOf (answer) <= Json::Limits().maxDepth);

    // Records: a list exactly when the answer holds its array (and it is not too long), with
    // one record per element.
    const auto packsRead = packsFromAnswer (answer);
    const auto storeRead = storePacksFromAnswer (answer);
    const auto soundsRead = soundsFromAnswer (answer);
    const auto listed = [&answer] (const char* key)
    {
        const auto* list = answer.isObject() ? answer[key].getArray() : nullptr;
        return list != nullptr && list->size() <= maxRecords ? list->size() : -1;
    };
    check (packsRead.has_value() == (listed ("packs") >= 0) && storeRead.has_value() == (listed ("packs") >= 0));
    check (soundsRead.has_value() == (listed ("sons") >= 0));
    const auto packs = packsRead.value_or (juce::Array<Pack>());
    const auto store = storeRead.value_or (juce::Array<StorePack>());
    const auto sounds = soundsRead.value_or (juce::Array<Sound>());

    for (const auto& p : store)
        check (p.image != "null" && p.extract != "null" && p.version.isEmpty());
    for (const auto& s : sounds)
    {
        check (s.section != "null");
        checkText (s.name);
        checkText (s.path);
    }
    for (const auto& p : packs)
    {
        checkText (p.id);
        checkText (p.name);
    }
    if (packsRead)
        check (packs.size() == listed ("packs") && store.size() == listed ("packs"));
    if (soundsRead)
        check (sounds.size() == listed ("sons"));

    // The copy kept on disk (written as text, read back) gives the same records.
    {
        const auto keptSounds = soundsFromAnswer (Json::parse (Json::toString (soundsToAnswer (sounds), true))).value_or (juce::Array<Sound>());
        check (keptSounds.size() == sounds.size());
        for (int i = 0; i < sounds.size(); ++i)
        {
            const auto& a = sounds.getReference (i);
            const auto& b = keptSounds.getReference (i);
            check (a.path == b.path && a.name == b.name && a.section == b.section && a.layer == b.layer && a.key == b.key
                   && a.bpm == b.bpm && a.bars == b.bars && a.size == b.size
                   && (! std::isfinite (a.duration) || std::abs (a.duration - b.duration) <= 1e-9 * std::abs (a.duration)));
        }
        const auto keptPacks = packsFromAnswer (Json::parse (Json::toString (packsToAnswer (packs), true))).value_or (juce::Array<Pack>());
        check (keptPacks.size() == packs.size());
        for (int i = 0; i < packs.size(); ++i)
            check (keptPacks[i].id == packs[i].id && keptPacks[i].name == packs[i].name && keptPacks[i].bpm == packs[i].bpm
                   && keptPacks[i].version == packs[i].version);
    }

    const auto offers = offersFromAnswer (answer);
    const auto orders = ordersFromAnswer (answer);
    if (const auto* list = answer["formules"].getArray())
        check (offers.offers.size() == list->size());
    if (const auto* list = answer["briefs"].getArray())
        check (orders.size() == list->size());
    // A brief read back from its own body is the same brief.
    const auto brief = Brief::fromJson (answer);
    check (Json::toString (Brief::fromJson (brief.toJson()).toJson()) == Json::toString (brief.toJson()));

    // The version file: digits and dots or nothing; numbers never negative.
    const auto version = VersionText::fromFile (text);
    check (version.containsOnly ("0123456789."));
    check (VersionText::number (version) >= 0);
    check (VersionText::number (text) >= 0);
    return 0;
}
