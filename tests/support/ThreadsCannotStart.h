#pragma once

#include <pthread.h>

#include <gtest/gtest.h>

namespace nudgerly::test {

// While it lives, no thread of the process can start: every new thread asks for a stack larger than
// the address space, so std::thread throws std::system_error as it does when the system has no more.
class ThreadsCannotStart {
public:
    ThreadsCannotStart() {
        EXPECT_EQ(::pthread_getattr_default_np(&saved_), 0);
        pthread_attr_t huge;
        ::pthread_attr_init(&huge);
        EXPECT_EQ(::pthread_attr_setstacksize(&huge, std::size_t{1} << 50), 0);
        EXPECT_EQ(::pthread_setattr_default_np(&huge), 0);
        ::pthread_attr_destroy(&huge);
    }
    ~ThreadsCannotStart() {
        ::pthread_setattr_default_np(&saved_);
        ::pthread_attr_destroy(&saved_);
    }
    ThreadsCannotStart(const ThreadsCannotStart&) = delete;
    ThreadsCannotStart& operator=(const ThreadsCannotStart&) = delete;

private:
    pthread_attr_t saved_{};
};

}  // namespace nudgerly::test
