/*
 * Reads automation points from --automate text or a JSON file, checks each against the hosted
 * plug-in's parameters, then places them and plays them back. Each named parameter gets exactly
 * one lane (laneFor); parsePoint reads each point's time through parseTime and its value through
 * Reference::parseValue. place turns every time into a sample position for one render's rate and
 * transport, and AutomationPlayer walks those samples with a per-lane cursor that only moves
 * forwards. Positions given to the player must therefore never decrease across calls.
 */
#include "Automation.h"

#include "JsonText.h"
#include "RenderHost.h"
#include "RenderOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace render
{
namespace
{
// A number with exactly this unit after it (or none, when unit is empty), through the reader --set uses.
std::optional<double> numberWithUnit(const juce::String& text, const juce::String& unit)
{
    // The caller has already checked that the text ends with the unit, so dropping its length
    // leaves only the number; an empty unit drops nothing.
    juce::String rest;
    const auto value = readLeadingNumber(text.dropLastCharacters(unit.length()), rest);
    // Text left over after the number, as with "1.5xs", means the point is not a time in this
    // unit.
    if (!value || rest.isNotEmpty())
        return std::nullopt;
    return value;
}

AutomationPoint parsePoint(const Reference& reference, int parameter, const juce::String& timeText,
                           const juce::String& valueText, const juce::String& where)
{
    AutomationPoint point;
    point.time = parseTime(timeText, where);
    // The trimmed text as written is kept only for messages such as pointName's, since the value
    // itself is normalised.
    point.valueText = valueText.trim();
    try
    {
        // parseValue's own ToolError is thrown again as a usage error with `where` before it, so
        // the message names the point as well as the reason.
        point.value = reference.parseValue(parameter, valueText);
    }
    catch (const ToolError& error)
    {
        fail(exitUsage, where + ": " + error.message);
    }
    return point;
}

AutomationLane& laneFor(Automation& automation, const Reference& reference, const juce::String& name,
                        const juce::String& where)
{
    // A negative index means the name matched no parameter.
    const auto parameter = reference.findParameter(name);
    if (parameter < 0)
        fail(exitUsage, where + ": unknown parameter \"" + name.trim() + "\" (see --list-params)");
    // Lanes are compared by parameter index, so naming one parameter twice fails even when it is
    // spelt two ways, for instance by ID and by display name.
    for (const auto& lane : automation)
        if (lane.parameter == parameter)
            fail(exitUsage, where + ": \"" + reference.idOf(parameter) + "\" is automated twice");
    AutomationLane lane;
    lane.parameter = parameter;
    lane.id = reference.idOf(parameter);
    lane.stepped = reference.isStepped(parameter);
    // The returned reference points into the vector, so it stays valid only until the next lane is
    // pushed; callers finish a lane's points before asking for another.
    automation.push_back(lane);
    return automation.back();
}

// Seconds from the start for a time that does not depend on the sample rate.
std::optional<double> secondsOf(const AutomationTime& time, const HostTiming& timing)
{
    // 60 / bpm is the length of a quarter note, and 4 / denominator scales it to the time
    // signature's note value: at 120 bpm in 6/8 this gives 0.5 * 4 / 8 = 0.25 s.
    const double secondsPerBeat = 60.0 / timing.bpm * 4.0 / timing.denominator;
    switch (time.unit)
    {
    case AutomationTime::Unit::seconds:
        return time.amount;
    case AutomationTime::Unit::beats:
        return time.amount * secondsPerBeat;
    case AutomationTime::Unit::bar:
        // Whole bars before this one, plus the beats before this beat. For example, 3.2bar in 4/4
        // at 120 bpm gives ((3 - 1) * 4 + (2 - 1)) * 0.5 = 4.5 s.
        return ((time.amount - 1.0) * timing.numerator + (time.beat - 1.0)) * secondsPerBeat;
    case AutomationTime::Unit::samples:
        // Sample times have no length in seconds, so place takes their amount as the sample
        // position itself.
        break;
    }
    return std::nullopt;
}

juce::String pointName(const AutomationLane& lane, std::size_t index)
{
    const auto& point = lane.points[index];
    // The index is counted from 1 for people, giving for example "DryWet" point 2 (8b:1).
    return "\"" + lane.id + "\" point " + juce::String(static_cast<int>(index) + 1) + " (" + point.time.text + ":" +
           point.valueText + ")";
}
} // namespace

AutomationTime parseTime(const juce::String& text, const juce::String& where)
{
    AutomationTime time;
    time.text = text.trim();
    // Units are matched on a lower-cased copy, so "8B" and "3BAR" work too; time.text keeps the
    // spelling for messages.
    const auto t = time.text.toLowerCase();
    auto wrong = [&](const juce::String& why)
    {
        // fail throws, so each call of `wrong` ends the parse; the message lists every accepted
        // form.
        fail(exitUsage, where + ": the time \"" + time.text + "\" " + why +
                            " (seconds: 1.5 or 1.5s, samples: 48000smp, beats: 8b, a bar position: 3.1bar)");
    };

    std::optional<double> value;
    if (t.endsWith("smp"))
    {
        time.unit = AutomationTime::Unit::samples;
        value = numberWithUnit(t, "smp");
        // A fractional count of samples, such as 100.5smp, is refused here.
        if (value && std::floor(*value) < *value)
            wrong("is not a whole number of samples");
    }
    else if (t.endsWith("bar"))
    {
        time.unit = AutomationTime::Unit::bar;
        const auto position = t.dropLastCharacters(3).trim();
        // "3.2bar" gives bar text "3" and beat text "2"; "3bar" has no dot, so the beat is taken
        // as "1".
        const auto barText = position.upToFirstOccurrenceOf(".", false, false);
        const auto beatText =
            position.containsChar('.') ? position.fromFirstOccurrenceOf(".", false, false) : juce::String("1");
        const auto isWhole = [](const juce::String& s) { return s.isNotEmpty() && s.containsOnly("0123456789"); };
        // Only digits are allowed, so signs, decimals and an empty part such as "3.bar" are
        // refused. The caps of 6 and 3 digits keep getIntValue far inside int range.
        if (!isWhole(barText) || !isWhole(beatText) || barText.length() > 6 || beatText.length() > 3)
            wrong("is not a bar position such as 3bar or 3.2bar");
        time.amount = barText.getIntValue();
        time.beat = beatText.getIntValue();
        if (time.amount < 1.0 || time.beat < 1.0)
            wrong("counts bars and beats from 1");
        // A bar position returns early, skipping the size check below. Whether its beat fits in a
        // bar can only be checked in place, once the time signature is known.
        return time;
    }
    else if (t.endsWith("b"))
    {
        time.unit = AutomationTime::Unit::beats;
        value = numberWithUnit(t, "b");
    }
    else if (t.endsWith("s"))
        value = numberWithUnit(t, "s");
    else
        value = numberWithUnit(t, {});

    if (!value)
        wrong("is not a time");
    if (*value < 0.0)
        wrong("is before the start");
    // Far beyond any file (about four months), and small enough to count in samples exactly.
    const double largest = time.unit == AutomationTime::Unit::samples ? 1e13
                           : time.unit == AutomationTime::Unit::beats ? 1e8
                                                                      : 1e7;
    if (*value > largest)
        fail(exitUsage, where + ": the time \"" + time.text + "\" is too large (at most " +
                            juce::String(static_cast<juce::int64>(largest)) +
                            (time.unit == AutomationTime::Unit::samples ? "smp"
                             : time.unit == AutomationTime::Unit::beats ? "b"
                                                                        : " s") +
                            ")");
    // The amount is set only once the value has passed the range checks.
    time.amount = *value;
    return time;
}

void addAutomateOption(Automation& automation, const Reference& reference, const juce::String& assignment)
{
    const auto where = "--automate \"" + assignment + "\"";
    if (!assignment.containsChar('='))
        fail(exitUsage, where + ": write ID=TIME:VALUE,TIME:VALUE,...");
    // The ID is everything before the first '='. The lane is made before any point is read, so an
    // assignment without points is refused after the loop.
    auto& lane = laneFor(automation, reference, assignment.upToFirstOccurrenceOf("=", false, false), where);
    const auto points = juce::StringArray::fromTokens(assignment.fromFirstOccurrenceOf("=", false, false), ",", "");
    for (int i = 0; i < points.size(); ++i)
    {
        const auto pointWhere = where + " point " + juce::String(i + 1) + " \"" + points[i].trim() + "\"";
        if (!points[i].containsChar(':'))
            fail(exitUsage, pointWhere + ": write TIME:VALUE");
        // The time is cut at the point's first ':' and the value is everything after it, so a
        // value such as "1/8" stays whole.
        lane.points.push_back(parsePoint(reference, lane.parameter, points[i].upToFirstOccurrenceOf(":", false, false),
                                         points[i].fromFirstOccurrenceOf(":", false, false), pointWhere));
    }
    if (lane.points.empty())
        fail(exitUsage, where + ": no points");
}

juce::String numberText(double value)
{
    char buffer[64];
    // std::to_chars writes the shortest text that reads back as the same double, whatever the
    // locale; 64 bytes is far more than any double needs.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return juce::String(buffer, static_cast<std::size_t>(end - buffer));
}

juce::String jsonValueText(const juce::var& value)
{
    if (value.isBool())
        return static_cast<bool>(value) ? "On" : "Off";
    if (value.isInt() || value.isInt64())
        return juce::String(static_cast<juce::int64>(value));
    if (value.isDouble())
        return numberText(static_cast<double>(value));
    if (value.isString())
        return value.toString();
    // Any other value, such as null or an object, gives text that parseTime cannot read, so the
    // point fails with its name.
    return "(not a number or text)";
}

void addAutomationJson(Automation& automation, const Reference& reference, const juce::var& object,
                       const juce::String& where)
{
    const auto* dynamic = object.getDynamicObject();
    // Anything other than a plain object, an array included, is refused before its properties are
    // read.
    if (dynamic == nullptr || object.isArray())
        fail(exitUsage, where + ": expected an object of parameters, such as {\"DryWet\": [[0, 0], [\"4b\", 1]]}");
    // Each key becomes one lane, in the object's order; laneFor refuses an unknown key or one that
    // names a parameter already automated.
    for (const auto& property : dynamic->getProperties())
    {
        const auto name = property.name.toString();
        const auto laneWhere = where + ", \"" + name + "\"";
        auto& lane = laneFor(automation, reference, name, laneWhere);
        const auto* points = property.value.getArray();
        if (points == nullptr || points->isEmpty())
            fail(exitUsage, laneWhere + ": expected a list of [TIME, VALUE] points");
        for (int i = 0; i < points->size(); ++i)
        {
            const auto& point = points->getReference(i);
            const auto pointWhere = laneWhere + " point " + juce::String(i + 1);
            // The first element of a point is its time and the second its value; any other count
            // fails.
            if (!point.isArray() || point.getArray()->size() != 2)
                fail(exitUsage, pointWhere + ": expected [TIME, VALUE]");
            lane.points.push_back(
                parsePoint(reference, lane.parameter, jsonValueText(point[0]), jsonValueText(point[1]), pointWhere));
        }
    }
}

void addAutomationFile(Automation& automation, const Reference& reference, const juce::File& file)
{
    const auto where = "automation file " + file.getFullPathName();
    if (!file.existsAsFile())
        fail(exitBadInput, where + " not found");
    // 16 << 20 is 16 MiB.
    if (file.getSize() > (16 << 20))
        fail(exitBadInput, where + " is far too large");
    juce::var parsed;
    const auto text = file.loadFileAsString();
    // JSON::parse fills `parsed` and reports failure in its Result, rather than throwing.
    const auto result = juce::JSON::parse(text, parsed);
    if (result.failed())
    {
        // JUCE reports "LINE:COLUMN: error: MESSAGE".
        const auto message = result.getErrorMessage();
        // A message such as "3:14: error: Unexpected ..." gives line "3" and column "14", and the
        // text after "error: " follows them.
        const auto line = message.upToFirstOccurrenceOf(":", false, false);
        const auto column = message.fromFirstOccurrenceOf(":", false, false).upToFirstOccurrenceOf(":", false, false);
        fail(exitUsage, where + ", line " + line + " column " + column + ": " +
                            message.fromFirstOccurrenceOf("error: ", false, false));
    }
    // Text that parsed can still be refused by this further check; its message follows the file's
    // name.
    if (const auto problem = jsonStrictnessProblem(text); problem.isNotEmpty())
        fail(exitUsage, where + ", " + problem);
    addAutomationJson(automation, reference, parsed, where);
}

std::vector<PlacedLane> place(const Automation& automation, double sampleRate, const HostTiming& timing)
{
    std::vector<PlacedLane> placed;
    for (const auto& lane : automation)
    {
        PlacedLane out{lane.parameter, lane.stepped, {}};
        for (std::size_t i = 0; i < lane.points.size(); ++i)
        {
            const auto& point = lane.points[i];
            // This is the first point at which the time signature is known, so 5bar position 3.5
            // is refused in 4/4 but allowed in 6/8.
            if (point.time.unit == AutomationTime::Unit::bar && point.time.beat > timing.numerator)
                fail(exitUsage, pointName(lane, i) + ": a bar in " + juce::String(timing.numerator) + "/" +
                                    juce::String(timing.denominator) + " holds beats 1 to " +
                                    juce::String(timing.numerator) + ", not beat " +
                                    juce::String(static_cast<int>(point.time.beat)));
            const auto seconds = secondsOf(point.time, timing);
            // Seconds round to the nearest sample, so 1.5 s at 44100 Hz gives 66150; sample times
            // are taken as given.
            const auto sample = seconds ? static_cast<std::int64_t>(std::llround(*seconds * sampleRate))
                                        : static_cast<std::int64_t>(point.time.amount);
            // Equal positions are allowed, so a lane can jump at one sample. The player passes
            // both points there, so the later one's value holds.
            if (!out.points.empty() && sample < out.points.back().sample)
                fail(exitUsage, pointName(lane, i) + " comes before the point ahead of it: time must not go backwards");
            out.points.push_back({sample, point.value});
        }
        placed.push_back(std::move(out));
    }
    return placed;
}

juce::StringArray pointsAfter(const Automation& automation, double sampleRate, const HostTiming& timing,
                              std::int64_t end)
{
    juce::StringArray names;
    // Calling place here means the same ordering errors are thrown before any warning is made.
    const auto placed = place(automation, sampleRate, timing);
    for (std::size_t lane = 0; lane < placed.size(); ++lane)
        for (std::size_t i = 0; i < placed[lane].points.size(); ++i)
            if (placed[lane].points[i].sample > end)
                names.add(pointName(automation[lane], i));
    return names;
}

juce::String automationSyntaxText()
{
    return R"(
Automation: --automate "ID=TIME:VALUE,TIME:VALUE,..." (repeatable) or --automation FILE.json
  TIME     seconds (1.5 or 1.5s), samples (48000smp), beats (8b, in the time signature's note value)
           or a bar position (3bar, 3.2bar: bar 3, beat 2, counted from 1), at --bpm and --time-sig
  VALUE    in the parameter's own units, as --set takes it
  Numbers ramp linearly from point to point; On/Off switches and Subdivision step at their points.
  Before the first point the first value holds, after the last point the last value.
  Example: --automate "DryWet=0:0,8b:1" --automate "Subdivision=0:1/8,2bar:1/16,3bar:1/32"
  FILE.json: {"DryWet": [[0, 0], ["8b", 1]], "Subdivision": [[0, "1/8"], ["2bar", "1/16"]]}
)";
}

AutomationPlayer::AutomationPlayer(std::vector<PlacedLane> placedLanes, int resolutionSamples)
    : lanes(std::move(placedLanes)), passed(lanes.size(), 0), lastSent(lanes.size(), 0.0f),
      sentAny(lanes.size(), false), resolution(std::max(1, resolutionSamples))
{
}

void AutomationPlayer::advance(std::size_t lane, std::int64_t pos)
{
    const auto& points = lanes[lane].points;
    // The cursor only moves forwards and each point is passed once, so a whole render costs time
    // linear in its points. A pos earlier than an earlier call is read against a cursor already
    // past it.
    while (passed[lane] < points.size() && points[passed[lane]].sample <= pos)
        ++passed[lane];
}

float AutomationPlayer::valueAt(std::size_t lane, std::int64_t pos)
{
    advance(lane, pos);
    const auto& points = lanes[lane].points;
    const auto k = passed[lane];
    // Before the first point, the first value holds.
    if (k == 0)
        return points.front().value;
    // After the last point the last value holds, and a stepped lane keeps the value of the last
    // point it passed.
    if (k == points.size() || lanes[lane].stepped)
        return points[k - 1].value;
    const auto& a = points[k - 1];
    // b.sample > pos here, because the cursor stopped at b, so the division below never divides by
    // zero.
    const auto& b = points[k]; // a.sample <= pos < b.sample
    const double t = static_cast<double>(pos - a.sample) / static_cast<double>(b.sample - a.sample);
    // For example, a at sample 0 with 0 and b at 48000 with 1 give t = 0.25 at pos 12000, and so
    // 0.25.
    return static_cast<float>(a.value + (b.value - a.value) * t);
}

std::int64_t AutomationPlayer::blockEnd(std::int64_t pos, std::int64_t limit)
{
    auto end = limit;
    for (std::size_t lane = 0; lane < lanes.size(); ++lane)
    {
        advance(lane, pos);
        const auto& points = lanes[lane].points;
        const auto k = passed[lane];
        if (k < points.size())
            end = std::min(end, points[k].sample);
        const bool ramping = !lanes[lane].stepped && k > 0 && k < points.size() &&
                             !juce::exactlyEqual(points[k - 1].value, points[k].value);
        // lastSent changes only in sendValuesAt and takeStartValues, so a new value counts as
        // changing only when blockEnd is asked before the values at pos are sent.
        const bool changing = !sentAny[lane] || !juce::exactlyEqual(valueAt(lane, pos), lastSent[lane]);
        if (ramping || changing)
            end = std::min(end, pos + resolution);
    }
    return end;
}
} // namespace render
