// Command interpreter: one submitted console line split at spaces and looked
// up in a fixed command table; `spawn` drops cubes into the world, `remove`
// takes spawned cubes away, `quit` and `exit` post the quit message, every
// answer goes to the console's output. Keeps no state between calls; the
// cubes it makes belong to the World.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct DevConsole;
struct World;

// Cubes one spawn command may create.
constexpr int32_t kMaxCubesPerSpawn = 1000;
// Entities the world may hold before a spawn is refused: the start-up scene's
// ten and a thousand cubes. Cubes spawned at one point overlap pairwise, so
// memory and the first step after the spawn grow with the square of their
// number: 300 take about 160 MB and 1 s, a thousand about 1.3 GB and 5 to
// 15 s (the spawn says so), and a few more (1,100) cross a doubling of
// Bullet's pair storage to 2.3 GB.
constexpr size_t kMaxWorldEntities = 1010;
// Largest coordinate, in metres, a cube may be spawned at. Further out single
// precision loses the motion: at 1e7 m a falling cube stands still, below
// -1e7 m the ground no longer catches it.
constexpr double kMaxSpawnCoordinate = 1.0e6;

// The game state commands act on; the caller owns it and it outlives the call.
struct CommandTargets {
    World& world;
    int32_t& cameraTargetIndex;  // the entity the camera follows: an index into world.entities
};

// Runs one line, split at every space (U+0020) only: two spaces in a row
// give an empty token, a leading space an empty first token, one trailing
// space nothing. No tokens does nothing, otherwise the first token is the
// command word (case-sensitive). Replies through Print; a spawn answers its
// line's syntax first, then this game's limits (cubes at a time, room in the
// world, coordinates' range), each naming what the player typed.
void Execute(DevConsole& console, CommandTargets targets, std::wstring line);

// Tab completion of a typed line: a unique prefix of a command word becomes
// the word and a space, an ambiguous one the candidates' common part; after
// a command word and one space the same for its object name ("cube" after
// "spawn" and "remove"). Anything else comes back unchanged.
std::wstring CompleteCommandLine(std::wstring_view typed);
