// The command line and the settings a recording carries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/session.h"
#include "core/settings.h"

namespace {

// Helper that puts "vorlandis" in front of the arguments as argv[0], so ParseRunOptions gets the
// layout of a real command line. The vector is taken by value, so the caller's list stays as it
// was.
bool Parse(std::vector<const char*> args, RunOptions& options, std::string& error)
{
    args.insert(args.begin(), "vorlandis");
    // The count passed as argc includes the inserted program name. For example, {"--fast"} becomes
    // argc 2.
    return ParseRunOptions(int(args.size()), args.data(), options, error);
}

}  // namespace

// Each call below reuses one options object.
TEST(RunOptions, AcceptTheUsualForms)
{
    RunOptions options;
    std::string error;
    // With no arguments, parsing succeeds and leaves every field at its default.
    ASSERT_TRUE(Parse({}, options, error));
    EXPECT_TRUE(options.recordPath.empty() && options.replayPath.empty());
    EXPECT_EQ(options.frameLimit, 0u);
    EXPECT_FALSE(options.fast || options.help);

    // Both spellings are accepted: "--replay a.replay" with a separate value and
    // "--record=b.replay" with an equals sign.
    ASSERT_TRUE(
        Parse({"--replay", "a.replay", "--record=b.replay", "--frames=600", "--fast"}, options, error))
        << error;
    EXPECT_EQ(options.replayPath, "a.replay");
    EXPECT_EQ(options.recordPath, "b.replay");
    EXPECT_EQ(options.frameLimit, 600u);
    EXPECT_TRUE(options.fast);

    // Here frameLimit is already 600 from the earlier call, yet this --frames is not refused as
    // given twice. The duplicate check works per call, not from values already in options. The
    // largest uint64_t value is accepted, and -h stands for --help.
    ASSERT_TRUE(Parse({"--frames", "18446744073709551615", "-h"}, options, error)) << error;
    EXPECT_EQ(options.frameLimit, std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(options.help);

    // Behind "--" a file name may look like an option.
    ASSERT_TRUE(Parse({"--replay", "--", "--fast", "--record=--x", "--fast"}, options, error)) << error;
    // The "--" makes only the next argument a file name. The later "--fast" still counts as the
    // flag, so it is not "given twice" with the file name. With the equals form, a value may start
    // with "--" without a "--" before it.
    EXPECT_EQ(options.replayPath, "--fast");
    EXPECT_EQ(options.recordPath, "--x");
    EXPECT_TRUE(options.fast);

    // 65535 is the upper bound of the port range that --host accepts.
    ASSERT_TRUE(Parse({"--host", "65535", "--frames", "5"}, options, error)) << error;
    EXPECT_EQ(options.hostPort, 65535u);
    // A bracketed IPv6 address with a port is kept as written.
    ASSERT_TRUE(Parse({"--connect=[::1]:40000"}, options, error)) << error;
    EXPECT_EQ(options.connectTo, "[::1]:40000");
}

// Each case must fail and produce exactly this one-line error.
TEST(RunOptions, RefuseWhatTheyCannotUseInOneLine)
{
    const struct {
        std::vector<const char*> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"game.replay"}, "unexpected argument 'game.replay'"},
        {{"--record"}, "--record needs a file name"},
        {{"--replay="}, "--replay needs a file name"},
        {{"--frames"}, "--frames needs a number of frames"},
        {{"--frames", "0"}, "--frames 0: not a whole number of frames above 0"},
        {{"--frames", "-5"}, "--frames -5: not a whole number of frames above 0"},
        {{"--frames", "12x"}, "--frames 12x: not a whole number of frames above 0"},
        {{"--frames", "18446744073709551616"},
         "--frames 18446744073709551616: too large (at most 18446744073709551615)"},
        {{"--frames=99999999999999999999999"},
         "--frames 99999999999999999999999: too large (at most 18446744073709551615)"},
        {{"--frames", "1e3"}, "--frames 1e3: not a whole number of frames above 0"},
        // Flags take no value, whichever flag.
        {{"--fast=1"}, "--fast takes no value"},
        {{"--help=x"}, "--help takes no value"},
        {{"-h=x"}, "--help takes no value"},
        // Every option once, whichever option and however spelt.
        {{"--replay", "a", "--replay", "b"}, "--replay is given twice"},
        {{"--frames", "1", "--frames=2"}, "--frames is given twice"},
        {{"--fast", "--fast"}, "--fast is given twice"},
        {{"--help", "-h"}, "--help is given twice"},
        // The next argument is no value when it looks like an option.
        {{"--replay", "--fast"},
         "--replay needs a file name; '--fast' is an option (write -- before a file name that starts "
         "with --)"},
        {{"--frames", "--record", "x"}, "--frames needs a number of frames; '--record' is an option"},
        {{"--record", "--"}, "--record needs a file name"},
        // A shared world: a port, one role, and no journal.
        {{"--host", "0"}, "--host 0: not a UDP port, a whole number from 1 to 65535"},
        {{"--host", "70000"}, "--host 70000: not a UDP port, a whole number from 1 to 65535"},
        {{"--connect"}, "--connect needs an address and port"},
        {{"--host", "1", "--connect", "a:1"}, "--host and --connect go one at a time: a game hosts a shared world or joins one"},
        {{"--connect", "a:1", "--record", "x"},
         "--connect and --record go one at a time: a shared world moves by the other players' input too"},
        {{"--host", "9", "--replay", "x"},
         "--host and --replay go one at a time: a shared world moves by the other players' input too"},
        {{"--"}, "unknown option '--'"},
    };
    // Every case starts from fresh options and an empty error, so nothing carries over from the
    // case before.
    for (const auto& c : cases) {
        RunOptions options;
        std::string error;
        // The expected text is streamed into the failure message so that a failing case can be
        // told apart from the others.
        EXPECT_FALSE(Parse(c.args, options, error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

