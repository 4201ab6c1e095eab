/*
 * Turns the tool's command-line arguments into an Options value, and turns anything it cannot use
 * into a ToolError carrying an exit code. parseArguments walks the arguments once, filling fields
 * and collecting the positional ones. It then checks that at most one settings source is given and
 * picks the mode in a fixed order: help, demo, list presets, list parameters, batch, out-dir, and
 * finally the plain INPUT OUTPUT form. Numbers go through readNumber and readInteger, which accept
 * only a whole text. numberIn and integerIn add an inclusive range check and a message that names
 * the option. usageText and writableFormatsText supply the text the user sees.
 */
#include "RenderOptions.h"

#include "plugin/DecimalText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace render
{
// Throws every time and never returns normally, so in numberIn and integerIn the line after a
// failed check is reached only with a value that passed it.
void fail(int code, const juce::String& message) { throw ToolError{code, message}; }

// Reads a decimal number at the start of the trimmed text with DecimalText::readLeading and
// returns the trimmed text after it in rest, so callers can read units or suffixes from there. A
// missing number, NaN or an infinity gives nothing and leaves rest untouched.
std::optional<double> readLeadingNumber(const juce::String& text, juce::String& rest)
{
    const auto trimmed = text.trim();
    const char* end = nullptr;
    const auto value = DecimalText::readLeading(trimmed.toRawUTF8(), &end);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    // end points into trimmed's UTF-8 buffer, which lives until this function returns, so rest is
    // copied out while that buffer is still valid.
    rest = juce::String(juce::CharPointer_UTF8(end)).trim();
    return value;
}

namespace
{
// A whole-text decimal number, or nothing.
std::optional<double> readNumber(const juce::String& text)
{
    juce::String rest;
    const auto value = readLeadingNumber(text, rest);
    // Text left over after the number makes the whole text not a number; for example "0.5x" is
    // refused rather than read as 0.5.
    if (!value || rest.isNotEmpty())
        return std::nullopt;
    return value;
}

std::optional<long long> readInteger(const juce::String& text)
{
    const auto trimmed = text.trim();
    // The character filter refuses decimal points, exponents and inner spaces before strtoll sees
    // them; "1e3" fails here. "1-2" passes the filter, but strtoll stops at the second sign, and
    // the end check below refuses it.
    if (trimmed.isEmpty() || !trimmed.containsOnly("+-0123456789"))
        return std::nullopt;
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // strtoll sets errno only on overflow, so it is cleared first; otherwise a stale ERANGE from
    // an earlier call would refuse a valid number. Twenty nines overflow long long and are
    // refused.
    errno = 0;
    const long long value = std::strtoll(utf8.c_str(), &end, 10);
    if (end == utf8.c_str() || *end != '\0' || errno == ERANGE)
        return std::nullopt;
    return value;
}

// Both bounds are inclusive: --bpm 999 is accepted and 999.5 fails with exitUsage. The message
// quotes the text exactly as given.
double numberIn(const juce::String& option, const juce::String& text, double low, double high)
{
    const auto value = readNumber(text);
    if (!value || *value < low || *value > high)
        fail(exitUsage, option + " takes a number from " + juce::String(low) + " to " + juce::String(high) +
                            ", not \"" + text + "\"");
    return *value;
}

// Same as numberIn for whole numbers; for example --jobs 0 fails because its low bound is 1.
long long integerIn(const juce::String& option, const juce::String& text, long long low, long long high)
{
    const auto value = readInteger(text);
    if (!value || *value < low || *value > high)
        fail(exitUsage, option + " takes a whole number from " + juce::String(low) + " to " + juce::String(high) +
                            ", not \"" + text + "\"");
    return *value;
}
} // namespace

// Names exactly the three formats that the --format check in parseArguments accepts, and is quoted
// in its error message.
juce::String writableFormatsText()
{
    return "WAV (.wav), AIFF (.aiff, .aif) and FLAC (.flac)";
}

// Starts from base, so every field that args do not name keeps base's value. Each option
// overwrites what base or an earlier argument set, except the list-valued ones, which append.
Options parseArguments(const juce::StringArray& args, const Options& base)
{
    Options options = base;
    juce::StringArray positional;
    bool listParams = false, listPresets = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Takes the next argument by advancing i, so the loop does not read it again as an option.
        // It is taken even if it starts with "-", which lets values like "Input Gain=-6 dB"
        // through. A value-taking option given last fails with exitUsage.
        auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
                fail(exitUsage, arg + " needs a value (see --help)");
            return args[++i];
        };

        // Help does not stop the loop: later arguments are still parsed, and a bad one fails
        // before help is returned. --preset and --preset-file append to their lists and also keep
        // the last one given in the single field that the source count reads.
        if (arg == "--help" || arg == "-h")
            options.mode = Mode::help;
        else if (arg == "--preset")
            options.presetNames.add(options.presetName = value());
        else if (arg == "--preset-file")
            options.presetFiles.add(options.presetFile = value());
        else if (arg == "--defaults")
            options.defaults = true;
        else if (arg == "--state")
            options.stateFile = value();
        else if (arg == "--save-state")
            options.saveStateFile = value();
        else if (arg == "--set")
        {
            const auto assignment = value();
            // Only the presence of "=" is checked here; the ID and value stay as text in
            // options.sets.
            if (!assignment.contains("="))
                fail(exitUsage, "--set takes ID=VALUE, not \"" + assignment + "\"");
            options.sets.add(assignment);
        }
        else if (arg == "--automate")
        {
            const auto assignment = value();
            if (!assignment.contains("="))
                fail(exitUsage, "--automate takes ID=TIME:VALUE,TIME:VALUE,..., not \"" + assignment + "\"");
            options.automations.add(assignment);
        }
        else if (arg == "--automation")
            options.automationFile = value();
        else if (arg == "--automation-step")
            options.automationStep = static_cast<int>(integerIn(arg, value(), 1, 16384));
        else if (arg == "--out-dir")
            options.outDir = value();
        else if (arg == "--name")
            options.nameTemplate = value();
        else if (arg == "--recursive")
            options.recursive = true;
        else if (arg == "--jobs" || arg == "-j")
            options.jobs = static_cast<int>(integerIn(arg, value(), 1, 64));
        else if (arg == "--variations")
            options.variations = static_cast<int>(integerIn(arg, value(), 1, 10000));
        else if (arg == "--batch")
            options.batchFile = value();
        else if (arg == "--json")
            options.json = true;
        else if (arg == "--bpm")
            options.bpm = numberIn(arg, value(), 1.0, 999.0);
        else if (arg == "--time-sig")
        {
            const auto text = value();
            const auto num = readInteger(text.upToFirstOccurrenceOf("/", false, false));
            const auto den = readInteger(text.fromFirstOccurrenceOf("/", false, false));
            // For a positive number, den & (den - 1) is zero only for a power of two. For example
            // 8 gives 1000 & 0111 = 0, while 6 gives 110 & 101 = 100 and is refused. The den > 0
            // test keeps 0 out, since 0 would pass the bit test.
            const bool powerOfTwo = den && *den > 0 && *den <= 32 && (*den & (*den - 1)) == 0;
            // "7/8/2" is refused because the part after the first "/" is "8/2", which readInteger
            // rejects.
            if (!text.contains("/") || !num || *num < 1 || *num > 32 || !powerOfTwo)
                fail(exitUsage, "--time-sig takes beats/note value such as 4/4, 3/4 or 7/8, not \"" + text + "\"");
            options.timeSigNumerator = static_cast<int>(*num);
            options.timeSigDenominator = static_cast<int>(*den);
        }
        else if (arg == "--midi")
            options.midiFile = value();
        else if (arg == "--block")
            options.blockSize = static_cast<int>(integerIn(arg, value(), 1, 16384));
        else if (arg == "--tail")
            options.tailSeconds = numberIn(arg, value(), 0.0, 600.0);
        else if (arg == "--seed")
            options.seed = static_cast<std::uint32_t>(integerIn(arg, value(), 0, 4294967295LL));
        else if (arg == "--format")
        {
            // Lowercasing lets "WAV" through, and "aif" is folded into "aiff", so later code only
            // ever sees wav, aiff or flac.
            options.format = value().toLowerCase();
            if (options.format == "aif")
                options.format = "aiff";
            if (options.format != "wav" && options.format != "aiff" && options.format != "flac")
                fail(exitUsage, "--format takes wav, aiff or flac, not \"" + options.format + "\": the tool writes " +
                                    writableFormatsText());
        }
        else if (arg == "--bits")
        {
            // The 16 to 32 range check first gives non-numbers the general message; the set check
            // then refuses the values in between, such as 20.
            options.bits = static_cast<int>(integerIn(arg, value(), 16, 32));
            if (options.bits != 16 && options.bits != 24 && options.bits != 32)
                fail(exitUsage, "--bits takes 16, 24 or 32");
        }
        else if (arg == "--plugin")
            options.pluginPath = value();
        else if (arg == "--demo")
        {
            // Sets the mode at once, and the demo branch below is checked before the list flags,
            // so --demo wins over --list-presets and --list-params.
            options.demoDir = value();
            options.mode = Mode::demo;
        }
        else if (arg == "--list-params")
            listParams = true;
        else if (arg == "--list-presets")
            listPresets = true;
        else if (arg == "--overwrite")
            options.overwrite = true;
        else if (arg == "--quiet" || arg == "-q")
            options.quiet = true;
        else if (arg.startsWith("-") && arg != "-")
            fail(exitUsage, "unknown option " + arg + " (see --help)");
        else
            positional.add(arg);
    }

    if (options.mode == Mode::help)
        return options;

    // Several --preset options still count as one source, because only the single field is tested;
    // --preset together with --preset-file counts two and fails.
    const int sources = (options.presetName.isNotEmpty() ? 1 : 0) + (options.presetFile.isNotEmpty() ? 1 : 0) +
                        (options.stateFile.isNotEmpty() ? 1 : 0) + (options.defaults ? 1 : 0);
    if (sources > 1)
        fail(exitUsage, "use only one of --preset, --preset-file, --state and --defaults");

    if (options.mode == Mode::demo)
    {
        if (positional.size() > 1)
            fail(exitUsage, "--demo takes at most one input file");
        // StringArray gives an empty string for a missing index, so "--demo DIR" with no INPUT
        // leaves input empty, and runDemo then uses its built-in material.
        options.input = positional[0];
        return options;
    }
    // The list modes ignore positional arguments and --out-dir; if both list flags are given,
    // --list-presets is chosen.
    if (listPresets)
    {
        options.mode = Mode::listPresets;
        return options;
    }
    if (listParams)
    {
        options.mode = Mode::listParams;
        return options;
    }
    if (options.batchFile.isNotEmpty())
    {
        // A job file supplies every input and output, so any positional argument or --out-dir is
        // refused rather than silently dropped.
        if (!positional.isEmpty() || options.outDir.isNotEmpty())
            fail(exitUsage, "--batch takes its inputs and outputs from the job file, not from the command line");
        return options;
    }
    if (options.outDir.isNotEmpty())
    {
        if (positional.isEmpty())
            fail(exitUsage, "give the INPUT files or folders to render into " + options.outDir);
        // Every positional argument becomes an input; here input and output stay as base had them.
        options.inputs = positional;
        return options;
    }
    // A lone "-" is not taken for an option by the loop, so it counts as one of these two
    // positional arguments.
    if (positional.size() != 2)
        fail(exitUsage, "give an INPUT and an OUTPUT file, or INPUTS with --out-dir DIR (see --help)");
    options.input = positional[0];
    options.output = positional[1];
    return options;
}

juce::String usageText()
{
    // A raw string literal, so the quotes, braces and backslash-free paths print as written. The
    // defaults it states are text only and are not read by parseArguments.
    return R"(Usage: vortrel-render [options] INPUT OUTPUT
  or:  vortrel-render [options] --out-dir DIR INPUT... (files or folders)
  or:  vortrel-render [options] --batch JOBS.jsonl
  or:  vortrel-render --list-params [--preset NAME | --preset-file FILE | --state FILE | --defaults] [--set ID=VALUE ...]
  or:  vortrel-render --list-presets
  or:  vortrel-render --demo DIR [INPUT]

Renders INPUT (WAV, AIFF or FLAC; mono or stereo) through the Vortrel VST3 plug-in into OUTPUT, at
the input's sample rate and channel count. The plug-in is loaded the way a DAW loads it.

Settings (applied in this order):
  --preset "Folder/Name"  a preset from the library (see --list-presets); give several to render
                          through each
  --preset-file FILE.vtp  a preset file; also repeatable
  --state FILE            a state block saved with --save-state (or by a host)
  --defaults              the plug-in's defaults (otherwise it starts on the library's first preset)
  --set ID=VALUE          a parameter, by ID or display name, in its own units; repeatable.
                          Examples: --set Chaos=0.7  --set "Input Gain=-6 dB"
                          --set Subdivision=1/16  --set "Sync On=On"  (see --list-params)
Automation:
  --automate "ID=TIME:VALUE,TIME:VALUE,..."
                          moves a parameter over time; repeatable. TIME: seconds (1.5 or 1.5s),
                          samples (48000smp), beats (8b) or a bar position (3.2bar = bar 3, beat 2)
                          at --bpm and --time-sig. VALUE: as --set takes it. Numbers ramp from
                          point to point; switches and Subdivision step.
                          Example: --automate "DryWet=0:0,8b:1"
  --automation FILE.json  the same from a file: {"DryWet": [[0, 0], ["8b", 1]]}
  --automation-step N     the longest block while a value ramps, in samples (default 64)
Host:
  --bpm N                 the tempo the host reports (default 120); "Sync On" follows it
  --time-sig N/D          the time signature the host reports (default 4/4)
  --midi FILE.mid         MIDI sent at its times; notes 48 to 63 toggle "Freeze"
  --block N               block size in samples (default 512)
  --tail SECONDS          silence rendered after the input (default 0)
  --seed N                seed for the plug-in's random jumps: the same seed renders the same audio
                          (without it a seed is drawn and shown in the summary)
Batches:
  --out-dir DIR           render every INPUT (a file, or a folder's audio files) into DIR
  --recursive             include the folders' subfolders (kept as subfolders of DIR)
  --name PATTERN          output names from {stem} {preset} {seed} {n} {ext}; the default is
                          {stem}.{ext}, plus -{preset} and -{seed} when those vary
  --variations N          N takes of each input and setting, with seeds --seed, --seed+1, ...
                          (takes that come out the same are said to be identical)
  --jobs N                renders at once, each in its own plug-in instance (default: one per core)
  --batch FILE.jsonl      one render per line: {"input": "in.wav", "output": "out.wav", ...} with
                          any of preset, preset_file, state, set, automate, seed, bpm, time_sig,
                          tail, format, bits; "-" reads the lines from standard input
Output:
  --format wav|aiff|flac  the output's format (default: from OUTPUT's extension, else the input's)
  --bits 16|24|32         sample size (default 24; FLAC takes 16 or 24)
  --overwrite             replace existing outputs (otherwise they are refused before anything renders)
  --save-state FILE       write the plug-in's state after the render (one render only)
  --json                  one JSON object per file on stdout, and nothing else there; a command
                          refused before rendering prints {"status": "refused", "exit_code", "error"},
                          and a run stopped by a signal ends with {"status": "interrupted",
                          "exit_code", "signal", "error", "removed"} ("removed": the outputs that
                          were being written)
  --quiet                 no progress and no summary
Other:
  --plugin PATH           the Vortrel.vst3 bundle to load (default: the one installed beside this
                          tool, else, run from the build tree, the one built with it, else
                          ~/.vst3/Vortrel.vst3)
  --demo DIR [INPUT]      render built-in material (or INPUT) dry and through six factory presets
                          into DIR, with a picture comparing the waveforms
  -h, --help              this text

Exit codes: 0 done, 1 the plug-in failed, 2 a mistake on the command line, 3 an input that cannot
be used, 4 an output that is refused or cannot be written. In a batch, a failed file is reported
and the others go on; the exit code is the highest of the failures. Nothing is left half-written.
)";
}
} // namespace render
