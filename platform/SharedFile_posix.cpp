#include "platform/SharedFile.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmik::sharedfile
{
namespace
{
Stamp stampFrom (const struct stat& status)
{
    return { (juce::uint64)status.st_dev, (juce::uint64)status.st_ino, (juce::int64)status.st_size,
             (juce::int64)status.st_mtim.tv_sec * 1000000000 + (juce::int64)status.st_mtim.tv_nsec };
}

// Reads to the end; false on an error of the device or when there is more than `maxBytes`.
bool readAll (int fd, size_t maxBytes, juce::MemoryBlock& bytes, bool& tooLarge)
{
    char buffer[65536];
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n == 0)
            return true;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (bytes.getSize() + (size_t)n > maxBytes)
        {
            tooLarge = true;
            return false;
        }
        bytes.append (buffer, (size_t)n);
    }
}
} // namespace

Contents read (const juce::File& file, size_t maxBytes)
{
    Contents contents;
    // Without waiting: opening a FIFO for reading would wait for a writer, for ever.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        contents.status = errno == ENOENT ? Contents::Status::missing : Contents::Status::unreadable;
        return contents;
    }

    struct stat status;
    auto tooLarge = false;
    if (fstat (fd, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        contents.status = Contents::Status::unreadable;
    }
    else
    {
        contents.stamp = stampFrom (status);
        if (readAll (fd, maxBytes, contents.bytes, tooLarge))
            contents.status = Contents::Status::read;
        else
            contents.status = tooLarge ? Contents::Status::tooLarge : Contents::Status::unreadable;
    }
    if (contents.status != Contents::Status::read)
        contents.bytes.reset();
    ::close (fd);
    return contents;
}

std::optional<Stamp> stampOf (const juce::File& file)
{
    struct stat status;
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return std::nullopt;
    return stampFrom (status);
}

bool replace (const juce::File& source, const juce::File& target)
{
    return ::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}

namespace detail
{
std::intptr_t openLockFile (const juce::File& lockFile)
{
    // Reading is all flock needs: a lock file another user created serves as well.
    return ::open (lockFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
}

// flock, not fcntl: its lock belongs to the open descriptor, so two instances in one process
// exclude each other, and closing another descriptor of the file does not release it.
Attempt tryLock (std::intptr_t descriptor)
{
    if (flock ((int)descriptor, LOCK_EX | LOCK_NB) == 0)
        return Attempt::locked;
    return errno == EWOULDBLOCK || errno == EINTR ? Attempt::taken : Attempt::failed;
}

void unlockAndClose (std::intptr_t descriptor)
{
    ::close ((int)descriptor); // which releases the lock
}
} // namespace detail
} // namespace velmik::sharedfile
