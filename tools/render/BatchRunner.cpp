// Runs the planned jobs: worker threads render, each job in a plug-in instance of its own; the
// instances are created, prepared, released and destroyed on the main (message) thread, as a DAW
// does it, while the workers only process audio.

#include "Batch.h"
#include "JsonText.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace render
{
namespace
{
// Functions that workers hand to the main thread, which runs them between progress updates.
class MainThreadCalls
{
public:
    // From a worker: runs fn on the main thread and waits; rethrows what it threw.
    void call(const std::function<void()>& fn)
    {
        Call c{fn, {}, false};
        std::unique_lock<std::mutex> lock(mutex);
        queue.push_back(&c);
        changed.notify_all();
        changed.wait(lock, [&] { return c.done; });
        if (c.error)
            std::rethrow_exception(c.error);
    }

    // On the main thread: runs what is queued, waiting up to `milliseconds` for something.
    void serve(int milliseconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return !queue.empty() || woken; });
        woken = false;
        while (!queue.empty())
        {
            auto* c = queue.front();
            queue.pop_front();
            lock.unlock();
            try
            {
                c->fn();
            }
            catch (...)
            {
                c->error = std::current_exception();
            }
            lock.lock();
            c->done = true;
            changed.notify_all();
        }
    }

    void wake()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        woken = true;
        changed.notify_all();
    }

private:
    struct Call
    {
        std::function<void()> fn;
        std::exception_ptr error;
        bool done;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Call*> queue;
    bool woken = false;
};

struct Outcome
{
    int code = exitOk;
    juce::String message;
    RenderResult result;
    double sampleRate = 0.0;
    int channels = 0;
    juce::String format;
};

juce::String clock(double seconds)
{
    const auto whole = static_cast<int>(std::lround(std::max(0.0, seconds)));
    return juce::String(whole / 60) + ":" + juce::String(whole % 60).paddedLeft('0', 2);
}

// One line on stderr, redrawn in place, only when a person is watching it.
class ProgressDisplay
{
public:
    ProgressDisplay(bool enabled, int files, double audioSeconds)
        : shown(enabled && ::isatty(STDERR_FILENO) == 1), totalFiles(files), totalSeconds(audioSeconds)
    {
    }

    void draw(int filesDone, double secondsDone)
    {
        if (!shown)
            return;
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        juce::String line = "rendering: ";
        if (totalFiles > 1)
            line << filesDone << " of " << totalFiles << " files, ";
        line << clock(secondsDone) << " of " << clock(totalSeconds) << " audio";
        if (secondsDone > 0.0 && elapsed > 1.0)
            line << ", about " << clock(elapsed * (totalSeconds - secondsDone) / secondsDone) << " left";
        const auto text = line.toStdString();
        std::cerr << "\r" << text
                  << std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ')
                  << std::flush;
        width = static_cast<int>(text.size());
    }

    void clear()
    {
        if (shown && width > 0)
            std::cerr << "\r" << std::string(static_cast<std::size_t>(width), ' ') << "\r" << std::flush;
        width = 0;
    }

private:
    bool shown;
    int totalFiles;
    double totalSeconds;
    int width = 0;
    double started = juce::Time::getMillisecondCounterHiRes();
};

juce::var decibels(double gain)
{
    return gain > 0.0 ? juce::var(20.0 * std::log10(gain)) : juce::var();
}

juce::var record(const Job& job, const Outcome& outcome)
{
    auto* o = new juce::DynamicObject();
    juce::var v(o);
    const bool ok = outcome.code == exitOk;
    o->setProperty("input", job.input.getFullPathName());
    o->setProperty("output", job.output.getFullPathName());
    o->setProperty("status", ok ? "ok" : "failed");
    o->setProperty("exit_code", outcome.code);
    o->setProperty("error", ok ? juce::var() : juce::var(outcome.message));
    o->setProperty("preset", job.presetLabel);
    o->setProperty("settings", job.settings.description);
    juce::Array<juce::var> sets;
    for (const auto& set : job.sets)
        sets.add(set);
    o->setProperty("set", sets);
    auto* automation = new juce::DynamicObject();
    for (const auto& lane : job.automation)
    {
        juce::Array<juce::var> points;
        for (const auto& point : lane.points)
            points.add(juce::Array<juce::var>{point.time.text, point.valueText});
        automation->setProperty(lane.id, points);
    }
    o->setProperty("automation", juce::var(automation));
    o->setProperty("automation_step", job.automationStep);
    o->setProperty("seed", static_cast<juce::int64>(job.seed));
    o->setProperty("bpm", job.timing.bpm);
    o->setProperty("time_sig", juce::String(job.timing.numerator) + "/" + juce::String(job.timing.denominator));
    o->setProperty("tail_seconds", job.tailSeconds);
    o->setProperty("format", outcome.format.isNotEmpty() ? juce::var(outcome.format) : juce::var());
    o->setProperty("bits", job.bits);
    const auto& r = outcome.result;
    o->setProperty("duration_seconds", ok ? juce::var(r.seconds) : juce::var());
    o->setProperty("samples", ok ? juce::var(static_cast<juce::int64>(r.samples)) : juce::var());
    o->setProperty("sample_rate", outcome.sampleRate > 0.0 ? juce::var(outcome.sampleRate) : juce::var());
    o->setProperty("channels", outcome.channels > 0 ? juce::var(outcome.channels) : juce::var());
    o->setProperty("peak_dbfs", ok ? decibels(r.peak) : juce::var());
    o->setProperty("rms_dbfs", ok ? decibels(r.rms) : juce::var());
    o->setProperty("realtime_factor", ok && r.wallSeconds > 0.0 ? juce::var(r.seconds / r.wallSeconds) : juce::var());
    return v;
}

juce::String summaryLine(const Job& job, const Outcome& outcome)
{
    const auto& r = outcome.result;
    const auto factor = r.wallSeconds > 0.0 ? r.seconds / r.wallSeconds : 0.0;
    const auto peak =
        r.peak > 0.0f ? juce::String(juce::Decibels::gainToDecibels(r.peak), 1) + " dBFS" : juce::String("silence");
    return job.input.getFileName() + " -> " + job.output.getFullPathName() + ": " + job.settings.description +
           ", seed " + juce::String(job.seed) + ", " + juce::String(r.seconds, 2) + " s " +
           (outcome.channels == 1 ? "mono" : "stereo") + " at " + juce::String(outcome.sampleRate, 0) + " Hz, " +
           juce::String(juce::roundToInt(factor)) + "x real time, peak " + peak;
}

class Runner
{
public:
    Runner(const std::vector<Job>& j, const Options& o, const Reference& r)
        : jobs(j), options(o), reference(r), secondsDone(jobs.size())
    {
        for (auto& done : secondsDone)
            done = 0.0;
    }

    int run()
    {
        double totalSeconds = 0.0;
        for (const auto& job : jobs)
            totalSeconds += job.expectedSeconds;
        display = std::make_unique<ProgressDisplay>(!options.quiet, static_cast<int>(jobs.size()), totalSeconds);

        // The host unloads a bundle with its last instance, and loading it again (the library and
        // its framework's start-up) costs far more than an instance; one idle instance keeps it
        // loaded for the whole batch. If it does not load, each job reports why.
        std::unique_ptr<HostedVortrel> keepLoaded;
        if (jobs.size() > 1)
        {
            try
            {
                keepLoaded = std::make_unique<HostedVortrel>(jobs.front().pluginPath, reference, 44100.0, 2, 512);
            }
            catch (const ToolError&)
            {
            }
        }

        const int cores = std::max(1, juce::SystemStats::getNumCpus());
        const int workers = std::clamp(options.jobs > 0 ? options.jobs : cores, 1, static_cast<int>(jobs.size()));
        std::vector<std::thread> threads;
        for (int i = 0; i < workers; ++i)
            threads.emplace_back([this] { work(); });
        while (finishedWorkers.load() < workers)
        {
            calls.serve(200);
            const std::lock_guard<std::mutex> lock(printing);
            double seconds = 0.0;
            for (const auto& done : secondsDone)
                seconds += done.load();
            display->draw(filesDone.load(), seconds);
        }
        for (auto& thread : threads)
            thread.join();
        display->clear();
        return finish();
    }

private:
    void work()
    {
        for (std::size_t index = nextJob++; index < jobs.size(); index = nextJob++)
        {
            const auto outcome = render(jobs[index], secondsDone[index]);
            report(jobs[index], outcome);
        }
        ++finishedWorkers;
        calls.wake();
    }

    Outcome render(const Job& job, std::atomic<double>& done)
    {
        Outcome outcome;
        std::unique_ptr<HostedVortrel> hosted;
        try
        {
            auto input = InputAudio::open(job.input);
            const double rate = input.getSampleRate();
            outcome.sampleRate = rate;
            outcome.channels = input.getNumChannels();
            outcome.format = job.format.isNotEmpty() ? job.format : input.getFormatName();
            std::vector<std::pair<juce::int64, juce::MidiMessage>> midi;
            if (job.midiFile.isNotEmpty())
                midi = readMidiFile(juce::File(job.midiFile), rate);
            AutomationPlayer automation(place(job.automation, rate, job.timing), job.automationStep);

            calls.call(
                [&]
                {
                    // Every instance reads its seed from the environment as it is created.
                    ::setenv("VORTREL_RANDOM_SEED", juce::String(job.seed).toRawUTF8(), 1);
                    hosted = std::make_unique<HostedVortrel>(job.pluginPath, reference, rate, outcome.channels,
                                                             job.blockSize);
                    hosted->apply(job.settings);
                    hosted->prepare(job.timing);
                });
            OutputAudio output(job.output, outcome.format, rate, outcome.channels, job.bits);
            const auto tail = static_cast<juce::int64>(std::llround(job.tailSeconds * rate));
            outcome.result = hosted->process(input, tail, midi, automation, &output, nullptr,
                                             [&](juce::int64 samples, juce::int64) { done = samples / rate; });
            calls.call(
                [&]
                {
                    if (job.saveStateFile.isNotEmpty())
                    {
                        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(job.saveStateFile);
                        const auto state = hosted->getState();
                        if (!file.replaceWithData(state.getData(), state.getSize()))
                            fail(exitBadOutput, "cannot write the state to " + file.getFullPathName());
                    }
                    hosted.reset();
                });
            output.commit();
        }
        catch (const ToolError& error)
        {
            outcome.code = error.code;
            outcome.message = error.message;
        }
        catch (const std::exception& error)
        {
            outcome.code = exitFailed;
            outcome.message = error.what();
        }
        if (hosted != nullptr)
            calls.call([&] { hosted.reset(); });
        done = job.expectedSeconds;
        return outcome;
    }

    void report(const Job& job, const Outcome& outcome)
    {
        const std::lock_guard<std::mutex> lock(printing);
        ++filesDone;
        display->clear();
        if (outcome.code != exitOk)
        {
            failures.emplace_back(&job, outcome);
            worst = std::max(worst, outcome.code);
            if (jobs.size() == 1)
                std::cerr << "vortrel-render: " << outcome.message << std::endl;
            else
                std::cerr << "vortrel-render: failed: " << job.input.getFileName() << ": " << outcome.message
                          << std::endl;
        }
        else
            audioSeconds += outcome.result.seconds;
        if (options.json)
            std::cout << jsonText(record(job, outcome)) << std::endl;
        else if (outcome.code == exitOk && !options.quiet)
            std::cout << summaryLine(job, outcome) << std::endl;
    }

    int finish()
    {
        if (jobs.size() > 1 && !failures.empty())
        {
            std::cerr << "vortrel-render: " << failures.size() << " of " << jobs.size() << " renders failed:\n";
            for (const auto& [job, outcome] : failures)
                std::cerr << "  " << job->input.getFullPathName() << " -> " << job->output.getFileName() << ": "
                          << outcome.message << "\n";
            std::cerr << std::flush;
        }
        if (jobs.size() > 1 && !options.quiet && !options.json)
        {
            const double wall = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            std::cout << "rendered " << (jobs.size() - failures.size()) << " of " << jobs.size() << " files, "
                      << juce::String(audioSeconds, 1) << " s of audio in " << juce::String(wall, 1) << " s"
                      << std::endl;
        }
        return worst;
    }

    const std::vector<Job>& jobs;
    const Options& options;
    const Reference& reference;
    MainThreadCalls calls;
    std::vector<std::atomic<double>> secondsDone;
    std::atomic<std::size_t> nextJob{0};
    std::atomic<int> finishedWorkers{0}, filesDone{0};
    std::mutex printing; // stdout, stderr and the display
    std::unique_ptr<ProgressDisplay> display;
    std::vector<std::pair<const Job*, Outcome>> failures;
    int worst = exitOk;
    double audioSeconds = 0.0;
    double started = juce::Time::getMillisecondCounterHiRes();
};
} // namespace

int runJobs(const std::vector<Job>& jobs, const Options& options, const Reference& reference)
{
    Runner runner(jobs, options, reference);
    return runner.run();
}
} // namespace render
