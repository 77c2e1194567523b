// Lifetime under load: rounds of an editor opened on a signed-in processor against the stand-in
// service, with covers, sound downloads, a Store extract preview and an upload in flight behind
// delayed, stalled or cut answers, closed at a random moment. After every round: nothing of the
// processor still runs, and nothing is left half-written on disk.
//
// Each run takes a new seed, printed at the start; DIVOVA_SOAK_SEED and DIVOVA_SOAK_ROUNDS replay a
// run. A run that had time for too few rounds fails.
#include "support/ViewFixture.h"
#include "support/ClientFixture.h"
#include "plugin/PluginEditor.h"
#include "platform/Folders.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <optional>
#include <map>
#include <random>
#include <thread>

using namespace testing_support;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define DIVOVA_SOAK_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define DIVOVA_SOAK_SANITIZED 1
 #endif
#endif
#ifndef DIVOVA_SOAK_SANITIZED
 #define DIVOVA_SOAK_SANITIZED 0
#endif

namespace
{
    constexpr bool sanitized = DIVOVA_SOAK_SANITIZED != 0;

    // How long a closed editor and its destroyed processor may take to have every thread of theirs
    // gone: the client stops its transfers "within about a second".
    constexpr int threadGraceMs = sanitized ? 5000 : 1500;

    std::uint32_t environmentNumber (const char* name, std::uint32_t fallback)
    {
        const auto text = juce::SystemStats::getEnvironmentVariable (name, {});
        return text.containsOnly ("0123456789") && text.isNotEmpty() ? (std::uint32_t) text.getLargeIntValue() : fallback;
    }

    std::vector<int> threadIds()
    {
        std::vector<int> ids;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
            ids.push_back (entry.getFile().getFileName().getIntValue());
        std::sort (ids.begin(), ids.end());
        return ids;
    }

    std::string threadName (int id)
    {
        std::ifstream in ("/proc/self/task/" + std::to_string (id) + "/comm");
        std::string name;
        std::getline (in, name);
        return name;
    }

    // The names of the threads that are not in the baseline, for the report.
    std::string newThreads (const std::vector<int>& baseline)
    {
        std::string names;
        for (const auto id : threadIds())
            if (! std::binary_search (baseline.begin(), baseline.end(), id))
            {
                // What the thread waits in, to tell a leak from a thread still on its way out.
                const auto task = juce::File ("/proc/self/task/" + juce::String (id));
                names += (names.empty() ? "" : ", ") + threadName (id) + " (" + std::to_string (id) + ", in "
                       + task.getChildFile ("wchan").loadFileAsString().toStdString() + ")";
            }
        return names;
    }

    // Threads started since the baseline, but for JUCE's timer thread, which stays once started.
    int strayThreads (const std::vector<int>& baseline)
    {
        int n = 0;
        for (const auto id : threadIds())
            if (! std::binary_search (baseline.begin(), baseline.end(), id) && threadName (id) != "JUCE Timer")
                ++n;
        return n;
    }

    juce::Array<juce::File> filesUnder (const juce::File& folder)
    {
        juce::Array<juce::File> files;
        if (folder.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles))
                files.add (entry.getFile());
        return files;
    }

    // What one round does: the faults it sets and when it closes the editor.
    struct Plan
    {
        std::map<std::string, StandInService::Fault> faults;
        // Closed once this many steps have started (whatever the machine's speed) and a random
        // while more has passed, or at the latest after closeLatestMs.
        int closeAfterSteps = 0, closeDelayMs = 0;
        static constexpr int closeLatestMs = 4000;
        bool destroyProcessorAtOnce = false;   // no message loop between the editor and the processor
        bool paints = false;           // the whole editor painted now and then, covers and waveform included
        bool uploadFromPanel = false;
        bool clearCaches = false;
        int firstRow = 0, lastRow = 0, storePick = 0;
        std::vector<int> order { 0, 1, 2 };     // library downloads, Store preview, upload
    };

    Plan makePlan (std::mt19937& random)
    {
        const auto chance = [&random] (double p) { return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p; };
        const auto between = [&random] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); };

        Plan plan;
        const std::pair<const char*, int> delays[] = { { "catalogue", 300 }, { "moi", 300 }, { "pack", 300 }, { "version", 300 },
                                                       { "offres", 200 }, { "mes-briefs", 200 }, { "brief", 300 },
                                                       { "son", 600 }, { "extrait", 800 }, { "couverture", 1500 }, { "brief/fichier", 600 } };
        for (const auto& [route, longest] : delays)
            if (chance (0.6))
                plan.faults[route].delayMs = between (0, longest);

        // Only a few covers are slow: the stand-in answers with a handful of threads, and some two
        // dozen covers are asked for at once.
        if (plan.faults.count ("couverture") > 0)
            plan.faults["couverture"].times = between (1, 6);

        // A few answers that stop halfway for a long while, or are cut: a slow or broken network.
        for (const auto* route : { "son", "extrait", "couverture", "brief/fichier" })
        {
            if (chance (0.15))
            {
                auto& fault = plan.faults[route];
                fault.stallMs = between (500, 3000);
                fault.times = between (1, 2);
            }
            else if (chance (0.08) && std::string (route) != "brief/fichier")
            {
                auto& fault = plan.faults[route];
                fault.truncate = true;
                fault.times = 1;
            }
        }

        plan.closeAfterSteps = between (0, 3);
        plan.closeDelayMs = chance (0.1) ? 0 : between (0, 600);
        plan.destroyProcessorAtOnce = chance (0.5);
        plan.paints = chance (0.5);
        plan.uploadFromPanel = chance (0.5);
        plan.clearCaches = chance (0.5);
        plan.firstRow = between (0, 3);
        plan.lastRow = plan.firstRow + between (0, 4);
        plan.storePick = between (0, 1000);
        std::shuffle (plan.order.begin(), plan.order.end(), random);
        return plan;
    }

    // The host's audio thread: blocks keep coming until the host stops it.
    class FakeAudioThread
    {
    public:
        explicit FakeAudioThread (LibraryProcessor& p) : processor (p)
        {
            processor.prepareToPlay (44100.0, 512);
            thread = std::thread ([this]
            {
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;
                while (! stopping)
                {
                    buffer.clear();
                    processor.processBlock (buffer, midi);
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            });
        }

        ~FakeAudioThread() { stop(); }

        void stop()
        {
            stopping = true;
            if (thread.joinable())
            {
                thread.join();
                processor.releaseResources();
            }
        }

    private:
        LibraryProcessor& processor;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    struct SoakFixture : ViewFixture
    {
        const juce::String email = "soak@example.com";
        juce::File smallInstrumental, largeInstrumental;
        juce::File library, caches;

        // Every sound the stand-in can serve: its local file and its listed size.
        std::map<juce::String, juce::int64> listedSizes;
        // Reference bytes of what the stand-in serves, fetched once, by the cache file's name.
        std::map<juce::String, juce::int64> servedCoverSizes, servedExtractSizes;
        std::map<juce::String, juce::String> coverAddresses;

        void SetUp() override
        {
            ViewFixture::SetUp();
            ASSERT_FALSE (HasFatalFailure());
            service->signIn (email.toStdString());   // seeds the account with its three packs

            library = Folders::soundLibrary();
            caches = ApiClient::supportFolder ("Caches");

            for (const auto& pack : service->packs())
            {
                Pack p;
                p.id = pack.id;
                p.name = juce::String::fromUTF8 (pack.name.c_str());
                for (const auto& served : pack.sounds)
                {
                    Sound s;
                    s.path = juce::String::fromUTF8 (served.path.c_str());
                    const auto file = processor->api.localFileFor (p, s);
                    if (file != juce::File())
                        listedSizes[file.getFullPathName()] = served.size();
                }
            }

            juce::Random bytes (7);
            for (auto [file, size] : { std::pair { &smallInstrumental, 300 * 1000 }, { &largeInstrumental, 9 * 1000 * 1000 } })
            {
                juce::MemoryBlock block ((size_t) size);
                bytes.fillBitsRandomly (block.getData(), block.getSize());
                *file = home.home().getChildFile ("beat " + juce::String (size) + ".wav");
                ASSERT_TRUE (file->replaceWithData (block.getData(), block.getSize()));
            }

            processor.reset();
        }

        static juce::int64 servedSize (const juce::String& address)
        {
            juce::MemoryBlock bytes;
            return juce::URL (address).readEntireBinaryStream (bytes) ? (juce::int64) bytes.getSize() : -1;
        }

        // No ".part" anywhere, no temporary sibling of a file being replaced, every sound at its
        // listed size, every cached cover and extract whole. Returns the problems found.
        juce::StringArray halfWrittenFiles()
        {
            juce::StringArray problems;
            for (const auto& file : filesUnder (home.home()))
            {
                const auto name = file.getFileName();
                if (name.endsWith (".part") || name.contains ("_temp"))
                    problems.add ("left behind: " + file.getFullPathName());
            }

            for (const auto& file : filesUnder (library))
            {
                const auto listed = listedSizes.find (file.getFullPathName());
                if (listed == listedSizes.end())
                    problems.add ("not a listed sound: " + file.getFullPathName());
                else if (file.getSize() != listed->second)
                    problems.add (file.getFullPathName() + ": " + juce::String (file.getSize()) + " bytes, listed " + juce::String (listed->second));
            }

            for (const auto& file : filesUnder (CoverLoader::cacheFolder()))
            {
                const auto address = coverAddresses.find (file.getFileName());
                if (address == coverAddresses.end())
                    continue;
                if (servedCoverSizes.count (file.getFileName()) == 0)
                    servedCoverSizes[file.getFileName()] = servedSize (address->second);
                if (file.getSize() != servedCoverSizes[file.getFileName()])
                    problems.add ("cover " + address->second + " cached with " + juce::String (file.getSize()) + " bytes of "
                                  + juce::String (servedCoverSizes[file.getFileName()]));
            }

            for (const auto& file : filesUnder (caches.getChildFile ("extracts")))
            {
                const auto name = file.getFileName();
                if (! name.endsWith (".mp3"))
                    continue;
                // Named by the pack id's bytes in hexadecimal.
                if (servedExtractSizes.count (name) == 0)
                {
                    juce::MemoryBlock id;
                    id.loadFromHexString (name.fromFirstOccurrenceOf ("extract-", false, false).upToLastOccurrenceOf (".mp3", false, false));
                    servedExtractSizes[name] = servedSize (juce::String (service->base()) + "extraits/" + id.toString() + ".mp3");
                }
                if (file.getSize() != servedExtractSizes[name])
                    problems.add ("extract " + name + " cached with " + juce::String (file.getSize()) + " bytes of " + juce::String (servedExtractSizes[name]));
            }

            return problems;
        }

        struct Outcome
        {
            int teardownMs = 0;
            int stepsDone = 0;
        };

        // One round: open, start the work of the plan, close at its moment, destroy the processor.
        Outcome runRound (const Plan& plan, bool warmUp)
        {
            Outcome outcome;
            service->clearFaults();
            for (const auto& [route, fault] : plan.faults)
                service->setFault (route, fault);

            processor = std::make_unique<LibraryProcessor>();
            processor->api.token = service->signIn (email.toStdString());
            processor->api.email = email;
            auto audio = std::make_unique<FakeAudioThread> (*processor);

            // Results the client delivers after its processor is gone would be a fault of their own.
            auto processorGone = std::make_shared<bool> (false);

            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            auto* libraryEditor = dynamic_cast<LibraryEditor*> (editor.get());
            EXPECT_NE (libraryEditor, nullptr);

            int step = 0, phase = 0;
            juce::String chosen;
            const auto started = juce::Time::getMillisecondCounter();
            const auto elapsed = [started] { return (int) (juce::Time::getMillisecondCounter() - started); };

            // Each step advances when what it needs is there; false while it waits.
            const auto advance = [&]() -> bool
            {
                auto& shown = *libraryEditor->getView();
                switch (plan.order[(size_t) step])
                {
                    case 0:   // My library: a pack's sounds selected, so they download
                        if (phase == 0) { shown.setMode (false); return ++phase, false; }
                        if (phase == 1)
                        {
                            if (shown.libraryPacks.isEmpty())
                                return false;
                            chosen = shown.libraryPacks[plan.storePick % shown.libraryPacks.size()].id;
                            shown.grid.selectedId = chosen;
                            shown.selectPack (chosen);
                            return ++phase, false;
                        }
                        if (shown.soundsPanel.pack.id != chosen || shown.soundsPanel.rows.isEmpty())
                            return false;
                        shown.soundsPanel.table.selectRangeOfRows (juce::jmin (plan.firstRow, shown.soundsPanel.rows.size() - 1),
                                                                  juce::jmin (plan.lastRow, shown.soundsPanel.rows.size() - 1));
                        shown.soundsPanel.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey));
                        return true;

                    case 1:   // the Store's pack page: its extract fetched, then previewed
                        if (phase == 0) { shown.setMode (true); return ++phase, false; }
                        if (phase == 1)
                        {
                            juce::StringArray withExtract;
                            for (const auto& p : shown.storePacks)
                                if (p.extract.isNotEmpty())
                                    withExtract.add (p.id);
                            if (withExtract.isEmpty())
                                return false;
                            chosen = withExtract[plan.storePick % withExtract.size()];
                            shown.grid.selectedId = chosen;
                            shown.selectPack (chosen);
                            return ++phase, false;
                        }
                        if (shown.storeDetail.pack.id != chosen || ! shown.storeDetail.previewButton.isEnabled())
                            return false;
                        shown.storeDetail.previewButton.onClick();
                        return true;

                    default:  // an instrumental going up, from Made to order or straight through the client
                        if (plan.uploadFromPanel)
                        {
                            shown.showCustom();
                            auto& panel = shown.customPanel;
                            panel.artistEditor.setText ("Soak");
                            panel.termsToggle.setToggleState (true, juce::dontSendNotification);
                            panel.choose (0);
                            panel.setInstrumental (largeInstrumental);
                            panel.send();
                        }
                        else
                        {
                            processor->api.uploadInstrumental (warmUp ? smallInstrumental : largeInstrumental,
                                [processorGone] (float) { EXPECT_FALSE (*processorGone) << "upload progress after the processor went"; },
                                [processorGone] (bool, const juce::String&, const ServiceError&) { EXPECT_FALSE (*processorGone) << "upload result after the processor went"; });
                        }
                        return true;
                }
            };

            int stepsAt = -1;   // when the steps wanted before closing had all started
            const auto runSteps = [&] (int stepsWanted, int delayMs, int latestMs)
            {
                while (elapsed() < latestMs)
                {
                    if (step >= stepsWanted && stepsAt < 0)
                        stepsAt = elapsed();
                    if (stepsAt >= 0 && elapsed() >= stepsAt + delayMs)
                        return;
                    if (step < (int) plan.order.size() && advance())
                    {
                        ++step;
                        phase = 0;
                        ++outcome.stepsDone;
                        continue;
                    }
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
                    if (plan.paints && elapsed() % 100 < 10)
                        editor->createComponentSnapshot (editor->getLocalBounds());
                }
            };

            if (warmUp)
            {
                // Everything to its end, so that whatever the process keeps for good is started.
                runSteps (3, 0, 60000);
                EXPECT_EQ (outcome.stepsDone, 3);
                EXPECT_TRUE (settle (60000));
                runUntil ([&]
                {
                    for (const auto& [id, image] : libraryEditor->getView()->covers)
                        if (! image.isValid())
                            return false;
                    return true;
                }, 20000);
                runFor (200);
            }
            else if (plan.closeAfterSteps > 0 || plan.closeDelayMs > 0)
            {
                runSteps (plan.closeAfterSteps, plan.closeDelayMs, Plan::closeLatestMs);
            }

            const auto closing = juce::Time::getMillisecondCounter();
            editor.reset();
            if (! plan.destroyProcessorAtOnce)
                runFor (10);
            audio->stop();
            processor.reset();
            *processorGone = true;
            outcome.teardownMs = (int) (juce::Time::getMillisecondCounter() - closing);

            // Results posted just before the end reach their dead owners now.
            runFor (20);
            return outcome;
        }
    };
}

TEST_F (SoakFixture, EditorsClosedAtRandomMomentsLeaveNoThreadAndNoHalfWrittenFile)
{
    // A new seed every run, so that runs together cover more than one sequence of faults; the
    // printed seed replays one.
    const auto seed = environmentNumber ("DIVOVA_SOAK_SEED", (std::uint32_t) std::random_device() ());
    const auto rounds = (int) environmentNumber ("DIVOVA_SOAK_ROUNDS", sanitized ? 20u : 100u);
    // The time is a cap: a slow, busy or sanitized machine runs fewer rounds, not a longer test.
    // Longer soaks are one variable away.
    const auto budgetMs = 1000 * (int) environmentNumber ("DIVOVA_SOAK_SECONDS", sanitized ? 120u : 90u);
    std::cout << "[ soak     ] seed " << seed << " (DIVOVA_SOAK_SEED), " << rounds << " rounds (DIVOVA_SOAK_ROUNDS), at most "
              << budgetMs / 1000 << " s (DIVOVA_SOAK_SECONDS)" << (sanitized ? ", sanitized build" : "") << std::endl;

    const auto started = juce::Time::getMillisecondCounter();
    const auto before = threadIds();

    // The warm-up round starts what the process keeps for good (the timer thread, the Secret
    // Service's D-Bus threads, the stand-in's server threads); its threads are the baseline.
    {
        Plan gentle;
        const auto outcome = runRound (gentle, true);
        EXPECT_EQ (outcome.stepsDone, 3);
    }

    // The addresses of the covers, to tell a cached cover from a cut one.
    {
        auto lister = std::make_unique<LibraryProcessor>();
        std::optional<juce::Array<StorePack>> listed;
        lister->api.fetchCatalogue ([&] (bool, const juce::Array<StorePack>& packs, const ServiceError&) { listed = packs; });
        ASSERT_TRUE (runUntil ([&] { return listed.has_value(); }, 20000));
        for (const auto& p : *listed)
            if (p.image.isNotEmpty())
                coverAddresses[CoverLoader::cacheName (p.image)] = p.image;
        ASSERT_FALSE (coverAddresses.empty());
    }

    juce::Thread::sleep (300);
    const auto baseline = threadIds();
    std::cout << "[ soak     ] threads: " << before.size() << " before, " << baseline.size() << " after the warm-up" << std::endl;
    {
        const auto problems = halfWrittenFiles();
        EXPECT_TRUE (problems.isEmpty()) << "warm-up: " << problems.joinIntoString ("\n").toStdString();
    }

    int slowestTeardown = 0, stepsDone = 0, failedRounds = 0, roundsRun = 0;
    for (int round = 1; round <= rounds && failedRounds < 3; ++round)
    {
        if ((int) (juce::Time::getMillisecondCounter() - started) > budgetMs)
        {
            std::cout << "[ soak     ] time budget spent: stopped before round " << round << std::endl;
            break;
        }
        ++roundsRun;
        std::mt19937 random (seed * 7919u + (std::uint32_t) round);
        const auto plan = makePlan (random);
        const auto replay = "round " + std::to_string (round) + " (DIVOVA_SOAK_SEED=" + std::to_string (seed)
                          + " DIVOVA_SOAK_ROUNDS=" + std::to_string (round) + ", closed " + std::to_string (plan.closeDelayMs)
                          + " ms after step " + std::to_string (plan.closeAfterSteps) + ")";

        const auto outcome = runRound (plan, false);
        slowestTeardown = std::max (slowestTeardown, outcome.teardownMs);
        stepsDone += outcome.stepsDone;
        const auto quick = outcome.teardownMs < (sanitized ? 10000 : 3000);
        EXPECT_TRUE (quick) << "closing took " << outcome.teardownMs << " ms: " << replay;

        // Threads of the round, gone within a short while; the process's own stay.
        const auto gone = runUntil ([&] { return threadIds().size() <= baseline.size(); }, threadGraceMs);
        EXPECT_TRUE (gone) << threadIds().size() << " threads instead of " << baseline.size() << " " << threadGraceMs
                           << " ms after the processor went, new: " << newThreads (baseline) << "; " << replay;
        if (! gone)
            runUntil ([&] { return threadIds().size() <= baseline.size(); }, 30000);   // let the next round start clean

        const auto problems = halfWrittenFiles();
        EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString ("\n").toStdString() << "\n" << replay;

        // Later rounds download again, and fetch covers and extracts again half of the time.
        library.deleteRecursively();
        if (plan.clearCaches)
            caches.deleteRecursively();

        if (! quick || ! gone || ! problems.isEmpty())
            ++failedRounds;
    }

    // A soak that had no time for its rounds proved nothing: a machine that slow needs a longer
    // DIVOVA_SOAK_SECONDS, not a pass.
    const auto enough = juce::jmin (rounds, sanitized ? 5 : 20);
    EXPECT_GE (roundsRun, enough) << "only " << roundsRun << " of " << rounds << " rounds ran in " << budgetMs / 1000
                                  << " s (DIVOVA_SOAK_SECONDS); seed " << seed;
    std::cout << "[ soak     ] " << roundsRun << " rounds in " << (juce::Time::getMillisecondCounter() - started) / 1000.0 << " s, "
              << stepsDone << " steps started, slowest close " << slowestTeardown << " ms" << std::endl;
}

//==============================================================================
// What the soak found in the cover loads, pinned down: a view's covers stop with it, and a cut
// answer is neither shown nor kept (decoding a cut PNG can take the process down with JUCE 7.0.5).
TEST_F (ViewFixture, CoverLoadsEndWithTheirViewAndCutCoversAreNeitherShownNorKept)
{
    const auto before = threadIds();
    signIn();

    StandInService::Fault stall;
    stall.stallMs = 8000;
    service->setFault ("couverture", stall);
    startView();
    view->setMode (true);   // the Store's grid: its many covers are asked for at once
    ASSERT_TRUE (runUntil ([this] { return view->covers.size() >= 10; }));
    runFor (300);   // the covers' requests are out, their answers stalled halfway
    const auto closing = juce::Time::getMillisecondCounter();
    view.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - closing, 3000u);
    EXPECT_TRUE (runUntil ([&] { return strayThreads (before) == 0; }, 1500)) << "new: " << newThreads (before);
    EXPECT_TRUE (filesUnder (CoverLoader::cacheFolder()).isEmpty());

    StandInService::Fault cut;
    cut.truncate = true;
    service->setFault ("couverture", cut);
    startView();
    ASSERT_TRUE (settle());
    runFor (1000);
    for (const auto& [id, image] : view->covers)
        EXPECT_FALSE (image.isValid()) << id;
    EXPECT_TRUE (filesUnder (CoverLoader::cacheFolder()).isEmpty());

    // Whole answers again: every cover arrives and is kept.
    service->clearFaults();
    view.reset();
    startView();
    ASSERT_TRUE (coversArrived());
    EXPECT_EQ (filesUnder (CoverLoader::cacheFolder()).size(), (int) view->covers.size());
}

// A cut or too short extract leaves nothing in the cache, not even its part file.
TEST_F (ClientFixture, ExtractsThatFailLeaveNoPartFile)
{
    server.on ("GET", "/cut.mp3", [] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content_provider (4000, "audio/mpeg", [] (size_t offset, size_t, httplib::DataSink& sink)
        {
            if (offset >= 2000)
                return false;
            const std::string half (2000, 'a');
            sink.write (half.data(), half.size());
            return true;
        });
    });
    server.on ("GET", "/short.mp3", [] (const httplib::Request&, httplib::Response& res) { res.set_content (std::string (900, 'a'), "audio/mpeg"); });
    startClient();

    for (const auto* path : { "/cut.mp3", "/short.mp3" })
    {
        StorePack p;
        p.id = juce::String ("p") + (path + 1);
        p.extract = server.base() + path;
        std::optional<bool> ok;
        api->fetchExtract (p, [&] (bool success, const juce::File&) { ok = success; });
        ASSERT_TRUE (runUntil ([&] { return ok.has_value(); }, 20000)) << path;
        EXPECT_FALSE (*ok) << path;
        EXPECT_TRUE (filesUnder (ApiClient::supportFolder ("Caches").getChildFile ("extracts")).isEmpty()) << path;
    }
}
