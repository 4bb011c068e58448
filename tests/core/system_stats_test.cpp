// The processor-usage sampler on a scripted clock and time source: the -1
// start, the 200 ms gate, the share computed from the deltas, clamping into
// the history, its capacity and the prefill; then once on the real platform.
#include "core/system_stats.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

// What the scripted source reports next; every field in 100 ns units but the tick.
struct Script {
    uint64_t tick = 0;  // milliseconds
    uint64_t systemKernel = 0, systemUser = 0;
    uint64_t processKernel = 0, processUser = 0;
    bool systemFails = false, processFails = false;
    uint64_t workingSet = 0;
};
Script script;

// Points stats at the script.
void UseScript(SystemStats& stats)
{
    stats.source.tickCount = [] { return script.tick; };
    stats.source.systemTimes = [](uint64_t& idle, uint64_t& kernel, uint64_t& user) {
        if (script.systemFails)
            return false;
        idle = 0;
        kernel = script.systemKernel;
        user = script.systemUser;
        return true;
    };
    stats.source.processTimes = [](uint64_t& kernel, uint64_t& user) {
        if (script.processFails)
            return false;
        kernel = script.processKernel;
        user = script.processUser;
        return true;
    };
    stats.source.workingSet = [] { return script.workingSet; };
}

class CpuUsageTest : public testing::Test {
protected:
    void SetUp() override
    {
        script = Script();
        script.tick = 5000;
        script.systemKernel = 70'000'000;
        script.systemUser = 30'000'000;
        UseScript(stats);
        PrefillCpuHistory(stats);
    }

    // Moves the clock on by ms and the machine's and process's times by
    // their deltas, kernel and user each taking half.
    void Advance(uint64_t ms, uint64_t systemDelta, uint64_t processDelta)
    {
        script.tick += ms;
        script.systemKernel += systemDelta / 2;
        script.systemUser += systemDelta - systemDelta / 2;
        script.processKernel += processDelta / 2;
        script.processUser += processDelta - processDelta / 2;
    }

    SystemStats stats;
};

TEST_F(CpuUsageTest, PrefillLeavesNinetyNineZerosAndTheFirstCallAppendsTheHundredth)
{
    EXPECT_EQ(stats.cpuHistory, std::vector<uint16_t>(99, 0));
    EXPECT_EQ(stats.historyCapacity, 100);

    // The first call only takes the starting times: -1, and 0 in the history.
    EXPECT_EQ(GetCpuUsage(stats), -1);
    EXPECT_EQ(stats.cpuHistory, std::vector<uint16_t>(100, 0));
    EXPECT_EQ(stats.lastMeasurementTick, 5000u);
}

TEST_F(CpuUsageTest, MeasuresOnlyMoreThan200msApartAndClampsWhatItAppends)
{
    GetCpuUsage(stats);
    struct Step {
        const char* name;
        uint64_t ms, systemDelta, processDelta;
        bool systemFails;
        int16_t returned;
        bool appended;  // one sample appended (the oldest dropped), or the history untouched
        uint16_t lastSample;
    };
    const Step steps[] = {
        {"exactly 200 ms later: gated, history untouched", 200, 0, 0, false, -1, false, 0},
        {"201 ms after the first reading: a quarter of the machine", 1, 1'000'000, 250'000, false, 25, true,
         25},
        {"truncated toward zero", 300, 3'000'000, 1'000'000, false, 33, true, 33},
        {"more than the machine (timer granularity): raw figure, 100 kept", 300, 1'000'000, 1'500'000, false,
         150, true, 100},
        {"no machine time passed: the last figure again", 300, 0, 0, false, 150, true, 100},
        {"a failed query: last figure, history untouched", 300, 1'000'000, 0, true, 150, false, 100},
        {"the next reading measures against the last good one", 300, 1'000'000, 200'000, false, 10, true, 10},
        {"10 ms later: gated", 10, 0, 0, false, 10, false, 10},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Advance(step.ms, step.systemDelta, step.processDelta);
        script.systemFails = step.systemFails;
        const std::vector<uint16_t> before = stats.cpuHistory;
        EXPECT_EQ(GetCpuUsage(stats), step.returned);
        EXPECT_EQ(stats.usage, step.returned);
        ASSERT_EQ(stats.cpuHistory.size(), 100u);
        EXPECT_EQ(stats.cpuHistory.back(), step.lastSample);
        if (!step.appended)
            EXPECT_EQ(stats.cpuHistory, before);
        else
            EXPECT_EQ(std::vector<uint16_t>(stats.cpuHistory.begin(), stats.cpuHistory.end() - 1),
                      std::vector<uint16_t>(before.begin() + 1, before.end()));
    }
}

TEST_F(CpuUsageTest, NegativeFiguresAppendZeroAndExtremeOnesStayInRange)
{
    GetCpuUsage(stats);
    // A process clock that went backwards gives a negative share.
    Advance(300, 1'000'000, 0);
    script.processUser -= 100'000;
    EXPECT_EQ(GetCpuUsage(stats), -10);
    EXPECT_EQ(stats.clampedUsage, 0);
    EXPECT_EQ(stats.cpuHistory.back(), 0);

    // A share far beyond 16 bits is held at the largest figure.
    Advance(300, 1, 10'000'000);
    EXPECT_EQ(GetCpuUsage(stats), 32767);
    EXPECT_EQ(stats.cpuHistory.back(), 100);
}

TEST_F(CpuUsageTest, HistoryKeepsTheNewestHundredSamplesOldestFirst)
{
    GetCpuUsage(stats);
    for (uint64_t percent = 1; percent <= 150; ++percent) {
        Advance(250, 10'000'000, percent % 101 * 100'000);
        GetCpuUsage(stats);
    }
    ASSERT_EQ(stats.cpuHistory.size(), 100u);
    for (size_t i = 0; i < 100; ++i)
        ASSERT_EQ(stats.cpuHistory[i], (51 + i) % 101) << i;
}

TEST_F(CpuUsageTest, WorkingSetKeepsItsLastFigureWhenTheQueryFails)
{
    script.workingSet = 123456789;
    RefreshWorkingSet(stats);
    EXPECT_EQ(stats.workingSet, 123456789u);
    script.workingSet = 0;
    RefreshWorkingSet(stats);
    EXPECT_EQ(stats.workingSet, 123456789u);
}

TEST(CpuUsage, OneBusyThreadIsItsShareOfTheWholeMachine)
{
    SystemStats stats;
    PrefillCpuHistory(stats);
    ASSERT_EQ(GetCpuUsage(stats), -1);
    // Busy for 400 ms of this thread's own processor time, not of the wall
    // clock: on a machine taken by other work a wall-clock spin may get almost
    // no processor at all, and its share would truncate to 0 %.
    const auto threadSeconds = [] {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    };
    const double end = threadSeconds() + 0.4;
    volatile uint64_t spin = 0;
    while (threadSeconds() < end)
        spin = spin + 1;
    const int16_t usage = GetCpuUsage(stats);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    ASSERT_GT(processors, 0);
    EXPECT_GT(usage, 0);
    // One thread can have at most one processor's share, give or take the
    // 10 ms granularity of the machine's counters.
    EXPECT_LE(usage, 100 / processors + 10);
    EXPECT_EQ(stats.cpuHistory.back(), static_cast<uint16_t>(usage));
}

}  // namespace
