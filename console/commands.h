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
#include <vector>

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
// coordinates' range), each naming what the player typed. `help WORD`
// answers with the command's format and meaning (the bare word says
// nothing); words past the format of remove, save, load, loadmap and help
// are refused with the format; a load that puts 400 or more movable bodies
// at one point says that the next step will be slow, as a spawn does.
// player (0..3) is whose line it is: give puts the object in that player's
// hands.
void Execute(DevConsole& console, Simulation& sim, LocalView& view, std::wstring line, int player = 0);

// One line for each body the last step kept within the world's bounds
// (sim.boundsExits): "A cube (entity 11) left the world's bounds and was
// removed", "Player 2 left the world's bounds and was put back at its start".
void ReportBoundsExits(DevConsole& console, const Simulation& sim);

// Where a line's command acts in a shared world.
enum class CommandScope {
    Local,     // this game alone: help, save, connect, quit, exit, and words that are no command
    Shared,    // the shared world: every copy runs it in the same frame (spawn, remove, give)
    HostOnly,  // replaces the shared world: only the host may (load, loadmap)
};
CommandScope ScopeOfCommand(std::wstring_view line);

// Tab completion of a typed line: a unique prefix of a command word becomes
// the word and a space, an ambiguous one the candidates' common part; after
// a command word and one space the same for its object name (the objects'
// names after "spawn", "give" and "remove", the names of the saves after
// "save" and "load", of the maps after "loadmap", the command words after
// "help"). Anything else comes back unchanged. When several candidates
// match, matches (if given) receives them all: the command words in table
// order, the names sorted.
std::wstring CompleteCommandLine(std::wstring_view typed, std::vector<std::wstring>* matches = nullptr);
