/* Loaded into vortrel-render by a test: the first time the program creates an unfinished output
   file (".*.partial"), it signals its own process right after the file exists and then takes its
   time returning, so the signal lands in the moment between the file being made and the program
   noting it down. VORTREL_TEST_SIGNAL names the signal's number. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int signalled = 0;

static int endsWith(const char* text, const char* tail)
{
    const size_t a = strlen(text), b = strlen(tail);
    return a >= b && strcmp(text + a - b, tail) == 0;
}

static int afterOpen(int fd, const char* path, int flags)
{
    const char* number = getenv("VORTREL_TEST_SIGNAL");
    if (fd >= 0 && number != NULL && (flags & O_CREAT) && endsWith(path, ".partial")
        && !__atomic_exchange_n(&signalled, 1, __ATOMIC_SEQ_CST))
    {
        kill(getpid(), atoi(number));
        const struct timespec pause = {0, 300 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    return fd;
}

static int openWith(const char* name, const char* path, int flags, mode_t mode)
{
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, name);
    return afterOpen(real(path, flags, mode), path, flags);
}

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
    {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    return openWith("open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
    {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    return openWith("open64", path, flags, mode);
}
