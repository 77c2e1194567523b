// divova's stretch: a sound of the library matched to a tempo, a key and a shape, as the plug-in
// matches the sounds it drags.
#include "Cli.h"

#include "stretch/MatchedRenders.h"
#include "stretch/Matching.h"

#include <algorithm>

namespace DivovaCli
{
    int Cli::stretch (const juce::StringArray& args)
    {
        double bpm = 0.0;
        MusicalKey key;
        Stretch::Shape shape;
        juce::String output;
        for (int i = 2; i < args.size(); ++i)
        {
            const auto& option = args[i];
            if (option == "--reverse")
            {
                shape.reverse = true;
                continue;
            }
            if (option == "--half" || option == "--double")
            {
                const auto factor = option == "--half" ? 2.0 : 0.5;
                if (shape.lengthFactor != 1.0 && shape.lengthFactor != factor)
                {
                    std::cerr << "--half and --double do not go together.\n";
                    return 2;
                }
                shape.lengthFactor = factor;
                continue;
            }
            if (i + 1 >= args.size())
            {
                std::cerr << usageText;
                return 2;
            }
            const auto value = args[++i];
            if (option == "--bpm")
                bpm = value.getDoubleValue();
            else if (option == "--key")
                key = MusicalKey::parse (value);
            else if (option == "--pitch")
                shape.pitch = value.getIntValue();
            else if (option == "-o")
                output = value;
            else
            {
                std::cerr << usageText;
                return 2;
            }
            // A whole number of semitones, signed or not, within the octave either way.
            const auto pitchReads = [&]
            {
                const auto text = value.trim();
                const auto digits = text.startsWithChar ('+') || text.startsWithChar ('-') ? text.substring (1) : text;
                return digits.isNotEmpty() && digits.containsOnly ("0123456789") && digits.length() <= 2
                    && shape.pitch == Stretch::Shape::clampPitch (shape.pitch);
            };
            if ((option == "--bpm" && (bpm < 20.0 || bpm > 400.0)) || (option == "--key" && ! key.isValid())
                || (option == "--pitch" && ! pitchReads()))
            {
                std::cerr << "Not a " << (option == "--bpm" ? "tempo from 20 to 400" : (option == "--key" ? "key" : "pitch from -12 to 12"))
                          << ": " << out (value) << "\n";
                return 2;
            }
        }
        if (bpm <= 0.0)
        {
            std::cerr << usageText;
            return 2;
        }

        Pack pack;
        juce::Array<Sound> all;
        if (const auto status = findPack (args[0], pack, all))
            return status;
        const auto* sound = std::find_if (all.begin(), all.end(), [&] (const Sound& x) { return x.path == args[1] || x.name == args[1]; });
        if (sound == all.end())
        {
            std::cerr << "No sound " << out (args[1]) << " in " << out (pack.name) << ".\n";
            return 1;
        }

        // The same match the plug-in makes, with sync on: the sound's tempo to the one asked
        // for, its half or twice it (whichever is nearest), its bars as the service gives them
        // (a sound without a tempo keeps its length), its key by the shortest interval, then the
        // shape.
        Matching matching;
        matching.sync = true;
        matching.bpm = bpm;
        matching.projectKey = key;
        matching.shape = shape;
        const auto target = matching.targetFor (pack, *sound);
        if (sound->bpm <= 0)
            std::cerr << out (sound->path) << (shape.lengthFactor == 1.0 ? " has no tempo: its length is kept.\n"
                                                                          : " has no tempo: it is not matched to one.\n");
        else if (target.bpm != bpm)
            std::cerr << out (sound->path) << " is at " << sound->bpm << " BPM: it is matched to " << Stretch::tempoText (target.bpm)
                      << " BPM, " << (target.bpm < bpm ? "half" : "twice") << " of " << Stretch::tempoText (bpm) << ".\n";
        if (key.isValid() && ! MatchedRenders::keyOf (pack, *sound).isValid())
            std::cerr << "The key of " << out (sound->path) << " is unknown: it is not transposed.\n";

        const auto [ok, file, error] = await<juce::File> ([&] (auto done) { api.fetchSound (pack, *sound, done); });
        if (! ok)
            return fail (error);

        // A sound that goes out as it is (already at the tempo, in the key, its bars long) is
        // still written to the copy's name, as the command always gives a copy.
        auto copy = output.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (output) : matching.copyFor (pack, *sound, file);
        if (copy == juce::File())
            copy = MatchedRenders::copyFor (pack.id, sound->path, target.bpm > 0.0 ? target.bpm : (double) sound->bpm,
                                            MatchedRenders::keyOf (pack, *sound).transposed (target.semitones), file, shape);
        // The sound itself is never written over: the library would then hold the copy.
        if (copy == file)
        {
            std::cerr << "Not over the sound itself: " << out (copy.getFullPathName()) << "\n";
            return 2;
        }
        // A copy in the cache is made once; a file asked for by name is written again, and
        // replaced only once the new one is whole.
        if (output.isNotEmpty() || ! copy.existsAsFile())
        {
            if (! MatchedRenders::writeCopy (file, copy, target))
            {
                std::cerr << "The sound could not be matched: " << out (copy.getFullPathName()) << "\n";
                return 1;
            }
        }
        std::cout << out (copy.getFullPathName()) << "\n";
        return 0;
    }
}
