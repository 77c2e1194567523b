#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // The message thread is this thread; components need the GUI side initialised too.
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
