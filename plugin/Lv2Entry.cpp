// The LV2 entry point. It stands in front of the framework's LV2 wrapper, whose descriptors the
// build renames to juceLv2Descriptor and juceLv2uiDescriptor, and mends what that wrapper reads
// differently from what hosts send:
// - the block lengths: Audacity gives bufs:maxBlockLength as an atom:Int 8 bytes long, which the
//   wrapper does not read, so it would decline to start. The framework gets a copy of the options
//   with every block length as a 4-byte atom:Int; a host that gives no usable maximum is logged.
// - the host's time: Ardour and jalv send time:Position with the bar and the beat within it but
//   no time:beat, the only field the wrapper takes a musical position from. Each block's control
//   sequence is read here before the framework's run, and the processor's play head is ours: it
//   gives what was read for this block, on the same thread, so the processor's clock sees the
//   bar grid these hosts send.
// The handle the host holds is ours; the framework's state interface and its editor (which takes
// the instance through instance-access) get the framework's own handle back.
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/Lv2Host.h"
#include "service/ServiceLog.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wzero-as-null-pointer-constant", "-Wold-style-cast", "-Wcast-qual")
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* juceLv2uiDescriptor (uint32_t index);

namespace
{
    // The framework's LV2 wrapper makes its processor through this (the build renames its call of
    // createPluginFilter), so that instantiate learns which processor belongs to the instance.
    std::mutex making;
    juce::AudioProcessor* made = nullptr;   // guarded by making

    const LV2_Descriptor& framework()
    {
        static const auto* descriptor = juceLv2Descriptor (0);
        return *descriptor;
    }

    struct Instance
    {
        Instance (const LV2_URID_Map& map, double rate) : time (map), sampleRate (rate) {}

        LV2_Handle inner = nullptr;
        juce::AudioProcessor* processor = nullptr;
        uint32_t controlPort = std::numeric_limits<uint32_t>::max();
        const LV2_Atom_Sequence* control = nullptr;
        Lv2Host::TimeReader time;
        Lv2Host::PlayHead playHead;
        double sampleRate;
    };

    Instance& instanceOf (LV2_Handle handle) { return *static_cast<Instance*> (handle); }

    const void* featureData (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return (*feature)->data;
        return nullptr;
    }

    bool hasFeature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return true;
        return false;
    }

    void logRefusal (const juce::String& why)
    {
        ServiceLog::append ("LV2: not started: " + why);
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                            const LV2_Feature* const* features)
    {
        const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
        if (map == nullptr)
        {
            logRefusal ("the host gives no urid:map");
            return nullptr;
        }
        if (! hasFeature (features, LV2_BUF_SIZE__boundedBlockLength))
        {
            logRefusal ("the host does not bound its block length (no bufs:boundedBlockLength)");
            return nullptr;
        }

        const Lv2Host::BlockOptions blocks (*map, static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options)),
                                            static_cast<const LV2_URID_Unmap*> (featureData (features, LV2_URID__unmap)));
        if (! blocks.maxBlockLength().hasValue())
        {
            logRefusal ("the host gives no usable block size (" + blocks.whyNoBlockLength() + ")");
            return nullptr;
        }

        // The host's features, the options replaced by the corrected copy.
        const LV2_Feature options { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (blocks.options()) };
        std::vector<const LV2_Feature*> given;
        for (auto* const* feature = features; *feature != nullptr; ++feature)
            given.push_back (std::strcmp ((*feature)->URI, LV2_OPTIONS__options) == 0 ? &options : *feature);
        given.push_back (nullptr);

        auto instance = std::make_unique<Instance> (*map, sampleRate);
        {
            const std::lock_guard<std::mutex> hold (making);
            made = nullptr;
            instance->inner = framework().instantiate (&framework(), sampleRate, bundlePath, given.data());
            instance->processor = made;
            made = nullptr;
        }

        if (instance->inner == nullptr)
        {
            logRefusal ("the framework's LV2 wrapper declined");
            return nullptr;
        }

        if (instance->processor != nullptr)
        {
            // The framework numbers its ports: audio inputs, audio outputs, then the control
            // sequence it reads events from.
            instance->controlPort = (uint32_t) (instance->processor->getTotalNumInputChannels()
                                                + instance->processor->getTotalNumOutputChannels());
            instance->processor->setPlayHead (&instance->playHead);
        }

        return instance.release();
    }

    void connectPort (LV2_Handle handle, uint32_t port, void* data)
    {
        auto& instance = instanceOf (handle);
        if (port == instance.controlPort)
            instance.control = static_cast<const LV2_Atom_Sequence*> (data);
        framework().connect_port (instance.inner, port, data);
    }

    void activate (LV2_Handle handle)
    {
        if (framework().activate != nullptr)
            framework().activate (instanceOf (handle).inner);
    }

    void run (LV2_Handle handle, uint32_t sampleCount)
    {
        auto& instance = instanceOf (handle);
        // The processor asks its play head during the framework's run, on this thread.
        instance.playHead.position = instance.time.read (instance.control, instance.sampleRate);
        framework().run (instance.inner, sampleCount);
    }

    void deactivate (LV2_Handle handle)
    {
        if (framework().deactivate != nullptr)
            framework().deactivate (instanceOf (handle).inner);
    }

    void cleanup (LV2_Handle handle)
    {
        std::unique_ptr<Instance> instance (&instanceOf (handle));
        framework().cleanup (instance->inner);
    }

    const LV2_State_Interface* frameworkState()
    {
        static const auto* state = static_cast<const LV2_State_Interface*> (framework().extension_data (LV2_STATE__interface));
        return state;
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state {
            [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle storeHandle, uint32_t flags,
                const LV2_Feature* const* features)
            {
                return frameworkState()->save (instanceOf (handle).inner, store, storeHandle, flags, features);
            },
            [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle retrieveHandle, uint32_t flags,
                const LV2_Feature* const* features)
            {
                return frameworkState()->restore (instanceOf (handle).inner, retrieve, retrieveHandle, flags, features);
            }
        };

        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return frameworkState() != nullptr ? &state : nullptr;
        // The framework's build step asks for its own extension, which takes no instance; no
        // other interface of the framework's may see our handle.
        if (std::strcmp (uri, "https://lv2-extensions.juce.com/turtle_recall") == 0)
            return framework().extension_data (uri);
        return nullptr;
    }

    LV2UI_Handle instantiateUi (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                                LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                const LV2_Feature* const* features)
    {
        // The editor reaches the framework's instance, not ours.
        size_t count = 0;
        while (features != nullptr && features[count] != nullptr)
            ++count;

        std::vector<LV2_Feature> replaced;
        replaced.reserve (count);
        std::vector<const LV2_Feature*> given;
        for (size_t i = 0; i < count; ++i)
        {
            const auto* feature = features[i];
            if (std::strcmp (feature->URI, LV2_INSTANCE_ACCESS_URI) == 0 && feature->data != nullptr)
            {
                replaced.push_back ({ feature->URI, instanceOf (feature->data).inner });
                feature = &replaced.back();
            }
            given.push_back (feature);
        }
        given.push_back (nullptr);

        const auto* ui = juceLv2uiDescriptor (0);
        return ui->instantiate (ui, pluginUri, bundlePath, write, controller, widget, given.data());
    }
}

juce::AudioProcessor* JUCE_CALLTYPE divovaLv2CreatePluginFilter();
juce::AudioProcessor* JUCE_CALLTYPE divovaLv2CreatePluginFilter()
{
    auto* processor = createPluginFilter();
    made = processor;   // read by instantiate, which holds making; the build step makes one alone
    return processor;
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (juceLv2Descriptor (index) == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor = []
    {
        auto ours = framework();
        ours.instantiate = instantiate;
        ours.connect_port = connectPort;
        ours.activate = activate;
        ours.run = run;
        ours.deactivate = deactivate;
        ours.cleanup = cleanup;
        ours.extension_data = extensionData;
        return ours;
    }();
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    const auto* framework = juceLv2uiDescriptor (index);
    if (framework == nullptr)
        return nullptr;

    static const LV2UI_Descriptor descriptor = [framework]
    {
        auto ours = *framework;
        ours.instantiate = instantiateUi;
        return ours;
    }();
    return &descriptor;
}
