// Fuzz target: LoadSettings on arbitrary bytes as config.ini, read from a
// scratch file as the game reads its own. After every input the settings
// must hold what the rest of the game builds on: sizes that are never 0,
// floats that are finite (they reach the camera and the projections), the
// window rectangle formed without overflow, and full screen taking the
// desktop's size whatever the file says.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/settings.h"

namespace {

const ScreenRect kDesktop{0, 0, 1920, 1080};

void Require(bool promiseKept)
{
    if (!promiseKept)
        std::abort();
}

// The scratch file: an in-memory file (a disk file truncated and rewritten
// for every input made the run wait on the disk), read through its
// descriptor's name; it goes away with the process however the run ends.
int scratchFile = -1;
std::string scratchPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratchFile = memfd_create("config.ini", 0);
    Require(scratchFile >= 0);
    scratchPath = "/proc/self/fd/" + std::to_string(scratchFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Require(ftruncate(scratchFile, 0) == 0);
    Require(pwrite(scratchFile, data, size, 0) == static_cast<ssize_t>(size));

    Settings s;
    LoadSettings(s, scratchPath, kDesktop);

    Require(s.windowWidth != 0 && s.windowHeight != 0);
    Require(s.resolutionX != 0 && s.resolutionY != 0);
    if (s.fullscreen) {
        Require(s.windowWidth == kDesktop.right && s.windowHeight == kDesktop.bottom);
        Require(s.windowX == 0 && s.windowY == 0 && !s.borderless);
    }
    Require(s.windowRect.right == int64_t{s.windowX} + s.windowWidth);
    Require(s.windowRect.bottom == int64_t{s.windowY} + s.windowHeight);
    const float floats[] = {s.aspectRatio,      s.screenExtents[0], s.screenExtents[1],
                            s.screenExtents[2], s.screenExtents[3], s.renderDistance1,
                            s.renderDistance2,  s.mSensibility,     s.xSensibility};
    for (float f : floats)
        Require(std::isfinite(f));
    return 0;
}
