#pragma once

#include <cstddef>

namespace nudgerly::test {

// While it lives, every operator new of at least `size` bytes on the calling thread throws
// std::bad_alloc, as when memory runs out; smaller ones and other threads' go on as usual.
class LargeAllocationsFail {
public:
    explicit LargeAllocationsFail(std::size_t size);
    ~LargeAllocationsFail();
    LargeAllocationsFail(const LargeAllocationsFail&) = delete;
    LargeAllocationsFail& operator=(const LargeAllocationsFail&) = delete;
};

}  // namespace nudgerly::test
