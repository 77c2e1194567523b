// Feeds arbitrary bytes to everything that reads the service's answers: the JSON records of
// packs, store packs and sounds, and the version file.
#include "service/Records.h"
#include "service/Json.h"
#include "service/VersionText.h"
#include "service/WireText.h"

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
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The bytes reach the readers the way an answer from the network does.
    const auto text = WireText::decode (data, size);
    check (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8() + 1));

    // Records: never fail, and each list has one record per array element.
    const auto answer = Json::parse (text);
    const auto packs = packsFromAnswer (answer);
    const auto store = storePacksFromAnswer (answer);
    const auto sounds = soundsFromAnswer (answer);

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
    if (const auto* list = answer["packs"].getArray())
        check (packs.size() == list->size() && store.size() == list->size());
    if (const auto* list = answer["sons"].getArray())
        check (sounds.size() == list->size());

    // The copy kept on disk (written as text, read back) gives the same records.
    {
        const auto keptSounds = soundsFromAnswer (Json::parse (Json::toString (soundsToAnswer (sounds), true)));
        check (keptSounds.size() == sounds.size());
        for (int i = 0; i < sounds.size(); ++i)
        {
            const auto& a = sounds.getReference (i);
            const auto& b = keptSounds.getReference (i);
            check (a.path == b.path && a.name == b.name && a.section == b.section && a.layer == b.layer && a.key == b.key
                   && a.bpm == b.bpm && a.bars == b.bars && a.size == b.size
                   && (! std::isfinite (a.duration) || std::abs (a.duration - b.duration) <= 1e-9 * std::abs (a.duration)));
        }
        const auto keptPacks = packsFromAnswer (Json::parse (Json::toString (packsToAnswer (packs), true)));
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
