/*
 * Counts heap, mutex and write calls by standing in for them: the definitions here take the place
 * of the global operators and, outside sanitizer builds, of the C functions, bump a counter and
 * pass the call on. The counters move only while a Scope is alive on the calling thread; the Scope
 * zeroes them at its start and reads them back on request.
 */
#include "AllocationCounter.h"
#include <cstdlib>
#include <new>
#if ! VELMIK_SANITIZED
#include <dlfcn.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#endif

namespace
{
// Per thread, so the work of other threads never shows in a Scope's counts and the counters need
// no atomics.
thread_local bool armed = false;
thread_local std::size_t operations = 0, lockOperations = 0, writeOperations = 0;

void note() noexcept
{
    if (armed)
        ++operations;
}

// Sanitizer builds compile its callers out, hence maybe_unused.
[[maybe_unused]] void noteLock() noexcept
{
    if (armed)
        ++lockOperations;
}

[[maybe_unused]] void noteWrite() noexcept
{
    if (armed)
        ++writeOperations;
}
} // namespace

namespace alloc
{
// The state belongs to the thread, not to the Scope: a second Scope nested in the first restarts
// the counts, and its end disarms both.
Scope::Scope()
{
    operations = lockOperations = writeOperations = 0;
    armed = true;
}

Scope::~Scope()
{
    armed = false;
}

std::size_t Scope::count() const
{
    return operations;
}

std::size_t Scope::locks() const
{
    return lockOperations;
}

std::size_t Scope::writes() const
{
    return writeOperations;
}

#if VELMIK_SANITIZED
bool countsMalloc()
{
    return false;
}
#else
bool countsMalloc()
{
    return true;
}
#endif
} // namespace alloc

#if ! VELMIK_SANITIZED
// glibc's own entry points, so the whole process (JUCE's HeapBlock included) is counted.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    // Forwards by direct call instead of through dlsym, which may allocate and so come back here.
    void* malloc (std::size_t size)
    {
        note();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        note();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        note();
        return __libc_realloc (pointer, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        note();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    // Freeing null does no heap work, so it isn't counted.
    void free (void* pointer)
    {
        if (pointer != nullptr)
            note();
        __libc_free (pointer);
    }
}

// The next definitions of these, glibc's, looked up once.
template <typename Function>
Function next (Function& cached, const char* name)
{
    // RTLD_NEXT skips the wrapper in this binary, which would otherwise call itself. The caller
    // owns the cache because pthread_mutex_lock and pthread_mutex_trylock have the same type and
    // would share one kept here.
    if (cached == nullptr)
        cached = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    return cached;
}

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        static int (*real) (pthread_mutex_t*) = nullptr;
        noteLock();
        return next (real, "pthread_mutex_lock") (mutex);
    }

    // An attempt counts even when the mutex is busy.
    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        static int (*real) (pthread_mutex_t*) = nullptr;
        noteLock();
        return next (real, "pthread_mutex_trylock") (mutex);
    }

    ssize_t write (int file, const void* data, size_t size)
    {
        static ssize_t (*real) (int, const void*, size_t) = nullptr;
        noteWrite();
        return next (real, "write") (file, data, size);
    }

    // Calls are counted, not bytes or vectors: one writev of five vectors adds 1.
    ssize_t writev (int file, const struct iovec* vectors, int count)
    {
        static ssize_t (*real) (int, const struct iovec*, int) = nullptr;
        noteWrite();
        return next (real, "writev") (file, vectors, count);
    }

    ssize_t send (int socket, const void* data, size_t size, int flags)
    {
        static ssize_t (*real) (int, const void*, size_t, int) = nullptr;
        noteWrite();
        return next (real, "send") (socket, data, size, flags);
    }

    ssize_t sendmsg (int socket, const struct msghdr* message, int flags)
    {
        static ssize_t (*real) (int, const struct msghdr*, int) = nullptr;
        noteWrite();
        return next (real, "sendmsg") (socket, message, flags);
    }
}
#endif

void* operator new (std::size_t size)
{
    // Where malloc is counted too, a new and its delete add 4 (new, malloc, delete, free), against
    // 2 under a sanitizer.
    note();
    // malloc (0) may return null, which would look like a failure and throw.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

void operator delete (void* pointer) noexcept
{
    if (pointer != nullptr)
        note();
    std::free (pointer);
}

void operator delete[] (void* pointer) noexcept
{
    operator delete (pointer);
}

// The compiler may pick this sized form for an ordinary delete; the size isn't needed.
void operator delete (void* pointer, std::size_t) noexcept
{
    operator delete (pointer);
}

void operator delete[] (void* pointer, std::size_t) noexcept
{
    operator delete (pointer);
}

// The forms that return null rather than throw (std::stable_sort's buffer takes them), so
// that they are counted too and freed the way they were allocated.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}

// Called when a constructor throws inside a nothrow new expression.
void operator delete (void* pointer, const std::nothrow_t&) noexcept
{
    operator delete (pointer);
}

void operator delete[] (void* pointer, const std::nothrow_t&) noexcept
{
    operator delete (pointer);
}
