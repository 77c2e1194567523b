// The command-line client, run as the program it is, against the stand-in service.
#include "platform/CredentialStore.h"
#include "platform/Folders.h"
#include "support/TestSupport.h"
#include "StandInService.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
    // The client built in the same build folder as this test program.
    juce::File cliProgram()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                   .getParentDirectory().getSiblingFile ("tools").getChildFile ("cli").getChildFile ("divova");
    }
}

TEST (CommandLine, DownloadFetchesEachNamedSoundOnceHoweverItIsNamed)
{
    const auto program = cliProgram();
    ASSERT_TRUE (program.existsAsFile()) << "build the divova_cli target first: " << program.getFullPathName();

    TempHome home;
    StandInService::Options options;
    options.console = [] (const std::string&) {};
    StandInService service (options);
    ASSERT_GT (service.start(), 0);
    home.setEnv ("DIVOVA_TOVEL_API", service.endpoint());
    CredentialStore().save (service.signIn ("me@example.com"));

    // By path twice, by path and by name, by name twice among others.
    struct Case { std::vector<const char*> names; int sounds; };
    for (const auto& c : { Case { { "Chorus/Lead Dry.wav", "Chorus/Lead Dry.wav" }, 1 },
                           Case { { "Chorus/Lead Dry.wav", "Chorus Lead Dry" }, 1 },
                           Case { { "Chorus Lead Dry", "Chorus/Lead Wet.wav", "Chorus Lead Dry", "Chorus/Lead Dry.wav" }, 2 } })
    {
        Folders::soundLibrary().deleteRecursively();
        service.clearRequests();

        juce::StringArray args { program.getFullPathName(), "download", "velours" };
        for (const auto* name : c.names)
            args.add (name);

        juce::ChildProcess cli;
        ASSERT_TRUE (cli.start (args, juce::ChildProcess::wantStdOut));
        const auto output = cli.readAllProcessOutput();
        ASSERT_TRUE (cli.waitForProcessToFinish (60000));
        EXPECT_EQ (cli.getExitCode(), 0u) << output;

        juce::StringArray files;
        files.addLines (output.trim());
        EXPECT_EQ (files.size(), c.sounds) << output;

        const auto requests = service.requests();
        EXPECT_EQ (std::count_if (requests.begin(), requests.end(), [] (auto& r) { return r.route == "son"; }), c.sounds) << c.names[0];
    }

    CredentialStore().save ({});
}

TEST (CommandLine, PrintsEmojiTheServiceSendsEscaped)
{
    const auto program = cliProgram();
    ASSERT_TRUE (program.existsAsFile()) << "build the divova_cli target first: " << program.getFullPathName();

    TempHome home;
    StandInService::Options options;
    options.console = [] (const std::string&) {};
    StandInService service (options);
    ASSERT_GT (service.start(), 0);
    home.setEnv ("DIVOVA_TOVEL_API", service.endpoint());
    CredentialStore().save (service.signIn ("me@example.com"));

    // The stand-in writes JSON as PHP does by default: an emoji as an escaped surrogate pair.
    auto pack = service.packs().front();
    pack.id = "vox-\xf0\x9f\x8e\xa4";
    pack.name = "Fire \xf0\x9f\x94\xa5 Vocals";
    service.addPack (pack);
    service.grant ("me@example.com", pack.id);

    for (const auto* command : { "catalogue", "library" })
    {
        juce::ChildProcess cli;
        ASSERT_TRUE (cli.start (juce::StringArray { program.getFullPathName(), command }, juce::ChildProcess::wantStdOut));
        const auto output = cli.readAllProcessOutput();
        ASSERT_TRUE (cli.waitForProcessToFinish (60000));
        EXPECT_EQ (cli.getExitCode(), 0u) << output;
        EXPECT_TRUE (output.contains (juce::String::fromUTF8 ("vox-\xf0\x9f\x8e\xa4\tFire \xf0\x9f\x94\xa5 Vocals\t"))) << command << "\n" << output;
    }

    CredentialStore().save ({});
}
