// A bare LV2 plug-in that writes down every time:Position object its host sends, as it arrived:
// the block, the event's frame within it, and each property with its atom type, size and value,
// the URIs given whole (through the host's urid:unmap; LV2's time and atom terms as time:… and
// atom:…), so that a recording from one host is read back anywhere. The tests replay such recordings (tests/fixtures/lv2-time-*.txt) through the
// plug-in's own LV2 time reading. The file is named by DIVOVA_TIME_RECORD and written when the
// host ends the instance; it holds the first 4,000 objects.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    // One instance's state, from instantiate to cleanup. run only collects lines in memory, and
    // the file is written once at the end, which keeps file access out of the audio callback.
    struct Recorder
    {
        LV2_URID_Map* map = nullptr;
        LV2_URID_Unmap* unmap = nullptr;
        // Both port buffers belong to the host, which may leave them unconnected or move them
        // between runs, so run tests them each time.
        const LV2_Atom_Sequence* control = nullptr;
        float* out = nullptr;
        double rate = 0.0;
        long block = 0;
        // URIDs are numbers of the host's own choosing, so they are looked up for each instance
        // and never written to the file.
        LV2_URID object = 0, blank = 0, position = 0, intType = 0, longType = 0, floatType = 0, doubleType = 0;
        std::vector<std::string> lines;   // reserved at instantiation
        std::string path;

        // A URI whole, but LV2's time and atom terms as time:… and atom:….
        std::string name (LV2_URID urid) const
        {
            const char* found = unmap->unmap (unmap->handle, urid);
            std::string uri = found != nullptr ? found : "?";
            // rfind with position 0 matches only at the start of the URI. The prefix constants
            // include the final #, so the key for the frame property becomes time:frame.
            for (const auto& [ns, prefix] : { std::pair { std::string (LV2_TIME_PREFIX), "time:" },
                                              std::pair { std::string (LV2_ATOM_PREFIX), "atom:" } })
                if (uri.rfind (ns, 0) == 0)
                    return prefix + uri.substr (ns.size());
            return uri;
        }

        // Type and size are both tested, because hosts may send an atom:Int of 8 bytes. Anything
        // else gives "?", while its type and size still appear in the line.
        std::string value (const LV2_Atom& atom) const
        {
            char text[64] = "?";
            // An atom's body follows directly after its header.
            const void* body = &atom + 1;
            // Nine significant digits for a float and seventeen for a double are enough to read
            // back the identical value: 0.1f is written as 0.100000001.
            if ((atom.type == intType || atom.type == longType) && atom.size == 4)
                std::snprintf (text, sizeof text, "%d", *static_cast<const int32_t*> (body));
            else if ((atom.type == intType || atom.type == longType) && atom.size == 8)
                std::snprintf (text, sizeof text, "%lld", (long long) *static_cast<const int64_t*> (body));
            else if (atom.type == floatType && atom.size == 4)
                std::snprintf (text, sizeof text, "%.9g", (double) *static_cast<const float*> (body));
            else if (atom.type == doubleType && atom.size == 8)
                std::snprintf (text, sizeof text, "%.17g", *static_cast<const double*> (body));
            return text;
        }

        void run (uint32_t frames)
        {
            if (control != nullptr)
            {
                LV2_ATOM_SEQUENCE_FOREACH (control, event)
                {
                    // Once 4000 lines are held, further objects are skipped, but blocks are still
                    // counted and the output still cleared.
                    if ((event->body.type != object && event->body.type != blank) || lines.size() >= 4000)
                        continue;
                    // The cast is valid only after the type test above, since other events have no
                    // otype field.
                    const auto* obj = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                    if (obj->body.otype != position)
                        continue;

                    std::string line = "block " + std::to_string (block) + " frames " + std::to_string (frames)
                                       + " at " + std::to_string (event->time.frames);
                    // Adds four fields for each property, so a line might read "block 0 frames 512
                    // at 0 time:speed atom:Float 4 1".
                    LV2_ATOM_OBJECT_FOREACH (obj, property)
                        line += " " + name (property->key) + " " + name (property->value.type) + " "
                                + std::to_string (property->value.size) + " " + value (property->value);
                    lines.push_back (line);
                }
            }
            // The host's buffer may hold old samples, so silence is written in every block.
            if (out != nullptr)
                std::memset (out, 0, frames * sizeof (float));
            // Counted whether or not an object came, so the block numbers in the file show the
            // gaps between objects.
            ++block;
        }

        void write() const
        {
            // The path is empty when the environment variable was not set; the plug-in then runs
            // as usual and leaves no file.
            if (path.empty())
                return;
            // Opening with "w" replaces an earlier recording at the same path.
            if (auto* file = std::fopen (path.c_str(), "w"))
            {
                std::fprintf (file, "rate %.0f\n", rate);
                for (const auto& line : lines)
                    std::fprintf (file, "%s\n", line.c_str());
                std::fclose (file);
            }
        }
    };

    // The entries follow the field order of LV2_Descriptor; the two nulls are the optional
    // activate and deactivate. The lambdas capture nothing, so they convert to C function
    // pointers, and the handle carries the state.
    const LV2_Descriptor descriptor {
        "https://divova-tovel.example/plugins/time-recorder",
        [] (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle
        {
            auto* recorder = new Recorder();
            for (auto* const* f = features; *f != nullptr; ++f)
            {
                if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
                    recorder->map = static_cast<LV2_URID_Map*> ((*f)->data);
                if (std::strcmp ((*f)->URI, LV2_URID__unmap) == 0)
                    recorder->unmap = static_cast<LV2_URID_Unmap*> ((*f)->data);
            }
            // Without both features no URI could be read or named. The recorder is deleted here
            // because a host that gets null has no handle to clean up.
            if (recorder->map == nullptr || recorder->unmap == nullptr)
            {
                delete recorder;
                return nullptr;
            }
            const auto map = [recorder] (const char* uri) { return recorder->map->map (recorder->map->handle, uri); };
            recorder->rate = rate;
            recorder->object = map (LV2_ATOM__Object);
            recorder->blank = map (LV2_ATOM__Blank);
            recorder->position = map (LV2_TIME__Position);
            recorder->intType = map (LV2_ATOM__Int);
            recorder->longType = map (LV2_ATOM__Long);
            recorder->floatType = map (LV2_ATOM__Float);
            recorder->doubleType = map (LV2_ATOM__Double);
            // The same number as the limit in run, so adding a line there never has to move the
            // vector.
            recorder->lines.reserve (4000);
            if (const char* path = std::getenv ("DIVOVA_TIME_RECORD"))
                recorder->path = path;
            return recorder;
        },
        [] (LV2_Handle handle, uint32_t port, void* data)
        {
            auto* recorder = static_cast<Recorder*> (handle);
            // The indexes have to agree with the port numbers in the bundle's description; other
            // ports are ignored.
            if (port == 0)
                recorder->control = static_cast<const LV2_Atom_Sequence*> (data);
            else if (port == 1)
                recorder->out = static_cast<float*> (data);
        },
        nullptr,
        [] (LV2_Handle handle, uint32_t frames) { static_cast<Recorder*> (handle)->run (frames); },
        nullptr,
        [] (LV2_Handle handle)
        {
            auto* recorder = static_cast<Recorder*> (handle);
            // Must come before the delete, as the lines exist only in the recorder.
            recorder->write();
            delete recorder;
        },
        [] (const char*) -> const void* { return nullptr; }
    };
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // Hosts ask for index 0, 1 and so on until they get null, so this announces exactly one
    // plug-in.
    return index == 0 ? &descriptor : nullptr;
}
