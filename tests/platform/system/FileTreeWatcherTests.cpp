/*
 * Checks that FileTreeWatcher's constructor passes on a failure to start its thread: a starter
 * that throws std::system_error or std::bad_alloc makes construction throw that same type, while
 * startThread lets it construct without throwing.
 */
#include <new>
#include <system_error>

#include <gtest/gtest.h>

#include "core/ThreadStarter.h"
#include "files/TempDir.h"
#include "platform/system/FileTreeWatcher.h"

namespace nudgerly {
namespace {

TEST(FileTreeWatcherTests, AThreadThatCannotStartIsTheConstructorsError) {
    test::TempDir dir;
    const ThreadStarter noThread = [](ThreadBody) -> std::jthread {
        throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    };
    const ThreadStarter noMemory = [](ThreadBody) -> std::jthread { throw std::bad_alloc(); };
    // Each call builds a watcher over the temporary folder and lets it go out of scope, so every
    // starter meets a fresh one.
    const auto watch = [&](const ThreadStarter& starter) {
        FileTreeWatcher watcher(
            {{dir.path(), true}}, [](std::stop_token) {}, {}, starter);
    };
    // What the Contacts store takes for "no inotify": changes then go unannounced.
    EXPECT_THROW(watch(noThread), std::system_error);
    EXPECT_THROW(watch(noMemory), std::bad_alloc);
    EXPECT_NO_THROW(watch(startThread));
}

}  // namespace
}  // namespace nudgerly
