#pragma once

#include <juce_core/juce_core.h>

#include <signal.h>
#include <string>

// What a stop signal (SIGINT, SIGTERM, SIGHUP) does to a run of vortrel-render: it removes the
// temporary files being written, says so on stderr and, with --json, ends standard output with a
// record of it, then ends the process with 128 + the signal's number. The handler only reads a
// fixed table and copies bytes prepared beforehand (see StopSignals.cpp).
namespace render
{
// Installs the handler for the stop signals.
void installInterruptCleanup();

// From now on a stop ends standard output with one JSON line:
// {"status": "interrupted", "exit_code": 130, "signal": "SIGINT", "error": "...", "removed": [...]},
// "removed" listing the outputs whose files were being written and were removed.
void reportStopsInJson();

// Prints one line on standard output (a newline is added) and flushes it, whole: a stop signal that
// comes meanwhile waits for it, and once a stop has begun no line is printed. False when standard
// output failed.
bool printLine(const juce::String& line);

// Holds the stop signals on this thread, and counts it as creating a temporary file, for its life:
// a stop that comes meanwhile is handled on another thread, which waits until the file is entered
// with noteTemporaryFile. Once a stop has begun, no thread gets past the constructor.
class CreatingTemporaryFile
{
public:
    CreatingTemporaryFile();
    ~CreatingTemporaryFile();
    CreatingTemporaryFile(const CreatingTemporaryFile&) = delete;
    CreatingTemporaryFile& operator=(const CreatingTemporaryFile&) = delete;

private:
    sigset_t before{};
};

// Enters a temporary file for `output` in the table a stop removes files from; returns its entry
// (-1 when the table is full or the path too long). `outputJson` is the output's path as a JSON
// string, quotes included, for the record a stop prints.
int noteTemporaryFile(const juce::File& temporary, const std::string& outputJson);
// Takes an entry out of the table once its file is moved into place or removed (-1: nothing).
void forgetTemporaryFile(int entry);
} // namespace render
