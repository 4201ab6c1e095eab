#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// Parameter automation for vortrel-render: points given on the command line or in a JSON file,
// placed on the timeline of one render and played to the hosted plug-in block by block.
namespace render
{
class Reference;

// The transport the hosted plug-in sees, which also places beat and bar times.
struct HostTiming
{
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
};

// A point's time as written: seconds, samples, beats (the time signature's note value) or a bar
// position. Samples need the render's rate, beats and bars its tempo, so they are placed per render.
struct AutomationTime
{
    enum class Unit
    {
        seconds,
        samples,
        beats,
        bar
    };
    Unit unit = Unit::seconds;
    double amount = 0.0; // seconds, samples or beats; for a bar position, the bar (from 1)
    double beat = 1.0;   // a bar position's beat in the bar (from 1)
    juce::String text;   // as written, for messages
};

struct AutomationPoint
{
    AutomationTime time;
    float value = 0.0f; // normalised, as a host sends it
    juce::String valueText;
};

// The points of one parameter, in the order given.
struct AutomationLane
{
    int parameter = -1;
    juce::String id;
    bool stepped = false; // switches and choices jump at their points; the rest ramp linearly
    std::vector<AutomationPoint> points;
};

using Automation = std::vector<AutomationLane>;

// Reads a time such as "1.5", "1.5s", "48000smp", "8b" or "3.2bar". Throws ToolError (exitUsage)
// whose message begins with `where`.
AutomationTime parseTime(const juce::String& text, const juce::String& where);

// "ID=TIME:VALUE,TIME:VALUE,..." from --automate. Values are read as --set reads them. Throws
// ToolError (exitUsage) naming the point.
void addAutomateOption(Automation& automation, const Reference& reference, const juce::String& assignment);

// A JSON object mapping IDs or display names to lists of [TIME, VALUE] (a file, or part of a job
// file's line). Throws ToolError (exitUsage) naming the point, or the place of a syntax error.
void addAutomationJson(Automation& automation, const Reference& reference, const juce::var& object,
                       const juce::String& where);
void addAutomationFile(Automation& automation, const Reference& reference, const juce::File& file);

// A JSON number as plain text, the same in every locale ("0.5", "120", "1e-05").
juce::String numberText(double value);
// A JSON value that stands for a time or a parameter value, as the text the option would take.
juce::String jsonValueText(const juce::var& value);

// One lane placed on a render's timeline.
struct TimedValue
{
    std::int64_t sample;
    float value;
};
struct PlacedLane
{
    int parameter;
    bool stepped;
    std::vector<TimedValue> points;
};

// Places every point at a sample position for this rate and transport. Throws ToolError (exitUsage)
// when a lane's time goes backwards.
std::vector<PlacedLane> place(const Automation& automation, double sampleRate, const HostTiming& timing);

// The points placed after `end` (a render's last sample), which change nothing, named for a warning.
juce::StringArray pointsAfter(const Automation& automation, double sampleRate, const HostTiming& timing,
                              std::int64_t end);

// What --list-params prints about --automate.
juce::String automationSyntaxText();

// Plays placed lanes to a plug-in: where each block must end, and the values at its start.
class AutomationPlayer
{
public:
    AutomationPlayer() = default;
    AutomationPlayer(std::vector<PlacedLane> lanes, int resolution);

    bool isEmpty() const noexcept { return lanes.empty(); }

    // Calls set(parameter, value) with each lane's value at sample 0 and counts it as sent: the host
    // puts these values into the state the plug-in starts from, as --set does, so that the first
    // sample already has them. Call it once, before the first block.
    template <typename Set> void takeStartValues(Set&& set)
    {
        for (std::size_t i = 0; i < lanes.size(); ++i)
        {
            lastSent[i] = valueAt(i, 0);
            sentAny[i] = true;
            set(lanes[i].parameter, lastSent[i]);
        }
    }

    // The end of the block that starts at pos: at most limit, the next point of any lane, and at
    // most `resolution` samples on while a lane ramps or when the block brings a lane a new value
    // (the plug-in glides to a new value across the block it arrives with). pos only moves forwards.
    std::int64_t blockEnd(std::int64_t pos, std::int64_t limit);

    // Calls send(parameter, value) for each lane whose value at pos differs from the last one sent.
    template <typename Send> void sendValuesAt(std::int64_t pos, Send&& send)
    {
        for (std::size_t i = 0; i < lanes.size(); ++i)
        {
            const float value = valueAt(i, pos);
            if (!sentAny[i] || !juce::exactlyEqual(value, lastSent[i]))
            {
                send(lanes[i].parameter, value);
                lastSent[i] = value;
                sentAny[i] = true;
            }
        }
    }

private:
    void advance(std::size_t lane, std::int64_t pos);
    float valueAt(std::size_t lane, std::int64_t pos);

    std::vector<PlacedLane> lanes;
    std::vector<std::size_t> passed; // per lane: how many points are at or before the current position
    std::vector<float> lastSent;
    std::vector<bool> sentAny;
    int resolution = 64;
};
} // namespace render
