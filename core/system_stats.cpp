/*
 * Measures the process's share of processor time from the cumulative kernel and user times that
 * the stats source reports, comparing each reading with the previous one stored in SystemStats.
 * GetCpuUsage gates each measurement by elapsed time and by the atomic busy counter, turns the
 * time deltas into a percent with UsagePercent, and passes each figure it returns through
 * AppendToHistory into the bounded history. PrefillCpuHistory sets the capacity and pads the
 * history with zeros. RefreshWorkingSet works apart from the processor sampling.
 */
#include "core/system_stats.h"

#include <cmath>
#include <limits>

namespace {

// Measurements closer together than this keep the previous figure.
constexpr uint64_t kMeasurementIntervalMs = 200;

// Readings that went backwards count as negative; a figure beyond the
// 16-bit range (a tiny system delta) is held at the range's end.
int16_t UsagePercent(uint64_t processDelta, uint64_t systemDelta)
{
    // Both deltas are reread as signed, so a counter that went backwards gives a negative percent;
    // e.g. 50 process units over 400 system units gives 12.5, truncated to 12.
    const double percent = std::trunc(static_cast<double>(static_cast<int64_t>(processDelta)) * 100.0 /
                                      static_cast<double>(static_cast<int64_t>(systemDelta)));
    constexpr double lowest = std::numeric_limits<int16_t>::min();
    constexpr double highest = std::numeric_limits<int16_t>::max();
    if (!(percent >= lowest))
        return std::numeric_limits<int16_t>::min();
    if (percent > highest)
        return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(percent);
}

void AppendToHistory(SystemStats& stats, int16_t usage)
{
    // The clamp applies only to the history; e.g. the -1 held before the first measurement is
    // stored as 0, and 150 as 100.
    stats.clampedUsage = usage < 0 ? 0 : (usage > 100 ? 100 : usage);
    stats.cpuHistory.push_back(static_cast<uint16_t>(stats.clampedUsage));
    if (stats.cpuHistory.size() > stats.historyCapacity)
        stats.cpuHistory.erase(stats.cpuHistory.begin());
}

}  // namespace

void PrefillCpuHistory(SystemStats& stats)
{
    stats.historyCapacity = 100;
    // Starting at 1 pushes 99 zeros; if samples were already held, the loop below trims the oldest
    // down to the capacity.
    for (uint32_t sample = 1; sample < stats.historyCapacity; ++sample) {
        stats.cpuHistory.push_back(0);
    }
    while (stats.cpuHistory.size() > stats.historyCapacity) {
        stats.cpuHistory.erase(stats.cpuHistory.begin());
    }
}

int16_t GetCpuUsage(SystemStats& stats)
{
    int16_t result = stats.usage;
    // Only the caller that finds the counter at zero measures; concurrent callers skip to the end
    // and record the usage already stored.
    if (stats.busyCounter.fetch_add(1) == 0) {
        const uint64_t now = stats.source.tickCount();
        if (now - stats.lastMeasurementTick <= kMeasurementIntervalMs) {
            stats.busyCounter.fetch_sub(1);
            return result;
        }
        uint64_t idle = 0, kernel = 0, user = 0, processKernel = 0, processUser = 0;
        if (!stats.source.systemTimes(idle, kernel, user) ||
            !stats.source.processTimes(processKernel, processUser)) {
            stats.busyCounter.fetch_sub(1);
            return result;
        }
        // The first successful reading only records baselines, so usage stays -1 until a later
        // one.
        if (stats.lastMeasurementTick != 0) {
            const uint64_t systemDelta =
                (kernel - stats.lastSystemKernelTime) + (user - stats.lastSystemUserTime);
            if (systemDelta != 0) {
                const uint64_t processDelta =
                    (processKernel - stats.lastProcessKernelTime) + (processUser - stats.lastProcessUserTime);
                stats.usage = UsagePercent(processDelta, systemDelta);
            }
        }
        stats.lastSystemKernelTime = kernel;
        stats.lastSystemUserTime = user;
        stats.lastProcessKernelTime = processKernel;
        stats.lastProcessUserTime = processUser;
        stats.lastMeasurementTick = stats.source.tickCount();
        result = stats.usage;
    }
    stats.busyCounter.fetch_sub(1);
    AppendToHistory(stats, result);
    return result;
}

void RefreshWorkingSet(SystemStats& stats)
{
    const uint64_t bytes = stats.source.workingSet();
    if (bytes != 0)
        stats.workingSet = bytes;
}
