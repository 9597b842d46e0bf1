#pragma once

#include <cstddef>

// Counts heap operations made by the calling thread while armed, and the mutexes it locks and
// the writes to files and sockets it makes (posting a message to JUCE's message thread is both).
// Used to prove that the audio path allocates, frees, waits for and posts nothing.
namespace alloc
{
struct Scope
{
    Scope();
    ~Scope();
    std::size_t count() const;
    std::size_t locks() const;
    std::size_t writes() const;
};

// False in sanitizer builds, where only operator new and delete are counted
// because the sanitizer owns malloc; locks and writes are not counted there either.
bool countsMalloc();
} // namespace alloc
