// Feeds arbitrary bytes to everything that reads the service's answers: the JSON records of
// packs, store packs and sounds, and the version file.
#include "service/Records.h"
#include "service/VersionText.h"
#include "service/WireText.h"

#include <cstdint>
#include <cstdlib>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The bytes reach the readers the way an answer from the network does.
    const auto text = WireText::decode (data, size);
    check (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8() + 1));

    // Records: never fail, and each list has one record per array element.
    const auto answer = juce::JSON::parse (text);
    const auto packs = packsFromAnswer (answer);
    const auto store = storePacksFromAnswer (answer);
    const auto sounds = soundsFromAnswer (answer);

    for (const auto& p : store)
        check (p.image != "null" && p.extract != "null" && p.version.isEmpty());
    for (const auto& s : sounds)
        check (s.section != "null");
    if (const auto* list = answer["packs"].getArray())
        check (packs.size() == list->size() && store.size() == list->size());
    if (const auto* list = answer["sons"].getArray())
        check (sounds.size() == list->size());

    const auto offers = offersFromAnswer (answer);
    const auto orders = ordersFromAnswer (answer);
    if (const auto* list = answer["formules"].getArray())
        check (offers.offers.size() == list->size());
    if (const auto* list = answer["briefs"].getArray())
        check (orders.size() == list->size());
    // A brief read back from its own body is the same brief.
    const auto brief = Brief::fromJson (answer);
    check (juce::JSON::toString (Brief::fromJson (brief.toJson()).toJson()) == juce::JSON::toString (brief.toJson()));

    // The version file: digits and dots or nothing; numbers never negative.
    const auto version = VersionText::fromFile (text);
    check (version.containsOnly ("0123456789."));
    check (VersionText::number (version) >= 0);
    check (VersionText::number (text) >= 0);
    return 0;
}
