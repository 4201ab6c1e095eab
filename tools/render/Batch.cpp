/*
 * Turns the parsed options into a numbered list of render jobs: one input and output, every audio
 * file under the given inputs into an output folder, or one job per line of a JSON job file.
 * Planner resolves the settings variants, automation, seeds and output names for each input, and
 * collects failed entries as jobs that carry only a refusal. planJobs then runs numberOutputs and
 * checkOutputs in that order. {n} can only be filled once the job count is known, and clashes,
 * inputs used as outputs, special files and existing files are only judged on the final names.
 * scanFolder enters each folder once by its device and inode, so links and loops do not repeat
 * work.
 */
#include "Batch.h"

#include "JsonText.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>

namespace render
{
namespace
{
// Audio formats people name outputs after that this tool cannot write.
constexpr const char* UNWRITABLE_EXTENSIONS[] = {".mp3", ".mp2", ".ogg",  ".oga", ".opus", ".m4a", ".mp4",
                                                 ".aac", ".wma", ".caf",  ".w64", ".wv",   ".ape", ".ac3",
                                                 ".au",  ".snd", ".alac", ".mka", ".webm", ".amr"};
// The job file's fields and the option each one stands for.
const std::map<juce::String, juce::String> JOB_FIELDS = {{"preset", "--preset"},     {"preset_file", "--preset-file"},
                                                         {"state", "--state"},       {"set", "--set"},
                                                         {"automate", "--automate"}, {"seed", "--seed"},
                                                         {"bpm", "--bpm"},           {"time_sig", "--time-sig"},
                                                         {"tail", "--tail"},         {"format", "--format"},
                                                         {"bits", "--bits"}};

juce::File resolvePath(const juce::String& path)
{
    // A relative path is taken from the current directory; an absolute path stands as given.
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

bool sameFile(const juce::File& a, const juce::File& b)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path pa(a.getFullPathName().toStdString()), pb(b.getFullPathName().toStdString());
    // equivalent compares real files, so it is tried only when the output already exists. The
    // error_code overloads report failure rather than throwing.
    if (fs::exists(pb, error) && fs::equivalent(pa, pb, error))
        return true;
    // For an output not yet written, the two paths are compared after links and ".." are resolved
    // as far as they exist.
    return fs::weakly_canonical(pa, error) == fs::weakly_canonical(pb, error);
}

// An output's path with its folder's symbolic links and ".." resolved, so that two spellings of one
// file are one key; the folder need not exist yet.
juce::String outputIdentity(const juce::File& output)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path path(output.getFullPathName().toStdString());
    const auto folder = fs::weakly_canonical(path.parent_path(), error);
    // If resolving the folder fails, the path as given becomes the key.
    return error ? output.getFullPathName() : juce::String((folder / path.filename()).string());
}

// `shown`: the name as the user wrote it, when it is a --name pattern.
void refuseUnwritable(const juce::File& output, const juce::String& shown = {})
{
    // The extension is compared in lower case, so "out.MP3" is refused too; the message drops the
    // dot and upper-cases it, as in "cannot write MP3 files".
    const auto ext = output.getFileExtension().toLowerCase();
    for (const char* unwritable : UNWRITABLE_EXTENSIONS)
        if (ext == unwritable)
            fail(exitUsage, "cannot write " + ext.substring(1).toUpperCase() + " files (" +
                                (shown.isEmpty() ? output.getFileName() : shown) + "); the tool writes " +
                                writableFormatsText());
}

// A preset's name as part of a file name.
juce::String fileNamePart(const juce::String& text)
{
    auto part = text.replaceCharacters("/\\:*?\"<>|", "---------");
    return part.removeCharacters(juce::String::charToString(0x7f)).trim();
}

juce::String expandName(const juce::String& pattern, const std::map<juce::String, juce::String>& values)
{
    juce::String name;
    for (int i = 0; i < pattern.length(); ++i)
    {
        if (pattern[i] != '{')
        {
            name += juce::String::charToString(pattern[i]);
            continue;
        }
        // With no closing brace, close is -1 and the key is empty, which matches no name and
        // fails. Otherwise i jumps to the '}' and the loop steps past it.
        const auto close = pattern.indexOfChar(i, '}');
        const auto key = close > i ? pattern.substring(i + 1, close) : juce::String();
        const auto found = values.find(key);
        // {n} is not in the map either; addJobs splits the pattern on {n} before it gets here.
        if (found == values.end())
            fail(exitUsage, "--name: \"{" + key + "}\" is not one of {stem}, {preset}, {seed}, {n} and {ext}");
        // Values are appended to the result, not to the pattern, so braces inside a stem or preset
        // name are never read as keys.
        name += found->second;
        i = close;
    }
    return name;
}

// What one input file is, as far as naming and progress need it; a file that cannot be opened
// still gets its job, which then fails with the reason.
struct Probe
{
    juce::String format;
    double seconds = 0.0;
    double sampleRate = 0.0; // 0: the file cannot be opened
    juce::int64 samples = 0;
};

Probe probe(const juce::File& file)
{
    try
    {
        // A file that fails to open leaves every field at zero. A sample rate of 0 is the sign
        // that the automation check in addJobs is skipped for it.
        auto input = InputAudio::open(file, false);
        return {input.getFormatName(), static_cast<double>(input.getLength()) / input.getSampleRate(),
                input.getSampleRate(), input.getLength()};
    }
    catch (const ToolError&)
    {
        return {};
    }
}

struct Variant
{
    Settings settings;
    // The label names the variant in {preset} and in the identical-takes notice.
    juce::String label;
};

std::vector<Variant> settingVariants(const Options& options, Reference& reference)
{
    std::vector<Variant> variants;
    auto one = options;
    // The single preset choices are cleared, so each variant resolves only its own preset name or
    // file.
    one.presetName.clear();
    one.presetFile.clear();
    // Variants come from the preset names, then from the preset files, in the order given.
    for (const auto& name : options.presetNames)
    {
        auto o = one;
        o.presetName = name;
        const auto settings = reference.resolve(o);
        variants.push_back({settings, settings.presetName});
    }
    for (const auto& file : options.presetFiles)
    {
        auto o = one;
        o.presetFile = file;
        variants.push_back(
            {reference.resolve(o), juce::File::createFileWithoutCheckingPath(file).getFileNameWithoutExtension()});
    }
    // With neither list, one variant is resolved from the remaining options.
    if (variants.empty())
    {
        const auto settings = reference.resolve(one);
        variants.push_back({settings, settings.presetName});
    }
    return variants;
}

Automation automationOf(const Options& options, Reference& reference)
{
    Automation automation;
    // --automate lanes come first and then the file's, so a parameter named in both fails as
    // automated twice.
    for (const auto& assignment : options.automations)
        addAutomateOption(automation, reference, assignment);
    if (options.automationFile.isNotEmpty())
        addAutomationFile(automation, reference, resolvePath(options.automationFile));
    // Without sample times the order does not depend on the rate, so it is checked now.
    bool samples = false;
    for (const auto& lane : automation)
        for (const auto& point : lane.points)
            samples = samples || point.time.unit == AutomationTime::Unit::samples;
    // Beats, bars and seconds keep their order at any rate, so placing them once at an arbitrary
    // 44100 Hz finds a backwards lane before any file is probed; the result is discarded. With
    // sample times, the check waits for each file's own rate in addJobs.
    if (!samples)
        place(automation, 44100.0, {options.bpm, options.timeSigNumerator, options.timeSigDenominator});
    return automation;
}

class Planner
{
public:
    // Jobs are numbered from 1 in the order they are added, across every input and variant.
    Planner(Reference& r, std::uint32_t seed) : reference(r), baseSeed(seed) {}

    // INPUT OUTPUT: one job, or one per setting and take with "-{preset}" and "-{seed}" before
    // the output's extension.
    void addSingle(const Options& options, const juce::String& where = {})
    {
        // "-" would mean standard output, which the tool does not write.
        if (options.output == "-")
            fail(exitUsage, where + "the tool writes files, not standard output: give OUTPUT a file name");
        const auto output = resolvePath(options.output);
        refuseUnwritable(output);
        if (options.nameTemplate.isNotEmpty())
            fail(exitUsage, where + "--name goes with --out-dir");
        const auto variants = settingVariants(options, reference);
        // With presets A and B and 2 takes, "out.wav" becomes the pattern
        // "{stem}-{preset}-{seed}.wav" with stem "out", giving names such as out-A-100.wav.
        juce::String pattern = "{stem}";
        if (variants.size() > 1)
            pattern += "-{preset}";
        if (options.variations > 1)
            pattern += "-{seed}";
        const bool expanded = variants.size() > 1 || options.variations > 1;
        const auto input = resolvePath(options.input);
        const auto found = probe(input);
        // When neither --format nor the extension names a format, each job takes its input's
        // format.
        auto format = options.format.isNotEmpty() ? options.format : formatForExtension(output);
        addJobs(options, input, found, variants, output.getParentDirectory(), pattern + output.getFileExtension(),
                format, expanded ? output.getFileNameWithoutExtension() : juce::String(),
                expanded ? juce::String() : output.getFileName(), automationOf(options, reference));
    }

    // INPUTS (files or folders) into --out-dir.
    void addIntoFolder(const Options& options)
    {
        const auto dir = resolvePath(options.outDir);
        if (dir.existsAsFile())
            fail(exitBadOutput, "--out-dir is a file, not a folder: " + dir.getFullPathName());
        const auto variants = settingVariants(options, reference);
        auto pattern = options.nameTemplate;
        if (pattern.isEmpty())
            pattern = juce::String("{stem}") + (variants.size() > 1 ? "-{preset}" : "") +
                      (options.variations > 1 ? "-{seed}" : "") + ".{ext}";
        // The pattern's own extension, unless it is {ext}, names the format, as an OUTPUT's does.
        const auto patternFile = dir.getChildFile(pattern.replace("{", "x").replace("}", "x"));
        refuseUnwritable(patternFile, pattern);
        const auto format = options.format.isNotEmpty() ? options.format : formatForExtension(patternFile);
        // The job count before the scan shows at the end whether the given inputs added anything.
        const int before = static_cast<int>(jobs.size());
        const auto automation = automationOf(options, reference);
        for (const auto& given : options.inputs)
        {
            const auto path = resolvePath(given);
            // A path that is not a folder always gets its jobs, even when it is not audio; its
            // render then fails with the reason.
            if (!path.isDirectory())
            {
                addJobs(options, path, probe(path), variants, dir, pattern, format, {}, {}, automation);
                continue;
            }
            const auto contents = scanFolder(path, options.recursive, dir);
            for (const auto& file : contents.audio)
            {
                // Files in subfolders keep their place below the output folder, so in/a/b/x.wav,
                // scanned from in, is written into out-dir/a/b.
                const auto sub = file.getParentDirectory() == path
                                     ? dir
                                     : dir.getChildFile(file.getParentDirectory().getRelativePathFrom(path));
                addJobs(options, file, probe(file), variants, sub, pattern, format, {}, {}, automation);
            }
            // A name the tool cannot carry into an output's name is a failed render of its own.
            for (const auto& name : contents.unnamable)
            {
                // The refusal takes a number like any job, so the numbering and the failure report
                // include it.
                Job job;
                job.number = static_cast<int>(jobs.size()) + 1;
                job.input = path.getChildFile(name);
                job.refusal = "the file's name is not valid UTF-8, so no output can be named after it; rename it: " +
                              job.input.getFullPathName();
                jobs.push_back(job);
            }
            for (const auto& name : contents.other)
                passedOver.add(path.getChildFile(name).getFullPathName());
            // A folder that cannot be read is a failed render of its own; the rest of the scan goes on.
            for (const auto& where : contents.unreadable)
            {
                Job job;
                job.number = static_cast<int>(jobs.size()) + 1;
                // Unreadable entries read "PATH (MESSAGE)", so the path is what precedes the last
                // " (".
                job.input = juce::File(where.upToLastOccurrenceOf(" (", false, false));
                job.refusal = "cannot read the folder " + where + ", so its files are not rendered";
                jobs.push_back(job);
            }
        }
        // Refused entries count as added, so this fails only when nothing at all was found.
        if (static_cast<int>(jobs.size()) == before)
            fail(exitBadInput, "no audio files (WAV, AIFF or FLAC) in " + options.inputs.joinIntoString(", ") +
                                   (options.recursive ? juce::String() : " (add --recursive for subfolders)"));
    }

    void addJobFile(const Options& options)
    {
        const bool fromStdin = options.batchFile == "-";
        const auto file = resolvePath(options.batchFile);
        juce::StringArray lines;
        if (fromStdin)
        {
            // Standard input is read to its end, one line per job.
            for (std::string line; std::getline(std::cin, line);)
                lines.add(juce::String::fromUTF8(line.c_str()));
        }
        else
        {
            if (!file.existsAsFile())
                fail(exitBadInput, "job file not found: " + file.getFullPathName());
            lines.addLines(file.loadFileAsString());
        }
        const auto name = fromStdin ? juce::String("standard input") : file.getFullPathName();
        // Blank lines are skipped, but numbering counts them, so messages point to the line in the
        // file.
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].trim().isNotEmpty())
                addJobLine(options, lines[i], "job file " + name + " line " + juce::String(i + 1) + ": ");
        if (jobs.empty())
            fail(exitBadInput, "the job file " + name + " has no jobs");
    }

    // These members are public so that planJobs can take them once planning ends.
    std::vector<Job> jobs;
    PassedOver passedOver;
    juce::StringArray identicalSettings; // settings whose takes cannot differ, by label
    // Counts the variants rendered as several takes; each such variant gets the next group number.
    int takeGroups = 0;

private:
    void addJobLine(const Options& global, const juce::String& line, const juce::String& where)
    {
        juce::var parsed;
        const auto result = juce::JSON::parse(line, parsed);
        // A job line is a single line, so only the column is taken from the "LINE:COLUMN: error:
        // ..." message.
        if (result.failed())
            fail(exitUsage, where + "not JSON (column " +
                                result.getErrorMessage()
                                    .fromFirstOccurrenceOf(":", false, false)
                                    .upToFirstOccurrenceOf(":", false, false) +
                                ": " + result.getErrorMessage().fromFirstOccurrenceOf("error: ", false, false) + ")");
        if (const auto problem = jsonStrictnessProblem(line); problem.isNotEmpty())
            fail(exitUsage,
                 where + "not one JSON object (" + problem.fromFirstOccurrenceOf("line 1 ", false, false) + ")");
        const auto* object = parsed.getDynamicObject();
        if (object == nullptr || parsed.isArray())
            fail(exitUsage,
                 where + "expected one JSON object, such as {\"input\": \"in.wav\", \"output\": \"out.wav\"}");

        Options base = global;
        // Paths and modes from the command line are cleared, so each line must give its own input
        // and output.
        base.input.clear();
        base.output.clear();
        base.inputs.clear();
        base.outDir.clear();
        base.batchFile.clear();
        // Any one of preset, preset_file or state replaces every preset and state choice from the
        // command line, and also turns off defaults.
        if (object->hasProperty("preset") || object->hasProperty("preset_file") || object->hasProperty("state"))
        {
            base.presetName.clear();
            base.presetFile.clear();
            base.presetNames.clear();
            base.presetFiles.clear();
            base.stateFile.clear();
            base.defaults = false;
        }
        // The fields are rebuilt as the arguments the options would take, so parseArguments checks
        // each one exactly as if it had been typed.
        juce::StringArray args;
        for (const auto& property : object->getProperties())
        {
            const auto key = property.name.toString();
            const auto& value = property.value;
            if (key == "input" || key == "output")
                continue;
            const auto option = JOB_FIELDS.find(key);
            if (option == JOB_FIELDS.end())
                fail(exitUsage, where + "unknown field \"" + key + "\"");
            // For set, {"set": {"Mix": 0.5}} gives --set Mix=0.5. For automate, {"automate":
            // {"DryWet": [[0, 0], ["8b", 1]]}} gives --automate DryWet=0:0,8b:1.
            if (const auto* fields = value.getDynamicObject(); fields != nullptr && !value.isArray())
            {
                if (key != "set" && key != "automate")
                    fail(exitUsage, where + "\"" + key + "\" takes a value, not an object");
                for (const auto& field : fields->getProperties())
                {
                    juce::String text;
                    if (key == "set")
                        text = jsonValueText(field.value);
                    else if (const auto* points = field.value.getArray())
                    {
                        juce::StringArray written;
                        for (const auto& point : *points)
                            written.add(jsonValueText(point[0]) + ":" + jsonValueText(point[1]));
                        text = written.joinIntoString(",");
                    }
                    args.addArray({option->second, field.name.toString() + "=" + text});
                }
            }
            else if (const auto* list = value.getArray())
                for (const auto& item : *list)
                    args.addArray({option->second, jsonValueText(item)});
            else
                args.addArray({option->second, jsonValueText(value)});
        }
        if (!object->getProperty("input").isString() || !object->getProperty("output").isString())
            fail(exitUsage, where + "needs \"input\" and \"output\" file names");
        // Input and output go last, as the two positional arguments.
        args.addArray({object->getProperty("input").toString(), object->getProperty("output").toString()});
        try
        {
            const auto options = parseArguments(args, base);
            addSingle(options, where);
        }
        catch (const ToolError& error)
        {
            // Each error from this line, whether from parsing or planning, keeps its exit code and
            // gains the line's place.
            throw ToolError{error.code, where + error.message};
        }
    }

    void addJobs(const Options& options, const juce::File& input, const Probe& found,
                 const std::vector<Variant>& variants, const juce::File& dir, const juce::String& pattern,
                 const juce::String& format, const juce::String& stem, const juce::String& fixedName,
                 const Automation& automation)
    {
        // An explicit --seed, from the command line or the job line, wins over the planner's base
        // seed.
        const auto seed0 = options.seed.value_or(baseSeed);
        // Every point is placed on this file's timeline now, before anything renders: a time in
        // samples that goes backwards is found here, and points after the end are worth a word.
        if (!automation.empty() && found.sampleRate > 0.0)
        {
            const HostTiming timing{options.bpm, options.timeSigNumerator, options.timeSigDenominator};
            // For example, a 10 s file at 48000 Hz with a 2 s tail ends at sample 576000.
            const auto end =
                found.samples + static_cast<juce::int64>(std::llround(options.tailSeconds * found.sampleRate));
            // pointsAfter places every point, so a time in samples that goes backwards throws
            // here. Points after the end only earn a warning and stay in the job.
            const auto late = pointsAfter(automation, found.sampleRate, timing, end);
            if (!late.isEmpty())
                std::cerr << "vortrel-render: warning: " << input.getFileName() << " ends at "
                          << juce::String(static_cast<double>(end) / found.sampleRate, 2) << " s, before "
                          << late.joinIntoString(", ") << ", which change nothing" << std::endl;
        }
        for (const auto& variant : variants)
        {
            const bool identical =
                options.variations > 1 && !reference.drawsRandomNumbers(variant.settings, automation);
            if (identical && !identicalSettings.contains(variant.label))
                identicalSettings.add(variant.label);
            const int group = options.variations > 1 ? takeGroups++ : -1;
            for (int take = 0; take < options.variations; ++take)
            {
                Job job;
                job.number = static_cast<int>(jobs.size()) + 1;
                job.input = input;
                job.format = format.isNotEmpty() ? format : found.format;
                job.bits = options.bits;
                job.settings = variant.settings;
                job.presetLabel = variant.label;
                job.sets = options.sets;
                job.automation = automation;
                job.automationStep = options.automationStep;
                // Takes use consecutive seeds from seed0, and the unsigned sum wraps past the
                // largest value.
                job.seed = seed0 + static_cast<std::uint32_t>(take);
                job.timing = {options.bpm, options.timeSigNumerator, options.timeSigDenominator};
                job.tailSeconds = options.tailSeconds;
                job.blockSize = options.blockSize;
                job.midiFile =
                    options.midiFile.isEmpty() ? juce::String() : resolvePath(options.midiFile).getFullPathName();
                job.saveStateFile = options.saveStateFile;
                job.pluginPath = options.pluginPath;
                job.expectedSeconds = found.seconds + options.tailSeconds;
                // A fixed name comes only from a single output that needs no -{preset} or -{seed}.
                if (fixedName.isNotEmpty())
                    job.output = dir.getChildFile(fixedName);
                else
                {
                    // The format is empty only when no option named one and the input could not be
                    // opened; the name then defaults to wav.
                    const auto ext = job.format.isEmpty() ? juce::String("wav") : job.format;
                    const std::map<juce::String, juce::String> values{
                        {"stem", stem.isNotEmpty() ? stem : input.getFileNameWithoutExtension()},
                        {"preset", fileNamePart(variant.label)},
                        {"seed", juce::String(job.seed)},
                        {"ext", ext}};
                    // {n} is filled in once every job is known: the name is kept in the pieces
                    // around it, so no byte of a name can be mistaken for it.
                    juce::StringArray pieces;
                    for (auto rest = pattern;;)
                    {
                        const int at = rest.indexOf("{n}");
                        pieces.add(expandName(at < 0 ? rest : rest.substring(0, at), values));
                        if (at < 0)
                            break;
                        rest = rest.substring(at + 3);
                    }
                    // For example, "{stem}-{n}.wav" with stem "kick" gives the pieces "kick-" and
                    // ".wav". "0" holds the place of the number until numberOutputs joins them
                    // again.
                    job.output = dir.getChildFile(pieces.joinIntoString("0"));
                    // Only names with {n} keep their pieces; the others are final already.
                    if (pieces.size() > 1)
                    {
                        job.outputFolder = dir;
                        job.outputNamePieces = pieces;
                    }
                }
                job.identicalTakes = identical;
                job.takeGroup = group;
                jobs.push_back(job);
            }
        }
    }

    Reference& reference;
    std::uint32_t baseSeed;
};

// {n} is the job's number, as wide as the largest one; it is filled in once every job is known.
void numberOutputs(std::vector<Job>& jobs)
{
    // The width comes from the count of all jobs, refused ones included: with 120 jobs, job 7
    // becomes "007".
    const int width = juce::String(static_cast<int>(jobs.size())).length();
    for (auto& job : jobs)
        if (!job.outputNamePieces.isEmpty())
            job.output = job.outputFolder.getChildFile(
                job.outputNamePieces.joinIntoString(juce::String(job.number).paddedLeft('0', width)));
}

void checkOutputs(const std::vector<Job>& jobs, const Options& options)
{
    std::map<juce::String, int> byPath;
    juce::StringArray existing;
    for (const auto& job : jobs)
    {
        // A refused job writes nothing, so its output is not checked.
        if (job.refusal.isNotEmpty())
            continue;
        // This is checked again on the final names, since a {ext} or a format taken from the input
        // is only known now.
        refuseUnwritable(job.output);
        const auto path = job.output.getFullPathName();
        // Keys are folder-resolved paths, so two spellings of one file clash; the message names
        // both render numbers.
        const auto [at, fresh] = byPath.emplace(outputIdentity(job.output), job.number);
        if (!fresh)
            fail(exitUsage, "two renders would write " + path + " (renders " + juce::String(at->second) + " and " +
                                juce::String(job.number) + "); give --name a pattern with {preset}, {seed} or {n}");
    }
    // Every input of the batch is collected, so no render can write over another job's input
    // before that job reads it.
    std::set<juce::String> inputs;
    for (const auto& job : jobs)
        inputs.insert(job.input.getFullPathName());
    for (const auto& job : jobs)
    {
        if (job.refusal.isNotEmpty())
            continue;
        // The first test compares path text against all inputs; the second compares this job's
        // input and output as files.
        if (inputs.count(job.output.getFullPathName()) > 0 || sameFile(job.input, job.output))
            fail(exitBadOutput, "the output is the input file; choose another name: " + job.output.getFullPathName());
        if (job.output.isDirectory())
            fail(exitBadOutput, "the output is a folder: " + job.output.getFullPathName());
        // --overwrite replaces a file, never a device, a pipe or a link (nor what a link points to).
        if (const auto kind = specialKind(job.output, false); kind.isNotEmpty())
            fail(exitBadOutput, "the output is " + kind + ", not a regular file, and the tool replaces only files: " +
                                    job.output.getFullPathName());
        // Existing outputs are collected rather than failing at the first, so one message reports
        // them all.
        if (job.output.exists() && !options.overwrite)
            existing.add(job.output.getFullPathName());
    }
    if (existing.size() == 1)
        fail(exitBadOutput, "the output exists (add --overwrite to replace it): " + existing[0]);
    if (existing.size() > 1)
    {
        juce::StringArray shown(existing);
        // Only the first five are shown; "..." marks that there are more.
        shown.removeRange(5, shown.size());
        fail(exitBadOutput, juce::String(existing.size()) + " outputs exist (add --overwrite to replace them): " +
                                shown.joinIntoString(", ") + (existing.size() > 5 ? ", ..." : ""));
    }
    // One state file cannot hold several renders.
    if (jobs.size() > 1 && options.saveStateFile.isNotEmpty())
        fail(exitUsage, "--save-state takes one render, and this is " + juce::String(static_cast<int>(jobs.size())));
}
} // namespace

juce::String identicalTakesNotice(const juce::StringArray& settings)
{
    return "vortrel-render: takes are identical: these settings draw no random numbers (" +
           settings.joinIntoString(", ") + ")";
}

bool isValidUtf8(const std::string& bytes)
{
    // Strict: every sequence complete, shortest form, no surrogates, nothing above U+10FFFF.
    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the sequence length: 0xxxxxxx has 0 more bytes, 110xxxxx 1, 1110xxxx
        // 2 and 11110xxx 3. A continuation byte, or 0xF8 and above, is invalid as a lead.
        const int extra = lead < 0x80           ? 0
                          : (lead >> 5) == 0x6  ? 1
                          : (lead >> 4) == 0xe  ? 2
                          : (lead >> 3) == 0x1e ? 3
                                                : -1;
        // A sequence that would run past the end is incomplete.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= bytes.size())
            return false;
        // 0x3f >> extra keeps the lead's payload bits: 0x1f for two bytes, 0x0f for three and 0x07
        // for four.
        std::uint32_t code = extra == 0 ? lead : lead & (0x3fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3fu);
        }
        const std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // This refuses overlong forms, such as C0 80 decoding to 0 below 0x80, as well as F4 90 80
        // 80 (0x110000) and ED A0 80 (0xD800, a surrogate).
        if (code < smallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

juce::String escapedName(const std::string& bytes)
{
    if (isValidUtf8(bytes))
        return juce::String::fromUTF8(bytes.c_str(), static_cast<int>(bytes.size()));
    // An invalid name is escaped byte by byte, even its valid sequences: printable ASCII stays and
    // every other byte becomes \xHH, so 0xE9 shows as "\xE9".
    juce::String text;
    for (const auto c : bytes)
    {
        const auto byte = static_cast<unsigned char>(c);
        text += byte >= 0x20 && byte < 0x7f
                    ? juce::String::charToString(static_cast<juce::juce_wchar>(byte))
                    : "\\x" + juce::String::toHexString(static_cast<int>(byte)).paddedLeft('0', 2).toUpperCase();
    }
    return text;
}

FolderContents scanFolder(const juce::File& folder, bool recursive, const juce::File& outputFolder)
{
    namespace fs = std::filesystem;
    using Identity = std::pair<dev_t, ino_t>;
    // stat follows links, so a link and its target folder share one identity; a path stat cannot
    // read has none.
    const auto identity = [](const fs::path& path) -> std::optional<Identity>
    {
        struct stat info
        {
        };
        if (::stat(path.c_str(), &info) != 0)
            return std::nullopt;
        return Identity{info.st_dev, info.st_ino};
    };
    FolderContents contents;
    struct Found
    {
        std::string relative; // the path's bytes from the folder
        bool isFolder;
        juce::String note; // why a folder was not gone into, when that is not plain
    };
    std::vector<Found> found;
    const fs::path root(folder.getFullPathName().toStdString());
    // The output folder may not exist yet, in which case it has no identity and matches nothing.
    const auto output = identity(fs::path(outputFolder.getFullPathName().toStdString()));
    // Each folder is gone into once, by what it is and not by its name: a link to a folder seen
    // already (a loop, say) is named instead.
    std::set<Identity> seen;
    // The root counts as seen, so a link back to it inside the tree is named instead of entered.
    if (const auto self = identity(root))
        seen.insert(*self);
    std::function<void(const fs::path&)> visit = [&](const fs::path& dir)
    {
        const auto unreadable = [&](const std::error_code& error)
        { contents.unreadable.add(escapedName(dir.string()) + " (" + juce::String(error.message()) + ")"); };
        std::error_code error;
        std::vector<fs::directory_entry> entries;
        // Listing stops at the first error; the entries read so far are still used, and the folder
        // is reported as unreadable.
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
            entries.push_back(*it);
        if (error)
            unreadable(error);
        // In name order, so that which of two ways into one folder is taken does not depend on
        // the order the file system lists them in.
        std::sort(entries.begin(), entries.end(),
                  [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
        for (const auto& entry : entries)
        {
            const auto name = entry.path().filename().string();
            const auto relative = entry.path().lexically_relative(root).string();
            std::error_code kindError;
            const bool isFolder = entry.is_directory(kindError);
            // Files, every folder when not recursive, and names starting with '.' are recorded
            // without being entered.
            if (!isFolder || !recursive || name.rfind('.', 0) == 0)
            {
                found.push_back({relative, isFolder, {}});
                continue;
            }
            const auto id = identity(entry.path());
            const bool link = entry.is_symlink(kindError);
            // The output folder is never entered, so outputs written into it are not taken as
            // inputs.
            if (id && output && *id == *output)
                found.push_back({relative, true, "the output folder"});
            else if (id && !seen.insert(*id).second)
                found.push_back({relative, true, link ? "a link to a folder scanned already" : "scanned already"});
            else
                visit(entry.path());
        }
    };
    visit(root);

    // Sorting the relative paths' bytes makes the lists come out in one order however deep each
    // entry was found.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.relative < b.relative; });
    for (const auto& entry : found)
    {
        const bool valid = isValidUtf8(entry.relative);
        const auto text = escapedName(entry.relative);
        const auto file = folder.getChildFile(text);
        // Hidden files are never audio inputs; they are listed with the rest.
        const bool hidden = file.getFileName().startsWithChar('.');
        if (!entry.isFolder && !hidden && formatForExtension(file).isNotEmpty())
        {
            if (valid)
                contents.audio.add(file);
            else
                contents.unnamable.add(text);
        }
        else
            contents.other.add(text + (entry.isFolder ? "/" : "") +
                               (entry.note.isEmpty() ? juce::String() : " (" + entry.note + ")"));
    }
    return contents;
}

std::vector<Job> planJobs(const Options& options, Reference& reference, PassedOver& passedOver)
{
    std::uint32_t baseSeed = options.seed.value_or(0);
    if (!options.seed)
        baseSeed = static_cast<std::uint32_t>(std::random_device{}());

    Planner planner(reference, baseSeed);
    // A job file wins over --out-dir, and --out-dir wins over a single INPUT OUTPUT.
    if (options.batchFile.isNotEmpty())
        planner.addJobFile(options);
    else if (options.outDir.isNotEmpty())
        planner.addIntoFolder(options);
    else
        planner.addSingle(options);

    auto jobs = std::move(planner.jobs);
    passedOver = std::move(planner.passedOver);
    // Numbering must come first, because names holding the "0" placeholder would clash in
    // checkOutputs.
    numberOutputs(jobs);
    checkOutputs(jobs, options);

    if (!planner.identicalSettings.isEmpty())
        std::cerr << identicalTakesNotice(planner.identicalSettings) << std::endl;
    // The seed is shown only when it was drawn, several takes use it, and output is not quiet.
    if (!options.seed && options.variations > 1 && !options.quiet)
        std::cerr << "vortrel-render: seed " << baseSeed << " (takes use " << baseSeed << " onwards; --seed "
                  << baseSeed << " renders them again)" << std::endl;
    return jobs;
}
} // namespace render
