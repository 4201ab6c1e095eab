#include "standalone/JackLibrary.h"

#include <dlfcn.h>

namespace
{
template <typename Function> bool bind(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

JackLibrary load()
{
    JackLibrary jack;
    void* library = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        library = dlopen("libjack.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return {};
    const bool complete =
        bind(library, "jack_set_error_function", jack.setErrorFunction) &&
        bind(library, "jack_set_info_function", jack.setInfoFunction) &&
        bind(library, "jack_client_open", jack.clientOpen) && bind(library, "jack_client_close", jack.clientClose) &&
        bind(library, "jack_activate", jack.activate) && bind(library, "jack_deactivate", jack.deactivate) &&
        bind(library, "jack_get_sample_rate", jack.sampleRate) &&
        bind(library, "jack_get_buffer_size", jack.bufferSize) &&
        bind(library, "jack_set_process_callback", jack.setProcessCallback) &&
        bind(library, "jack_set_xrun_callback", jack.setXrunCallback) &&
        bind(library, "jack_on_shutdown", jack.onShutdown) && bind(library, "jack_port_register", jack.portRegister) &&
        bind(library, "jack_port_get_buffer", jack.portBuffer) && bind(library, "jack_port_name", jack.portName) &&
        bind(library, "jack_port_get_latency_range", jack.portLatencyRange) &&
        bind(library, "jack_get_ports", jack.getPorts) && bind(library, "jack_connect", jack.connect) &&
        bind(library, "jack_free", jack.free) && bind(library, "jack_midi_get_event_count", jack.midiEventCount) &&
        bind(library, "jack_midi_event_get", jack.midiEventGet);
    if (!complete)
        return {};
    // libjack's own messages ("jack server is not running", ...) would go to the terminal whenever
    // the app looks for a server; the device reports what matters through its errors instead.
    jack.setErrorFunction([](const char*) {});
    jack.setInfoFunction([](const char*) {});
    // The library stays loaded for the life of the process: clients may outlive any one user.
    return jack;
}
} // namespace

const JackLibrary* JackLibrary::get()
{
    static const JackLibrary loaded = load();
    return loaded.clientOpen != nullptr ? &loaded : nullptr;
}
