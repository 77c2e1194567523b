#include <gtest/gtest.h>

#include "service/ApiClient.h"
#include "support/TestSupport.h"

#include <regex>

using namespace testing_support;

namespace
{
    juce::File logFile() { return ApiClient::supportFolder ("Logs").getChildFile ("divova.tovel Library.log"); }

    void writeBytes (const juce::File& file, size_t count)
    {
        file.getParentDirectory().createDirectory();
        juce::MemoryBlock block (count, true);
        block.fillWith ('x');
        ASSERT_TRUE (file.replaceWithData (block.getData(), block.getSize()));
    }
}

TEST (Log, LinesCarryTheLocalTimeAndEndInCrLf)
{
    TempHome home;
    ApiClient::log (juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 first\nsecond")));

    const auto text = readLog();
    const std::regex pattern (R"(^([1-9]|[12][0-9]|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) 20[0-9]{2} ([0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]  café first\r\nsecond\r\n$)");
    EXPECT_TRUE (std::regex_match (text.toStdString(), pattern)) << text;

    const auto now = juce::Time::getCurrentTime();
    EXPECT_TRUE (text.startsWith (juce::String (now.getDayOfMonth()) + " ")) << text;
    EXPECT_TRUE (logFile().getParentDirectory() == home.home().getChildFile (".local/state/divova.tovel"));
}

TEST (Log, ReplacesAFileOverOneMillionBytesWithoutBackup)
{
    struct Case { size_t existing; bool replaced; };

    for (const auto c : { Case { 1000001, true }, Case { 1000000, false }, Case { 10, false } })
    {
        TempHome home;
        writeBytes (logFile(), c.existing);
        ApiClient::log ("next");

        const auto text = readLog();
        const auto kept = (size_t) text.initialSectionContainingOnly ("x").length();
        EXPECT_EQ (kept, c.replaced ? 0 : c.existing) << c.existing;
        EXPECT_TRUE (std::regex_match (text.substring ((int) kept).toStdString(), std::regex (R"([0-9]+ [A-Z][a-z]{2} [0-9]{4} [0-9:]+  next\r\n)")))
            << c.existing;
        EXPECT_EQ (logFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);
    }
}

TEST (Log, WholeLinesFromManyThreads)
{
    TempHome home;
    juce::ThreadPool pool (4);

    for (int t = 0; t < 8; ++t)
        pool.addJob ([t] { for (int i = 0; i < 50; ++i) ApiClient::log ("thread " + juce::String (t) + " line " + juce::String (i)); });

    while (pool.getNumJobs() > 0)
        juce::Thread::sleep (5);

    juce::StringArray lines;
    lines.addTokens (readLog(), "\r\n", {});
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 400);
    for (const auto& line : lines)
        EXPECT_TRUE (std::regex_match (line.toStdString(), std::regex (R"(.* [0-9]+:[0-9]{2}:[0-9]{2}  thread [0-7] line [0-9]+)"))) << line;
}
