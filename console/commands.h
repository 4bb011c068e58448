// Command interpreter: one submitted console line split at spaces and looked
// up in a fixed command table; `spawn` drops objects (cubes, balls, planks,
// barrels) into the world, `give` puts one in the player's hands, `remove`
// takes spawned ones away, `save`, `load` and `loadmap` write and read scene
// files, `quit` and `exit` post the quit message, every answer goes to the
// console's output. Keeps no state between calls; the objects it makes
// belong to the World.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "world/world.h"

struct DevConsole;
struct LocalView;
struct Simulation;

// Objects one spawn command may create.
constexpr int32_t kMaxObjectsPerSpawn = 1000;
// Largest coordinate, in metres, an object may be spawned at: the world's bound.
// The world's entity bound, kMaxWorldEntities, stops a spawn too.
constexpr double kMaxSpawnCoordinate = kMaxWorldCoordinate;

// Save and map names: 1 to this many of A-Z a-z 0-9 _ -.
constexpr size_t kMaxSceneNameLength = 64;

// Runs one line on the simulation (and, for save and load, the view of it),
// split at every space (U+0020) only: two spaces in a row give an empty
// token, a leading space an empty first token, one trailing space nothing.
// No tokens does nothing, otherwise the first token is the command word
// (case-sensitive). Replies through Print; a spawn answers its line's syntax
// first, then this game's limits (objects at a time, room in the world,
// coordinates' range), each naming what the player typed.
void Execute(DevConsole& console, Simulation& sim, LocalView& view, std::wstring line);

// Tab completion of a typed line: a unique prefix of a command word becomes
// the word and a space, an ambiguous one the candidates' common part; after
// a command word and one space the same for its object name (the objects'
// names after "spawn", "give" and "remove", the names of the saves after
// "save" and "load", of the maps after "loadmap"). Anything else comes back
// unchanged.
std::wstring CompleteCommandLine(std::wstring_view typed);
