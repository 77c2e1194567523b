/*
 * Checks the interface's text and drawing helpers, mostly by running tables of inputs against
 * expected results. The helpers that give text in two languages follow the global flag Lang::fr,
 * so a case that needs French builds a Language object first, and its destructor puts the flag
 * back before the next case. Expected texts with accents or the euro sign are UTF-8 bytes in the
 * source and go through utf8 before they are compared. Two tests stand apart: one draws covers on
 * a small canvas and reads pixels back, and one walks the whole table of interface texts looking
 * for damaged or repeated entries.
 */
#include "ui/Theme.h"
#include "ui/Strings.h"
#include "ui/ErrorText.h"
#include "service/Records.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

namespace
{
    // Sets the interface language for one test and puts English back afterwards.
    struct Language
    {
        // Needs a named local: an unnamed temporary would end with its own statement and put
        // English back before the check ran.
        explicit Language (bool french) { Lang::fr = french; }
        // Goes back to English, not to the value found at the start, so an object nested in a
        // French one would leave the rest of the outer scope in English.
        ~Language() { Lang::fr = false; }
    };

    // A juce::String built straight from a char pointer expects plain ASCII, so a text with
    // accents has to be declared as UTF-8 here or it would compare as other characters.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

TEST (Theme, LabelsOfGenresAndLanguages)
{
    // A key without a label of its own comes back as it was given ("polka", "Techno"), and an
    // empty key stays empty. Of these rows, "autre" is the one asked for in both languages, as
    // "Other" and "Autre".
    struct Case { const char* key; bool french; const char* label; };
    for (const auto& c : { Case { "drum_and_bass", false, "Drum & Bass" }, Case { "melodic_techno", true, "Melodic Techno" },
                           Case { "autre", false, "Other" }, Case { "autre", true, "Autre" },
                           Case { "Techno", false, "Techno" }, Case { "polka", false, "polka" }, Case { "", false, "" } })
    {
        // Lives for one pass of the loop, so a French row cannot change the row after it.
        const Language language (c.french);
        EXPECT_EQ (genreLabel (c.key), c.label) << c.key;
    }

    // Here an unknown code gives an empty label, unlike a genre, which falls back to its key. The
    // match is on the exact case: "fr" gives "FR", while "FR" gives nothing.
    for (const auto& [key, label] : { std::pair { "fr", "FR" }, { "en", "EN" }, { "fr_en", "FR / EN" }, { "FR", "" }, { "", "" }, { "de", "" } })
        EXPECT_EQ (languageLabel (key), label) << key;
}

TEST (Theme, LocPrefersTheEnglishCompanionOnlyInEnglish)
{
    // The companion of a field is found under the field's name plus "_en".
    const auto both = juce::JSON::parse (R"({"nom":"Reprise","nom_en":"Cover"})");
    // An empty companion counts as none: English falls back to the plain field instead of showing
    // a blank.
    const auto emptyEnglish = juce::JSON::parse (R"({"nom":"Reprise","nom_en":""})");
    const auto none = juce::JSON::parse ("{}");

    EXPECT_EQ (loc (both, "nom"), "Cover");
    EXPECT_EQ (loc (emptyEnglish, "nom"), "Reprise");
    EXPECT_EQ (loc (none, "nom"), "");
    // Declared after the English checks on purpose: from here to the end of the test the flag is
    // French, and the companion that won above is now passed over.
    const Language french (true);
    EXPECT_EQ (loc (both, "nom"), "Reprise");
}

TEST (Theme, PricesAndTempoRanges)
{
    // A space and the euro sign, which every expected amount ends with.
    const auto euro = utf8 (" \xe2\x82\xac");
    struct Price { double amount; const char* text; };
    // A whole amount is written without decimals and any other with two. 49.999 rounds to "50.00"
    // and not "50", so whether an amount is whole is settled before it is rounded.
    for (const auto& c : { Price { 0, "0" }, Price { 15, "15" }, Price { 250, "250" }, Price { 15.5, "15.50" },
                           Price { 49.9, "49.90" }, Price { 49.999, "50.00" }, Price { 1234567, "1.23457e+06" } })
        EXPECT_EQ (euros (c.amount), c.text + euro) << c.amount;

    struct Range { const char* text; int low, high; };
    // One number stands for both ends, spaces are ignored, and an end without digits reads as 0
    // ("abc-130" gives 0 to 130). A high end below the low one is raised to it, so "128-120" gives
    // 128 and 128. The en dash is no separator, so that row reads 120 twice; its literal is split
    // because the hexadecimal escape would otherwise swallow the digits of "128".
    for (const auto& c : { Range { "", 0, 0 }, Range { "124", 124, 124 }, Range { "120-128", 120, 128 }, Range { " 120 - 128 ", 120, 128 },
                           Range { "128-120", 128, 128 }, Range { "abc-130", 0, 130 }, Range { "120\xe2\x80\x93" "128", 120, 120 } })
    {
        const auto range = bpmRange (utf8 (c.text));
        EXPECT_EQ (range.first, c.low) << c.text;
        EXPECT_EQ (range.second, c.high) << c.text;
    }
}

TEST (Theme, LayerNames)
{
    struct Case { const char* category; const char* layer; bool french; const char* name; };
    // The name depends on the category as well as the layer: a one-shot gets " (one-shot)" after
    // its name, and "HarmHigh", which is "High harmony" among the loops, keeps its raw form there.
    // A layer that is not known, such as "Adlib" without its s, is shown as it is.
    for (const auto& c : { Case { "Loops", "HarmHigh", false, "High harmony" }, Case { "Loops", "HarmLow", true, "Harmonie basse" },
                           Case { "Loops", "FullStack", true, "Full stack (toutes les couches)" }, Case { "Loops", "Adlibs", false, "Ad-libs" },
                           Case { "Loops", "Adlib", false, "Adlib" }, Case { "One-Shots", "OneShot Adlibs", false, "Ad-libs (one-shot)" },
                           Case { "One-Shots", "HarmHigh", false, "HarmHigh (one-shot)" } })
    {
        const Language language (c.french);
        Sound s;
        s.category = c.category;
        s.layer = c.layer;
        EXPECT_EQ (prettyLayer (s), c.name) << c.layer;
    }
}

TEST (Theme, BulletHeightWrapsOnlyPastTheIndentedWidth)
{
    const juce::String text ("Two rounds of changes");
    // Measured with the font size the bullet is expected to use, and rounded up so that the text
    // surely fits in this many pixels. A change of that font size has to be made here too.
    const auto width = (int) std::ceil (juce::Font (12.5f).getStringWidthFloat (text));
    // The indent takes 14 pixels, so this is the narrowest width that still holds the text on one
    // line.
    EXPECT_EQ (bulletHeight (text, width + 14), 19);
    // One pixel less and the text wraps: the second line adds 15 to the height, from 19 to 34.
    EXPECT_EQ (bulletHeight (text, width + 13), 34);
}

TEST (Theme, DrawCoverFillsARoundedPlaceholderOrCropsTheImage)
{
    // Covers x from 10 to 70 and y from 10 to 50 of the 80 x 60 canvas, which leaves a margin of
    // 10 on each side where paint that spills over would show.
    const juce::Rectangle<float> area (10, 10, 60, 40);

    const juce::Image nullImage;
    // A missing pointer and a pointer to an image without pixels must both end in the placeholder.
    for (const auto* image : { (const juce::Image*) nullptr, &nullImage })
    {
        // The last argument clears the canvas to black, so a pixel that is still black was not
        // painted.
        juce::Image canvas (juce::Image::RGB, 80, 60, true);
        juce::Graphics g (canvas);
        drawCover (g, image, area, 6.0f);
        EXPECT_EQ (canvas.getPixelAt (40, 30), Theme::raised);
        EXPECT_EQ (canvas.getPixelAt (10, 10), juce::Colours::black);   // the rounded corner stays clear
        EXPECT_EQ (canvas.getPixelAt (5, 30), juce::Colours::black);
    }

    // A square red/green image covering a 60 x 40 area: scaled to 60 x 60, the middle 40 rows shown.
    juce::Image square (juce::Image::RGB, 100, 100, false);
    // The image was created without being cleared, so these two halves must cover all of its 100 x
    // 100 pixels between them.
    square.clear ({ 0, 0, 100, 50 }, juce::Colours::red);
    square.clear ({ 0, 50, 100, 50 }, juce::Colours::lime);
    juce::Image canvas (juce::Image::RGB, 80, 60, true);
    juce::Graphics g (canvas);
    drawCover (g, &square, area, 6.0f);
    // To fill the width of 60, the image is scaled by 0.6 to 60 x 60 and centred on y = 30. It
    // would span rows 0 to 60 with its colours meeting at 30, so row 15 is red and row 45 is lime.
    EXPECT_EQ (canvas.getPixelAt (40, 15), juce::Colours::red);
    EXPECT_EQ (canvas.getPixelAt (40, 45), juce::Colours::lime);
    // Row 55 lies within the scaled image but below the area, which ends at 50: black shows that
    // the overflow is cut off, not just hidden by chance.
    EXPECT_EQ (canvas.getPixelAt (40, 55), juce::Colours::black);
}

TEST (Theme, EveryTextHasBothLanguagesInCleanUtf8)
{
    // Counts occurrences that do not overlap, as the search goes on after the piece just found.
    // The piece must not be empty: the position would then never advance and the loop would not
    // end.
    auto count = [] (const std::string& text, const std::string& piece)
    {
        size_t n = 0;
        for (auto at = text.find (piece); at != std::string::npos; at = text.find (piece, at + piece.size()))
            ++n;
        return n;
    };

    // Holds the pairs of both languages, so two entries may share their English as long as their
    // French differs.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& entry : Texts::all)
    {
        SCOPED_TRACE (entry.name);
        for (const auto* text : { entry.text->english, entry.text->french })
        {
            // Stops the test here, since building a std::string from a null pointer on the next
            // line is undefined.
            ASSERT_NE (text, nullptr);
            const std::string bytes (text);
            EXPECT_FALSE (bytes.empty());
            // The limit is set as high as it goes, so the check runs to the text's own terminator.
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text, INT_MAX)) << bytes;
            // A round trip through juce::String must give the same bytes, or the screen would show
            // something other than what is written in the table.
            EXPECT_EQ (std::string (juce::String::fromUTF8 (text).toRawUTF8()), bytes);

            // No escape written out by hand, no replacement character, no UTF-8 read as Latin-1
            // and encoded again ("Ã©" for "é"), no control character but the line break.
            for (const auto* wrong : { "\\", "\xef\xbf\xbd", "\xc3\x83", "\xc3\x82" })
                EXPECT_EQ (count (bytes, wrong), 0u) << bytes;
            // Where char is signed, the bytes of an accented letter are negative and would fail
            // the comparison with 0x20 without the cast.
            for (auto c : bytes)
                EXPECT_TRUE (c == '\n' || (unsigned char) c >= 0x20) << bytes;
        }

        // A value shown in one language is shown in the other.
        EXPECT_EQ (count (entry.text->english, "{}"), count (entry.text->french, "{}"));
        // The insertion reports false when the same pair is already in the set, which means that
        // one text was entered under two names.
        EXPECT_TRUE (seen.insert ({ entry.text->english, entry.text->french }).second) << "written twice";
    }
}

TEST (Theme, TheLanguageSwitchSwitchesTheText)
{
    // A null value calls tr without one, while an empty string is a real value that replaces the
    // "{}" with nothing, as the sound count row shows.
    struct Case { const Text& text; const char* value; const char* english; const char* french; };
    for (const auto& c : { Case { Texts::signOut, nullptr, "Sign out", "Déconnexion" },
                           Case { Texts::switchLanguage, nullptr, "FR", "EN" },
                           Case { Texts::paymentNotOpened, nullptr, "The payment page could not be opened. Please try again in a moment.",
                                  "La page de paiement n'a pas pu s'ouvrir. Réessaie dans un instant." },
                           Case { Texts::express, "5", "Express: preview in 5 days", "Express : pré-écoute sous 5 jours" },
                           Case { Texts::briefSent, "DT-7", "Brief sent! Reference DT-7.\nYou'll get an email as soon as I accept it. Follow it on the left.",
                                  "Brief envoyé ! Référence DT-7.\nTu reçois un email dès que je l'accepte. Suis-le à gauche." },
                           Case { Texts::bars, "{}", "bar {}", "mesure {}" },        // a value is not searched again
                           Case { Texts::soundCount, "", " sounds", " sons" } })
    {
        for (const auto french : { false, true })
        {
            // Both languages are asked of the same Text, so the choice has to be made at each call
            // and cannot be kept from the first.
            const Language language (french);
            EXPECT_EQ (c.value == nullptr ? tr (c.text) : tr (c.text, c.value), utf8 (french ? c.french : c.english)) << c.english;
        }
    }
}

TEST (Theme, ServiceErrorsInTheInterfacesLanguageAndTheServicesOwnWordsAsTheyAre)
{
    using Kind = ServiceError::Kind;
    using During = ServiceError::During;
    // The sentence comes from the kind of fault and from what was being done, so a lost network
    // reads differently for a request, a download and an upload. Words sent by the service replace
    // the interface's own and are the same in both languages. The status matters too: a download
    // cut off by the network shows "(0)" when no answer came, and no number when a 200 had already
    // arrived.
    struct Case { ServiceError error; const char* english; const char* french; };
    for (const auto& c : {
             Case { ServiceError::of (Kind::network, During::request), "No connection to divova.tovél.", "Pas de connexion à divova.tovél." },
             Case { ServiceError::of (Kind::http, During::request, 503), "Error 503", "Erreur 503" },
             Case { ServiceError::of (Kind::sessionExpired, During::request, 401), "Error 401", "Erreur 401" },
             Case { ServiceError::of (Kind::http, During::request, 500, "Le studio est plein."), "Le studio est plein.", "Le studio est plein." },
             Case { ServiceError::of (Kind::unreadable, During::request, 200), "Unreadable answer (200).", "Réponse illisible (200)." },
             Case { ServiceError::of (Kind::network, During::download), "Download failed (0).", "Échec du téléchargement (0)." },
             Case { ServiceError::of (Kind::network, During::download, 200), "Download failed.", "Échec du téléchargement." },
             Case { ServiceError::of (Kind::http, During::download, 404), "Download failed (404).", "Échec du téléchargement (404)." },
             Case { ServiceError::of (Kind::sessionExpired, During::download, 401), "Session expired.", "Session expirée." },
             Case { ServiceError::of (Kind::local, During::download), "Download failed.", "Échec du téléchargement." },
             Case { ServiceError::of (Kind::http, During::upload, 400), "Upload refused.", "Envoi refusé." },
             Case { ServiceError::of (Kind::sessionExpired, During::upload, 401, "Signed out."), "Signed out.", "Signed out." },
             Case { ServiceError::of (Kind::network, During::upload), "Upload failed: check your connection.", "Échec de l'envoi : vérifie ta connexion." },
             Case { ServiceError::of (Kind::unreadable, During::upload), "Upload failed.", "Échec de l'envoi." },
             Case { ServiceError::of (Kind::local, During::upload), "Can't read this file.", "Impossible de lire ce fichier." },
             // Faults of the disk, whatever was being done.
             Case { ServiceError::onDisk (Kind::diskFull, During::download, juce::File ("/music/Pack")), "Not enough space on the disk.", "Pas assez d'espace sur le disque." },
             Case { ServiceError::onDisk (Kind::notWritable, During::download, juce::File ("/music/Pack")), "Cannot write into /music/Pack.", "Impossible d'écrire dans /music/Pack." },
             Case { ServiceError::onDisk (Kind::notWritable, During::request, juce::File ("/home/a/.config")), "Cannot write into /home/a/.config.", "Impossible d'écrire dans /home/a/.config." },
             Case { ServiceError::of (Kind::tooSlow, During::download, 200), "The download all but stopped: check your connection.", "Le téléchargement s'est presque arrêté : vérifie ta connexion." },
             // A stop the user asked for, and a success, say nothing.
             Case { ServiceError::of (Kind::cancelled, During::download), "", "" },
             Case { ServiceError {}, "", "" } })
    {
        for (const auto french : { false, true })
        {
            // The errors in the table were all built while the interface was English, so the
            // French results show that the words are chosen when the error is read, not when it is
            // made.
            const Language language (french);
            EXPECT_EQ (errorText (c.error), utf8 (french ? c.french : c.english)) << c.english;
        }
        // The log keeps the English words, whatever the interface's language.
        if (c.error.kind != Kind::cancelled)
            EXPECT_EQ (c.error.logText(), utf8 (c.english));
    }
}
