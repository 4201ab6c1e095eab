#include <gtest/gtest.h>

#include "support/TestSupport.h"

TEST(HostLoad, BundleExists)
{
    EXPECT_TRUE(juce::File(VORTREL_VST3_BUNDLE).isDirectory());
}
