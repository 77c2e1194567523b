#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
   #if JUCE_LINUX
    // Texts are measured and drawn with DejaVu Sans whatever else the machine has (the framework's
    // Linux font list prefers Verdana or Liberation Sans when installed, and reads JUCE_FONT_PATH
    // first): the pictures and text widths compared here were made with it.
    ::setenv ("JUCE_FONT_PATH", "/usr/share/fonts/truetype/dejavu", 0);
   #endif
    // The message thread is this thread; components need the GUI side initialised too.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
