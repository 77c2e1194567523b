// Loads the built plug-in the way a host does (JUCE's VST3 or LV2 hosting), then checks its
// buses, that it passes audio through bit for bit at several rates and block sizes, that its
// editor opens and closes, and that saving and restoring its state works.
//
//   divova_hostcheck vst3 <bundle.vst3>
//   divova_hostcheck lv2 <bundle.lv2> <plugin URI>
//
// It runs in a temporary HOME so that the plug-in's settings and log stay out of the user's.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>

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

    // Random input, processed once; true when the output is bit-identical to the input.
    bool passesThrough (juce::AudioPluginInstance& plugin, double rate, int prepared, int block, juce::Random& random)
    {
        plugin.prepareToPlay (rate, prepared);
        const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, block);
        juce::MidiBuffer midi;
        bool identical = true;

        for (int round = 0; round < 3; ++round)
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

            const juce::AudioBuffer<float> input (buffer);
            plugin.processBlock (buffer, midi);

            for (int c = 0; c < plugin.getTotalNumOutputChannels(); ++c)
                identical = identical && std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c),
                                                      sizeof (float) * (size_t) block) == 0;
        }

        plugin.releaseResources();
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
        check (true, "editor closed");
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
        std::cerr << "usage: divova_hostcheck vst3 <bundle.vst3> | lv2 <bundle.lv2> <uri>" << std::endl;
        return 2;
    }

    const juce::String kind (argv[1]);
    const auto bundle = juce::File (juce::String (juce::CharPointer_UTF8 (argv[2])));
    const auto home = makeTemporaryHome();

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

        // VST3 forbids blocks above the maxSamplesPerBlock given in setupProcessing, and JUCE 7's
        // VST3 wrapper copies such a block into a scratch buffer of that size: only LV2 gets one.
        if (kind == "lv2")
            checkOversizedBlock (*plugin);

        // JUCE's LV2 host loads a plug-in's UI binary only when its file name is plain ASCII, which
        // ours is not: the editor is checked through VST3.
        if (kind == "vst3")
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
