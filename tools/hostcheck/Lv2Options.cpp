// Instantiates the built LV2 plug-in through its lv2_descriptor the way hosts that give their
// options differently do, with no framework in between:
// - Audacity 3.2: the block lengths as atom:Int 8 bytes long (they are size_t there);
// - a host that gives them as atom:Long;
// each must start, run blocks carrying the time:Position Ardour sends (the output is the input,
// as nothing plays), save its state through the state interface and end; and a host that gives
// no maximum block length is refused with a line in the plug-in's log saying why.
//   divova_lv2_options BUNDLE
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    // The last line of main turns this into the exit code: 0 when nothing failed, otherwise 1.
    int failures = 0;

    // Reports a result and carries on, so one run shows later results too. A caller that cannot
    // continue after a failure has to test the condition again itself, as main does for the port
    // count and for null handles.
    void check (bool ok, const std::string& what)
    {
        std::printf ("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
        if (! ok)
            ++failures;
    }

    // A URI's URID is its index here plus one, so entries are only appended, never removed or
    // reordered. The first URI gets 1, which leaves 0 free to mean no URID.
    std::vector<std::string> uris;

    LV2_URID mapUri (LV2_URID_Map_Handle, const char* uri)
    {
        for (size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri)
                return (LV2_URID) (i + 1);
        uris.emplace_back (uri);
        return (LV2_URID) uris.size();
    }

    const char* unmapUri (LV2_URID_Unmap_Handle, LV2_URID urid)
    {
        // The lower bound is tested before the subtraction, so 0 gives nullptr rather than a
        // wrapped index, as does a number not yet handed out.
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
    }

    // The handles are null because both functions work on the shared uris table and ignore their
    // handle argument.
    LV2_URID_Map map { nullptr, mapUri };
    LV2_URID_Unmap unmap { nullptr, unmapUri };
    // The host side maps through the same table as the plug-in, so the numbers written into
    // options and atoms match those the plug-in gets for the same URIs.
    LV2_URID urid (const char* uri) { return mapUri (nullptr, uri); }

    enum class Kind { audioIn, audioOut, atomIn, atomOut, controlIn, controlOut };

    // The ports the bundle's dsp.ttl declares, by index.
    std::vector<Kind> readPorts (const std::filesystem::path& ttl)
    {
        // A file that cannot be read leaves the text empty and so yields no ports, which main's
        // test for at least five catches.
        std::ifstream in (ttl);
        std::stringstream text;
        text << in.rdbuf();
        const auto all = text.str();
        // The match depends on the exact order and spacing of the Turtle text: direction, type,
        // then the index. Excluding ] between them keeps a port from taking the index of the next
        // one. "a lv2:InputPort , lv2:AudioPort ;" followed by "lv2:index 0 ;" makes port 0 an
        // audio input.
        const std::regex port (R"(a lv2:(Input|Output)Port , (lv2:AudioPort|atom:AtomPort|lv2:ControlPort) ;[^\]]*?lv2:index (\d+) ;)");
        std::vector<Kind> kinds;
        for (auto it = std::sregex_iterator (all.begin(), all.end(), port); it != std::sregex_iterator(); ++it)
        {
            const auto input = (*it)[1] == "Input";
            const auto type = (*it)[2].str();
            const auto index = (size_t) std::stoul ((*it)[3]);
            // Ports may be listed in any order. If index 3 comes first, the vector grows to four
            // entries and 0 to 2 count as control inputs until their own entries are read.
            if (kinds.size() <= index)
                kinds.resize (index + 1, Kind::controlIn);
            kinds[index] = type == "lv2:AudioPort" ? (input ? Kind::audioIn : Kind::audioOut)
                         : type == "atom:AtomPort" ? (input ? Kind::atomIn : Kind::atomOut)
                                                   : (input ? Kind::controlIn : Kind::controlOut);
        }
        return kinds;
    }

    // Type and size are separate so that a mismatched pair, such as an atom:Int of 8 bytes, can be
    // described.
    struct Option
    {
        const char* key;
        const char* type;
        uint32_t size;
        // Held as a double for all types; instantiate converts it to the float or integer that
        // type and size call for.
        double value;
    };

    // Joins the text of the .log files at any depth under home. Since home is created afresh for
    // this run, whatever is found was written during it.
    std::string logText (const std::filesystem::path& home)
    {
        std::string text;
        for (const auto& entry : std::filesystem::recursive_directory_iterator (home))
            if (entry.is_regular_file() && entry.path().extension() == ".log")
            {
                std::ifstream in (entry.path());
                std::stringstream s;
                s << in.rdbuf();
                text += s.str();
            }
        return text;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: divova_lv2_options BUNDLE\n");
        return 2;
    }
    const std::filesystem::path bundle = std::filesystem::absolute (argv[1]);

    // The plug-in's settings and log in a home of its own.
    char homeTemplate[] = "/tmp/divova-lv2-options-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the template is a writable array
    // and not a pointer to a literal.
    const std::filesystem::path home = mkdtemp (homeTemplate);
    // The environment is changed before the library is loaded, so code that runs while it loads
    // sees the new home as well.
    setenv ("HOME", home.c_str(), 1);
    // Where set, these variables take precedence over the default places under HOME. Left alone,
    // they could send the log outside home, where logText would not find it.
    unsetenv ("XDG_DATA_HOME");
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_CACHE_HOME");

    // The bundle is expected to hold one .so file, since each one found replaces the one before.
    std::filesystem::path binary;
    for (const auto& entry : std::filesystem::directory_iterator (bundle))
        if (entry.path().extension() == ".so")
            binary = entry.path();

    // RTLD_NOW resolves the functions at load time, so an undefined symbol is reported here
    // through dlerror and not at a later call.
    auto* library = dlopen (binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf (stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    const auto entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor"));
    const auto* descriptor = entry != nullptr ? entry (0) : nullptr;
    if (descriptor == nullptr)
    {
        std::fprintf (stderr, "no lv2_descriptor\n");
        return 1;
    }

    const auto ports = readPorts (bundle / "dsp.ttl");
    check (ports.size() >= 5, "dsp.ttl declares " + std::to_string (ports.size()) + " ports");
    // check only counts the failure, so the run has to be stopped here, before any instance is
    // made with an incomplete port list.
    if (ports.size() < 5)
        return 1;

    // Has to lie within the limits that both accepted option sets announce: 1 to 8192 and 16 to
    // 4096.
    constexpr uint32_t block = 512;
    const double rate = 44100.0;

    const auto instantiate = [&] (const std::vector<Option>& given) -> LV2_Handle
    {
        // Static, so the pointers handed to the plug-in stay valid after this lambda returns. The
        // next call overwrites them, which works because exercise cleans up one instance before
        // another is made.
        static std::vector<LV2_Options_Option> options;
        static std::vector<std::array<uint8_t, 8>> bodies;
        options.clear();
        // Sized in one go before any address is taken; growing it inside the loop could move the
        // bodies that earlier options point to.
        bodies.assign (given.size(), {});
        for (size_t i = 0; i < given.size(); ++i)
        {
            const auto& o = given[i];
            // Float is recognised by its type, because its size of 4 is the same as that of a
            // plain atom:Int.
            if (std::strcmp (o.type, LV2_ATOM__Float) == 0)
            {
                const auto v = (float) o.value;
                std::memcpy (bodies[i].data(), &v, sizeof v);
            }
            else if (o.size == 8)
            {
                // The size alone decides here, so atom:Long and the 8-byte atom:Int both get a
                // full 64-bit value. Writing only four bytes would not match the size stated in
                // the option.
                const auto v = (int64_t) o.value;
                std::memcpy (bodies[i].data(), &v, sizeof v);
            }
            else
            {
                const auto v = (int32_t) o.value;
                std::memcpy (bodies[i].data(), &v, sizeof v);
            }
            options.push_back ({ LV2_OPTIONS_INSTANCE, 0, urid (o.key), o.size, urid (o.type), bodies[i].data() });
        }
        // The plug-in gets no count: an entry with a zero key and a null value ends the array.
        options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

        static const LV2_Feature mapFeature { LV2_URID__map, &map };
        static const LV2_Feature unmapFeature { LV2_URID__unmap, &unmap };
        // Offered in every case, the refused one included, so that the cases differ only in their
        // options.
        static const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        static LV2_Feature optionsFeature { LV2_OPTIONS__options, nullptr };
        // Set after the last push_back, since growing the vector may move its data.
        optionsFeature.data = options.data();
        const LV2_Feature* features[] { &mapFeature, &unmapFeature, &bounded, &optionsFeature, nullptr };
        return descriptor->instantiate (descriptor, rate, bundle.c_str(), features);
    };

    // Runs a few blocks, the first carrying Ardour's time:Position, and checks the output is the
    // input; then saves the state.
    const auto exercise = [&] (LV2_Handle handle, const std::string& label)
    {
        // Each port gets an audio buffer, a control value and an atom buffer, used or not, so the
        // port index serves for all three.
        std::vector<std::vector<float>> audio (ports.size(), std::vector<float> (block));
        std::vector<float> controls (ports.size(), 1.0f);
        std::vector<std::vector<uint8_t>> atoms (ports.size(), std::vector<uint8_t> (8192));
        for (uint32_t p = 0; p < ports.size(); ++p)
        {
            void* data = ports[p] == Kind::audioIn || ports[p] == Kind::audioOut ? (void*) audio[p].data()
                       : ports[p] == Kind::atomIn || ports[p] == Kind::atomOut ? (void*) atoms[p].data()
                                                                                : (void*) &controls[p];
            // Connecting once is enough: the vectors are not resized afterwards, so the addresses
            // hold for all eight blocks.
            descriptor->connect_port (handle, p, data);
        }
        // LV2 lets a plug-in leave activate and deactivate null, hence the tests around both
        // calls.
        if (descriptor->activate != nullptr)
            descriptor->activate (handle);

        bool passedThrough = true;
        for (int b = 0; b < 8; ++b)
        {
            for (uint32_t p = 0; p < ports.size(); ++p)
            {
                // The phase runs on across blocks, block 1 starting at sample 512, and is shifted
                // by the port index, so each input differs and swapped channels would not compare
                // equal.
                if (ports[p] == Kind::audioIn)
                    for (uint32_t i = 0; i < block; ++i)
                        audio[p][i] = 0.25f * std::sin (0.05f * (float) (b * block + i + p));
                if (ports[p] == Kind::atomIn)
                {
                    LV2_Atom_Forge forge;
                    lv2_atom_forge_init (&forge, &map);
                    lv2_atom_forge_set_buffer (&forge, atoms[p].data(), atoms[p].size());
                    LV2_Atom_Forge_Frame sequence, object;
                    // The sequence is rebuilt for each block. After block 0 it is a valid header
                    // with no events, so the plug-in also has to run without a new position.
                    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
                    if (b == 0)
                    {
                        lv2_atom_forge_frame_time (&forge, 0);
                        lv2_atom_forge_object (&forge, &object, 0, urid (LV2_TIME__Position));
                        // The properties differ in type as well as value: frame and bar are 8-byte
                        // longs, beatUnit is a 4-byte int and the others are floats.
                        lv2_atom_forge_key (&forge, urid (LV2_TIME__frame));
                        lv2_atom_forge_long (&forge, 96000);
                        lv2_atom_forge_key (&forge, urid (LV2_TIME__speed));
                        lv2_atom_forge_float (&forge, 1.0f);
                        lv2_atom_forge_key (&forge, urid (LV2_TIME__barBeat));
                        lv2_atom_forge_float (&forge, 1.5f);
                        lv2_atom_forge_key (&forge, urid (LV2_TIME__bar));
                        lv2_atom_forge_long (&forge, 2);
                        lv2_atom_forge_key (&forge, urid (LV2_TIME__beatUnit));
                        lv2_atom_forge_int (&forge, 4);
                        lv2_atom_forge_key (&forge, urid (LV2_TIME__beatsPerBar));
                        lv2_atom_forge_float (&forge, 4.0f);
                        lv2_atom_forge_key (&forge, urid (LV2_TIME__beatsPerMinute));
                        lv2_atom_forge_float (&forge, 120.0f);
                        // Forge frames close in the reverse order of opening, so the object is
                        // popped before the sequence that holds it.
                        lv2_atom_forge_pop (&forge, &object);
                    }
                    lv2_atom_forge_pop (&forge, &sequence);
                }
                if (ports[p] == Kind::atomOut)
                {
                    auto* out = reinterpret_cast<LV2_Atom*> (atoms[p].data());
                    // Tells the plug-in how much it may write after the header: 8192 - 8 = 8184
                    // bytes. This is repeated before each run because the plug-in may have
                    // replaced the header with its own output.
                    out->size = (uint32_t) atoms[p].size() - sizeof (LV2_Atom);
                    out->type = urid (LV2_ATOM__Chunk);
                }
            }
            descriptor->run (handle, block);

            // Audio inputs and outputs pair up in order.
            std::vector<uint32_t> ins, outs;
            for (uint32_t p = 0; p < ports.size(); ++p)
            {
                if (ports[p] == Kind::audioIn)
                    ins.push_back (p);
                if (ports[p] == Kind::audioOut)
                    outs.push_back (p);
            }
            // The comparison is exact, with no tolerance, and one differing block keeps the result
            // false for the rest.
            for (size_t c = 0; c < ins.size() && c < outs.size(); ++c)
                passedThrough = passedThrough && audio[ins[c]] == audio[outs[c]];
        }
        check (passedThrough, label + ": eight blocks, the first with Ardour's time:Position, pass the input through");

        const auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
        int stored = 0;
        // The callback has to be a plain function pointer and cannot capture, so the counter
        // travels as the state handle. The values themselves are not kept.
        if (state != nullptr)
            state->save (handle,
                         [] (LV2_State_Handle counter, uint32_t, const void*, size_t, uint32_t, uint32_t) -> LV2_State_Status
                         {
                             ++*static_cast<int*> (counter);
                             return LV2_STATE_SUCCESS;
                         },
                         &stored, LV2_STATE_IS_POD, nullptr);
        check (state != nullptr && stored > 0, label + ": the state interface saves through the entry");

        if (descriptor->deactivate != nullptr)
            descriptor->deactivate (handle);
        // The handle is dead from here on, so the caller must not use it after exercise.
        descriptor->cleanup (handle);
    };

    const std::vector<Option> audacity {
        { LV2_BUF_SIZE__sequenceSize, LV2_ATOM__Int, 4, 8192 },
        { LV2_BUF_SIZE__minBlockLength, LV2_ATOM__Int, 8, 1 },
        { LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Int, 8, 8192 },
        { LV2_BUF_SIZE__nominalBlockLength, LV2_ATOM__Int, 8, 8192 },
        { LV2_PARAMETERS__sampleRate, LV2_ATOM__Float, 4, rate },
    };
    // Leaves out the nominal length, the sequence size and the sample rate, so the plug-in has to
    // manage with the minimum and maximum alone.
    const std::vector<Option> longs {
        { LV2_BUF_SIZE__minBlockLength, LV2_ATOM__Long, 8, 16 },
        { LV2_BUF_SIZE__maxBlockLength, LV2_ATOM__Long, 8, 4096 },
    };

    for (const auto& [label, options] : { std::pair { std::string ("Audacity's 8-byte atom:Int"), audacity },
                                          std::pair { std::string ("atom:Long"), longs } })
    {
        // A null handle counts as a failure, but the other option set is still tried.
        auto* handle = instantiate (options);
        check (handle != nullptr, label + ": instantiated");
        if (handle != nullptr)
            exercise (handle, label);
    }

    // An ordinary 4-byte atom:Int, so the refusal cannot be put down to an unusual size.
    const std::vector<Option> nominalOnly { { LV2_BUF_SIZE__nominalBlockLength, LV2_ATOM__Int, 4, 512 } };
    auto* refused = instantiate (nominalOnly);
    check (refused == nullptr, "no bufs:maxBlockLength: refused");
    if (refused != nullptr)
        descriptor->cleanup (refused);
    // Read only after the refused attempt, which is what should have written the line. The text
    // searched for has to match the plug-in's own wording.
    const auto log = logText (home);
    const auto said = log.find ("no usable block size");
    const auto lineStart = said == std::string::npos ? said : log.rfind ('\n', said);
    // Cuts out the whole line around the message. In "a\nb no usable block size\r\n" the message
    // is at 4 and the line break before it at 1, so the cut starts at 2 and takes 24 - 2 = 22
    // characters. With no line end after the message, the length is huge and substr stops at the
    // end of the text.
    check (said != std::string::npos, "the plug-in's log says the host gave no usable block size: "
                                          + (said == std::string::npos ? std::string()
                                                                       : log.substr (lineStart == std::string::npos ? 0 : lineStart + 1,
                                                                                     log.find_first_of ("\r\n", said) - (lineStart == std::string::npos ? 0 : lineStart + 1))));

    // With an error code, a failed removal neither throws nor changes the result.
    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    // The framework's threads live as long as the library: it stays loaded, as hosts keep it.
    std::fflush (stdout);
    // _exit skips static destructors and exit handlers, and does not flush stdio either, so the
    // fflush before it is needed for piped output.
    _exit (failures == 0 ? 0 : 1);
}
