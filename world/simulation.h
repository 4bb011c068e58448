// The simulation record: everything that is stepped, saved, hashed and
// commanded (the World with its entities, platforms and grip, the player's
// controller and the game state), stepped one frame at a time with the
// player's intent. The local camera is a view of it (camera.h) and is no part
// of it. One record lives for the whole run; loading a scene rebuilds its
// contents in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "core/intent.h"
#include "world/player.h"
#include "world/world.h"

struct Simulation {
    World world;               // bodies, contacts, platform motions and phase, the grip
    PlayerController player;   // the player's ground state and speeds
    GameState gameState = Starting;
};

// One frame of the shared world with the player's intent: a reset puts every
// entity back where it started (letting go first) in any game state; while
// Running the platforms move, the player walks and jumps, the grip takes,
// carries and throws, and the physics steps seconds (a frame's time step).
void StepSimulation(Simulation& sim, const Intent& intent, double seconds);

// The state a replay compares, every bit of it: each entity's kind, body
// position, rotation, velocities and activation, whether it was spawned and
// the object it is, the player controller, the platform phase, the grip and
// the game state, entities named by their place in the list (not by their
// ids, which are the World's bookkeeping: a world rebuilt from a scene holds
// the same state under new ids). Two simulations that hash alike moved alike.
uint64_t SimulationHash(const Simulation& sim);

// A digest of the same state that tells where two states differ: for each
// entity its id (to name it by), kind and a short hash of each of its
// position, rotation, velocity and state; then one of each of the player,
// the platforms, the grip and the game state. 28 bytes an entity.
std::vector<uint8_t> SimulationDigest(const Simulation& sim);

// Where now differs from recorded, the first difference in entity order, in
// words: "entity 7 (id 7.9, Dynamic) differs in position, velocity", "12
// entities where the recording has 13", "the player controller differs".
// Empty when the two say nothing apart. recorded comes from a file and may be
// anything: a digest that cannot be read is named as such.
std::string DescribeDigestDifference(const std::vector<uint8_t>& recorded, const std::vector<uint8_t>& now);
