/*
 * Checks the log file that ApiClient::log writes: the form of a line, the size limit, whole lines
 * under concurrent writers, and which catalogue requests leave a line. Each test first creates a
 * TempHome, since logFile() and readLog() are expected to resolve inside it, and then writes
 * through the client and matches the text read back. The concurrency tests must wait for their
 * writers to finish before they read.
 */
#include <gtest/gtest.h>

#include "service/ApiClient.h"
#include "support/TestSupport.h"
#include "support/LocalServer.h"

#include <regex>

using namespace testing_support;

namespace
{
    juce::File logFile() { return ApiClient::supportFolder ("Logs").getChildFile ("divova.tovel Library.log"); }

    // A failed assertion here ends only this helper; the calling test carries on.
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
    // The bare \n inside the message must come back as \r\n. The day and hour carry no leading
    // zero, and two spaces part the time from the message.
    const std::regex pattern (R"(^([1-9]|[12][0-9]|3[01]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) 20[0-9]{2} ([0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]  café first\r\nsecond\r\n$)");
    EXPECT_TRUE (std::regex_match (text.toStdString(), pattern)) << text;

    const auto now = juce::Time::getCurrentTime();
    EXPECT_TRUE (text.startsWith (juce::String (now.getDayOfMonth()) + " ")) << text;
    EXPECT_TRUE (logFile().getParentDirectory() == home.home().getChildFile (".local/state/divova.tovel"));
}

TEST (Log, ReplacesAFileOverOneMillionBytesWithoutBackup)
{
    struct Case { size_t existing; bool replaced; };

    // The limit is exclusive: 1000000 bytes are still appended to, one byte more starts the file
    // afresh.
    for (const auto c : { Case { 1000001, true }, Case { 1000000, false }, Case { 10, false } })
    {
        TempHome home;
        writeBytes (logFile(), c.existing);
        ApiClient::log ("next");

        const auto text = readLog();
        // The length of the old filling still in front. A replaced file starts with the day's
        // digit, so this is 0; otherwise the new line begins right after the last x.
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

    // Counts running jobs as well as queued ones, so at zero all 8 x 50 lines have been logged.
    while (pool.getNumJobs() > 0)
        juce::Thread::sleep (5);

    juce::StringArray lines;
    // Splits at either character, so every \r\n also yields an empty token, removed below.
    lines.addTokens (readLog(), "\r\n", {});
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 400);
    for (const auto& line : lines)
        EXPECT_TRUE (std::regex_match (line.toStdString(), std::regex (R"(.* [0-9]+:[0-9]{2}:[0-9]{2}  thread [0-7] line [0-9]+)"))) << line;
}

TEST (Log, WholeLinesFromTwoProcessesAtOnce)
{
    TempHome home;
    const auto writer = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("divova_shared_writer");
    ASSERT_TRUE (writer.existsAsFile());

    constexpr int count = 400;
    juce::ChildProcess a, b;
    // Both writers start before either is waited for, so that their writes can overlap.
    ASSERT_TRUE (a.start (juce::StringArray { writer.getFullPathName(), "--log", "a", juce::String (count) }, 0));
    ASSERT_TRUE (b.start (juce::StringArray { writer.getFullPathName(), "--log", "b", juce::String (count) }, 0));
    ASSERT_TRUE (a.waitForProcessToFinish (60000) && b.waitForProcessToFinish (60000));

    juce::StringArray lines;
    lines.addTokens (readLog(), "\r\n", {});
    lines.removeEmptyStrings();
    EXPECT_EQ (lines.size(), 2 * count);
    // The 200 dashes make each line long, so that a torn or mixed one fails the match.
    for (const auto& line : lines)
        ASSERT_TRUE (std::regex_match (line.toStdString(), std::regex (R"(.* [0-9]+:[0-9]{2}:[0-9]{2}  [ab] line [0-9]+-{200})"))) << line;
}

TEST (Log, AFailureThatGoesOnIsLoggedOnceUntilTheAnswerChanges)
{
    TempHome home;
    LocalServer server;
    server.on ("GET", "/api.php", [] (const httplib::Request&, httplib::Response& res) { res.set_content ("{}", "application/json"); });
    server.start();
    ApiClient api;

    // Returns once the callback has run, so requests never overlap and their log lines keep the
    // order of the calls.
    const auto ask = [&]
    {
        bool done = false;
        api.fetchCatalogue ([&] (bool, const juce::Array<StorePack>&, const ServiceError&) { done = true; });
        ASSERT_TRUE (runUntil ([&] { return done; }));
    };
    // Gives characters, not occurrences: one "catalogue -> 0\r\n" counts 16, hence the strlen in
    // the expectations.
    const auto count = [] (const char* text) { return readLog().length() - readLog().replace (text, "").length(); };

    // Out of reach, as the poll finds it every few seconds: one line.
    api.url = "http://127.0.0.1:1/api.php";
    for (int i = 0; i < 4; ++i)
        ask();
    EXPECT_EQ (count ("catalogue -> 0\r\n"), (int) strlen ("catalogue -> 0\r\n"));

    // Back, then out of reach again: each change is a line.
    api.url = server.base() + "/api.php";
    ask();
    ask();
    api.url = "http://127.0.0.1:1/api.php";
    ask();
    // Both successful requests leave a line; only a repeated failure is held back. The failures
    // add up to one line before the success and one after.
    EXPECT_EQ (count ("catalogue -> 200\r\n"), 2 * (int) strlen ("catalogue -> 200\r\n"));
    EXPECT_EQ (count ("catalogue -> 0\r\n"), 2 * (int) strlen ("catalogue -> 0\r\n"));
}
