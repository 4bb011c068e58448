// libFuzzer target: the developer console's line editor and command
// interpreter on a fresh world per input. The first byte chooses how the
// rest is read: even, one command line of UTF-16 code units (little-endian)
// handed to Execute; odd, records of three bytes (virtual key, then a UTF-16
// character, 0 for none) put through the line editor the way the message
// pass does: each record queues its character, and one with a key other than
// 0 then presses it, so several characters can follow one key-down (a
// surrogate pair). Enter runs the typed lines. After each input the
// console's positions must lie inside its text, the world must hold no more
// than its limit, every cube must stand at a finite place within bounds and
// the camera must follow an entity that exists. A line that would save a
// scene is not run: it would write into the working directory, and the scene
// reader has a fuzz target of its own.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/commands.h"
#include "console/dev_console.h"
#include "platform/messages.h"
#include "world/camera.h"
#include "world/simulation.h"
#include "world/world.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Saves(const std::wstring& line)
{
    return line.rfind(L"save ", 0) == 0;
}

void RunLine(DevConsole& console, Simulation& sim, LocalView& view, const uint8_t* data, size_t size)
{
    std::wstring line;
    for (size_t i = 0; i + 1 < size; i += 2)
        line.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    if (!Saves(line))
        Execute(console, sim, view, line);
}

void RunStrokes(DevConsole& console, Simulation& sim, LocalView& view, const uint8_t* data, size_t size)
{
    // Each stroke as the message pass hands it over: the key-down, then its
    // character.
    for (size_t i = 0; i + 2 < size; i += 3) {
        const uint16_t character = static_cast<uint16_t>(data[i + 1] | (data[i + 2] << 8));
        if (data[i] != 0) {
            Message keyDown;
            keyDown.message = WM_KEYDOWN;
            keyDown.wParam = data[i];
            if (keyDown.wParam == 0x0D && Saves(console.input))
                ClearInput(console);
            HandleConsoleMessage(console, keyDown, 0xC0, sim, view);
        }
        if (character != 0) {
            Message msg;
            msg.message = WM_CHAR;
            msg.wParam = character;
            HandleConsoleMessage(console, msg, 0xC0, sim, view);
        }
    }
}

void CheckConsole(const DevConsole& console)
{
    Check(console.cursor >= 0 && static_cast<size_t>(console.cursor) <= console.input.size());
    Check(console.historyIndex >= 0 && static_cast<size_t>(console.historyIndex) <= console.history.size());
    Check(console.scrollBack >= 0 && static_cast<size_t>(console.scrollBack) <= console.lines.size());
}

void CheckWorld(const World& world)
{
    Check(world.entities.size() <= kMaxWorldEntities);
    for (const Entity* entity : world.entities) {
        const btVector3& at = entity->body->getWorldTransform().getOrigin();
        for (int axis = 0; axis < 3; ++axis)
            Check(std::isfinite(at[axis]) && std::fabs(at[axis]) <= kMaxSpawnCoordinate);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Simulation sim;
    sim.gameState = Running;
    World& world = sim.world;
    InitPhysics(world, nullptr);
    sim.players[0].entity = world.players[0];
    LocalView view;
    view.target = world.players[0]->id;
    DevConsole console;
    console.open = true;
    ClearMessageQueue();

    if (data[0] % 2 == 0)
        RunLine(console, sim, view, data + 1, size - 1);
    else
        RunStrokes(console, sim, view, data + 1, size - 1);

    CheckConsole(console);
    CheckWorld(world);
    Check(FollowedEntity(world, view.target) != nullptr);
    ReleaseWorld(world);
    ClearMessageQueue();
    return 0;
}
