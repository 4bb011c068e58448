// The game's frames for the heap benchmark, as a process of its own (the
// game keeps one application record, and the heap's state is per process):
// the real start-up and frame functions, offscreen, in the working
// directory, with the debug views taking turns every second (none, the
// statistics panel, the input diagram, the physics wireframe) for SECONDS,
// the GPU finished every frame. Prints one line to standard error at the
// end: "heap_frames: <frames> <processor seconds of those frames>", the time
// of all the process's threads. bench/heap_bench.cpp runs it with the game's
// heap settings and with the C library's defaults.
//
// Usage: heap_frames SECONDS   (a folder with Shaders/ and a config.ini with
// Debug=1 as the working directory)
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "app/frame.h"
#include "app/startup.h"
#include "gfx/device.h"
#include "platform/system.h"
#include "world/initial_scene.h"

namespace {

double ProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc == 2 ? std::atof(argv[1]) : 0.0;
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: heap_frames SECONDS\n");
        return 2;
    }
    if (!InitApplication(1))
        return 1;
    BuildInitialScene(app.sim.world);

    const double start = ClockMilliseconds() / 1000.0;
    const double processorStart = ProcessorSeconds();
    unsigned long long frames = 0;
    int32_t exitCode = 0;
    for (double elapsed = 0.0; elapsed < seconds; elapsed = ClockMilliseconds() / 1000.0 - start) {
        const int turn = static_cast<int>(elapsed) % 4;
        app.overlayVisible = turn == 1 || turn == 2;
        app.overlayPage = turn == 2 ? 2 : 0;
        app.physicsDebugVisible = turn == 3;
        if (!RunMessagePass(exitCode))
            break;
        UpdateFrame();
        DrawFrame();
        EndFrame();
        FinishGpuWork(app.graphics.context);
        ++frames;
    }
    const double processor = ProcessorSeconds() - processorStart;
    ShutDownApplication();
    std::fprintf(stderr, "heap_frames: %llu %.6f\n", frames, processor);
    return exitCode;
}
