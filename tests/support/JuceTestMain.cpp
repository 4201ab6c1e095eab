#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Tests of JUCE-bound code run with the framework's message manager on the main thread, as a host
// would give the plug-in; no display is needed.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
