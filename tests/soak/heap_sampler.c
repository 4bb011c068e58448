// Heap sampler for the soak: preloaded into a process (LD_PRELOAD) with
// VORLANDIS_HEAP_SAMPLES naming a file, it reads the process's memory every
// 100 ms and appends one line every 10 s with the highest figures of those
// 10 s:
//   <seconds> <resident KiB> <C heap in use KiB> <C heap held KiB>
// from a thread of its own, so the soak can watch the game itself (not only
// a driver that reports on itself) without the game knowing. In use and
// held are the C library's figures (mallinfo2): allocated chunks plus
// mapped blocks, and the arenas' memory plus mapped blocks. Frames allocate
// and free megabytes, so a single reading lands anywhere in that swing; the
// highest of a hundred readings is what the memory comes back to. A
// reading takes some 30 us. The thread allocates nothing, so it gets no
// arena of its own. Without the variable the library does nothing.
#define _GNU_SOURCE
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int samplesFile = -1;
static struct timespec startTime;

static long ResidentKib(void)
{
    char text[128];
    const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm < 0)
        return -1;
    const ssize_t length = read(statm, text, sizeof text - 1);
    close(statm);
    if (length <= 0)
        return -1;
    text[length] = '\0';
    long size = 0, resident = 0;
    if (sscanf(text, "%ld %ld", &size, &resident) != 2)
        return -1;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

static size_t Highest(size_t a, size_t b)
{
    return a > b ? a : b;
}

static void* Sample(void* unused)
{
    (void)unused;
    enum { kReadingsPerLine = 100, kReadingNanoseconds = 100000000 };
    size_t resident = 0, inUse = 0, held = 0;
    for (long reading = 1;; ++reading) {
        // Each reading at its own multiple of 100 ms from the start, so the
        // time a reading takes does not add up.
        struct timespec due = startTime;
        const long long nanoseconds = due.tv_nsec + (long long)reading * kReadingNanoseconds;
        due.tv_sec += (time_t)(nanoseconds / 1000000000);
        due.tv_nsec = (long)(nanoseconds % 1000000000);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL) != 0) {}
        const struct mallinfo2 heap = mallinfo2();
        const long residentKib = ResidentKib();
        resident = Highest(resident, residentKib > 0 ? (size_t)residentKib : 0);
        inUse = Highest(inUse, (heap.uordblks + heap.hblkhd) / 1024);
        held = Highest(held, (heap.arena + heap.hblkhd) / 1024);
        if (reading % kReadingsPerLine != 0)
            continue;
        char line[128];
        const int length = snprintf(line, sizeof line, "%ld %zu %zu %zu\n", reading / 10, resident, inUse, held);
        if (length > 0 && write(samplesFile, line, (size_t)length) != length)
            return NULL;
        resident = inUse = held = 0;
    }
}

__attribute__((constructor)) static void StartSampling(void)
{
    const char* path = getenv("VORLANDIS_HEAP_SAMPLES");
    if (path == NULL || path[0] == '\0')
        return;
    samplesFile = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (samplesFile < 0)
        return;
    clock_gettime(CLOCK_MONOTONIC, &startTime);
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (pthread_create(&thread, &attributes, Sample, NULL) != 0) {
        close(samplesFile);
        samplesFile = -1;
    }
    pthread_attr_destroy(&attributes);
}
