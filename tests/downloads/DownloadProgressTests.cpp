/*
 * Checks the status line and the megabyte figures that DownloadStatusText builds from a
 * DownloadProgress, and how DownloadProgress behaves as a value: its Percent, equality, hashing
 * and record-style ToString. The number formats come from locales built in this file, so the
 * expected strings hold on any machine whatever locales it has installed. A parameterised table
 * pairs each progress value with its status line, and PrintTo lets gtest show a failing row
 * through ToString.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "downloads/DownloadProgress.h"
#include "downloads/DownloadStatusText.h"

using namespace twk;
using namespace std::chrono_literals;

namespace {

// Number formats built here, so the tests do not depend on the locales installed on the machine.
struct Punctuation : std::numpunct<char> {
    // Holds the two separators to report; grouping is fixed at every third digit, so 1430.5 reads
    // 1,430.5 with English() and 1.430,5 with German().
    Punctuation(char decimal, char group) : decimal_(decimal), group_(group) {}
    char do_decimal_point() const override { return decimal_; }
    char do_thousands_sep() const override { return group_; }
    std::string do_grouping() const override { return "\3"; }
    char decimal_, group_;
};

// The locale takes ownership of the facet and deletes it with its last copy, so the raw new is not
// leaked.
std::locale English() {
    return std::locale(std::locale::classic(), new Punctuation('.', ','));
}
std::locale German() {
    return std::locale(std::locale::classic(), new Punctuation(',', '.'));
}

struct DescribeCase {
    DownloadProgress Progress;
    const char* Expected;
};

// gtest finds this overload by argument-dependent lookup and uses it to name a failing case in its
// output.
void PrintTo(const DescribeCase& c, std::ostream* os) {
    *os << c.Progress.ToString();
}

class Describe : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(Describe, GivesTheStatusLine) {
    EXPECT_EQ(DownloadStatusText::Describe("patch", GetParam().Progress, English()), GetParam().Expected);
}

// Sizes are in units of 1048576 bytes, so 5242880 is 5.0 MB and 10485760 is 10.0 MB. A TotalBytes
// of zero or none drops the percent, and a percent over 100 is shown as it is. During a pause,
// RetryIn is rounded up to whole seconds with at least 1s (200ms shows 1s, 2100ms shows 3s), and
// the attempt shown is FailedAttempts plus one.
INSTANTIATE_TEST_SUITE_P(
    Table, Describe,
    ::testing::Values(
        DescribeCase{{5242880, 10485760, std::nullopt, 0}, "Downloading patch - 50.0% (5.0 of 10.0 MB)"},
        DescribeCase{{5242880, std::nullopt, std::nullopt, 0}, "Downloading patch - 5.0 MB"},
        DescribeCase{{5242880, 0, std::nullopt, 0}, "Downloading patch - 5.0 MB"},
        DescribeCase{{10485760, 10485760, std::nullopt, 0}, "Downloading patch - 100.0% (10.0 of 10.0 MB)"},
        DescribeCase{{15728640, 10485760, std::nullopt, 0}, "Downloading patch - 150.0% (15.0 of 10.0 MB)"},
        DescribeCase{{1500000000, 3000000000, std::nullopt, 0},
                     "Downloading patch - 50.0% (1,430.5 of 2,861.0 MB)"},
        // Before a pause the byte counts give way to the pause and the attempt that follows it.
        DescribeCase{{5242880, 10485760, 5s, 2},
                     "Connection lost downloading patch - resuming in 5s (attempt 3)"},
        DescribeCase{{0, std::nullopt, 0s, 0},
                     "Connection lost downloading patch - resuming in 1s (attempt 1)"},
        DescribeCase{{0, std::nullopt, 200ms, 1},
                     "Connection lost downloading patch - resuming in 1s (attempt 2)"},
        DescribeCase{{0, std::nullopt, 2100ms, 4},
                     "Connection lost downloading patch - resuming in 3s (attempt 5)"}));

// 1572864 bytes is exactly 1.5 MB; 1500000000 bytes is 1430.51 MB, shown with one decimal and the
// locale's separators.
TEST(DownloadStatusText, MegabytesFollowTheNumberFormat) {
    EXPECT_EQ(DownloadStatusText::Megabytes(1572864, English()), "1.5");
    EXPECT_EQ(DownloadStatusText::Megabytes(0, English()), "0.0");
    EXPECT_EQ(DownloadStatusText::Megabytes(1500000000, English()), "1,430.5");
    EXPECT_EQ(DownloadStatusText::Megabytes(1500000000, German()), "1.430,5");
    // Without a chosen locale the numbers read as in the invariant format.
    EXPECT_EQ(DownloadStatusText::Megabytes(1500000000, std::locale::classic()), "1,430.5");
    try {
        // A C locale named in full gives the same invariant separators as the classic one.
        EXPECT_EQ(DownloadStatusText::Megabytes(1500000000, std::locale("C.UTF-8")), "1,430.5");
    } catch (const std::runtime_error&) {
        // no C.UTF-8 locale on this machine
    }
    // A quarter megabyte is an exact midpoint: rounded away from zero, not to even.
    EXPECT_EQ(DownloadStatusText::Megabytes(262144, English()), "0.3");
    // 1099511627776 bytes is 1048576 MB, so the groups of three go on past a million.
    EXPECT_EQ(DownloadStatusText::Megabytes(1099511627776, English()), "1,048,576.0");
}

// Percent is the share of TotalBytes received, with no cap: 5 of 10 gives 50.0 and 15 of 10 gives
// 150.0. A total of zero or none gives no percent.
TEST(DownloadProgress, PercentOnlyWithAPositiveTotal) {
    EXPECT_EQ((DownloadProgress{5, 10, std::nullopt, 0}.Percent()), 50.0);
    EXPECT_EQ((DownloadProgress{15, 10, std::nullopt, 0}.Percent()), 150.0);
    EXPECT_EQ((DownloadProgress{5, 0, std::nullopt, 0}.Percent()), std::nullopt);
    EXPECT_EQ((DownloadProgress{5, std::nullopt, std::nullopt, 0}.Percent()), std::nullopt);
}

// All four fields take part in equality; each of the four inequalities below changes just one of
// them.
TEST(DownloadProgress, ValueEqualityAndHash) {
    const DownloadProgress a{5, 10, 2s, 1};
    const DownloadProgress same{5, 10, 2s, 1};
    EXPECT_EQ(a, same);
    EXPECT_EQ(std::hash<DownloadProgress>{}(a), std::hash<DownloadProgress>{}(same));
    EXPECT_NE(a, (DownloadProgress{5, 10, std::nullopt, 1}));
    EXPECT_NE(a, (DownloadProgress{5, 10, 3s, 1}));
    EXPECT_NE(a, (DownloadProgress{5, std::nullopt, 2s, 1}));
    EXPECT_NE(a, (DownloadProgress{5, 10, 2s, 2}));
    // a and same collapse into one element, so the set holds two.
    const std::unordered_set<DownloadProgress> set{a, same, DownloadProgress{5, 10, std::nullopt, 1}};
    EXPECT_EQ(set.size(), 2u);
}

// ToString lists the fields in order and then Percent; an absent optional prints as nothing after
// its equals sign.
TEST(DownloadProgress, RecordText) {
    EXPECT_EQ((DownloadProgress{5, 10, std::nullopt, 0}.ToString()),
              "DownloadProgress { BytesReceived = 5, TotalBytes = 10, RetryIn = , FailedAttempts = 0, "
              "Percent = 50 }");
    EXPECT_EQ((DownloadProgress{5, std::nullopt, 2s, 1}.ToString()),
              "DownloadProgress { BytesReceived = 5, TotalBytes = , RetryIn = 00:00:02, FailedAttempts = 1, "
              "Percent =  }");
    // RetryIn prints as hours:minutes:seconds with a seven-digit fraction when part of a second is
    // left over, and Percent prints with up to sixteen significant digits, so 1 of 3 gives
    // 33.33333333333333.
    EXPECT_EQ((DownloadProgress{1, 3, 200ms, 0}.ToString()),
              "DownloadProgress { BytesReceived = 1, TotalBytes = 3, RetryIn = 00:00:00.2000000, "
              "FailedAttempts = 0, "
              "Percent = 33.33333333333333 }");
}

} // namespace
