// The application record: all program-wide state, one instance (`app`),
// constructed before the entry point in the order of its members: the
// simulation (the world's contact tables and entities, the player
// controller, the game state), the statistics, the local view (camera), mouse,
// keyboard and gamepads, the developer console, the sound, then the shell's
// own values. Everything in it lives until the process ends.
#pragma once

#include <cstdint>

#include "app/frame_state.h"
#include "app/shared_world.h"
#include "app/world_sounds.h"
#include "console/dev_console.h"
#include "core/settings.h"
#include "core/system_stats.h"
#include "gfx/graphics.h"
#include "core/intent.h"
#include "input/input.h"
#include "world/camera.h"
#include "world/simulation.h"

struct PlatformWindow;

struct Application {
    Simulation sim;  // world (contact tables, entities, platforms, grips), player controllers, game state
    SystemStats stats;
    LocalView view;  // the camera, its orbit and the followed entity
    Input input;     // mouse, keyboard, the four gamepads
    DevConsole devConsole;
    Intent intent;  // this frame's, built after the message pass
    WorldSounds sound;  // the world's events and the sound that plays them; started after the settings

    float timeScale = 1.0f;      // simulation speed; nothing changes it
    double frameSeconds = 0.0;   // this frame's length, seconds (published by the clock)
    double scaledSeconds = 0.0;  // timeScale x frameSeconds: the simulation's time step
    FrameClock frameClock;
    // In a shared world: this game's own state, Running or the quit
    // confirmation (the shared world runs on under it); the world's state is
    // sim.gameState. Unused outside one.
    GameState localState = Running;
    SharedWorld shared;  // the shared world this game hosts or joined; none until --host, --connect or connect
    double pausePulse = 0.0;  // paused text's fade phase, radians 0..pi; advanced every frame
    double heapReturnSeconds = 0.0;  // frame time since the heap last gave its free memory back, seconds

    Settings settings;         // read once at start-up
    GraphicsContext graphics;  // device, states, shaders, buffers, matrices

    PlatformWindow* mainWindow = nullptr;  // null until CreateMainWindow
    bool overlayVisible = false;           // debug overlay shown (F6)
    int32_t overlayPage = 0;               // debug overlay page 0..2 (F7)
    bool physicsDebugVisible = false;      // physics wireframe shown (F8)
};

extern Application app;
