#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

// The tempo clock: turns a tempo and a note value into a step length in samples and counts samples
// against it, asking the choppers to jump on each step and opening the quantise window.
//
// Threads: `sampleRate`, `hostBpm`, `useHostBpm`, `samplesPerStep`, `stepCounter` and
// `quantGateCount` belong to the audio thread (and to preparation, while no audio runs).
// `manualBpm` and `subdivIndex` may be written from any thread; the writer then raises
// `lengthStale` (release) and the audio thread recomputes the step length at its next sample
// (acquire), so a change takes effect at once without the audio thread ever waiting.
// `lastTapMs` belongs to the thread that taps (the message thread).
class StutterSync
{
public:
    static constexpr int NUM_SUBDIVISIONS = 9;
    // Step length in beats, indexed like the "Subdivision" choice: straight, triplets, the two
    // shortest straight values, then dotted; not sorted by length.
    static constexpr double subdivRatios[NUM_SUBDIVISIONS] = {1.0,   0.5,    0.25, 1.0 / 3.0, 1.0 / 6.0,
                                                              0.125, 0.0625, 0.75, 0.375};
    // Samples a quantise window stays open after a step, whatever the tempo or sample rate.
    static constexpr int QUANT_WINDOW = 256;
    static constexpr double TAP_TIMEOUT_MS = 3000.0;
    static constexpr double MIN_TAP_BPM = 40.0;
    static constexpr double MAX_TAP_BPM = 240.0;

    // What one sample of the step clock asks of the choppers.
    struct Tick
    {
        bool requestJump = false; // set `triggerPending` on both choppers
        bool updateGate = false;  // set `quantGateOpen` on both choppers to `gateOpen`
        bool gateOpen = false;
    };

    double sampleRate = 44100.0;
    std::atomic<double> manualBpm{120.0};
    double hostBpm = 120.0;
    bool useHostBpm = false;
    std::atomic<int> subdivIndex{1};
    int samplesPerStep = 0;
    int stepCounter = 0;
    double lastTapMs = 0.0;
    int quantGateCount = 0;

    // The step length rule: 0 (no clock) for a tempo or rate of 0 or below, else at least 1.
    static int stepLength(double sampleRate, double bpm, int subdivIndex);

    // Any thread.
    void setSubdivision(int index);
    void setManualBpm(float bpm);
    // Message thread: a tap at `nowMs` on the high-resolution millisecond clock. Two taps less
    // than 3 s apart set the manual tempo (clamped to 40..240); every tap is remembered.
    void tapTempo(double nowMs);

    // Preparation (no audio running): a new sample rate, with the step length recomputed.
    void prepare(double newSampleRate);

    // Audio thread, once at each block start. `hostTempo` is the host's tempo, or 0 when the host
    // reports none. `syncOn` and `quant` are the block's settings.
    void beginBlock(double hostTempo, bool syncOn, float quant);

    // Audio thread: recompute the step length from the current tempo and note value.
    void updateStepLength();

    // Audio thread, after beginBlock(): whether the clock runs in this block. A stopped clock asks
    // nothing of the choppers; its ticks only hold the step counter at 0.
    bool isRunning() const { return clockActive; }

    // Audio thread: the clock through a stretch of samples, with its counters held in locals
    // (registers) meanwhile. tick() once per sample before the choppers run, finish() at the end.
    class Stretch
    {
    public:
        explicit Stretch(StutterSync& owner)
            : sync(owner), counter(owner.stepCounter), gateCount(owner.quantGateCount),
              length(owner.clockActive ? owner.samplesPerStep : 0), syncOn(owner.blockSyncOn),
              quantOn(owner.blockQuantOn), quantOff(owner.blockQuantOff)
        {
        }

        Tick tick()
        {
            if (sync.lengthStale.load(std::memory_order_acquire))
            {
                sync.updateStepLength();
                length = sync.clockActive ? sync.samplesPerStep : 0;
            }

            Tick result;
            if (length <= 0)
            {
                counter = 0;
                return result;
            }

            if (++counter >= length)
            {
                counter = 0;
                result.requestJump = syncOn;
                if (quantOn)
                {
                    gateCount = QUANT_WINDOW - 1;
                    result.updateGate = true;
                    result.gateOpen = true;
                    return result;
                }
            }

            result.updateGate = true;
            result.gateOpen = gateCount > 0 || quantOff;
            if (gateCount > 0)
                --gateCount;
            return result;
        }

        // The clock through `n` samples at once, the same as tick() on each of them, but reporting
        // only what changes: jumpAt(i) at each step that asks for a jump, and gateAt(i, open) at
        // the first sample of each run over which the gate holds one value. A step length changed
        // by another thread meanwhile is taken at the start of the run, not at its next sample.
        template <typename JumpAt, typename GateAt> void run(int n, JumpAt&& jumpAt, GateAt&& gateAt)
        {
            if (sync.lengthStale.load(std::memory_order_acquire))
            {
                sync.updateStepLength();
                length = sync.clockActive ? sync.samplesPerStep : 0;
            }
            if (length <= 0)
            {
                counter = 0;
                return;
            }
            for (int i = 0; i < n;)
            {
                // Samples before the next step: the gate is open while the window has samples left
                // (or always, without "Quant"), and each of them takes one from the window.
                const int plain = std::min(std::max(0, length - 1 - counter), n - i);
                if (plain > 0)
                {
                    if (quantOff)
                    {
                        gateAt(i, true);
                    }
                    else
                    {
                        gateAt(i, gateCount > 0);
                        if (gateCount > 0 && gateCount < plain)
                            gateAt(i + gateCount, false);
                    }
                    gateCount = std::max(0, gateCount - plain);
                    counter += plain;
                    i += plain;
                    if (i >= n)
                        break;
                }
                // The step.
                counter = 0;
                if (syncOn)
                    jumpAt(i);
                if (quantOn)
                {
                    gateCount = QUANT_WINDOW - 1;
                    gateAt(i, true);
                }
                else
                {
                    gateAt(i, gateCount > 0 || quantOff);
                    if (gateCount > 0)
                        --gateCount;
                }
                ++i;
            }
        }

        void finish()
        {
            sync.stepCounter = counter;
            sync.quantGateCount = gateCount;
        }

    private:
        StutterSync& sync;
        int counter;
        int gateCount;
        int length; // the step length while the clock runs, 0 while it is stopped
        bool syncOn;
        bool quantOn;
        bool quantOff;
    };

    // Audio thread, once per sample before the choppers run.
    Tick tick()
    {
        Stretch stretch(*this);
        const Tick result = stretch.tick();
        stretch.finish();
        return result;
    }

private:
    std::atomic<bool> lengthStale{false};
    bool clockActive = false;
    bool blockSyncOn = false;
    bool blockQuantOn = false;  // quant > 0.01: steps open a window
    bool blockQuantOff = false; // quant < 0.01: random jumps always allowed
};
