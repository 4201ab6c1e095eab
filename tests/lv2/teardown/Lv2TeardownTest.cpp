#include <gtest/gtest.h>

#include "Lv2Host.h"
#include "Lv2Windows.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <memory>
#include <thread>
#include <vector>

// Instances and their windows closed in every order a host may close them, with the framework's
// messages running in between; built and run under AddressSanitizer too (scripts/asan-editor.sh).
using lv2test::Instance;
using lv2test::Profile;
using lv2test::WindowHost;
using lv2test::writePort;

namespace
{
// Whether the plug-in's library is in this process's memory now.
bool libraryLoaded()
{
    std::ifstream maps("/proc/self/maps");
    const std::string library = std::string(VORTREL_LV2_BUNDLE) + "/" + Lv2Names::BINARY;
    for (std::string line; std::getline(maps, line);)
        if (line.find(library) != std::string::npos)
            return true;
    return false;
}
} // namespace

// A host that frees its last instance unloads the library (lilv closes it); an instance made
// afterwards loads it again, starts its message thread again and plays. Runs before any window
// holds the library open.
TEST(Lv2Teardown, TheLibraryLoadsAgainAfterItsLastInstanceIsFreed)
{
    vtest::emptyPresetLibrary();
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        {
            Instance dsp(Profile{"full set"}, 48000.0);
            ASSERT_TRUE(dsp.valid());
            EXPECT_TRUE(libraryLoaded());
            std::vector<std::vector<float>> input(2, std::vector<float>(4800));
            for (size_t i = 0; i < input[0].size(); ++i)
                input[0][i] = input[1][i] = 0.5f * std::sin(0.05f * (float)i);
            const auto output = dsp.render(input);
            double energy = 0.0;
            for (const auto& channel : output)
                for (const float v : channel)
                    energy += std::isfinite(v) ? (double)v * v : 1e9;
            EXPECT_GT(energy, 1.0) << "nothing played";
            EXPECT_LT(energy, 1e9) << "a sample is not a number";
        }
        EXPECT_FALSE(libraryLoaded()) << "the library stayed loaded after its last instance was freed";
    }
}

TEST(Lv2Teardown, WindowsAndInstancesCloseInAnyOrder)
{
    vtest::emptyPresetLibrary();
    WindowHost host;
    ASSERT_NE(host.display, nullptr) << "no X display (run through scripts/with-display.sh)";

    // Two windows on one instance, each with its own editor; the instance freed first, then the
    // windows, one after a turn of its messages.
    {
        auto dsp = std::make_unique<Instance>(Profile{"full set"}, 48000.0);
        LV2UI_Handle first = host.open(*dsp);
        LV2UI_Handle second = host.open(*dsp);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        host.pump(first);
        host.pump(second);
        dsp.reset();
        host.pump(first);
        host.close(first);
        host.pump(second);
        host.close(second);
    }
    // Several instances, windows closed before and after their instances, with the message
    // thread running timers in between.
    {
        std::vector<std::unique_ptr<Instance>> instances;
        for (int i = 0; i < 3; ++i)
            instances.push_back(std::make_unique<Instance>(Profile{"full set"}, 48000.0));
        LV2UI_Handle a = host.open(*instances[0]);
        LV2UI_Handle b = host.open(*instances[1]);
        host.pump(a);
        host.close(a);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        instances[0].reset();
        instances[2].reset();
        host.pump(b);
        instances[1].reset();
        host.pump(b);
        host.close(b);
    }
    // A window refuses an instance of another copy of the plug-in: here a handle that is no
    // instance of this library at all.
    {
        const auto* ui = host.descriptor();
        ASSERT_NE(ui, nullptr);
        int notAnInstance[8] = {};
        const LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, notAnInstance};
        const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(host.parent)};
        const LV2_Feature* features[] = {&instanceAccess, &parentFeature, nullptr};
        LV2UI_Widget widget = nullptr;
        EXPECT_EQ(
            ui->instantiate(ui, Lv2Names::PLUGIN_URI, VORTREL_LV2_BUNDLE, writePort, &host.side, &widget, features),
            nullptr);
    }
    // A new instance still plays after all that.
    Instance dsp(Profile{"full set"}, 48000.0);
    ASSERT_TRUE(dsp.valid());
    dsp.runOnce(256);
}
