#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>
#include <unicode/locid.h>

// Tests that touch dates or formatting pin the time zone and the ICU locale so they read the same on
// every machine. A run whose filter picks no test fails: a CTest entry that names a test gone or
// renamed would pass having run nothing.
int main(int argc, char** argv) {
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (!GTEST_FLAG_GET(list_tests) && testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "No test matches the filter \"%s\".\n", GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    return result;
}
