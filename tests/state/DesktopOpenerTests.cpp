/*
 * Tests DesktopOpener by putting a recording shell script named xdg-open first on PATH. The script
 * writes its argument count and each argument to a temporary file, then renames it to end in
 * ".done". Links with the sms, mailto and https schemes, and an existing absolute folder, must
 * each reach it as exactly one argument, even when they carry quotes, spaces and semicolons. Other
 * schemes and relative or missing folders must start nothing, and without any xdg-open on PATH
 * both calls must report failure.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "files/TempDir.h"
#include "state/DesktopOpener.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;

// A recording xdg-open first on PATH: each start leaves a file holding its argument count and then
// each argument on a line of its own.
class DesktopOpenerTest : public ::testing::Test {
protected:
    test::TempDir root;
    std::string savedPath;

    void SetUp() override {
        const char* path = std::getenv("PATH");
        // An unset PATH is saved as empty.
        savedPath = path ? path : "";
        fs::create_directories(root / "bin");
        fs::create_directories(root / "calls");
        // The rename comes only after the whole record is written, so a reader that looks only at
        // ".done" files never sees half a record.
        test::writeTestFile(root / "bin" / "xdg-open",
                            "#!/bin/sh\ncall=$(mktemp \"" + (root / "calls").string() +
                                "/call.XXXXXX\")\n{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                                "done; } > \"$call\"\nmv \"$call\" \"$call.done\"\n");
        // The script must be executable to be started.
        fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", ((root / "bin").string() + ":" + savedPath).c_str(), 1);
    }
    // Puts PATH back so later tests do not find the recording script.
    void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }

    // A multiset is used because launches may finish in any order and the same text may be
    // recorded twice.
    std::multiset<std::string> calls() const {
        std::multiset<std::string> recorded;
        for (const auto& entry : fs::directory_iterator(root / "calls")) {
            if (entry.path().extension() != ".done") {
                continue;  // still being written
            }
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            recorded.insert(text.str());
        }
        return recorded;
    }
    // Waits, in real time, for `count` starts to have been recorded.
    std::multiset<std::string> callsOnceThereAre(std::size_t count) const {
        // Polls every 10 ms for up to ten seconds, then returns whatever is recorded so a
        // shortfall shows in the comparison.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto recorded = calls();
        while (recorded.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            recorded = calls();
        }
        return recorded;
    }
};

TEST_F(DesktopOpenerTest, LinksAndOurFoldersReachTheDesktopAsOneArgumentEach) {
    // Quotes, a semicolon and a shell command in the folder name pass only if they arrive as one
    // unchanged argument.
    const fs::path folder = root / "Library" / "it's \"Messages\"; rm -rf ~";
    fs::create_directories(folder);
    const std::string sms = "sms:+1 555 0100;it's \"quoted\"";
    const std::string mail = "mailto:Ann Lee <ann@example.com>?subject=a;b 'c'";
    const std::string web = "https://mail.google.com/mail/u/0/#inbox/18c2;x='1'";
    DesktopOpener opener;
    EXPECT_TRUE(opener.openLink(sms, {}));
    EXPECT_TRUE(opener.openLink(mail, {}));
    EXPECT_TRUE(opener.openLink(web, {}));
    EXPECT_TRUE(opener.openFolder(folder, {}));
    // Each record is the count "1" followed by the argument exactly as given.
    EXPECT_EQ(callsOnceThereAre(4), (std::multiset<std::string>{"1\n" + sms + "\n", "1\n" + mail + "\n",
                                                                "1\n" + web + "\n", "1\n" + folder.string() + "\n"}));
}

TEST_F(DesktopOpenerTest, OtherSchemesAndFoldersStartNothing) {
    DesktopOpener opener;
    for (const auto* link :
         {"file:///etc/passwd", "javascript:alert(1)", "ssh://host", "x-man-page://ls", "smsto:+15550100", "", "sms"}) {
        EXPECT_FALSE(opener.openLink(link, {}));
    }
    EXPECT_FALSE(opener.openFolder("relative/folder", {}));
    EXPECT_FALSE(opener.openFolder(root / "missing", {}));
    EXPECT_TRUE(calls().empty());
}

TEST_F(DesktopOpenerTest, WithoutXdgOpenNothingIsTaken) {
    ::setenv("PATH", (root / "nowhere").c_str(), 1);
    DesktopOpener opener;
    // The folder exists, so the false comes from xdg-open not being found.
    EXPECT_FALSE(opener.openFolder(root.path(), {}));
    EXPECT_FALSE(opener.openLink("https://mail.google.com/", {}));
}

}  // namespace
}  // namespace nudgerly
