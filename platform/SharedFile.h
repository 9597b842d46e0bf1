#pragma once

#include <juce_core/juce_core.h>
#include <mutex>
#include <optional>

// A small file that several processes read and replace, such as the user preset file:
// SharedFile_posix.cpp, SharedFile_windows.cpp.
namespace velmik::sharedfile
{
// What tells one version of a file from the next. Every version is a file of its own (renamed
// into place), so its identity changes with each replacement, as do its time and size mostly.
struct Stamp
{
    juce::uint64 volume = 0, identity = 0;
    juce::int64 size = 0, modified = 0;

    bool operator== (const Stamp& other) const noexcept
    {
        return volume == other.volume && identity == other.identity && size == other.size && modified == other.modified;
    }
};

struct Contents
{
    enum class Status
    {
        missing,    // nothing at the path
        unreadable, // something there that could not be opened or read, or is no plain file
        tooLarge,   // a plain file larger than the reader would take
        read,
    };
    Status status = Status::missing;
    juce::MemoryBlock bytes;
    Stamp stamp; // of the file whose bytes these are
};

// The whole file, read through one open descriptor: bytes and stamp belong to the same version
// even while another process replaces it. Never waits on what is no plain file (a FIFO, a device).
Contents read (const juce::File& file, size_t maxBytes);

// The stamp of what is at the path now; nothing when nothing is there or it cannot be looked at.
std::optional<Stamp> stampOf (const juce::File& file);

// Renames `source` over `target` in one step, also when `target` exists: a reader opens either
// the old file or the new one, never a missing or partly written one.
bool replace (const juce::File& source, const juce::File& target);

// An exclusive lock on a lock file, held while the object lives, against every other holder: in
// other processes, and in this one (other threads, other instances of the plug-in).
class Lock
{
public:
    enum class State
    {
        held,
        busy,        // another holder kept it until the time was up
        unavailable, // the lock file could not be opened, created or locked
    };

    Lock (const juce::File& lockFile, int timeoutMs);
    ~Lock();

    State getState() const noexcept { return state; }

private:
    std::unique_lock<std::mutex> turn;
    std::intptr_t descriptor = -1;
    State state = State::unavailable;

    JUCE_DECLARE_NON_COPYABLE (Lock)
};

// What the lock asks of the system, one call each.
namespace detail
{
enum class Attempt
{
    locked,
    taken, // by another holder
    failed,
};
// The lock file opened (and created when missing) for locking, or -1.
std::intptr_t openLockFile (const juce::File& lockFile);
Attempt tryLock (std::intptr_t descriptor);
void unlockAndClose (std::intptr_t descriptor);
} // namespace detail
} // namespace velmik::sharedfile
