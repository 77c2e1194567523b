// A second process of the user's: sets its own settings and stars its own sounds, one at a
// time, as a host beside another would. Usage: divova_shared_writer TAG COUNT
#include "service/ApiClient.h"
#include "service/Favourites.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    if (argc != 3)
        return 2;

    juce::MessageManager::getInstance();
    {
        const juce::String tag (argv[1]);
        const auto count = std::atoi (argv[2]);
        ApiClient api;
        Favourites favourites;
        for (int i = 0; i < count; ++i)
        {
            api.getSettings().setValue (tag + juce::String (i), i);
            if (! favourites.set (tag, "Sound " + juce::String (i) + ".wav", true))
                return 1;
        }
    }
    juce::MessageManager::deleteInstance();
    return 0;
}
