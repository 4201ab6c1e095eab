#include <gtest/gtest.h>

#include "plugin/ProcessorHarness.h"

#include "Lv2Host.h"
#include "Lv2Windows.h"
#include "RealtimeTracer.h"
#include "lv2/Lv2Names.h"
#include "lv2/Lv2Ports.h"
#include "support/TestSupport.h"

#include <lilv-0/lilv/lilv.h> // Debian's, the library linked (the framework carries its own copy)
#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

// The editor as the LV2 UI, opened the way an X11 host opens it: in a window of the host's, on the
// plug-in instance, driven by the host's idle calls. The plug-in runs on a thread of its own, as
// on a host's audio thread.
namespace
{
using lv2test::HostSide;
using lv2test::Instance;
using lv2test::Profile;
using lv2test::WindowHost;
using lv2test::writePort;

// The pixels of a part of a window, one 0xRRGGBB value each.
std::vector<unsigned long> grab(Display* display, Window window, int x, int y, int w, int h)
{
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, window, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            pixels.push_back(XGetPixel(image, i, j) & 0xffffff);
    XDestroyImage(image);
    return pixels;
}
} // namespace

TEST(Lv2Ui, TheEditorOpensInTheHostsWindowAndKeepsThePortsInStep)
{
    vtest::emptyPresetLibrary();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display (run through scripts/with-display.sh)";
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 800, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    Instance dsp(Profile{"full set"}, 48000.0);
    ASSERT_TRUE(dsp.valid());
    const auto runOnAudioThread = [&dsp] { std::thread([&dsp] { dsp.runOnce(256); }).join(); };
    runOnAudioThread();

    const std::string binary = std::string(VORTREL_LV2_BUNDLE) + "/" + Lv2Names::BINARY;
    void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "lilv holds the plug-in's library";
    const auto uiEntry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    ASSERT_NE(uiEntry, nullptr);
    const LV2UI_Descriptor* descriptor = uiEntry(0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->URI, Lv2Names::UI_URI);

    HostSide host;
    LV2UI_Resize resize{&host, [](LV2UI_Feature_Handle handle, int w, int h)
                        {
                            static_cast<HostSide*>(handle)->width = w;
                            static_cast<HostSide*>(handle)->height = h;
                            return 0;
                        }};
    auto& bundle = lv2test::Bundle::get();
    const LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(dsp.get())};
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
    const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    const LV2_Feature map{LV2_URID__map, &bundle.urids.mapFeature};
    const LV2_Feature* features[] = {&instanceAccess, &parentFeature, &resizeFeature, &idleFeature, &map, nullptr};

    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = descriptor->instantiate(descriptor, Lv2Names::PLUGIN_URI, VORTREL_LV2_BUNDLE, writePort, &host,
                                              &widget, features);
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(widget, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    const auto pump = [&]
    {
        for (int i = 0; i < 40; ++i)
        {
            idle->idle(ui);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        XSync(display, False);
    };
    pump();

    // The window asks the host for the editor's size (the design's 700 x 490 at scale 1), and
    // nothing the plug-in took from its ports was written back.
    EXPECT_EQ(host.width, 700);
    EXPECT_EQ(host.height, 490);
    EXPECT_TRUE(host.written.empty());

    // The host moves "Dry/Wet" while no audio runs and tells the window, as it tells it of
    // automation, a preset or a typed value: the knob and its value text (the output panel) follow.
    const auto window = reinterpret_cast<Window>(widget);
    const auto drywetPort = Lv2Ports::controlPort(1);
    const auto before = grab(display, window, 500, 205, 190, 70);
    ASSERT_FALSE(before.empty());
    dsp.setControl(drywetPort, 1.0f);
    const float drywet = 1.0f;
    descriptor->port_event(ui, drywetPort, sizeof(float), 0, &drywet);
    pump();
    const auto after = grab(display, window, 500, 205, 190, 70);
    EXPECT_NE(before, after) << "the Dry/Wet knob did not move";
    EXPECT_TRUE(host.written.empty()) << "a change from a port went back to the port";

    // A change made on the UI's side (here a state the host restores on its UI thread, as a preset
    // the editor loads would) is written to every port it moved.
    {
        // The state block of an instance with Bit Depth 8 and Drive 2.2, restored into this one.
        Instance source(Profile{"full set"}, 48000.0);
        source.setControl(Lv2Ports::controlPort(13), 8.0f);
        source.setControl(Lv2Ports::controlPort(2), 2.2f);
        std::thread([&source] { source.runOnce(64); }).join();
        LilvState* state = lilv_state_new_from_instance(bundle.plugin, source.get(), &bundle.urids.mapFeature, nullptr,
                                                        nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(state, nullptr);
        lilv_state_restore(state, dsp.get(), nullptr, nullptr, 0, nullptr);
        lilv_state_free(state);
    }
    pump();
    ASSERT_EQ(host.written.count(Lv2Ports::controlPort(13)), 1u);
    EXPECT_FLOAT_EQ(host.written[Lv2Ports::controlPort(13)], 8.0f);
    ASSERT_EQ(host.written.count(Lv2Ports::controlPort(2)), 1u);
    EXPECT_NEAR(host.written[Lv2Ports::controlPort(2)], 2.2f, 1e-5f);
    // "Dry/Wet" went back to the source's 0.5.
    EXPECT_FLOAT_EQ(host.written[drywetPort], 0.5f);

    descriptor->cleanup(ui);

    // The host's ui:scaleFactor scales the window.
    const float scale = 1.5f;
    const LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, bundle.urids.map(LV2_UI__scaleFactor),
                                           sizeof(float), bundle.urids.map(LV2_ATOM__Float), &scale},
                                          {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature* scaledFeatures[] = {&instanceAccess, &parentFeature, &resizeFeature, &idleFeature, &map,
                                           &optionsFeature, nullptr};
    ui = descriptor->instantiate(descriptor, Lv2Names::PLUGIN_URI, VORTREL_LV2_BUNDLE, writePort, &host, &widget,
                                 scaledFeatures);
    ASSERT_NE(ui, nullptr);
    pump();
    EXPECT_EQ(host.width, 1050);
    EXPECT_EQ(host.height, 735);
    descriptor->cleanup(ui);

    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

TEST(Lv2Ui, RunNeitherLocksNorAllocatesNorCallsTheSystemWithTheEditorOpen)
{
    vtest::emptyPresetLibrary();
    WindowHost host;
    ASSERT_NE(host.display, nullptr) << "no X display (run through scripts/with-display.sh)";
    Instance dsp(Profile{"full set"}, 48000.0);
    ASSERT_TRUE(dsp.valid());
    const auto input = vtest::makeProgramme(2, 512 * 24, 48000.0, 9, 0.6f).channels;
    LV2UI_Handle ui = host.open(dsp);
    ASSERT_NE(ui, nullptr);
    host.pump(ui);

    // Every run moves ports (a different one each time, and Dry/Wet always), brings a tempo and
    // a note that toggles Freeze, while the window is open.
    const int freezeRow = static_cast<int>(&VTParam::spec(VTParam::FREEZE) - VTParam::TABLE);
    const auto freezePort = Lv2Ports::controlPort(freezeRow);
    const auto counts = vtest::traceRealtime(
        [&]
        {
            for (int run = 0; run < 24; ++run)
            {
                const int row = run % VTParam::NUM_PARAMETERS;
                const auto& spec = VTParam::TABLE[row];
                if (row != freezeRow)
                    dsp.setControl(Lv2Ports::controlPort(row), spec.minimum + (spec.maximum - spec.minimum) * 0.3f);
                dsp.setControl(Lv2Ports::controlPort(1), run % 2 == 0 ? 0.2f : 0.9f);
                dsp.addPosition(100.0 + run, 1.0);
                dsp.addNoteOn(7 * run, 48 + run % 16);
                for (int c = 0; c < 2; ++c)
                    std::copy_n(input[(size_t)c].begin() + run * 512, 512, dsp.in[(size_t)c].begin());
                dsp.runOnce(512);
            }
        });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
    EXPECT_EQ(counts.sleeps, 0u);
    EXPECT_EQ(counts.systemCalls, 0u);

    // The notes toggled Freeze 24 times: off again. One more turns it on, and the window tells the
    // host through its write function. Then: the tracer sees what it counts.
    host.pump(ui);
    host.side.written.clear();
    dsp.addNoteOn(0, 60);
    std::thread([&dsp] { dsp.runOnce(64); }).join();
    host.pump(ui);
    ASSERT_EQ(host.side.written.count(freezePort), 1u);
    EXPECT_FLOAT_EQ(host.side.written[freezePort], 1.0f);
    const auto seen = vtest::traceRealtime(
        []
        {
            std::mutex mutex;
            const std::lock_guard<std::mutex> hold(mutex);
            static std::unique_ptr<int> kept;
            kept = std::make_unique<int>(1);
            (void)getppid();
        });
    EXPECT_GE(seen.locks, 1u);
    EXPECT_GE(seen.allocations, 1u);
    EXPECT_GE(seen.systemCalls, 1u);
    host.close(ui);
}

namespace
{
// A press or release of the first mouse button at a point of a window, as the X server delivers one.
void sendClick(Display* display, Window window, int x, int y, bool press)
{
    XEvent event{};
    auto& button = event.xbutton;
    button.type = press ? ButtonPress : ButtonRelease;
    button.display = display;
    button.window = window;
    button.root = DefaultRootWindow(display);
    button.time = CurrentTime;
    button.x = button.x_root = x;
    button.y = button.y_root = y;
    button.state = press ? 0 : Button1Mask;
    button.button = Button1;
    button.same_screen = True;
    XSendEvent(display, window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    XSync(display, False);
}
} // namespace

// A control the user takes hold of in the window is told to the host (ui:touch) around the value it
// writes, so a host recording automation by touch records it.
TEST(Lv2Ui, AControlTakenInTheWindowIsToldToTheHostAsATouch)
{
    vtest::emptyPresetLibrary();
    WindowHost host;
    ASSERT_NE(host.display, nullptr) << "no X display (run through scripts/with-display.sh)";
    Instance dsp(Profile{"full set"}, 48000.0);
    ASSERT_TRUE(dsp.valid());
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = host.open(dsp, &widget);
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(widget, nullptr);
    host.pump(ui);
    host.side.written.clear();
    host.touched.clear();

    // FREEZE, at its place in the window, pressed and let go.
    const int freezeRow = static_cast<int>(&VTParam::spec(VTParam::FREEZE) - VTParam::TABLE);
    const auto freezePort = Lv2Ports::controlPort(freezeRow);
    const auto window = reinterpret_cast<Window>(widget);
    sendClick(host.display, window, 8 + 34, 394 + 12, true);
    host.pump(ui);
    sendClick(host.display, window, 8 + 34, 394 + 12, false);
    host.pump(ui);

    ASSERT_EQ(host.side.written.count(freezePort), 1u) << "the click did not reach FREEZE";
    EXPECT_FLOAT_EQ(host.side.written[freezePort], 1.0f);
    const std::vector<std::pair<uint32_t, bool>> grabAndLetGo{{freezePort, true}, {freezePort, false}};
    EXPECT_EQ(host.touched, grabAndLetGo);
    host.close(ui);
}
