// Texts beyond the Basic Multilingual Plane, from the service's answers through the records to the
// files kept on this computer and back.
#include "service/Favourites.h"
#include "service/Json.h"
#include "service/KeptLibrary.h"
#include "service/Records.h"
#include "service/WireText.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    const std::string replacement = "\xef\xbf\xbd";

    struct TextCase
    {
        const char* what;
        std::string json;       // as it stands between the quotes of a JSON string
        std::string expected;   // the text it is, in UTF-8
    };

    const TextCase textCases[] = {
        { "accents, escaped", "Caf\\u00e9 \\u20ac", "Caf\xc3\xa9 \xe2\x82\xac" },
        { "accents, raw", "Caf\xc3\xa9 \xe2\x82\xac", "Caf\xc3\xa9 \xe2\x82\xac" },
        { "emoji, escaped as PHP writes it", "Fire \\ud83d\\udd25 Vocals", "Fire \xf0\x9f\x94\xa5 Vocals" },
        { "emoji, escaped in capitals", "\\uD83C\\uDFA4", "\xf0\x9f\x8e\xa4" },
        { "emoji, raw", "vox-\xf0\x9f\x8e\xa4", "vox-\xf0\x9f\x8e\xa4" },
        { "a character of plane 13, raw (what the fuzzer found)", "\xf3\x9a\x9a\x9a" "1", "\xf3\x9a\x9a\x9a" "1" },
        { "flag, escaped", "\\ud83c\\uddeb\\ud83c\\uddf7", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7" },
        { "flag, raw", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7" },
        { "skin tone, escaped", "\\ud83d\\udc4d\\ud83c\\udffd", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd" },
        { "family joined by ZWJ, mixed", "\\ud83d\\udc69\\u200d\xf0\x9f\x91\xa7",
          "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7" },
        { "lone high surrogate", "a\\ud83db", "a" + replacement + "b" },
        { "lone high surrogate at the end", "a\\ud83d", "a" + replacement },
        { "lone low surrogate", "\\udd25!", replacement + "!" },
        { "pair in the wrong order", "\\udd25\\ud83d", replacement + replacement },
        { "high, then a whole pair", "\\ud83d\\ud83d\\udd25", replacement + "\xf0\x9f\x94\xa5" },
        { "high before a plain escape", "\\ud83d\\u0041", replacement + "A" },
        { "an escaped backslash, then text", "\\\\ud83d\\\\udd25", "\\ud83d\\udd25" },
        { "an escaped quote beside a pair", "\\\"\\ud83d\\udd25\\\"", "\"\xf0\x9f\x94\xa5\"" },
    };

    juce::String utf8 (const std::string& s) { return juce::String::fromUTF8 (s.data(), (int) s.size()); }

    // A text as the service sends it: bytes off the network.
    juce::var answer (const std::string& json) { return Json::parse (WireText::decode (json.data(), json.size())); }
}

TEST (JsonTest, TextsSurviveTheAnswerTheRecordsAndTheKeptFiles)
{
    TempHome home;
    KeptLibrary kept;

    for (const auto& c : textCases)
    {
        SCOPED_TRACE (c.what);
        const auto expected = utf8 (c.expected);

        // The answers: a pack's id and name, a sound's name and path.
        const auto packs = packsFromAnswer (answer (R"({"packs":[{"id":"p-)" + c.json + R"(","nom":")" + c.json + R"("}]})")).value_or (juce::Array<Pack>());
        const auto sounds = soundsFromAnswer (answer (R"({"sons":[{"chemin":"Verse/)" + c.json + R"(.wav","nom":")" + c.json + R"("}]})")).value_or (juce::Array<Sound>());
        ASSERT_EQ (packs.size(), 1);
        ASSERT_EQ (sounds.size(), 1);
        EXPECT_EQ (packs[0].name.toStdString(), c.expected);
        EXPECT_EQ (packs[0].id, "p-" + expected);
        EXPECT_EQ (sounds[0].name.toStdString(), c.expected);

        // The kept copy, found again under the same id.
        ASSERT_TRUE (kept.keepPacks ("me@example.com", packs));
        ASSERT_TRUE (kept.keepSounds (packs[0].id, sounds));
        juce::Array<Pack> keptPacks;
        juce::Array<Sound> keptSounds;
        ASSERT_TRUE (kept.readPacks ("me@example.com", keptPacks));
        ASSERT_TRUE (kept.readSounds (packs[0].id, keptSounds));
        ASSERT_EQ (keptPacks.size(), 1);
        ASSERT_EQ (keptSounds.size(), 1);
        EXPECT_EQ (keptPacks[0].id, packs[0].id);
        EXPECT_EQ (keptPacks[0].name, expected);
        EXPECT_EQ (keptSounds[0].name, expected);
        EXPECT_EQ (keptSounds[0].path, sounds[0].path);

        // A star on that sound points at it after a restart.
        Favourites::defaultFile().deleteFile();
        ASSERT_TRUE (Favourites().set (packs[0].id, sounds[0].path, true));
        EXPECT_TRUE (Favourites().contains (keptPacks[0].id, keptSounds[0].path));

        // The brief's body, as it is sent and read back.
        Brief brief;
        brief.message = expected;
        EXPECT_EQ (Brief::fromJson (Json::parse (Json::toString (brief.toJson()))).message, expected);
    }
}

TEST (JsonTest, WritesStandardJsonThatOnlyEscapesAndReadsBack)
{
    // Everything beyond ASCII escaped (pairs above U+FFFF); BEL as a standard escape, not "\a".
    auto* object = new juce::DynamicObject();
    object->setProperty ("t", utf8 ("\x07 \xf0\x9f\x94\xa5 \xc3\xa9"));
    const auto text = Json::toString (juce::var (object));
    EXPECT_EQ (text, R"({"t": "\u0007 \ud83d\udd25 \u00e9"})");
    EXPECT_EQ (Json::parse (text)["t"].toString(), utf8 ("\x07 \xf0\x9f\x94\xa5 \xc3\xa9"));

    // Not JSON, or a file that is missing or damaged, reads as nothing.
    TempHome home;
    const auto file = home.home().getChildFile ("damaged.json");
    EXPECT_TRUE (Json::parse (file).isVoid());
    for (const auto& [bytes, value] : { std::pair<std::string, std::string> { "{\"a\":\"\xf0", "" },
                                        { "{\"a\":\"\xf0\"}", replacement },
                                        { "{\"a\":\"\xed\xa0\xbd\"}", replacement + replacement + replacement } })
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        const auto read = Json::parse (file);
        EXPECT_EQ (read.isVoid(), value.empty()) << bytes;
        EXPECT_EQ (read["a"].toString().toStdString(), value) << bytes;
    }
    EXPECT_TRUE (Json::parse (juce::String ("{\"a\":")).isVoid());
}

namespace
{
    // The values as one comparable text: each value's type and its contents.
    std::string shapeOf (const juce::var& v)
    {
        if (const auto* array = v.getArray())
        {
            std::string s = "[";
            for (const auto& element : *array)
                s += shapeOf (element) + ",";
            return s + "]";
        }
        if (auto* object = v.getDynamicObject())
        {
            std::string s = "{";
            for (const auto& member : object->getProperties())
                s += member.name.toString().toStdString() + ":" + shapeOf (member.value) + ",";
            return s + "}";
        }
        const auto type = v.isVoid() ? "null" : v.isBool() ? "bool" : v.isInt() ? "int" : v.isInt64() ? "int64"
                        : v.isDouble() ? "double" : v.isString() ? "text" : "other";
        return std::string (type) + "(" + v.toString().toStdString() + ")";
    }
}

TEST (JsonTest, ReadsWhatTheFrameworksParserReadsIntoTheSameValues)
{
    // Well-formed documents, and what the framework's parser tolerates.
    const char* texts[] = {
        R"({"id":"p1","bpm":124,"prix":"9.90","duree":7.75,"taille":1234567890123,"gratuit":true,"x":false,"image":null})",
        R"( [ 0, -0, 7, -12, 2147483647, 2147483648, -2147483648, 9223372036854775807, 1.5, -2.5e3, 1E2, - 5, 0.1 ] )",
        R"({"a":{"b":[[],{}],"c":[{"d":"e"}]},"f":[]})",
        R"({"t":"tab\tnew\nline \"quoted\" back\\slash \/ \u00e9\u20ac \a"})",
        R"({"single":'quoted \' text',"empty":"","caf\u00e9":1})",
        R"({"twice":1,"other":2,"twice":3})",   // the last value in the first place
        R"([1,2,],)",                            // a comma before the end; what follows is not read
        "{\"raw\":\"Caf\xc3\xa9 \xf0\x9f\x8e\xa4\"}\n<br/>",
        "{}", "[]", " \r\n\t{ } ",
    };
    for (const auto* text : texts)
    {
        const auto ours = Json::parse (juce::String::fromUTF8 (text));
        EXPECT_FALSE (ours.isVoid()) << text;
        EXPECT_EQ (shapeOf (ours), shapeOf (juce::JSON::parse (juce::String::fromUTF8 (text)))) << text;
    }

    // Exponents too long for the framework's reader (its int overflows): 0, or infinite.
    const auto large = Json::parse ("[1e999999999,-2.5E-1000000000,1e0000000000000000002,4e+00310]");
    ASSERT_TRUE (large.isArray());
    EXPECT_EQ ((double) large[0], std::numeric_limits<double>::infinity());
    EXPECT_EQ ((double) large[1], 0.0);
    EXPECT_EQ ((double) large[2], 100.0);
    EXPECT_EQ ((double) large[3], std::numeric_limits<double>::infinity());

    // Not documents, for either.
    for (const auto* text : { "", "   ", "42", "\"text\"", "null", "{", "[1,2", "{\"a\"}", "{\"a\":}", "{a:1}", "{\"\":1}",
                              "[1 2]", "[tru]", "[\"open]", "[\"\\u12\"]", "[\"\\u0000\"]", "[12x]", "{\"a\":1,,}" })
    {
        EXPECT_TRUE (Json::parse (juce::String (text)).isVoid()) << text;
        EXPECT_TRUE (juce::JSON::parse (juce::String (text)).isVoid()) << text;
    }
}

TEST (JsonTest, ATextBeyondTheBoundsReadsAsNoDocument)
{
    const auto nested = [] (int depth) { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };
    const auto members = [] (int count, const char* prefix)
    {
        juce::StringArray list;
        for (int i = 0; i < count; ++i)
            list.add ("\"" + juce::String (prefix) + juce::String (i) + "\":1");
        return "{" + list.joinIntoString (",") + "}";
    };

    // Nesting: as deep as the limit, not deeper; and a megabyte of "[" (the framework's parser
    // recurses once for each and overflows the stack) is no document either.
    const Json::Limits limits;
    EXPECT_TRUE (Json::parse (nested (limits.maxDepth)).isArray());
    EXPECT_TRUE (Json::parse (nested (limits.maxDepth + 1)).isVoid());
    EXPECT_TRUE (Json::parse (juce::String::repeatedString ("[", 1 << 20)).isVoid());
    EXPECT_TRUE (Json::parse ("{\"packs\":" + nested (1 << 20) + "}").isVoid());

    // Members of one object, and names in the whole text (one name given many times is one).
    EXPECT_TRUE (Json::parse (members (limits.maxMembers, "k")).isObject());
    EXPECT_TRUE (Json::parse (members (limits.maxMembers + 1, "k")).isVoid());
    juce::StringArray objects;
    for (int i = 0; i < limits.maxNames; i += 100)
        objects.add (members (100, ("n" + juce::String (i) + "-").toRawUTF8()));
    EXPECT_TRUE (Json::parse ("[" + objects.joinIntoString (",") + "]").isVoid());
    EXPECT_TRUE (Json::parse ("[" + juce::String::repeatedString (members (3, "same") + ",", 5000) + "{}]").isArray());

    // Memory: the values built take a bounded number of bytes per byte of text. Records such as
    // the service's pass with room to spare; tiny values that each cost far more than their
    // text (twenty million "{}" took 6.3 GB through the framework's parser) do not.
    Json::Limits tight;
    tight.allowance = 0;
    juce::StringArray packs;
    for (int i = 0; i < 2000; ++i)
        packs.add (R"({"id":"pack-)" + juce::String (i) + R"(","nom":"Pack number )" + juce::String (i)
                   + R"(","bpm":124,"tonalite":"A minor","langue":"fr_en","genre":"melodic_techno","prix":24.9,"gratuit":false,)"
                   + R"("image":"https://shop.example/covers/pack.png","accroche":"Airy toplines over a rolling bassline."})");
    EXPECT_TRUE (Json::parse (R"({"packs":[)" + packs.joinIntoString (",") + "]}", tight).isObject());
    for (const auto* tiny : { "{}", "[]", "1", "\"a\"" })
        EXPECT_TRUE (Json::parse ("[" + juce::String::repeatedString (juce::String (tiny) + ",", 100000) + "0]", tight).isVoid()) << tiny;
    // The default allowance lets a small text of such values through.
    EXPECT_TRUE (Json::parse ("[" + juce::String::repeatedString ("{},", 1000) + "{}]").isArray());

    // A kept file larger than any answer accepted is not read.
    TempHome home;
    const auto file = home.home().getChildFile ("large.json");
    {
        juce::FileOutputStream out (file);
        out << "[\"" << juce::String::repeatedString ("x", 1 << 20) << "\"";
        for (juce::int64 written = 1 << 20; written <= Json::maxFileBytes; written += 1 << 20)
            out << ",\"" << juce::String::repeatedString ("x", (1 << 20) - 3) << "\"";
        out << "]";
    }
    EXPECT_GT (file.getSize(), Json::maxFileBytes);
    EXPECT_TRUE (Json::parse (file).isVoid());
}
