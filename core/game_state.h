// The top-level game states, shared by the shell that changes them and the
// passes that draw them. A plain value; the application record holds the
// current one for the whole run.
#pragma once

#include <cstdint>

// The values are not consecutive; they are part of the behaviour.
enum GameState : int32_t {
    Starting = 0,      // set early in start-up
    Ready = 4,         // every start-up step succeeded
    Running = 17,      // animation, player, physics and camera update
    QuitConfirm = 19,  // everything frozen; Escape again quits
    Paused = 21,       // simulation frozen, camera free
};
