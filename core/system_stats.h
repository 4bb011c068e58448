// System statistics: the processor-usage sampler with its 20-second history
// and the memory figures the statistics panel shows. Reads the platform's
// clocks and time queries (or a scripted source in tests); draws nothing.
// One instance lives in the application record from before start-up to exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/system.h"

// Where the statistics take their readings: the platform's by default.
struct StatsSource {
    uint64_t (*tickCount)() = TickCount64;  // milliseconds, like a tick count
    bool (*systemTimes)(uint64_t& idle, uint64_t& kernel, uint64_t& user) = SystemTimes;
    bool (*processTimes)(uint64_t& kernel, uint64_t& user) = ProcessTimes;
    uint64_t (*workingSet)() = ProcessWorkingSet;  // bytes; 0 when unknown
};

struct SystemStats {
    uint64_t lastSystemKernelTime = 0;  // 100 ns units, from the previous measurement
    uint64_t lastSystemUserTime = 0;
    uint64_t lastProcessKernelTime = 0;
    uint64_t lastProcessUserTime = 0;
    int16_t usage = -1;                   // last measured processor usage, percent; -1 before the first
    uint64_t lastMeasurementTick = 0;     // milliseconds; 0 means never measured
    std::atomic<int32_t> busyCounter{0};  // callers inside the measurement; only the first measures
    uint8_t historyCapacity = 100;        // samples kept at most
    int16_t clampedUsage = 0;             // usage limited to 0..100, the value last pushed
    std::vector<uint16_t> cpuHistory;     // clamped samples, oldest first
    uint64_t totalPhysicalMemory = 0;     // bytes, recorded by the hardware enumeration
    uint64_t workingSet = 0;              // bytes, refreshed whenever the panel is drawn
    StatsSource source;
};

// Fills the history with 99 zero samples.
void PrefillCpuHistory(SystemStats& stats);

// The process's share of the whole machine's processor time, in percent,
// measured at most every 200 ms; -1 until the first real measurement, which
// needs two readings more than 200 ms apart. Every call that gets past the
// 200 ms gate appends the usage, clamped to 0..100, to the history (dropping
// the oldest sample beyond the capacity) and returns the unclamped figure.
// A failed time query changes nothing.
int16_t GetCpuUsage(SystemStats& stats);

// Reads the working set again; a failed query keeps the previous figure.
void RefreshWorkingSet(SystemStats& stats);
