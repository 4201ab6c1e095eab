// What an idle LV2 instance costs: no window, no run() calls, as in a headless host (a filter chain,
// a pedal board) that keeps an effect loaded. A child process instantiates and activates one
// instance of the built bundle through lilv and waits; the figures are its CPU time over 10 s as a
// share of one core, and how often its threads woke (voluntary context switches) per second.

#include <benchmark/benchmark.h>

#include <lilv-0/lilv/lilv.h> // Debian's

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int SETTLE_SECONDS = 8;
constexpr int MEASURED_SECONDS = 10;

// The child: one instance, activated, then nothing until it is killed.
[[noreturn]] void holdAnIdleInstance()
{
    LilvWorld* world = lilv_world_new();
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, VORTREL_LV2_BUNDLE "/");
    lilv_world_load_bundle(world, bundle);
    LilvNode* uri = lilv_new_uri(world, "urn:kelvane:vortrel");
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    if (plugin == nullptr)
        _exit(2);
    const LV2_Feature* features[] = {nullptr};
    LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000.0, features);
    if (instance == nullptr)
        _exit(3);
    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    static std::vector<float> values(ports, 0.0f);
    static std::vector<float> audio(4 * 4096, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, values.data());
    for (uint32_t p = 0; p < ports; ++p)
        lilv_instance_connect_port(instance, p, p < 4 ? audio.data() + p * 4096 : &values[p]);
    lilv_instance_activate(instance);
    for (;;)
        pause();
}

// User plus system time of a process so far, in clock ticks (/proc/PID/stat fields 14 and 15).
long cpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stol(field);
    return ticks;
}

// Voluntary context switches of all of a process's threads so far.
long wakeUps(pid_t pid)
{
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
    {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

void BM_Lv2IdleInstance(benchmark::State& state)
{
    const pid_t pid = fork();
    if (pid == 0)
        holdAnIdleInstance();
    sleep(SETTLE_SECONDS);
    double share = 0.0, perSecond = 0.0;
    for (auto _ : state)
    {
        const auto ticks = cpuTicks(pid);
        const auto woken = wakeUps(pid);
        sleep(MEASURED_SECONDS);
        share = 100.0 * (double)(cpuTicks(pid) - ticks) / (double)sysconf(_SC_CLK_TCK) / MEASURED_SECONDS;
        perSecond = (double)(wakeUps(pid) - woken) / MEASURED_SECONDS;
        state.SetIterationTime(MEASURED_SECONDS);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    state.counters["core_percent"] = share;
    state.counters["wakeups_per_second"] = perSecond;
}
BENCHMARK(BM_Lv2IdleInstance)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
} // namespace
