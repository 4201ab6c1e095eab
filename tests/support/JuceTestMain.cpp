#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/TestSupport.h"

// Tests of JUCE-bound code run with the framework's message manager on the main thread, as a host
// would give the plug-in; no display is needed.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    // Every program starts on an empty library, whatever an earlier one left in the test home, so a
    // fresh instance holds the parameters' defaults. A program run by hand leaves the user's own
    // library alone.
    if (vtest::userFolderIsTheTestHome())
        vtest::emptyPresetLibrary();
    return RUN_ALL_TESTS();
}
