// The OS layer's process side: clocks, local time, the debug console
// (standard output), message boxes, and process and machine figures.
#pragma once

#include <cstdint>
#include <string>

struct PlatformWindow;

// Milliseconds of wall-clock time since the process started; monotonic.
double ClockMilliseconds();
// Milliseconds since an arbitrary start, like a tick count.
uint64_t TickCount64();
// Local time formatted with strftime.
std::string FormatLocalTime(const char* format);

// SIGINT, SIGTERM and SIGHUP ask the game to stop: once the handlers are
// installed, each signal only notes the request, and the message queue turns
// it into a window close (a replay stops). A signal that was ignored when the
// game started (nohup, a script's background job) stays ignored. Called first
// thing in main, so a signal during start-up is never fatal; later calls do
// nothing.
void InstallStopSignalHandlers();
// Whether a stop signal has arrived and not yet been taken.
bool StopRequested();
// Takes the request: true once for any number of signals since the last take.
bool TakeStopRequest();

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that
// no file the program opens later takes a standard stream's number. Called
// first thing in main, before anything opens a file.
void EnsureStandardStreamsOpen();

// Writes UTF-8 of text to standard output without ever waiting for the
// reader: what a full pipe or a stopped terminal cannot take at once is
// dropped. Returns 0, EAGAIN when text was dropped, or the errno of the
// failed write (a closed pipe or terminal does not kill the process).
// Main thread only.
int32_t WriteStandardOutput(const std::wstring& text);
// The same for standard error, for bytes that are already UTF-8.
void WriteStandardError(const std::string& text);

// UTF-8 <-> wide text.
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// Machine and process figures; 0 where the system cannot tell.
uint64_t TotalPhysicalMemory();
uint64_t ProcessWorkingSet();

// Processor time of the whole machine since boot, every processor added up,
// in 100 ns units: idle (idle and waiting for I/O), kernel (the kernel's own
// time including idle, so kernel + user is all the time the processors had)
// and user. False, with nothing written, when /proc/stat cannot be read.
bool SystemTimes(uint64_t& idle, uint64_t& kernel, uint64_t& user);
// Processor time this process (all its threads) has used so far, in 100 ns
// units. False, with nothing written, when the system refuses.
bool ProcessTimes(uint64_t& kernel, uint64_t& user);

// The first line of /proc/stat ("cpu  user nice system idle iowait irq
// softirq steal ...") read as SystemTimes reports it, with ticksPerSecond
// clock ticks a second. False for a line that is not a "cpu" total with at
// least the first four counters.
bool ParseSystemTimes(const std::string& line, long ticksPerSecond, uint64_t& idle, uint64_t& kernel,
                      uint64_t& user);

// The C library's heap, over all its arenas: bytes handed out to the program
// and not yet freed, and bytes taken from the system (those plus the freed
// memory the allocator keeps for reuse).
struct HeapFigures {
    uint64_t inUse = 0;
    uint64_t held = 0;
};
HeapFigures ProcessHeapFigures();

// Heap settings for a long run, made once at start-up, before the big
// allocations. The GL driver takes and gives back megabytes every frame
// (more with the debug views on), and the C library's defaults follow such
// peaks with ever higher thresholds: a freed mapped block raises the size
// below which blocks come from the heap to its own, and the free memory the
// heap keeps at its top to twice that. These settings fix both: blocks of
// 128 KiB and more are mapped on their own and go back to the system when
// freed, and the top of the heap is returned past 8 MiB free, more than a
// frame's churn, so frames do not shrink and regrow it.
void ConfigureHeap();

// Gives the heap's free memory back to the system: the free top and the
// free pages between blocks in use. Costs well under a millisecond and the
// page faults of memory taken again afterwards, so it suits natural points
// of the game, every few seconds, not every frame.
void ReturnFreeHeap();
