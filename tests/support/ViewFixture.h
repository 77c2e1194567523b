#pragma once

#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "platform/CredentialStore.h"
#include "platform/WebOpener.h"
#include "ui/LibraryView.h"
#include "ui/Theme.h"
#include "support/TestSupport.h"
#include "StandInService.h"

namespace testing_support
{
    // A loop of a pack for the stand-in, at 120 BPM: named after its path, in the section its
    // path's first folder names, its noise seeded by its path.
    inline demo::SoundSpec loopSpec (const char* path, const char* layer, const char* version, juce::int64 frames)
    {
        demo::SoundSpec s;
        s.path = s.name = path;
        s.section = juce::String (path).upToFirstOccurrenceOf ("/", false, false).toStdString();
        s.layer = layer;
        s.category = "Loops";
        s.version = version;
        s.bpm = 120;
        s.frames = frames;
        s.seed = (juce::uint32) std::hash<std::string>() (path);
        return s;
    }

    // A processor talking to an in-process stand-in service, in a fresh home, with the addresses
    // the interface opens recorded instead of reaching a browser.
    struct ViewFixture : ::testing::Test
    {
        TempHome home;
        std::unique_ptr<StandInService> service;
        std::unique_ptr<LibraryProcessor> processor;
        std::unique_ptr<LibraryView> view;
        juce::StringArray opened;
        int rebuilds = 0;

        void SetUp() override
        {
            StandInService::Options options;
            options.console = [] (const std::string&) {};
            service = std::make_unique<StandInService> (options);
            ASSERT_GT (service->start(), 0);
            home.setEnv ("DIVOVA_TOVEL_API", service->endpoint());
            home.unsetEnv ("DIVOVA_TOVEL_SCALE");   // the interface at 100 %, whatever the calling shell says
            CredentialStore().save ({});
            WebOpener::setLauncher ([this] (const juce::StringArray& args) { opened.add (args[args.size() - 1]); return true; });
            Lang::fr = false;
            processor = std::make_unique<LibraryProcessor>();
        }

        void TearDown() override
        {
            view.reset();
            processor.reset();
            service.reset();
            WebOpener::setLauncher (nullptr);
            CredentialStore().save ({});
            Lang::fr = false;
        }

        // A new processor as the given format makes it: a plug-in in a host, or the standalone app.
        void recreateProcessorAs (juce::AudioProcessor::WrapperType type)
        {
            view.reset();
            processor.reset();
            juce::AudioProcessor::setTypeOfNextNewPlugin (type);
            processor = std::make_unique<LibraryProcessor>();
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        }

        void signIn (const std::string& email = "me@example.com")
        {
            processor->api.token = service->signIn (email);
            processor->api.email = email;
        }

        // Builds the view at a size and waits for the catalogue (and the library when signed in).
        void startView (int width = 1100, int height = 660)
        {
            view = std::make_unique<LibraryView> (*processor->session, *processor, [this] { ++rebuilds; });
            view->setSize (width, height);
            ASSERT_TRUE (runUntil ([this] { return view->storePacks.size() > 0 && (view->storeMode || view->libraryPacks.size() > 0); }, 10000));
        }

        bool coversArrived()
        {
            return runUntil ([this]
            {
                for (const auto& [id, image] : view->covers)
                    if (! image.isValid())
                        return false;
                return ! view->covers.empty();
            }, 20000);
        }

        static StorePack pack (const char* id, const char* bpm = "120", const char* genre = "house", const char* language = "en",
                               double price = 10.0, const char* name = nullptr)
        {
            StorePack p;
            p.id = id;
            p.name = name != nullptr ? juce::String::fromUTF8 (name) : juce::String ("Pack ") + id;
            p.bpm = bpm;
            p.genre = genre;
            p.language = language;
            p.key = "A minor";
            p.price = p.currentPrice = price;
            return p;
        }

        // Waits until every request of the client has been answered and its result has reached
        // the views (a result posted by a finished job runs before a message posted after it),
        // including requests those results started. "Nothing happened" checks come after this.
        bool settle (int timeoutMs = 20000)
        {
            for (int round = 0; round < 20; ++round)
            {
                if (! runUntil ([this] { return idle(); }, timeoutMs))
                    return false;
                if (! flushMessages (timeoutMs))
                    return false;
                if (idle())
                    return true;
            }
            return false;
        }

        // Nothing queued or running: requests, kept lists read from disk, covers, renders.
        bool idle() const
        {
            return ! processor->api.hasPendingWork() && ! processor->session->isReadingDisk()
                && (view == nullptr || (! view->coversPending() && ! view->soundsPanel.renders->isBusy()));
        }

        juce::StringArray gridIds() const
        {
            juce::StringArray ids;
            for (const auto& p : view->grid.packs)
                ids.add (p.id);
            return ids;
        }
    };

    // How far apart two colours are, summed over the channels.
    inline int distance (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    }
}
