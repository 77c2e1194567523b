// The command-line client, run as the program it is, against the stand-in service.
#include "platform/CredentialStore.h"
#include "platform/Folders.h"
#include "support/TestSupport.h"
#include "StandInService.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include "support/SilentSecretService.h"
#endif

using namespace testing_support;

namespace
{
    // The client built in the same build folder as this test program, signed in as me@example.com
    // against a stand-in service, in a fresh home.
    struct CommandLine : ::testing::Test
    {
        TempHome home;
        std::unique_ptr<StandInService> service;
        juce::File program = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                 .getParentDirectory().getSiblingFile ("tools").getChildFile ("cli").getChildFile ("divova");

        void SetUp() override
        {
            ASSERT_TRUE (program.existsAsFile()) << "build the divova_cli target first: " << program.getFullPathName();
            StandInService::Options options;
            options.console = [] (const std::string&) {};
            service = std::make_unique<StandInService> (options);
            ASSERT_GT (service->start(), 0);
            home.setEnv ("DIVOVA_TOVEL_API", service->endpoint());
            keepSession (service->signIn ("me@example.com"), "me@example.com");
        }

        void TearDown() override
        {
            CredentialStore().save ({});
        }

        // Runs the client with these arguments: its standard output (and error, when asked), and
        // its exit status.
        std::pair<juce::String, juce::uint32> run (const juce::StringArray& args, int streams = juce::ChildProcess::wantStdOut)
        {
            juce::StringArray command { program.getFullPathName() };
            command.addArray (args);
            juce::ChildProcess cli;
            if (! cli.start (command, streams))
                return { "(did not start)", 127u };
            const auto output = cli.readAllProcessOutput();
            if (! cli.waitForProcessToFinish (60000))
                return { output + "(did not finish)", 124u };
            return { output, cli.getExitCode() };
        }
    };
}

TEST_F (CommandLine, DownloadFetchesEachNamedSoundOnceHoweverItIsNamed)
{
    // By path twice, by path and by name, by name twice among others.
    struct Case { std::vector<const char*> names; int sounds; };
    for (const auto& c : { Case { { "Chorus/Lead Dry.wav", "Chorus/Lead Dry.wav" }, 1 },
                           Case { { "Chorus/Lead Dry.wav", "Chorus Lead Dry" }, 1 },
                           Case { { "Chorus Lead Dry", "Chorus/Lead Wet.wav", "Chorus Lead Dry", "Chorus/Lead Dry.wav" }, 2 } })
    {
        Folders::soundLibrary().deleteRecursively();
        service->clearRequests();

        juce::StringArray args { "download", "velours" };
        for (const auto* name : c.names)
            args.add (name);

        const auto [output, status] = run (args);
        EXPECT_EQ (status, 0u) << output;

        juce::StringArray files;
        files.addLines (output.trim());
        EXPECT_EQ (files.size(), c.sounds) << output;

        const auto requests = service->requests();
        EXPECT_EQ (std::count_if (requests.begin(), requests.end(), [] (auto& r) { return r.route == "son"; }), c.sounds) << c.names[0];
    }
}

TEST_F (CommandLine, PrintsEmojiTheServiceSendsEscaped)
{
    // The stand-in writes JSON as PHP does by default: an emoji as an escaped surrogate pair.
    auto pack = service->packs().front();
    pack.id = "vox-\xf0\x9f\x8e\xa4";
    pack.name = "Fire \xf0\x9f\x94\xa5 Vocals";
    service->addPack (pack);
    service->grant ("me@example.com", pack.id);

    for (const auto* command : { "catalogue", "library" })
    {
        const auto [output, status] = run ({ command });
        EXPECT_EQ (status, 0u) << output;
        EXPECT_TRUE (output.contains (juce::String::fromUTF8 ("vox-\xf0\x9f\x8e\xa4\tFire \xf0\x9f\x94\xa5 Vocals\t"))) << command << "\n" << output;
    }
}

TEST_F (CommandLine, ShowsTheControlCharactersOfServiceTextsEscaped)
{
    // A name that would retitle the terminal, clear it, colour it (a C1 CSI), move back over its
    // line and shift the columns; the emoji and the accents around it print as they are.
    auto pack = service->packs().front();
    pack.id = "vox-esc";
    pack.name = "Bad\x1b]0;owned\x07 \x1b[2J\xc2\x9b" "31m\r\tPack \xf0\x9f\x94\xa5 \xc3\xa9t\xc3\xa9\x7f";
    service->addPack (pack);
    service->grant ("me@example.com", pack.id);
    const auto shown = juce::String::fromUTF8 ("vox-esc\tBad\\x1b]0;owned\\x07 \\x1b[2J\\u009b31m\\x0d\\x09Pack \xf0\x9f\x94\xa5 \xc3\xa9t\xc3\xa9\\x7f\t");

    for (const auto* command : { "catalogue", "library" })
    {
        const auto [output, status] = run ({ command });
        EXPECT_EQ (status, 0u) << output;
        EXPECT_TRUE (output.contains (shown)) << command << "\n" << output;
        EXPECT_FALSE (output.containsAnyOf (juce::String::fromUTF8 ("\x1b\x07\r\x7f\xc2\x9b"))) << command;
        // The rest, the columns' tabs and the lines' ends among it, as it was: the pack's line has
        // as many columns as the others.
        const auto lines = juce::StringArray::fromLines (output.trim());
        const auto columns = [] (const juce::String& line) { return juce::StringArray::fromTokens (line, "\t", {}).size(); };
        ASSERT_GE (lines.size(), 2) << output;
        for (const auto& line : lines)
            EXPECT_EQ (columns (line), columns (lines[0])) << command << ": " << line;
    }

    // The service's own words in an error.
    StandInService::Fault fault;
    fault.status = 500;
    fault.message = "Maintenance\x1b[8m hidden";
    service->setFault ("pack", fault);
    const auto [output, status] = run ({ "sounds", "vox-esc" }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    EXPECT_EQ (status, 1u) << output;
    EXPECT_TRUE (output.contains ("Maintenance\\x1b[8m hidden")) << output;
    EXPECT_FALSE (output.containsChar ((juce::juce_wchar) 0x1b)) << output;
}

#if JUCE_LINUX
TEST_F (CommandLine, WaitsForASecretServiceThatNeverAnswersNoLongerThanThePlugIn)
{
    SilentSecretService silent;
    ASSERT_FALSE (silent.address.empty()) << "no bus of the test's own (dbus-daemon)";

    const auto bus = juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {});
    home.setEnv ("DBUS_SESSION_BUS_ADDRESS", silent.address);
    const auto started = juce::Time::getMillisecondCounter();
    const auto [output, status] = run ({ "catalogue" });
    const auto took = juce::Time::getMillisecondCounter() - started;
    home.setEnv ("DBUS_SESSION_BUS_ADDRESS", bus);

    // Signed out for this run (the token could not be read), the command still works.
    EXPECT_EQ (status, 0u) << output;
    EXPECT_TRUE (output.contains ("velours")) << output;
    // D-Bus alone gives up a call after 25 s.
    EXPECT_LT (took, (juce::uint32) CredentialStore::answerMs + 3000u) << "the client waited for the store";
}
#endif
