/*
 * Runs a piece of work on a fresh thread under a seccomp filter and counts what it does there. The
 * C library's blocking lock, wait and sleep calls are replaced by wrappers that bump thread-local
 * counters while the traced flag is set, then forward to the next definition found through dlsym.
 * Every system call the filter traps raises SIGSYS, and the handler counts it in a process-wide
 * atomic. traceRealtime resolves the mutex lookup first; then, on the new thread, it installs the
 * filter, sets the flag, runs the work inside an AllocationScope and reads all four counts before
 * the thread ends.
 */
#include "RealtimeTracer.h"

#include "realtime/AllocationCounter.h"

#include <dlfcn.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <thread>

namespace
{
// Set only around the work on the traced thread, so locks and sleeps from any other thread, or
// from the traced thread outside the work, pass through uncounted.
thread_local bool traced = false;
// Thread-local, so each run starts at zero on its new thread without any reset.
thread_local std::size_t locks = 0;
thread_local std::size_t sleeps = 0;
// Process-wide, and zeroed by traceRealtime before each run; the handler adds to it from whichever
// thread trapped.
std::atomic<std::size_t> trappedCalls{0};

// The next definition of a function (the C library's), looked up once. No static guard: the guard
// itself may take a lock, and so come back here.
template <typename Function> Function next(std::atomic<Function>& cache, const char* name)
{
    // Two threads may both find the cache empty and both look the name up; each stores the same
    // address, so the overlap only repeats the lookup.
    auto found = cache.load(std::memory_order_acquire);
    if (found == nullptr)
    {
        found = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        cache.store(found, std::memory_order_release);
    }
    return found;
}

void countLock()
{
    if (traced)
        ++locks;
}

void countSleep()
{
    if (traced)
        ++sleeps;
}

// A system call the filter stopped: counted, and failed with ENOSYS.
void onTrappedCall(int, siginfo_t*, void* context)
{
    trappedCalls.fetch_add(1, std::memory_order_relaxed);
#if defined(__x86_64__)
    // Writing the return register makes the interrupted call return -ENOSYS once the handler
    // returns, so the caller sees an ordinary failure and goes on.
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
#elif defined(__aarch64__)
    static_cast<ucontext_t*>(context)->uc_mcontext.regs[0] = static_cast<unsigned long long>(-ENOSYS);
#else
    (void)context;
#endif
}

// Every system call of this thread from now on is trapped, but returning from the trap's handler
// and ending the thread.
bool filterSystemCalls()
{
    struct sigaction action = {};
    action.sa_sigaction = onTrappedCall;
    action.sa_flags = SA_SIGINFO;
    // SA_SIGINFO selects the three-argument handler, which receives the context it edits.
    if (sigaction(SIGSYS, &action, nullptr) != 0)
        return false;
    // Loads the call number, and each equality test that matches jumps straight to the final
    // ALLOW: rt_sigreturn skips 4 instructions, exit 3, madvise 2 and munmap 1. Any other call
    // falls through to TRAP.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_madvise, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_munmap, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {static_cast<unsigned short>(sizeof(program) / sizeof(program[0])), program};
    // No-new-privileges must be set before an unprivileged thread may install a filter, and &&
    // stops at the first failure; the filter then binds the calling thread.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}
} // namespace

// The blocking lock, wait and sleep calls, counted on the traced thread and passed on. Try-locks
// never wait and are not counted.
extern "C"
{
    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        // Counted before forwarding, so a lock that then blocks is still counted.
        countLock();
        static std::atomic<int (*)(pthread_mutex_t*)> cache{nullptr};
        // The address is kept in this function's own static atomic, so only the first call pays
        // for dlsym.
        const auto real = next(cache, "pthread_mutex_lock");
        return real(mutex);
    }

    int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
    {
        countLock();
        static std::atomic<int (*)(pthread_rwlock_t*)> cache{nullptr};
        const auto real = next(cache, "pthread_rwlock_rdlock");
        return real(lock);
    }

    int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
    {
        countLock();
        static std::atomic<int (*)(pthread_rwlock_t*)> cache{nullptr};
        const auto real = next(cache, "pthread_rwlock_wrlock");
        return real(lock);
    }

    int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        countLock();
        static std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*)> cache{nullptr};
        const auto real = next(cache, "pthread_cond_wait");
        return real(condition, mutex);
    }

    int sem_wait(sem_t* semaphore)
    {
        countLock();
        static std::atomic<int (*)(sem_t*)> cache{nullptr};
        const auto real = next(cache, "sem_wait");
        return real(semaphore);
    }

    int nanosleep(const timespec* duration, timespec* remaining)
    {
        countSleep();
        static std::atomic<int (*)(const timespec*, timespec*)> cache{nullptr};
        const auto real = next(cache, "nanosleep");
        return real(duration, remaining);
    }

    int usleep(useconds_t microseconds)
    {
        countSleep();
        static std::atomic<int (*)(useconds_t)> cache{nullptr};
        const auto real = next(cache, "usleep");
        return real(microseconds);
    }
}

namespace vtest
{
RealtimeCounts traceRealtime(const std::function<void()>& work)
{
    RealtimeCounts counts;
    bool filtered = false;
    trappedCalls = 0;
    // The lookups made once, outside the traced run.
    {
        // Locking once here makes next resolve pthread_mutex_lock before any filter exists.
        pthread_mutex_t mutex;
        pthread_mutex_init(&mutex, nullptr);
        pthread_mutex_lock(&mutex);
        pthread_mutex_unlock(&mutex);
        pthread_mutex_destroy(&mutex);
    }
    // join returns only after the thread has written its results, which keeps the by-reference
    // capture of counts and filtered valid.
    std::thread(
        [&]
        {
            filtered = filterSystemCalls();
            if (!filtered)
                return;
            traced = true;
            // The count taken here is dropped, so allocations made before the work stay out of the
            // result.
            takeAllocationCount();
            {
                AllocationScope scope;
                work();
            }
            // Cleared before the counts are read, so nothing after the work adds to them.
            traced = false;
            counts.systemCalls = trappedCalls.load();
            counts.allocations = takeAllocationCount();
            counts.locks = locks;
            counts.sleeps = sleeps;
        })
        .join();
    // The largest size_t marks a run where no filter could be installed and the work never ran.
    if (!filtered)
        counts.systemCalls = static_cast<std::size_t>(-1);
    return counts;
}
} // namespace vtest
