#pragma once

#include <cstddef>

// Counts heap operations made by the calling thread while armed. Used to prove
// that the audio path allocates and frees nothing.
namespace alloc
{
struct Scope
{
    Scope();
    ~Scope();
    std::size_t count() const;
};

// False in sanitizer builds, where only operator new and delete are counted
// because the sanitizer owns malloc.
bool countsMalloc();
} // namespace alloc
