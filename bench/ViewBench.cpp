// The browser's costs, printed:
//  - refreshGrid on 100 and 10,000 packs;
//  - painting the visible part of the grid at 100 and 10,000 packs;
//  - a keystroke of a search across 100,000 sounds, beside the search alone;
//  - opening the editor with 1,000 packs and a warm cover cache, to its first complete paint;
//  - resident memory after scrolling through 1,000 packs;
//  - memory taken by 300 covers.
// Runs against the stand-in service in-process; needs an X display (xvfb-run).
#include "Smoke.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "ui/LibraryView.h"
#include "StandInService.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <fstream>

namespace
{
    // Fractional milliseconds, so a round shorter than one millisecond still counts in the
    // averages.
    double now() { return juce::Time::getMillisecondCounterHiRes(); }

    // Runs the message loop in slices of 2 ms until done() holds, since a plain wait would block
    // everything posted to this thread. The condition is tested before the clock, so one that
    // already holds returns true without dispatching anything; false means timeoutMs ran out.
    bool pump (const std::function<bool()>& done, int timeoutMs = 60000)
    {
        const auto end = now() + timeoutMs;
        while (! done())
        {
            if (now() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        return true;
    }

    // Takes the figure from the VmRSS line of Linux's process status, which counts in units of
    // 1,024 bytes: "VmRSS: 2048 kB" gives 2048 * 1024 = 2,097,152. The 6 skips the label, and
    // atoll passes over the blanks after it. Without such a line the answer is -1.
    juce::int64 residentBytes()
    {
        std::ifstream in ("/proc/self/status");
        std::string line;
        while (std::getline (in, line))
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::atoll (line.c_str() + 6) * 1024;
        return -1;
    }

    // Derives each field from the index, so the same count always gives the same list. Pack 12,
    // for example, is house, C major, 102 BPM, "fr", priced 19.9 and launching. No image is set
    // here.
    juce::Array<StorePack> syntheticPacks (int count)
    {
        const char* genres[] = { "house", "techno", "trance", "pop", "dubstep", "autre" };
        juce::Array<StorePack> packs;
        for (int i = 0; i < count; ++i)
        {
            StorePack p;
            p.id = "p" + juce::String (i);
            p.name = "Pack number " + juce::String (i);
            p.genre = genres[i % 6];
            p.key = i % 2 ? "A minor" : "C major";
            p.bpm = juce::String (90 + i % 80);
            p.language = i % 3 ? "en" : "fr";
            p.tagline = "Toplines and chops";
            p.price = 24.9;
            p.currentPrice = i % 4 ? 24.9 : 19.9;
            p.launching = i % 4 == 0;
            p.isNew = i % 5 == 0;
            packs.add (p);
        }
        return packs;
    }

    // Adds copies of the demo packs (with their covers) until the catalogue holds `count`.
    void growCatalogue (StandInService& service, int count)
    {
        // Read once before the loop, so copies are made from the packs present at the start and
        // not from earlier copies. A catalogue that already holds count packs is left as it is.
        const auto demo = service.packs();
        for (int i = (int) demo.size(); i < count; ++i)
        {
            auto p = demo[(size_t) i % demo.size()];
            // The index keeps the ids distinct when the same demo pack is copied several times.
            p.id += "-" + std::to_string (i);
            p.name += " " + std::to_string (i);
            // Each added pack gets a cover to load. The demo packs themselves are not changed, so
            // the measurements below count the packs that name an image instead of assuming all
            // do.
            if (p.cover == demo::Cover::none)
                p.cover = demo::Cover::png;
            service.addPack (p);
        }
    }

    // Points the home and XDG folders into the given folder, replacing values already set. It has
    // to run before anything looks these folders up, or the user's own settings and caches would
    // be read and written.
    void setHome (const juce::File& folder)
    {
        // The first element spells out std::pair so that the others can be written as plain
        // braces. The empty suffix makes HOME the folder itself.
        for (auto [name, sub] : { std::pair { "HOME", "" }, { "XDG_CONFIG_HOME", "/.config" }, { "XDG_CACHE_HOME", "/.cache" },
                                  { "XDG_STATE_HOME", "/.state" }, { "XDG_DATA_HOME", "/.data" } })
            ::setenv (name, (folder.getFullPathName() + sub).toRawUTF8(), 1);
    }
}

// One service and one processor serve all the measurements, and their order matters: the synthetic
// lists come first, then the catalogue grows, and the editor rounds fill the disk cache of covers
// that the last two sections start with.
int main()
{
    // Declared first so that it is destroyed last: the components and the message loop below need
    // JUCE's message manager for as long as they exist.
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::TemporaryFile home;
    // TemporaryFile only picks an unused name; the folder itself has to be made.
    home.getFile().createDirectory();
    setHome (home.getFile());

    StandInService::Options options;
    options.console = [] (const std::string&) {};
    StandInService service (options);
    service.start();
    ::setenv ("DIVOVA_TOVEL_API", service.endpoint().c_str(), 1);

    // Created once the folders and the service's address are in the environment, so that its
    // session starts with both in place.
    LibraryProcessor processor;

    // ---- refreshGrid and painting the visible grid ----
    {
        LibraryView view (*processor.session, processor, [] {});
        view.setSize (1100, 660);
        // Lets the service's own packs arrive first, so that the first load is not still under way
        // when the list is replaced below.
        pump ([&] { return ! view.storePacks.isEmpty(); });
        double refreshMs[2] {}, paintMs[2] {};
        const int sizes[] = { 100, sized (10000, 200) };

        for (int s = 0; s < 2; ++s)
        {
            view.storePacks = syntheticPacks (sizes[s]);
            // One refresh outside the clock, so the change from the previous list does not weigh
            // on the average.
            view.refreshGrid();

            const int rounds = sized (20, 2);
            auto start = now();
            for (int i = 0; i < rounds; ++i)
            {
                view.choicesKey = {};   // rebuild the bar's choices too, as after a new load
                view.refreshGrid();
            }
            refreshMs[s] = (now() - start) / rounds;

            auto& content = view.grid.content;
            // In the content's coordinates, so it moves with the scroll position; the image below
            // has just this size.
            const auto visible = view.grid.viewport.getViewArea();
            juce::Image image (juce::Image::ARGB, visible.getWidth(), visible.getHeight(), true);
            start = now();
            for (int i = 0; i < rounds; ++i)
            {
                juce::Graphics g (image);
                // Moves the content so that the visible top left corner lands on the image's first
                // pixel: with the view at y = 300, content row 300 is drawn on row 0. The clip
                // that follows is in the content's coordinates, so it must come after this.
                g.setOrigin (-visible.getPosition());
                g.reduceClipRegion (visible);
                // Paints the content and its children directly, so the time holds no wait for a
                // repaint message.
                content.paintEntireComponent (g, false);
            }
            paintMs[s] = (now() - start) / rounds;
        }

        std::printf ("refreshGrid: %.2f ms at %d packs, %.2f ms at %d packs\n", refreshMs[0], sizes[0], refreshMs[1], sizes[1]);
        // A ratio near 1 means that painting costs the same however many packs lie outside the
        // view.
        std::printf ("paint visible grid (%dx%d): %.2f ms at %d packs, %.2f ms at %d packs, ratio %.2f\n",
                     view.grid.viewport.getViewWidth(), view.grid.viewport.getViewHeight(), paintMs[0], sizes[0], paintMs[1], sizes[1],
                     paintMs[1] / paintMs[0]);
    }

    // ---- the sounds table on a pack of 2,000 sounds ----
    {
        SoundsPanel panel (*processor.session, processor, [] (const ServiceError&) {});
        panel.setSize (440, 560);
        // The pack and its sounds are written straight into the panel, so no load from the service
        // enters the figures.
        panel.pack.id = "big";
        panel.pack.name = "Big pack";
        const char* layers[] = { "Lead", "HarmHigh", "HarmLow", "FullStack", "Adlibs" };
        const char* sections[] = { "Intro", "Verse", "Chorus", "Bridge", "Drop" };
        for (int i = 0; i < 2000; ++i)
        {
            Sound s;
            // The section changes with each sound and the layer after every five, so 25 sounds in
            // a row cover each pair once. Sound 7 is "Chorus/HarmHigh 7 Wet.wav": 7 % 5 = 2, and 7
            // / 5 = 1.
            s.path = juce::String (sections[i % 5]) + "/" + layers[i / 5 % 5] + " " + juce::String (i) + (i % 2 ? " Wet.wav" : " Dry.wav");
            s.name = s.path;
            s.section = sections[i % 5];
            s.layer = layers[i / 5 % 5];
            // One sound in 17, starting with the first, is a one-shot: 118 of the 2,000.
            s.category = i % 17 == 0 ? "One-Shots" : "Loops";
            s.version = i % 2 ? "Wet" : "Dry";
            s.bars = 1 + i % 4;
            s.duration = 4.0 + i % 30;
            s.size = 100000;
            panel.sounds.add (s);
        }

        const int rounds = sized (50, 2);
        auto start = now();
        for (int i = 0; i < rounds; ++i)
            panel.applyFilters();
        const auto filterMs = (now() - start) / rounds;

        // No generated path or layer name contains this whole word; the nearest are HarmHigh and
        // HarmLow.
        panel.query = "harmony";
        start = now();
        for (int i = 0; i < rounds; ++i)
            panel.applyFilters();
        const auto searchMs = (now() - start) / rounds;
        // The search is taken off again so that the repaint below is measured on the list without
        // it.
        panel.query = {};
        panel.applyFilters();

        juce::Image image (juce::Image::ARGB, panel.table.getWidth(), panel.table.getHeight(), true);
        start = now();
        for (int i = 0; i < rounds; ++i)
        {
            juce::Graphics g (image);
            panel.table.paintEntireComponent (g, false);
        }
        const auto paintMs = (now() - start) / rounds;
        std::printf ("sounds table, 2,000 sounds: applyFilters %.2f ms (%.2f ms with a search), full repaint of the visible table (%dx%d) %.2f ms\n",
                     filterMs, searchMs, panel.table.getWidth(), panel.table.getHeight(), paintMs);
    }

    // ---- a keystroke of a search across the library: 50 packs of 2,000 sounds ----
    {
        SoundsPanel panel (*processor.session, processor, [] (const ServiceError&) {});
        panel.setSize (900, 560);
        const char* layers[] = { "Lead", "HarmHigh", "HarmLow", "FullStack", "Adlibs" };
        const char* sections[] = { "Intro", "Verse", "Chorus", "Bridge", "Drop" };
        const int packCount = sized (50, 2), perPack = 2000;
        for (int p = 0; p < packCount; ++p)
        {
            Pack pack;
            pack.id = "pack-" + juce::String (p);
            pack.name = "Pack " + juce::String (p);
            juce::Array<Sound> list;
            for (int i = 0; i < perPack; ++i)
            {
                Sound s;
                s.path = juce::String (sections[i % 5]) + "/" + layers[i / 5 % 5] + " " + juce::String (i) + (i % 2 ? " Wet.wav" : " Dry.wav");
                // The name drops folder and extension, unlike in the section above:
                // "Chorus/HarmHigh 7 Wet.wav" becomes "HarmHigh 7 Wet".
                s.name = s.path.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false);
                s.section = sections[i % 5];
                s.layer = layers[i / 5 % 5];
                s.category = i % 17 == 0 ? "One-Shots" : "Loops";
                s.version = i % 2 ? "Wet" : "Dry";
                // Key and tempo are the same for all sounds and equal the project's values set
                // further down for the fit filters.
                s.key = "A minor";
                s.bpm = 120;
                s.bars = 1 + i % 4;
                s.duration = 4.0 + i % 30;
                s.size = 100000;
                list.add (s);
            }
            // Each pack goes into the search under its own id, so one find goes through all of
            // them.
            panel.search.setPack (pack, list);
        }

        const int rounds = sized (20, 2);
        size_t hits = 0;
        auto start = now();
        for (int i = 0; i < rounds; ++i)
            hits = panel.search.find ("h").size();
        const auto findMs = (now() - start) / rounds;

        // Each round a keystroke: "h" typed into an empty field, then taken back.
        const auto keystrokeMs = [&]
        {
            double total = 0.0;
            for (int i = 0; i < rounds; ++i)
            {
                panel.query = {};
                panel.applyFilters();
                // The clock starts after the field is emptied and the full list is back, so only
                // the typing of "h" is counted.
                const auto typed = now();
                panel.query = "h";
                panel.applyFilters();
                total += now() - typed;
            }
            return total / rounds;
        };
        const auto keyMs = keystrokeMs();
        std::printf ("search across %d sounds for \"h\": find alone %.2f ms (%d hits), the keystroke (find, filters, table) %.2f ms, %d rows\n",
                     packCount * perPack, findMs, (int) hits, keyMs, panel.rows.size());

        // The same keystroke with both fit filters on, for a project in A minor at 120 BPM.
        panel.syncBar.keyBox.setSelectedId (MusicalKey::all().indexOf (MusicalKey::parse ("A minor")) + 2, juce::sendNotificationSync);
        // Notified synchronously, so the listeners have run before the filters are switched on and
        // timed.
        panel.syncBar.tempoField.setText ("120", juce::sendNotificationSync);
        panel.setFits (true, true);
        const auto fitMs = keystrokeMs();
        std::printf ("the same keystroke with Fits my key and Fits my tempo on: %.2f ms, %d rows\n", fitMs, panel.rows.size());
        // The query is still "h" from the last round, so with these filters off the selection
        // below is about the plain search's rows.
        panel.setFits (false, false);

        // Ctrl+A on those rows, none on disk: each is looked for on disk, and the page asks.
        start = now();
        // The last row is included in the range, hence the - 1.
        panel.table.selectRangeOfRows (0, panel.rows.size() - 1);
        const auto selectMs = now() - start;
        std::printf ("selecting all %d rows, none on disk: %.0f ms, %d downloads started, asking: %s\n", panel.rows.size(), selectMs,
                     panel.files.count(), panel.fetches.downloadAllButton.isVisible() ? "yes" : "no");
    }

    // ---- opening the editor with 1,000 packs, cover cache warm ----
    const int catalogueSize = sized (1000, 40), coverCount = sized (300, 20);
    // Done only now, so the views above loaded the smaller catalogue.
    growCatalogue (service, catalogueSize);
    // True once each card touching the visible area has a valid image, leaving out packs that name
    // none. An empty grid gives false, so a wait does not end before the packs are there.
    auto visibleCoversIn = [] (LibraryView& view)
    {
        const auto area = view.grid.viewport.getViewArea();
        const auto layout = view.grid.layout();
        for (int i = 0; i < view.grid.packs.size(); ++i)
            if (layout.card (i).intersects (area))
                if (view.grid.packs[i].image.isNotEmpty() && ! view.covers[view.grid.packs[i].id].isValid())
                    return false;
        return view.grid.packs.size() > 0;
    };

    // Index 0 is the round with an empty cover cache, index 1 the one after it was filled.
    double firstPaintMs[2] {}, completeMs[2] {};
    for (int round = 0; round < 2; ++round)
    {
        const auto start = now();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto& view = *static_cast<LibraryEditor&> (*editor).getView();
        pump ([&] { return view.storePacks.size() >= catalogueSize; });
        // The snapshot paints the whole editor before returning, so the time taken next includes
        // the drawing and not just the arrival of the packs.
        auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
        firstPaintMs[round] = now() - start;
        pump ([&] { return visibleCoversIn (view); });
        snapshot = editor->createComponentSnapshot (editor->getLocalBounds());
        // Counted from the same start as the first paint, so it includes that paint and the wait
        // for the covers.
        completeMs[round] = now() - start;

        // Let every cover of the catalogue reach the disk cache before the next round.
        const auto cache = CoverLoader::cacheFolder();
        int withCover = 0;
        // A pack without an image never adds a file, so waiting for one file per pack could last
        // until the timeout of five minutes.
        for (const auto& p : view.storePacks)
            withCover += p.image.isNotEmpty();
        pump ([&] { return cache.getNumberOfChildFiles (juce::File::findFiles) >= withCover; }, 300000);
        // The editor goes before the next one is created, and the loop then runs for half a second
        // so that leftover messages do not fall into the next round's time.
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    }
    std::printf ("editor with %d packs: first paint with the catalogue %.0f ms cold, %.0f ms warm; "
                 "visible covers all in %.0f ms cold, %.0f ms warm (cover cache empty, then filled)\n",
                 catalogueSize, firstPaintMs[0], firstPaintMs[1], completeMs[0], completeMs[1]);

    // ---- resident memory after scrolling through 1,000 packs ----
    {
        LibraryView view (*processor.session, processor, [] {});
        view.setSize (1100, 660);
        pump ([&] { return view.storePacks.size() >= catalogueSize; });
        view.setMode (true);
        auto& viewport = view.grid.viewport;
        const auto start = now();
        // Steps by one view height so that no row is skipped. With 2,000 pixels of content and a
        // view of 660 the steps are 0, 660, 1,320 and 1,980, the last held back by the viewport to
        // 1,340.
        for (int y = 0; y < viewport.getViewedComponent()->getHeight(); y += viewport.getViewHeight())
        {
            viewport.setViewPosition (0, y);
            // Waits for this screen's covers before moving on, so the total measures loading as
            // well as scrolling.
            pump ([&] { return visibleCoversIn (view); }, 20000);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        int held = 0;
        // Counts valid images, not entries, since an entry may hold an empty image.
        for (const auto& [id, image] : view.covers)
            held += image.isValid();
        std::printf ("scrolled through %d packs screen by screen in %.0f ms: %d covers held, resident memory %.0f MB\n",
                     catalogueSize, now() - start, held, (double) residentBytes() / 1e6);
    }

    // ---- memory of 300 covers ----
    {
        LibraryView view (*processor.session, processor, [] {});
        view.setSize (1100, 660);
        pump ([&] { return view.storePacks.size() >= catalogueSize; });
        view.covers.clear();
        // Pending messages are handled before the first reading, so that they do not count as
        // growth.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        const auto before = residentBytes();
        int withCover = 0;
        // coverCount must not exceed the number of packs loaded, because getReference needs an
        // index inside the array; 300 of 1,000 and 20 of 40 both keep to that.
        for (int i = 0; i < coverCount; ++i)
        {
            withCover += view.storePacks.getReference (i).image.isNotEmpty();
            view.loadCover (view.storePacks.getReference (i));
        }
        pump ([&]
        {
            int loaded = 0;
            for (const auto& [id, image] : view.covers)
                loaded += image.isValid();
            return loaded >= withCover;
        });
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        const auto after = residentBytes();
        juce::int64 pixels = 0;
        for (auto& [id, image] : view.covers)
            if (image.isValid())
            {
                const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
                // The stride is the real length of a row in bytes, padding included. At four bytes
                // a pixel without padding, a cover takes 320 * 4 * 320 = 409,600 bytes, printed as
                // 410 KB.
                pixels += (juce::int64) data.lineStride * data.height;
            }
        // The 1 in jmax avoids a division by zero when none of the packs names an image.
        std::printf ("%d covers at 320 x 320: %.1f MB of image data (%.0f KB each); resident memory grew %.1f MB\n",
                     withCover, (double) pixels / 1e6, (double) pixels / juce::jmax (1, withCover) / 1e3, (double) (after - before) / 1e6);
    }

    return 0;
}
