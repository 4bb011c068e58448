// Saving and loading scenes: the running world and the values around it
// captured into a scene file, and a whole world built from one. A file is read
// and checked in full before anything of the world is touched; a save reaches
// its file through a temporary one and a rename. Owns no state of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "world/scene_format.h"

struct LocalView;
struct Simulation;

// A scene is the simulation and the view of it: the camera's orbit, place
// and followed entity are saved and loaded with the world.

// The scene as it is now, with every body's state: what a save holds.
SceneFile CaptureScene(const Simulation& sim, const LocalView& view);

// Replaces the whole world with file's scene: every entity, the grip on one
// and the dynamics world are freed and made anew (RebuildPhysicsWorld), the
// entities are built through CreateEntity / CreateEntityWithInertia in file
// order, then their states, the platform motions and phase, the player and
// what it holds, the camera and, if the file has one, the game state are set. A file with body states (a save)
// also has its contacts found at once, so the first frame after loading
// sees the ground the player stands on.
void BuildScene(const SceneFile& file, Simulation& sim, LocalView& view);

// Writes the scene to path (in folder, made if missing) safely, after
// the reader's checks accept what it holds. False with a message
// naming the file and the reason; nothing is changed then.
bool SaveScene(const Simulation& sim, const LocalView& view, const std::string& folder, const std::string& path,
               size_t& entityCount, std::string& error);

// Reads the scene file at path (at most kMaxSceneFileBytes; a larger one is
// refused before it is read) through the journal, so a replay reads what the
// recorded run read; checks all of it, and only then replaces the world.
// False with a message "path: json.path: reason" and the world exactly as it
// was.
bool LoadScene(Simulation& sim, LocalView& view, const std::string& path, size_t& entityCount,
               std::string& error);
