// One game of a shared world in a test process: its own world,
// view and console, stepped by hand with a scripted intent and a clock the
// caller keeps. Several of them on the loopback address play together.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/shared_world.h"
#include "console/dev_console.h"
#include "core/intent.h"
#include "world/camera.h"
#include "world/initial_scene.h"
#include "world/simulation.h"

// The frames' length: about 60 frames per second.
constexpr uint32_t kSharedFrameMilliseconds = 16;

struct SharedGame {
    Simulation sim;
    LocalView view;
    DevConsole console;
    SharedWorld shared;
    std::map<uint32_t, uint64_t> hashes;  // after each frame run here

    SharedGame()
    {
        sim.gameState = Running;
        InitPhysics(sim.world, nullptr);
        BuildInitialScene(sim.world);
        sim.players[0].entity = sim.world.players[0];
        view.target = sim.world.players[0]->id;
    }
    ~SharedGame()
    {
        LeaveSharedWorld(shared);
        ReleaseWorld(sim.world);
    }
    SharedGame(const SharedGame&) = delete;
    SharedGame& operator=(const SharedGame&) = delete;

    void Frame(const Intent& intent, double now, double milliseconds = kSharedFrameMilliseconds)
    {
        const uint32_t before = shared.frame;
        const SharedFrameResult result = RunSharedFrame(shared, sim, view, console, intent, milliseconds, now);
        if (result.framesRun > 0 || shared.frame != before)
            hashes[shared.frame] = SimulationHash(sim);
    }

    std::string Output() const
    {
        std::string text;
        for (const std::wstring& line : console.lines)
            text += std::string(line.begin(), line.end()) + "\n";
        return text;
    }
};

// A scripted player: walks in a circle, jumps now and then, grabs and throws.
inline Intent ScriptedIntent(int player, int frame)
{
    Intent intent;
    intent.moveForward = 1.0f;
    intent.moveRight = (frame / 40 + player) % 3 == 0 ? 0.5f : 0.0f;
    intent.heading = 0.02f * float(frame) + float(player);
    if ((frame + 7 * player) % 90 == 0)
        intent.buttons |= IntentJump;
    if ((frame + 11 * player) % 150 == 0)
        intent.buttons |= IntentGrab;
    if ((frame + 13 * player) % 170 == 0)
        intent.buttons |= IntentThrow;
    return intent;
}
