// Soak driver: the real game started in the working directory and played
// offscreen for a given time by a scripted mix of input (keys and mouse as
// platform messages, sticks and buttons of a virtual gamepad), then shut
// down normally. Every frame waits for the GPU: without that the offscreen
// driver queues frames and the queue looks like a leak. Every 10 s it prints
// one line with the frame count and the process's memory to standard error
// (standard output is the debug console in Debug mode), which scripts/soak
// reads; the exit code is the game's.
//
// Usage: soak_driver SECONDS   (SDL_VIDEODRIVER=offscreen, a folder holding
// Shaders/ and config.ini as the working directory)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "app/application.h"
#include "app/frame.h"
#include "app/startup.h"
#include "gfx/device.h"
#include "platform/gamepad_reader.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "support/message_support.h"
#include "world/initial_scene.h"

namespace {

constexpr double kCycleSeconds = 24.0;  // the input script repeats with this period
constexpr double kReportSeconds = 10.0;

// Virtual-key codes the script uses.
constexpr uint16_t VK_SHIFT_LEFT = 0xA0, VK_SPACE = 0x20, VK_W = 0x57, VK_A = 0x41, VK_S = 0x53, VK_D = 0x44,
                   VK_P = 0x50, VK_R = 0x52, VK_F6 = 0x75, VK_F7 = 0x76, VK_F8 = 0x77, VK_COMMA = 0xBC,
                   VK_PERIOD = 0xBE;

bool Within(double t, double from, double to)
{
    return t >= from && t < to;
}

// The keys the script holds at time t of its cycle. A tap is a hold of
// 0.1 s, long enough to span several frames.
std::set<uint16_t> HeldKeys(double t)
{
    std::set<uint16_t> keys;
    if (Within(t, 0, 6) || Within(t, 15, 17))
        keys.insert(VK_W);
    if (Within(t, 3, 6))
        keys.insert(VK_SHIFT_LEFT);
    if (Within(t, 6, 9))
        keys.insert(VK_A);
    if (Within(t, 9, 12)) {
        keys.insert(VK_S);
        keys.insert(VK_D);
    }
    if (std::fmod(t, 2.5) < 0.1)
        keys.insert(VK_SPACE);
    const struct {
        double at;
        uint16_t key;
    } taps[] = {
        {12.5, VK_P}, {14.0, VK_P},  {17.5, VK_PERIOD}, {18.5, VK_COMMA},
        {19.5, VK_R}, {20.5, VK_F6}, {21.0, VK_F7},     {21.5, VK_F8},
    };
    for (const auto& tap : taps)
        if (Within(t, tap.at, tap.at + 0.1))
            keys.insert(tap.key);
    return keys;
}

// What the platform queues for a key going down or up: the raw record and,
// for a press, the key-down the window procedure reads.
void PostKeyChanges(const std::set<uint16_t>& before, const std::set<uint16_t>& now)
{
    for (uint16_t key : before)
        if (now.count(key) == 0)
            PostPlatformMessage(RawKeyMessage(key, WM_KEYUP));
    for (uint16_t key : now) {
        if (before.count(key) != 0)
            continue;
        PostPlatformMessage(RawKeyMessage(key, WM_KEYDOWN));
        PostPlatformMessage(KeyDownMessage(key));
    }
}

void PostMouse(uint16_t buttonFlags, int16_t wheel, int32_t dx, int32_t dy)
{
    Message msg;
    msg.message = WM_INPUT;
    msg.raw.type = RIM_TYPEMOUSE;
    msg.raw.mouse.buttonFlags = buttonFlags;
    msg.raw.mouse.buttonData = static_cast<uint16_t>(wheel);
    msg.raw.mouse.lastX = dx;
    msg.raw.mouse.lastY = dy;
    PostPlatformMessage(msg);
}

// Mouse for this frame: a slow orbit all the time, the wheel now and then,
// and a right-button drag (zoom) late in the cycle.
void PostMouseForFrame(double t, double previousT)
{
    PostMouse(0, 0, static_cast<int32_t>(4 * std::sin(t)), static_cast<int32_t>(2 * std::cos(0.7 * t)));
    if (std::floor(t * 2.0) != std::floor(previousT * 2.0) && Within(t, 6, 9))
        PostMouse(RI_MOUSE_WHEEL, t < 7.5 ? WHEEL_DELTA : -WHEEL_DELTA, 0, 0);
    if (Within(t, 22, 23) && !Within(previousT, 22, 23))
        PostMouse(RI_MOUSE_RIGHT_BUTTON_DOWN, 0, 0, 0);
    if (Within(t, 22, 23))
        PostMouse(0, 0, 0, Within(t, 22, 22.5) ? 3 : -3);
    if (!Within(t, 22, 23) && Within(previousT, 22, 23))
        PostMouse(RI_MOUSE_RIGHT_BUTTON_UP, 0, 0, 0);
}

// The gamepad walks in a circle and jumps and sprints now and then.
PadState PadForFrame(double t)
{
    PadState pad;
    pad.thumbLX = static_cast<int16_t>(20000 * std::cos(0.5 * t));
    pad.thumbLY = static_cast<int16_t>(20000 * std::sin(0.5 * t));
    pad.thumbRX = static_cast<int16_t>(9000 * std::sin(0.3 * t));
    pad.leftTrigger = Within(t, 12, 14) ? 255 : 0;
    if (std::fmod(t, 4.0) < 0.1)
        pad.buttons |= PAD_A;
    if (Within(t, 16, 18))
        pad.buttons |= PAD_B;
    return pad;
}

void Report(double seconds, uint64_t frames)
{
    const HeapFigures heap = ProcessHeapFigures();
    std::fprintf(stderr, "soak t=%.0f frames=%llu rss_mb=%.1f heap_in_use_mb=%.1f heap_held_mb=%.1f\n",
                 seconds, static_cast<unsigned long long>(frames), ProcessWorkingSet() / 1048576.0,
                 heap.inUse / 1048576.0, heap.held / 1048576.0);
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc == 2 ? std::atof(argv[1]) : 0.0;
    if (!(seconds > 0.0)) {
        std::fprintf(stderr, "usage: soak_driver SECONDS\n");
        return 2;
    }
    if (!InitApplication(1))
        return 1;
    BuildInitialScene(app.sim.world);
    VirtualGamepad* pad = AttachVirtualGamepad();

    const double start = ClockMilliseconds() / 1000.0;
    double elapsed = 0.0, previousT = 0.0, nextReport = kReportSeconds;
    uint64_t frames = 0;
    std::set<uint16_t> held;
    int32_t exitCode = 0;
    bool running = true;
    while (running && elapsed < seconds) {
        const double t = std::fmod(elapsed, kCycleSeconds);
        const std::set<uint16_t> keys = HeldKeys(t);
        PostKeyChanges(held, keys);
        held = keys;
        PostMouseForFrame(t, previousT);
        if (pad != nullptr)
            SetVirtualGamepadState(pad, PadForFrame(t));
        previousT = t;

        running = RunMessagePass(exitCode);
        UpdateFrame();
        DrawFrame();
        EndFrame();
        FinishGpuWork(app.graphics.context);
        ++frames;

        elapsed = ClockMilliseconds() / 1000.0 - start;
        if (elapsed >= nextReport) {
            Report(elapsed, frames);
            nextReport += kReportSeconds;
        }
    }
    if (pad != nullptr)
        DetachVirtualGamepad(pad);
    ShutDownApplication();
    return exitCode;
}
