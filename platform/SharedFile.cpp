#include "platform/SharedFile.h"
#include <thread>

namespace velmik::sharedfile
{
namespace
{
// Within this process the locks take turns first: a file system's lock may not tell two
// descriptors of one process apart (over NFS, flock becomes a record lock of the process).
std::timed_mutex& turns()
{
    static std::timed_mutex mutex;
    return mutex;
}
} // namespace

Lock::Lock (const juce::File& lockFile, int timeoutMs)
    : turn (turns(), std::defer_lock)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    if (! turn.try_lock_until (deadline))
    {
        state = State::busy;
        return;
    }

    descriptor = detail::openLockFile (lockFile);
    auto attempt = descriptor == -1 ? detail::Attempt::failed : detail::tryLock (descriptor);
    while (attempt == detail::Attempt::taken && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        attempt = detail::tryLock (descriptor);
    }

    if (attempt == detail::Attempt::locked)
    {
        state = State::held;
        return;
    }
    // Not held: neither this process's turn nor the file is kept.
    state = attempt == detail::Attempt::taken ? State::busy : State::unavailable;
    if (descriptor != -1)
        detail::unlockAndClose (std::exchange (descriptor, -1));
    turn.unlock();
}

Lock::~Lock()
{
    if (descriptor != -1)
        detail::unlockAndClose (descriptor);
}
} // namespace velmik::sharedfile
