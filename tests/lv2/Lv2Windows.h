/*
 * Stands in for an X11 host's side of the plug-in's editor: a mapped parent window, the UI
 * descriptor taken from the library lilv already loaded, and the features handed to the UI.
 * HostSide collects what the UI writes to ports and the size it asks for, and touched collects its
 * ui:touch calls in order. A test opens the UI on an Instance, pumps its idle calls, and closes
 * it.
 */
#pragma once

#include "Lv2Host.h"
#include "lv2/Lv2Names.h"
#include "lv2/Lv2Ports.h"

#include <lilv-0/lilv/lilv.h> // Debian's, the library linked (the framework carries its own copy)
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The host's side of the plug-in's windows, as an X11 host has it.
namespace lv2test
{
struct HostSide
{
    std::map<uint32_t, float> written; // port writes from the UI
    int width = 0, height = 0;         // the size the UI asked for
};

// Only float control values (protocol 0, four bytes) are kept, and a later write to a port
// replaces the earlier one.
inline void writePort(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    if (protocol == 0 && size == sizeof(float))
        static_cast<HostSide*>(controller)->written[port] = *static_cast<const float*>(buffer);
}

// A host's side of the windows: an X parent window, the UI descriptor of the loaded library and
// the features an X11 host passes, with ui:touch.
struct WindowHost
{
    WindowHost()
    {
        display = XOpenDisplay(nullptr);
        // Without a display, parent stays 0 and the touch feature stays empty; tests check display
        // before anything else.
        if (display == nullptr)
            return;
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 800, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        // The callback's handle is this object, so each touch is recorded in the WindowHost that
        // was built here.
        touch.handle = this;
        touch.touch = [](LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
        { static_cast<WindowHost*>(handle)->touched.emplace_back(port, grabbed); };
    }

    ~WindowHost()
    {
        if (display == nullptr)
            return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }

    const LV2UI_Descriptor* descriptor()
    {
        const std::string binary = std::string(VORTREL_LV2_BUNDLE) + "/" + Lv2Names::BINARY;
        // RTLD_NOLOAD gives a handle only if the library is already loaded (lilv loads it with the
        // Instance). The dlclose below drops just this extra reference, so the returned descriptor
        // stays usable.
        void* library = dlopen(binary.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr)
            return nullptr;
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        dlclose(library);
        return entry != nullptr ? entry(0) : nullptr;
    }

    LV2UI_Handle open(Instance& dsp, LV2UI_Widget* widgetOut = nullptr)
    {
        const auto* ui = descriptor();
        if (ui == nullptr)
            return nullptr;
        auto& bundle = lv2test::Bundle::get();
        const LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(dsp.get())};
        const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
        const LV2_Feature touchFeature{LV2_UI__touch, &touch};
        const LV2_Feature map{LV2_URID__map, &bundle.urids.mapFeature};
        // This host passes no resize or idle feature; pump asks the descriptor for the idle
        // interface itself.
        const LV2_Feature* features[] = {&instanceAccess, &parentFeature, &touchFeature, &map, nullptr};
        LV2UI_Widget widget = nullptr;
        auto* handle =
            ui->instantiate(ui, Lv2Names::PLUGIN_URI, VORTREL_LV2_BUNDLE, writePort, &side, &widget, features);
        if (widgetOut != nullptr)
            *widgetOut = widget;
        return handle;
    }

    void pump(LV2UI_Handle handle, int turns = 20)
    {
        const auto* idle =
            static_cast<const LV2UI_Idle_Interface*>(descriptor()->extension_data(LV2_UI__idleInterface));
        // With the default of 20 turns, this drives the UI for about 100 ms.
        for (int i = 0; i < turns; ++i)
        {
            idle->idle(handle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void close(LV2UI_Handle handle) { descriptor()->cleanup(handle); }

    Display* display = nullptr;
    Window parent = 0;
    HostSide side;
    LV2UI_Touch touch{};
    std::vector<std::pair<uint32_t, bool>> touched;
};
} // namespace lv2test
