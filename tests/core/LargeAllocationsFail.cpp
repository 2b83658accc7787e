#include "LargeAllocationsFail.h"

#include <new>

#include <dlfcn.h>

namespace nudgerly::test {
namespace {

thread_local std::size_t failingFrom = 0;

}  // namespace

LargeAllocationsFail::LargeAllocationsFail(std::size_t size) {
    failingFrom = size;
}

LargeAllocationsFail::~LargeAllocationsFail() {
    failingFrom = 0;
}

}  // namespace nudgerly::test

// The core tests' operator new: the one it replaces (the sanitizer's or the library's) does the
// allocating, so its checks stay, and operator delete stays that one's.
void* operator new(std::size_t size) {
    if (nudgerly::test::failingFrom != 0 && size >= nudgerly::test::failingFrom) {
        throw std::bad_alloc();
    }
    using New = void* (*)(std::size_t);
    static const auto replaced = reinterpret_cast<New>(::dlsym(RTLD_NEXT, "_Znwm"));
    return replaced(size);
}
