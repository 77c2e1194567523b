// The VST3 entry point. JUCE 7.0.5's factory fills the UTF-16 class infos byte by byte from the
// UTF-8 name, so hosts that read those infos see "divova.tovél library" with the é turned into two
// sign-extended characters. This factory stands in front of JUCE's (whose entry point the build
// renames to juceGetPluginFactory), passes everything through, and decodes the texts of the UTF-16
// infos from the 8-bit ones, which are right.
#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>

extern "C" Steinberg::IPluginFactory* PLUGIN_API juceGetPluginFactory();

namespace
{
    using namespace Steinberg;

    // Copies whole UTF-16 code units (a character outside the BMP stays a surrogate pair) and
    // never cuts a pair in two at the end of the field.
    template <size_t size>
    void copyUtf8 (char16 (&target)[size], const char8* utf8)
    {
        const auto text = juce::String::fromUTF8 (utf8);   // owns the UTF-16 copy below
        const auto* units = text.toUTF16().getAddress();
        size_t i = 0;

        for (; units[i] != 0 && i + 1 < size; ++i)
            target[i] = (char16) units[i];

        if (i > 0 && units[i] != 0 && (target[i - 1] & 0xfc00) == 0xd800)
            --i;

        target[i] = 0;
    }

    class UnicodeNameFactory final : public IPluginFactory3
    {
    public:
        explicit UnicodeNameFactory (IPluginFactory* wrapped) : inner (wrapped)
        {
            void* found = nullptr;
            if (inner->queryInterface (IPluginFactory2::iid, &found) == kResultOk)
                inner2 = static_cast<IPluginFactory2*> (found);
            found = nullptr;
            if (inner->queryInterface (IPluginFactory3::iid, &found) == kResultOk)
                inner3 = static_cast<IPluginFactory3*> (found);
        }

        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPluginFactory::iid)
                || (inner2 != nullptr && FUnknownPrivate::iidEqual (iid, IPluginFactory2::iid))
                || (inner3 != nullptr && FUnknownPrivate::iidEqual (iid, IPluginFactory3::iid)))
            {
                addRef();
                *obj = this;
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        // One factory for the life of the module, as JUCE's own.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return inner->getFactoryInfo (info); }
        int32 PLUGIN_API countClasses() override { return inner->countClasses(); }
        tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override { return inner->getClassInfo (index, info); }

        tresult PLUGIN_API createInstance (FIDString cid, FIDString iid, void** obj) override
        {
            return inner->createInstance (cid, iid, obj);
        }

        tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
        {
            return inner2 != nullptr ? inner2->getClassInfo2 (index, info) : kNotImplemented;
        }

        tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
        {
            if (inner3 == nullptr || inner2 == nullptr)
                return kNotImplemented;

            const auto result = inner3->getClassInfoUnicode (index, info);
            PClassInfo2 narrow;
            if (result != kResultOk || inner2->getClassInfo2 (index, &narrow) != kResultOk)
                return result;

            copyUtf8 (info->name, narrow.name);
            copyUtf8 (info->vendor, narrow.vendor);
            copyUtf8 (info->version, narrow.version);
            copyUtf8 (info->sdkVersion, narrow.sdkVersion);
            return kResultOk;
        }

        tresult PLUGIN_API setHostContext (FUnknown* context) override
        {
            return inner3 != nullptr ? inner3->setHostContext (context) : kNotImplemented;
        }

    private:
        IPluginFactory* inner;
        IPluginFactory2* inner2 = nullptr;
        IPluginFactory3* inner3 = nullptr;
    };
}

extern "C" SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
{
    static UnicodeNameFactory factory (juceGetPluginFactory());
    return &factory;
}
