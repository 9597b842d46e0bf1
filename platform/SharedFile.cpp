#include "platform/SharedFile.h"
#include <thread>

namespace velmik::sharedfile
{
namespace
{
// Within this process the locks take turns first: a file system's lock may not tell two
// descriptors of one process apart (over NFS, flock becomes a record lock of the process).
std::mutex& turns()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

Lock::Lock (const juce::File& lockFile, int timeoutMs)
    : turn (turns(), std::defer_lock)
{
    // Both polled, so that one deadline covers them (a timed mutex would also do for the first,
    // but the thread sanitizer does not follow the call it makes).
    const auto attemptOnce = [&]
    {
        if (! turn.owns_lock() && ! turn.try_lock())
            return detail::Attempt::taken;
        if (descriptor == -1 && (descriptor = detail::openLockFile (lockFile)) == -1)
            return detail::Attempt::failed;
        return detail::tryLock (descriptor);
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    auto attempt = attemptOnce();
    while (attempt == detail::Attempt::taken && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        attempt = attemptOnce();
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
    if (turn.owns_lock())
        turn.unlock();
}

Lock::~Lock()
{
    if (descriptor != -1)
        detail::unlockAndClose (descriptor);
}
} // namespace velmik::sharedfile
