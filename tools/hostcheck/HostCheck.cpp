// Loads the built plug-in the way a host does (JUCE's VST3 or LV2 hosting), then checks its
// buses, that it passes audio through bit for bit at several rates and block sizes (in 64 bits
// too when it offers double precision), that its editor opens and closes, and that saving and
// restoring its state works.
//
//   divova_hostcheck vst3 <bundle.vst3>
//   divova_hostcheck lv2 <bundle.lv2> <plugin URI>
//   divova_hostcheck vst3-module <bundle.vst3>
//
// The last one does without JUCE's hosting: it finds the binary the way Steinberg's module loader
// up to SDK 3.7.12 does, opens it with dlopen and reads the factory's class infos through the
// VST3 interfaces, where the plug-in's name must be right in UTF-8 and in UTF-16.
//
// It runs in a temporary HOME so that the plug-in's settings and log stay out of the user's.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <type_traits>

#include <dlfcn.h>

#include <X11/Xlib.h>

namespace
{
    int passed = 0, failed = 0;

    void check (bool ok, const juce::String& what)
    {
        (ok ? passed : failed)++;
        std::cout << (ok ? "  ok    " : "  FAIL  ") << what << std::endl;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& identifier)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, identifier);

        if (found.isEmpty())
        {
            std::cout << "no plug-in found at " << identifier << std::endl;
            return nullptr;
        }

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);

        if (instance == nullptr)
            std::cout << "could not instantiate: " << error << std::endl;

        return instance;
    }

    // Random input, processed in the given precision; true when the output is bit-identical to
    // the input. Random doubles carry more bits than a float holds.
    template <typename Sample = float>
    bool passesThrough (juce::AudioPluginInstance& plugin, double rate, int prepared, int block, juce::Random& random)
    {
        constexpr auto isDouble = std::is_same_v<Sample, double>;
        plugin.setProcessingPrecision (isDouble ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
        plugin.prepareToPlay (rate, prepared);
        const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<Sample> buffer (channels, block);
        juce::MidiBuffer midi;
        bool identical = true;

        for (int round = 0; round < 3; ++round)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, isDouble ? (Sample) (random.nextDouble() * 2.0 - 1.0)
                                                     : (Sample) (random.nextFloat() * 2.0f - 1.0f));

            const juce::AudioBuffer<Sample> input (buffer);
            plugin.processBlock (buffer, midi);

            for (int c = 0; c < plugin.getTotalNumOutputChannels(); ++c)
                identical = identical && std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c),
                                                      sizeof (Sample) * (size_t) block) == 0;
        }

        plugin.releaseResources();
        plugin.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
        return identical;
    }

    void checkBuses (juce::AudioPluginInstance& plugin, bool flexibleLayouts)
    {
        using Set = juce::AudioChannelSet;
        check (plugin.getMainBusNumInputChannels() == 2 && plugin.getMainBusNumOutputChannels() == 2,
               "default buses: stereo in, stereo out");

        auto layout = [] (Set in, Set out)
        {
            juce::AudioProcessor::BusesLayout l;
            l.inputBuses.add (in);
            l.outputBuses.add (out);
            return l;
        };

        check (plugin.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())), "stereo -> stereo accepted");
        check (! plugin.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())), "5.1 refused");

        if (flexibleLayouts)
        {
            check (plugin.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())), "mono -> mono accepted");
            check (! plugin.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())), "mono -> stereo refused");
        }
    }

    void checkAudio (juce::AudioPluginInstance& plugin)
    {
        juce::Random random (42);

        for (const auto rate : { 44100.0, 48000.0, 96000.0 })
            for (const auto block : { 1, 64, 512, 4096 })
                check (passesThrough (plugin, rate, block, block, random),
                       "bit-identical pass-through at " + juce::String (rate, 0) + " Hz, " + juce::String (block) + " samples");
    }

    // Through JUCE's host a VST3 plug-in may take 64-bit buffers (kSample64); LV2 ports are 32-bit.
    void checkDoublePrecision (juce::AudioPluginInstance& plugin, bool required)
    {
        if (! plugin.supportsDoublePrecisionProcessing())
        {
            if (required)
                check (false, "double precision offered");
            else
                std::cout << "  (no double precision through this format)" << std::endl;
            return;
        }

        juce::Random random (64);

        for (const auto rate : { 44100.0, 96000.0 })
            for (const auto block : { 1, 512 })
                check (passesThrough<double> (plugin, rate, block, block, random),
                       "bit-identical 64-bit pass-through at " + juce::String (rate, 0) + " Hz, " + juce::String (block) + " samples");
    }

    void checkOversizedBlock (juce::AudioPluginInstance& plugin)
    {
        juce::Random random (3);
        check (passesThrough (plugin, 48000.0, 256, 1024, random), "bit-identical with a block larger than prepared (1024 > 256)");
    }

    // Host and plug-in each carry their own JUCE and X connection; whichever loads last may leave
    // Xlib's default handler in place, which exits the process on the BadAtom errors that JUCE
    // provokes on a bare Xvfb. Report X errors and carry on, as a desktop host does.
    int reportXError (Display*, XErrorEvent* event)
    {
        std::cout << "  (X error " << (int) event->error_code << " on request " << (int) event->request_code << ")" << std::endl;
        return 0;
    }

    void checkEditor (juce::AudioPluginInstance& plugin)
    {
        XSetErrorHandler (reportXError);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        XSetErrorHandler (reportXError);
        check (editor != nullptr, "editor created");

        if (editor == nullptr)
            return;

        check (editor->getWidth() >= 900 && editor->getHeight() >= 520,
               "editor size " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()));

        {
            juce::DocumentWindow window ("divova hostcheck", juce::Colours::black, 0);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
            check (editor->isShowing(), "editor shown in a window");
            window.clearContentComponent();
        }

        plugin.editorBeingDeleted (editor.get());
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        check (plugin.getActiveEditor() == nullptr, "editor closed");
    }

    void checkState (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        juce::Random random (7);
        check (passesThrough (plugin, 48000.0, 512, 512, random),
               "state saved (" + juce::String ((int) state.getSize()) + " bytes) and restored; still bit-identical");
    }

    juce::String codeUnits (const std::u16string& text)
    {
        juce::String out;
        for (auto unit : text)
            out << juce::String::toHexString ((int) unit).paddedLeft ('0', 4) << " ";
        return out.trimEnd();
    }

    // The VST3 module as Steinberg's own loader sees it.
    void checkVst3Module (const juce::File& bundle)
    {
        using namespace Steinberg;

        // Up to SDK 3.7.12 the loader takes the bundle's name up to its first dot as the binary's.
        const auto stem = bundle.getFileName().upToFirstOccurrenceOf (".", false, false);
        const auto binary = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux").getChildFile (stem + ".so");
        check (binary.existsAsFile(), "binary where SDK 3.7.12's loader looks: Contents/x86_64-linux/" + stem + ".so");

        if (! binary.existsAsFile())
            return;

        auto* module = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        check (module != nullptr, "dlopen " + binary.getFileName() + (module == nullptr ? ": " + juce::String (dlerror()) : juce::String()));

        if (module == nullptr)
            return;

        using EntryFn = bool (*) (void*);
        using ExitFn = bool (*)();
        using FactoryFn = IPluginFactory* (PLUGIN_API*)();
        const auto entry = reinterpret_cast<EntryFn> (dlsym (module, "ModuleEntry"));
        const auto exit = reinterpret_cast<ExitFn> (dlsym (module, "ModuleExit"));
        const auto getFactory = reinterpret_cast<FactoryFn> (dlsym (module, "GetPluginFactory"));
        check (entry != nullptr && exit != nullptr && getFactory != nullptr, "exports ModuleEntry, ModuleExit and GetPluginFactory");

        if (entry == nullptr || exit == nullptr || getFactory == nullptr)
            return;

        check (entry (module), "ModuleEntry");
        auto* factory = getFactory();
        check (factory != nullptr, "GetPluginFactory");

        if (factory != nullptr)
        {
            void* found = nullptr;
            auto* factory2 = factory->queryInterface (IPluginFactory2::iid, &found) == kResultOk ? static_cast<IPluginFactory2*> (found) : nullptr;
            found = nullptr;
            auto* factory3 = factory->queryInterface (IPluginFactory3::iid, &found) == kResultOk ? static_cast<IPluginFactory3*> (found) : nullptr;
            check (factory2 != nullptr && factory3 != nullptr, "factory offers IPluginFactory2 and IPluginFactory3");

            const std::string expected8 ("divova.tov\xc3\xa9l library");
            const std::u16string expected16 (u"divova.tov\u00e9l library");
            const auto classes = factory->countClasses();
            int audioModules = 0;

            for (int32 i = 0; factory2 != nullptr && factory3 != nullptr && i < classes; ++i)
            {
                PClassInfo2 narrow {};
                PClassInfoW wide {};

                if (factory2->getClassInfo2 (i, &narrow) != kResultOk || factory3->getClassInfoUnicode (i, &wide) != kResultOk)
                {
                    check (false, "class " + juce::String (i) + ": class infos readable");
                    continue;
                }

                const juce::String category (narrow.category);
                const std::string name8 (narrow.name);
                const std::u16string name16 (wide.name);
                check (name8 == expected8, category + ": 8-bit name \"" + juce::String::fromUTF8 (narrow.name) + "\"");
                check (name16 == expected16, category + ": UTF-16 name " + codeUnits (name16));

                // Every other text of the Unicode info says what the 8-bit one says.
                auto same = [] (const char8* utf8, const char16* utf16)
                {
                    return juce::String::fromUTF8 (utf8)
                        == juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (utf16)));
                };
                check (same (narrow.vendor, wide.vendor) && same (narrow.version, wide.version)
                           && same (narrow.sdkVersion, wide.sdkVersion)
                           && std::strcmp (narrow.subCategories, wide.subCategories) == 0,
                       category + ": UTF-16 vendor, version and SDK version match the 8-bit ones ("
                           + juce::String::fromUTF8 (narrow.vendor) + ", " + juce::String::fromUTF8 (narrow.version) + ")");

                if (category == "Audio Module Class")
                    ++audioModules;
            }

            check (audioModules == 1, "one audio module class among " + juce::String (classes) + " classes");

            if (factory3 != nullptr) factory3->release();
            if (factory2 != nullptr) factory2->release();
            factory->release();
        }

        check (exit(), "ModuleExit");
    }

    // A fresh HOME: the plug-in's files, and the LV2 search path ~/.lv2, live there.
    juce::File makeTemporaryHome()
    {
        auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("divova-hostcheck-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        for (const auto* name : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME" })
            ::unsetenv (name);
        return home;
    }
}

int main (int argc, char** argv)
{
    if (argc < 3 || (juce::String (argv[1]) == "lv2" && argc < 4))
    {
        std::cerr << "usage: divova_hostcheck vst3 <bundle.vst3> | lv2 <bundle.lv2> <uri> | vst3-module <bundle.vst3>" << std::endl;
        return 2;
    }

    const juce::String kind (argv[1]);
    const auto bundle = juce::File (juce::String (juce::CharPointer_UTF8 (argv[2])));
    const auto home = makeTemporaryHome();

    if (kind == "vst3-module")
    {
        std::cout << "opening " << bundle.getFullPathName() << " as Steinberg's module loader does" << std::endl;
        checkVst3Module (bundle);
        home.deleteRecursively();
        std::cout << passed << " passed, " << failed << " failed" << std::endl;
        return failed == 0 ? 0 : 1;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String identifier;

    if (kind == "vst3")
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        identifier = bundle.getFullPathName();
    }
    else
    {
        bundle.copyDirectoryTo (home.getChildFile (".lv2").getChildFile (bundle.getFileName()));
        format = std::make_unique<juce::LV2PluginFormat>();
        identifier = juce::String (argv[3]);
    }

    std::cout << "hosting " << identifier << " as " << kind << std::endl;

    if (auto plugin = load (*format, identifier))
    {
        check (plugin->getName().isNotEmpty(), "instantiated: " + plugin->getName());
        checkBuses (*plugin, kind == "vst3");
        checkAudio (*plugin);
        checkDoublePrecision (*plugin, kind == "vst3");

        // VST3 forbids blocks above the maxSamplesPerBlock given in setupProcessing, and JUCE 7's
        // VST3 wrapper copies such a block into a scratch buffer of that size: only LV2 gets one.
        if (kind == "lv2")
            checkOversizedBlock (*plugin);

        checkEditor (*plugin);

        checkState (*plugin);
        plugin.reset();
    }
    else
    {
        check (false, "plug-in loaded");
    }

    format.reset();
    home.deleteRecursively();
    std::cout << passed << " passed, " << failed << " failed" << std::endl;
    return failed == 0 ? 0 : 1;
}
