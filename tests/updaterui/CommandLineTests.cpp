/*
 * Checks Program::ParseLauncherPid against a table of command lines, where each CommandLineCase
 * pairs an argument list with the launcher process id expected from it, or with nullopt where the
 * list must be refused. The table sets the accepted form: exactly one argument holding a signed
 * decimal 32-bit integer. Surrounding blanks and a trailing line end are allowed. Hex, a fraction,
 * inner blanks, trailing text, two signs and values outside INT32_MIN..INT32_MAX are refused.
 */
#include "Program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace twk::updater {
namespace {

// One row of the table; its name also becomes the test's suffix through the name generator passed
// to INSTANTIATE_TEST_SUITE_P.
struct CommandLineCase {
    const char* name;
    std::vector<std::string_view> arguments;
    // Empty means the parser must refuse the arguments.
    std::optional<std::int32_t> pid;
};

// Lets gtest show a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, TheLauncherPidComesFromExactlyOneDecimalArgument) {
    // optional comparison: a refused list must give nullopt, and an accepted one must give exactly
    // the expected value.
    EXPECT_EQ(Program::ParseLauncherPid(GetParam().arguments), GetParam().pid);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Plain", {"4242"}, 4242}, CommandLineCase{"BlanksAround", {"  4242\t"}, 4242},
        CommandLineCase{"LineEndAfter", {"4242\r\n"}, 4242}, CommandLineCase{"PlusSign", {"+4242"}, 4242},
        CommandLineCase{"MinusSign", {"-17"}, -17}, CommandLineCase{"LargestId", {"2147483647"}, INT32_MAX},
        CommandLineCase{"SmallestNumber", {"-2147483648"}, INT32_MIN},
        CommandLineCase{"NoArgument", {}, std::nullopt},
        CommandLineCase{"TwoArguments", {"4242", "1"}, std::nullopt},
        CommandLineCase{"Empty", {""}, std::nullopt}, CommandLineCase{"OnlyBlanks", {"   "}, std::nullopt},
        CommandLineCase{"OnlySign", {"+"}, std::nullopt},
        CommandLineCase{"TwoSigns", {"+-4242"}, std::nullopt},
        CommandLineCase{"BlankAfterSign", {"+ 4242"}, std::nullopt},
        CommandLineCase{"DecimalPoint", {"4242.0"}, std::nullopt},
        CommandLineCase{"BeyondThirtyTwoBits", {"2147483648"}, std::nullopt},
        CommandLineCase{"BelowThirtyTwoBits", {"-2147483649"}, std::nullopt},
        CommandLineCase{"FarBeyond", {"99999999999999999999"}, std::nullopt},
        CommandLineCase{"Hexadecimal", {"0x1092"}, std::nullopt},
        CommandLineCase{"TrailingText", {"4242abc"}, std::nullopt},
        CommandLineCase{"BlankInside", {"42 42"}, std::nullopt},
        CommandLineCase{"ShellText", {"4242; rm -rf ~"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace twk::updater
