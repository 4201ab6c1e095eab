// What the open standalone window costs while nothing plays and nothing moves: the app's own CPU
// time over 10 s, as a share of one core, at each window size. It needs a display (./vortrel bench
// gives it a virtual one) and the built app; the window is made to open at the size measured
// through the settings file in a private home folder.

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include "ui/UserSettings.h"

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int SETTLE_SECONDS = 4;
constexpr int MEASURED_SECONDS = 10;

// User plus system time of a process so far, in clock ticks (/proc/PID/stat fields 14 and 15).
long cpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto afterName = text.rfind(')');
    if (afterName == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(afterName + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            user = std::stol(field);
        if (i == 15)
            system = std::stol(field);
    }
    return user + system;
}

void BM_StandaloneIdle(benchmark::State& state)
{
    const float scale = (float)state.range(0) / 100.0f;
    const juce::File app(VORTREL_STANDALONE_APP);
    if (std::getenv("DISPLAY") == nullptr || !app.existsAsFile())
    {
        state.SkipWithError("needs a display and the built standalone app (run it through ./vortrel bench)");
        return;
    }

    // A home of its own: the size chosen there, and the app's audio and window settings left alone.
    const auto home = juce::File::createTempFile("vortrel-idle");
    home.createDirectory();
    const auto settingsFile = home.getChildFile(".config/Audio/Presets/Kelvane/Vortrel Settings.xml");
    UserSettings(settingsFile).setWindowScale(scale);
    const auto homeVar = ("HOME=" + home.getFullPathName()).toStdString();
    const auto configVar = ("XDG_CONFIG_HOME=" + home.getChildFile(".config").getFullPathName()).toStdString();

    const pid_t pid = fork();
    if (pid == 0)
    {
        putenv(const_cast<char*>(homeVar.c_str()));
        putenv(const_cast<char*>(configVar.c_str()));
        const auto path = app.getFullPathName().toStdString();
        execl(path.c_str(), path.c_str(), (char*)nullptr);
        _exit(127);
    }
    sleep(SETTLE_SECONDS); // the window opens and paints once

    double share = 0.0;
    for (auto _ : state)
    {
        const auto before = cpuTicks(pid);
        sleep(MEASURED_SECONDS);
        const auto after = cpuTicks(pid);
        share = 100.0 * (double)(after - before) / (double)sysconf(_SC_CLK_TCK) / MEASURED_SECONDS;
        state.SetIterationTime(MEASURED_SECONDS);
    }
    state.counters["core_percent"] = share;

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    home.deleteRecursively();
}
BENCHMARK(BM_StandaloneIdle)
    ->Name("StandaloneIdle")
    ->ArgName("percent")
    ->Arg(100)
    ->Arg(150)
    ->Arg(200)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
} // namespace
