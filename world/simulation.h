// The simulation record: everything that is stepped, saved, hashed and
// commanded (the World with its entities, platforms and grips, the players'
// controllers and the game state), stepped one frame at a time with the
// players' intents. The local camera is a view of it (camera.h) and is no part
// of it. One record lives for the whole run; loading a scene rebuilds its
// contents in place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "core/intent.h"
#include "world/player.h"
#include "world/world.h"

// A body that left the world's bounds in a step.
struct BoundsExit {
    size_t index = 0;  // where it stood in world.entities before the step put it right
    EntityKind kind = Dynamic;
    ObjectKind object = PlainBody;
    int player = -1;  // a player's body (0..3): put back at its start; -1: removed
};

struct Simulation {
    World world;  // bodies, contacts, platform motions and phase, the grips
    // Each player's ground state and speeds; players[i] steers
    // world.players[i] (player 1 is 0, the only one outside a shared world).
    std::array<PlayerController, kMaxPlayers> players;
    GameState gameState = Starting;
    int32_t pausedBy = 0;  // the player (1..4) whose pause key paused a shared world; 0 for none
    // The bodies the last StepSimulation found outside the world's bounds,
    // in entity order; for the console to name. Not part of the state.
    std::vector<BoundsExit> boundsExits;
};

// The intents of one frame, one per player (those of absent players unused).
using FrameIntents = std::array<Intent, kMaxPlayers>;

// One frame of the shared world with the players' intents: a reset of any
// player puts every entity back where it started (letting go first) in any
// game state; while Running the platforms move, each player present walks
// and jumps, each grip (in player order: the first to reach for a body gets
// it) takes, carries and throws, and the physics steps seconds (a frame's
// time step). Then the world is kept within its bounds, so that it always
// is a scene a file can hold: a player's body outside them (or whose
// controller's ground speeds are past them) lets go and is put back at its
// start, standing still; any other body outside them is removed. Each is
// listed in boundsExits. This is part of the step, so every copy of a shared
// world does it in the same frame.
void StepSimulation(Simulation& sim, const FrameIntents& intents, double seconds);
// The same with player 1's intent alone.
void StepSimulation(Simulation& sim, const Intent& intent, double seconds);

// Player (1..3) joins: a body beside player 1's start and a fresh controller.
void JoinPlayer(Simulation& sim, int player);
// Player (1..3) leaves: the body goes (letting go of what it held) and the
// controller is reset.
void LeavePlayer(Simulation& sim, int player);

// The state a replay compares, every bit of it: each entity's kind, body
// position, rotation, velocities and activation, whether it was spawned and
// the object it is, the players' controllers and grips, the platform phase
// and the game state, entities named by their place in the list (not by
// their ids, which are the World's bookkeeping: a world rebuilt from a scene
// holds the same state under new ids). Two simulations that hash alike moved
// alike.
uint64_t SimulationHash(const Simulation& sim);

// A digest of the same state that tells where two states differ: for each
// entity its id (to name it by), kind and a short hash of each of its
// position, rotation, velocity and state; then one of each player's
// controller and grip, the platforms and the game state. 28 bytes an entity.
std::vector<uint8_t> SimulationDigest(const Simulation& sim);

// Where now differs from recorded, the first difference in entity order, in
// words: "entity 7 (id 7.9, Dynamic) differs in position, velocity", "12
// entities where the recording has 13", "player 2's grip differs".
// Empty when the two say nothing apart. recorded comes from a file and may be
// anything: a digest that cannot be read is named as such.
std::string DescribeDigestDifference(const std::vector<uint8_t>& recorded, const std::vector<uint8_t>& now);
