// Runs the planned jobs on worker threads, each job in a plug-in instance of its own. As in a DAW,
// every call on an instance but processBlock is made on the main thread, which is the message
// thread of the tool and of the loaded bundle.
//
// With --jobs 1 a job runs from start to end before the next starts, on one core: the main thread
// stages it (opens the input, reads the MIDI file, places the automation, creates the instance with
// the job's seed in the environment, restores the settings and prepares it) while the worker
// waits; the worker renders it and commits the output (written out to disk, moved into place) and
// reports it; the main thread destroys the instance the worker hands back.
//
// With more, the work around the renders overlaps them. The main thread stages the jobs in order
// ahead of the workers, keeping one staged job ready per worker, and destroys the instances the
// workers hand back; a worker takes the next staged job, renders it, hands the instance back and
// the output over to a finishing thread, which commits and reports it, and goes on to its next job
// without waiting for any of them.

#include "Batch.h"
#include "JsonText.h"
#include "StopSignals.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

namespace render
{
namespace
{
struct Outcome
{
    int code = exitOk;
    juce::String message;
    RenderResult result;
    double sampleRate = 0.0;
    int channels = 0;
    juce::String format;
    ContentDigest::Value digest{}; // of the output's bytes, once it is committed
};

// A job as the main thread hands it to a worker: input open, MIDI and automation placed, instance
// created, restored and prepared; or, when one of those failed, the reason in the outcome.
struct Staged
{
    std::size_t index = 0;
    Outcome outcome;
    std::optional<InputAudio> input;
    std::vector<std::pair<juce::int64, juce::MidiMessage>> midi;
    AutomationPlayer automation;
    std::unique_ptr<HostedVortrel> hosted;
};

// What passes between the main thread and the workers, under one lock: staged jobs go to the
// workers; instances to destroy, and calls that must wait for the main thread (saving a state),
// come back.
class Handoff
{
public:
    // spares: how many staged jobs the main thread keeps ready beyond those a worker waits for.
    Handoff(int workerCount, std::size_t jobCount, std::size_t spareCount)
        : workers(workerCount), jobs(jobCount), spares(spareCount)
    {
    }

    // From a worker: waits for the next staged job; false once every job has been taken.
    bool take(std::unique_ptr<Staged>& staged)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++idle;
        forMain.notify_one();
        forWorkers.wait(lock, [&] { return !ready.empty() || taken == jobs; });
        --idle;
        if (ready.empty())
            return false;
        staged = std::move(ready.front());
        ready.pop_front();
        if (++taken == jobs)
            forWorkers.notify_all();
        return true;
    }

    // From a worker: hands an instance to the main thread to destroy, without waiting.
    void retire(std::unique_ptr<HostedVortrel> instance)
    {
        if (instance == nullptr)
            return;
        const std::lock_guard<std::mutex> lock(mutex);
        retired.push_back(std::move(instance));
        forMain.notify_one();
    }

    // From a worker: runs fn on the main thread and waits; rethrows what it threw.
    void call(const std::function<void()>& fn)
    {
        Call c{fn, {}, false};
        std::unique_lock<std::mutex> lock(mutex);
        calls.push_back(&c);
        forMain.notify_one();
        forWorkers.wait(lock, [&] { return c.done; });
        if (c.error)
            std::rethrow_exception(c.error);
    }

    // From a worker, as it stops.
    void workerFinished()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        forMain.notify_one();
    }

    // On the main thread: hands a staged job to the workers.
    void offer(std::unique_ptr<Staged> staged)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ready.push_back(std::move(staged));
        forWorkers.notify_all();
    }

    // On the main thread: true while fewer jobs are staged than workers wait for, plus the spares.
    bool wantsAnother()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return wantsAnotherLocked();
    }

    bool hasRetired()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return !retired.empty();
    }

    // On the main thread: runs the calls waiting for it and, with mayDestroy, destroys the instances
    // handed back.
    void serve(bool mayDestroy)
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!calls.empty() || (mayDestroy && !retired.empty()))
        {
            if (!calls.empty())
            {
                auto* c = calls.front();
                calls.pop_front();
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
                forWorkers.notify_all();
            }
            else
            {
                auto instance = std::move(retired.front());
                retired.pop_front();
                lock.unlock();
                instance.reset();
                lock.lock();
            }
        }
    }

    // On the main thread: waits up to `milliseconds` for something to do: a call, an instance to
    // destroy, a job to stage (while any is left), or the last worker stopping.
    void wait(int milliseconds, bool moreToStage)
    {
        std::unique_lock<std::mutex> lock(mutex);
        forMain.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [&] {
                             return !calls.empty() || !retired.empty() || finished == workers ||
                                    (moreToStage && wantsAnotherLocked());
                         });
    }

    // On the main thread: every worker has stopped and nothing is left to serve.
    bool allDone()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return finished == workers && calls.empty() && retired.empty();
    }

private:
    struct Call
    {
        std::function<void()> fn;
        std::exception_ptr error;
        bool done;
    };

    bool wantsAnotherLocked() const { return ready.size() < idle + spares; }

    std::mutex mutex;
    std::condition_variable forWorkers, forMain;
    std::deque<std::unique_ptr<Staged>> ready;
    std::deque<std::unique_ptr<HostedVortrel>> retired;
    std::deque<Call*> calls;
    const int workers;
    const std::size_t jobs, spares;
    std::size_t taken = 0, idle = 0;
    int finished = 0;
};

// Renders whose output is still to be committed (written out to disk and moved into place) and
// reported, in the order they were handed over. Committing waits on the disk; a worker hands that
// over and goes on to its next render, waiting only when `capacity` renders are already queued.
struct Finishing
{
    std::unique_ptr<Staged> staged;
    std::unique_ptr<OutputAudio> output; // none when the render failed
};

class FinishQueue
{
public:
    explicit FinishQueue(std::size_t capacityToUse) : capacity(capacityToUse) {}

    void push(std::unique_ptr<Finishing> item)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return items.size() < capacity; });
        items.push_back(std::move(item));
        changed.notify_all();
    }

    // Waits for the next render to finish; false once the queue is closed and empty.
    bool pop(std::unique_ptr<Finishing>& item)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !items.empty() || closed; });
        if (items.empty())
            return false;
        item = std::move(items.front());
        items.pop_front();
        changed.notify_all();
        return true;
    }

    void close()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Finishing>> items;
    const std::size_t capacity;
    bool closed = false;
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

juce::var record(const Job& job, const Outcome& outcome, bool takesIdentical)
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
    o->setProperty("takes_identical", takesIdentical);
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
    Runner(const std::vector<Job>& j, const Options& o, Reference& r, const PassedOver& p)
        : jobs(j), options(o), reference(r), passedOver(p), secondsDone(jobs.size())
    {
        for (auto& done : secondsDone)
            done = 0.0;
        std::set<juce::String> inputs;
        for (const auto& job : jobs)
        {
            inputs.insert(job.input.getFullPathName());
            if (job.takeGroup >= 0 && !job.identicalTakes)
                ++takes[job.takeGroup].expected;
        }
        severalInputs = inputs.size() > 1;
    }

    int run()
    {
        double totalSeconds = 0.0;
        for (const auto& job : jobs)
            totalSeconds += job.expectedSeconds;
        display = std::make_unique<ProgressDisplay>(!options.quiet, static_cast<int>(jobs.size()), totalSeconds);

        const int cores = std::max(1, juce::SystemStats::getNumCpus());
        const int workers = std::clamp(options.jobs > 0 ? options.jobs : cores, 1, static_cast<int>(jobs.size()));
        // With more than one worker, one staged job ready per worker (their renders tend to end
        // together), and outputs committed and reported on a thread of their own. With one, each
        // job from start to end, as above.
        const bool overlapped = workers > 1;
        Handoff handoff(workers, jobs.size(), overlapped ? static_cast<std::size_t>(workers) : 0);
        std::optional<FinishQueue> finishing;
        std::thread finisher;
        if (overlapped)
        {
            finishing.emplace(static_cast<std::size_t>(workers - 1));
            finisher = std::thread(
                [this, &finishing]
                {
                    std::unique_ptr<Finishing> item;
                    while (finishing->pop(item))
                        complete(*item);
                });
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < workers; ++i)
            threads.emplace_back([this, &handoff, &finishing] { work(handoff, finishing ? &*finishing : nullptr); });

        // The host unloads a bundle with its last instance, and loading it again (the library and
        // its framework's start-up) costs far more than an instance; one idle instance keeps it
        // loaded for the whole batch. With workers overlapped, it is made once the first job is
        // staged (which loads the bundle), while they render, and before any instance is
        // destroyed; with one, first. If the bundle does not load, each job reports why.
        std::unique_ptr<HostedVortrel> keepLoaded;
        bool keepLoadedDue = jobs.size() > 1;
        std::size_t nextStage = 0;
        for (;;)
        {
            const bool stageNow = nextStage < jobs.size() && handoff.wantsAnother();
            if (keepLoadedDue && (!overlapped || (nextStage > 0 && (!stageNow || handoff.hasRetired()))))
            {
                keepLoadedDue = false;
                try
                {
                    keepLoaded = std::make_unique<HostedVortrel>(jobs.front().pluginPath, reference, 44100.0, 2, 512);
                }
                catch (const ToolError&)
                {
                }
            }
            handoff.serve(!keepLoadedDue);
            if (stageNow)
                handoff.offer(stage(nextStage++));
            else if (handoff.allDone())
                break;
            else
                handoff.wait(200, nextStage < jobs.size());

            const std::lock_guard<std::mutex> lock(printing);
            double seconds = 0.0;
            for (const auto& done : secondsDone)
                seconds += done.load();
            display->draw(filesDone.load(), seconds);
        }
        for (auto& thread : threads)
            thread.join();
        if (finishing)
        {
            finishing->close();
            finisher.join();
        }
        display->clear();
        return finish();
    }

private:
    // On the main thread: everything a job needs before its first block, in the order a single
    // render does it; a failure stops there and is the job's outcome.
    std::unique_ptr<Staged> stage(std::size_t index)
    {
        const auto& job = jobs[index];
        auto staged = std::make_unique<Staged>();
        staged->index = index;
        auto& outcome = staged->outcome;
        attempt(outcome,
                [&]
                {
                    if (job.refusal.isNotEmpty())
                        fail(exitBadInput, job.refusal);
                    staged->input.emplace(InputAudio::open(job.input));
                    const double rate = staged->input->getSampleRate();
                    outcome.sampleRate = rate;
                    outcome.channels = staged->input->getNumChannels();
                    outcome.format = job.format.isNotEmpty() ? job.format : staged->input->getFormatName();
                    if (job.midiFile.isNotEmpty())
                        staged->midi = readMidiFile(juce::File(job.midiFile), rate);
                    staged->automation = AutomationPlayer(place(job.automation, rate, job.timing), job.automationStep);
                    // The automated values at sample 0 are in the state the plug-in starts from.
                    auto settings = job.settings;
                    if (!staged->automation.isEmpty())
                    {
                        std::vector<std::pair<int, float>> start;
                        staged->automation.takeStartValues([&](int parameter, float value)
                                                           { start.emplace_back(parameter, value); });
                        settings.stateBlock = reference.withValues(settings, start);
                    }

                    // Every instance reads its seed from the environment as it is created.
                    ::setenv("VORTREL_RANDOM_SEED", juce::String(job.seed).toRawUTF8(), 1);
                    staged->hosted = std::make_unique<HostedVortrel>(job.pluginPath, reference, rate, outcome.channels,
                                                                     job.blockSize);
                    staged->hosted->apply(settings);
                    staged->hosted->prepare(job.timing);
                });
        if (outcome.code != exitOk)
        {
            staged->hosted.reset();
            staged->input.reset();
        }
        return staged;
    }

    // Runs fn; what it throws becomes the outcome's code and message.
    template <typename Fn> static void attempt(Outcome& outcome, Fn&& fn)
    {
        try
        {
            fn();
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
    }

    void work(Handoff& handoff, FinishQueue* finishing)
    {
        std::unique_ptr<Staged> staged;
        while (handoff.take(staged))
        {
            auto item = std::make_unique<Finishing>();
            item->output = render(*staged, handoff);
            item->staged = std::move(staged);
            if (finishing != nullptr)
                finishing->push(std::move(item));
            else
                complete(*item);
        }
        handoff.workerFinished();
    }

    // Renders a staged job into its output, left to commit; none when the render failed.
    std::unique_ptr<OutputAudio> render(Staged& staged, Handoff& handoff)
    {
        const auto& job = jobs[staged.index];
        auto& outcome = staged.outcome;
        auto& done = secondsDone[staged.index];
        std::unique_ptr<OutputAudio> output;
        if (outcome.code == exitOk)
            attempt(outcome,
                    [&]
                    {
                        const double rate = outcome.sampleRate;
                        output =
                            std::make_unique<OutputAudio>(job.output, outcome.format, rate, outcome.channels, job.bits);
                        const auto tail = static_cast<juce::int64>(std::llround(job.tailSeconds * rate));
                        outcome.result = staged.hosted->process(
                            *staged.input, tail, staged.midi, staged.automation, output.get(), nullptr,
                            [&](juce::int64 samples, juce::int64) { done = samples / rate; });
                        if (job.saveStateFile.isNotEmpty())
                            handoff.call(
                                [&]
                                {
                                    const auto file =
                                        juce::File::getCurrentWorkingDirectory().getChildFile(job.saveStateFile);
                                    const auto state = staged.hosted->getState();
                                    if (!file.replaceWithData(state.getData(), state.getSize()))
                                        fail(exitBadOutput, "cannot write the state to " + file.getFullPathName());
                                });
                    });
        handoff.retire(std::move(staged.hosted));
        staged.input.reset();
        if (outcome.code != exitOk)
            output.reset(); // removes its temporary file
        return output;
    }

    // Commits a render's output and reports the render.
    void complete(Finishing& item)
    {
        const auto index = item.staged->index;
        auto& outcome = item.staged->outcome;
        if (item.output != nullptr)
            attempt(outcome,
                    [&]
                    {
                        item.output->commit();
                        outcome.digest = item.output->getDigest();
                    });
        item.output.reset();
        secondsDone[index] = jobs[index].expectedSeconds;
        report(jobs[index], outcome);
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
        if (job.takeGroup >= 0 && !job.identicalTakes)
            reportTake(job, outcome);
        else if (options.json)
            stdoutLost = !printLine(jsonText(record(job, outcome, job.identicalTakes))) || stdoutLost;
        if (!options.json && outcome.code == exitOk && !options.quiet)
            std::cout << summaryLine(job, outcome) << std::endl;
        stdoutLost = stdoutLost || !std::cout;
    }

    // Takes whose settings may draw random numbers are identical when every one was written and
    // their bytes are the same, which is known once they are all rendered: with --json a take's
    // record waits for the others of its input and setting, and they are reported in order.
    void reportTake(const Job& job, const Outcome& outcome)
    {
        auto& group = takes[job.takeGroup];
        group.done.emplace_back(&job, outcome);
        if (static_cast<int>(group.done.size()) < group.expected)
            return;
        std::sort(group.done.begin(), group.done.end(),
                  [](const auto& a, const auto& b) { return a.first->number < b.first->number; });
        bool identical = true;
        for (const auto& [take, result] : group.done)
            identical = identical && result.code == exitOk && result.digest == group.done.front().second.digest;
        if (identical)
        {
            const auto item = job.presetLabel + (severalInputs ? " on " + job.input.getFileName() : juce::String());
            identicalByOutput.addIfNotAlreadyThere(item);
        }
        if (options.json)
            for (const auto& [take, result] : group.done)
                stdoutLost = !printLine(jsonText(record(*take, result, identical))) || stdoutLost;
        takes.erase(job.takeGroup);
    }

    int finish()
    {
        if (!identicalByOutput.isEmpty())
            std::cerr << identicalTakesNotice(identicalByOutput) << std::endl;
        if (!passedOver.isEmpty())
            std::cerr << "vortrel-render: passed over " << passedOver.size()
                      << (passedOver.size() == 1 ? " entry" : " entries") << " that "
                      << (passedOver.size() == 1 ? "is" : "are")
                      << " not a WAV, AIFF or FLAC file (or a subfolder without --recursive): "
                      << passedOver.joinIntoString(", ") << std::endl;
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
            stdoutLost = stdoutLost || !std::cout;
        }
        // The files are complete, but what was said about them did not reach the reader.
        if (stdoutLost)
        {
            std::cerr << "vortrel-render: standard output was closed before the batch ended; its files are "
                         "complete, but some of their reports were lost"
                      << std::endl;
            worst = std::max(worst, static_cast<int>(exitBadOutput));
        }
        return worst;
    }

    const std::vector<Job>& jobs;
    const Options& options;
    Reference& reference; // on the main thread only
    const PassedOver& passedOver;
    std::vector<std::atomic<double>> secondsDone;
    std::atomic<int> filesDone{0};
    std::mutex printing; // stdout, stderr and the display
    std::unique_ptr<ProgressDisplay> display;
    std::vector<std::pair<const Job*, Outcome>> failures;
    struct Takes
    {
        int expected = 0;
        std::vector<std::pair<const Job*, Outcome>> done;
    };
    std::map<int, Takes> takes;          // by take group, until every take is reported
    juce::StringArray identicalByOutput; // settings (on an input) whose takes came out the same
    bool severalInputs = false;
    int worst = exitOk;
    bool stdoutLost = false;
    double audioSeconds = 0.0;
    double started = juce::Time::getMillisecondCounterHiRes();
};
} // namespace

int runJobs(const std::vector<Job>& jobs, const Options& options, Reference& reference, const PassedOver& passedOver)
{
    Runner runner(jobs, options, reference, passedOver);
    return runner.run();
}
} // namespace render
