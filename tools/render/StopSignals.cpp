#include "StopSignals.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

namespace render
{
namespace
{
// The temporary files being written, for the handler: a fixed table, so that the handler only
// reads memory. An entry is claimed (its flag set) before its paths are filled and read only once
// they are complete (ready); a batch has at most two files per job (--jobs is at most 64) on the
// way at once: one being rendered, and one rendered and waiting to be committed.
constexpr int MAX_PENDING = 128;
constexpr std::size_t MAX_PATH_BYTES = 4096;
struct PendingTemp
{
    std::atomic<bool> claimed{false}, ready{false};
    char path[MAX_PATH_BYTES] = {};
    // The output's path as a JSON string: at most six bytes for each byte of a path (a control
    // character as \u00XX), and the quotes.
    char outputJson[6 * MAX_PATH_BYTES + 2] = {};
    std::size_t outputJsonBytes = 0;
};
PendingTemp pendingTemps[MAX_PENDING];

// Threads between creating a temporary file and entering it in the table, and threads printing a
// line on stdout. They hold the stop signals meanwhile, so the handler runs on another thread and
// can wait for them; once it has begun, no thread starts either.
std::atomic<int> tempsBeingCreated{0}, linesBeingPrinted{0};
std::atomic<bool> stopping{false}, jsonRecord{false};

// Copies bytes to a file descriptor, through partial writes; gives up on an error.
void writeAll(int fd, const char* bytes, std::size_t count)
{
    while (count > 0)
    {
        const auto written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

template <std::size_t N> void writeText(int fd, const char (&text)[N])
{
    writeAll(fd, text, N - 1);
}

// The line --json ends with, from the signal and the entries whose files were removed; only
// copies bytes.
void writeStopRecord(int signalNumber, const bool (&removed)[MAX_PENDING])
{
    writeText(STDOUT_FILENO, "{\"status\": \"interrupted\", \"exit_code\": ");
    const int code = 128 + signalNumber;
    const char digits[] = {static_cast<char>('0' + code / 100 % 10), static_cast<char>('0' + code / 10 % 10),
                           static_cast<char>('0' + code % 10)};
    writeAll(STDOUT_FILENO, code >= 100 ? digits : digits + 1, code >= 100 ? 3 : 2);
    writeText(STDOUT_FILENO, ", \"signal\": ");
    switch (signalNumber)
    {
    case SIGINT:
        writeText(STDOUT_FILENO, "\"SIGINT\"");
        break;
    case SIGTERM:
        writeText(STDOUT_FILENO, "\"SIGTERM\"");
        break;
    case SIGHUP:
        writeText(STDOUT_FILENO, "\"SIGHUP\"");
        break;
    default:
        writeText(STDOUT_FILENO, "null");
    }
    writeText(STDOUT_FILENO,
              ", \"error\": \"stopped by a signal; the files being written are removed\", \"removed\": [");
    bool first = true;
    for (int i = 0; i < MAX_PENDING; ++i)
        if (removed[i])
        {
            if (!first)
                writeText(STDOUT_FILENO, ", ");
            first = false;
            writeAll(STDOUT_FILENO, pendingTemps[i].outputJson, pendingTemps[i].outputJsonBytes);
        }
    writeText(STDOUT_FILENO, "]}\n");
}

// Only async-signal-safe calls: atomics, nanosleep(), unlink(), write(), _exit().
extern "C" void removePendingAndExit(int signalNumber)
{
    // A second stop signal on another thread waits for the first to end the process.
    if (stopping.exchange(true))
        for (;;)
        {
            const timespec second{1, 0};
            ::nanosleep(&second, nullptr);
        }
    // Creating and entering a file takes an open() and a copy, and printing a line one write();
    // two seconds is far beyond that.
    for (int waited = 0; (tempsBeingCreated.load() > 0 || linesBeingPrinted.load() > 0) && waited < 2000; ++waited)
    {
        const timespec millisecond{0, 1000000};
        ::nanosleep(&millisecond, nullptr);
    }
    // A file moved into place a moment ago is gone from its temporary name: it is not removed.
    bool removed[MAX_PENDING] = {};
    for (int i = 0; i < MAX_PENDING; ++i)
        removed[i] = pendingTemps[i].ready.load() && ::unlink(pendingTemps[i].path) == 0;
    if (jsonRecord.load())
        writeStopRecord(signalNumber, removed);
    writeText(STDERR_FILENO, "vortrel-render: stopped by a signal; the files being written are removed\n");
    ::_exit(128 + signalNumber);
}

// Holds the stop signals on this thread and counts it in `counter`; once a stop has begun, waits
// for the handler to end the process instead.
void holdStops(std::atomic<int>& counter, sigset_t& before)
{
    sigset_t stops;
    sigemptyset(&stops);
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, number);
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    ++counter;
    if (stopping.load())
    {
        --counter;
        for (;;)
        {
            const timespec second{1, 0};
            ::nanosleep(&second, nullptr);
        }
    }
}

void releaseStops(std::atomic<int>& counter, const sigset_t& before)
{
    --counter;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
} // namespace

void installInterruptCleanup()
{
    // While the handler runs, the other stop signals wait on its thread.
    struct sigaction action
    {
    };
    action.sa_handler = removePendingAndExit;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

void reportStopsInJson()
{
    jsonRecord = true;
}

bool printLine(const juce::String& line)
{
    const auto text = line.toStdString() + "\n";
    sigset_t before;
    holdStops(linesBeingPrinted, before);
    std::cout << text << std::flush;
    const bool ok = static_cast<bool>(std::cout);
    releaseStops(linesBeingPrinted, before);
    return ok;
}

CreatingTemporaryFile::CreatingTemporaryFile()
{
    holdStops(tempsBeingCreated, before);
}

CreatingTemporaryFile::~CreatingTemporaryFile()
{
    releaseStops(tempsBeingCreated, before);
}

int noteTemporaryFile(const juce::File& temporary, const std::string& outputJson)
{
    const auto path = temporary.getFullPathName().toStdString();
    if (path.size() >= MAX_PATH_BYTES)
        return -1;
    // An output's path is shorter than its temporary file's, so its JSON always fits.
    const auto json = outputJson.size() <= sizeof(PendingTemp::outputJson) ? outputJson : std::string("null");
    for (int i = 0; i < MAX_PENDING; ++i)
    {
        bool expected = false;
        if (pendingTemps[i].claimed.compare_exchange_strong(expected, true))
        {
            std::memcpy(pendingTemps[i].path, path.c_str(), path.size() + 1);
            std::memcpy(pendingTemps[i].outputJson, json.data(), json.size());
            pendingTemps[i].outputJsonBytes = json.size();
            pendingTemps[i].ready = true;
            return i;
        }
    }
    return -1;
}

void forgetTemporaryFile(int entry)
{
    if (entry < 0)
        return;
    pendingTemps[entry].ready = false;
    pendingTemps[entry].claimed = false;
}
} // namespace render
