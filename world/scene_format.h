// Scene files: one versioned JSON format for maps (the start of a scene) and
// saves (a scene as it was at a moment). This module turns file bytes into a
// checked SceneFile record and a record into file bytes; it builds nothing and
// touches no file. A SceneFile is a plain value owned by its caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "core/game_state.h"
#include "core/matrix.h"
#include "world/entity.h"
#include "world/platforms.h"
#include "world/world.h"

// The format version this program writes. It reads this one and version 1,
// whose scenes hold exactly one player.
constexpr int32_t kSceneFileVersion = 2;
// Largest scene file read, bytes; a larger one is refused before reading.
constexpr size_t kMaxSceneFileBytes = 16u << 20;
// Where a body is and how it moves, as the simulation left it.
struct SceneBodyState {
    btTransform transform = btTransform::getIdentity();  // the body's world transform
    btTransform drawn = btTransform::getIdentity();      // the motion state's (interpolated, drawn) one
    btVector3 linearVelocity = btVector3(0, 0, 0);       // m/s
    btVector3 angularVelocity = btVector3(0, 0, 0);      // rad/s
    int32_t activation = ACTIVE_TAG;                     // Bullet activation state, 1 to 4
    float deactivationTime = 0.0f;                       // seconds the body has been nearly still
};

struct SceneEntity {
    EntityKind kind = Dynamic;
    ShapeKind shape = Box;
    float params[3] = {0.0f, 0.0f, 0.0f};  // as ShapeKind says
    float mass = 0.0f;                     // kg
    bool inertiaGiven = false;             // inertia below instead of one computed from the mass
    btVector3 inertia = btVector3(0, 0, 0);
    btTransform start = btTransform::getIdentity();  // where it starts; what R restores
    bool hasState = false;                           // saves: state holds the body's current state
    SceneBodyState state;
    bool hasMotion = false;  // platforms: motion (entity null) moves it
    PlatformMotion motion;
    bool spawned = false;  // dynamic entities: made by the spawn command, so remove may take it
    ObjectKind object = PlainBody;  // dynamic entities: a ball, plank or barrel, with its material
};

// One player: its body, and (saves) the controller's values that carry over
// from one frame to the next and the player's grip.
struct ScenePlayer {
    int32_t number = 1;      // the player's number, 1 to kMaxPlayers
    size_t entityIndex = 0;  // the player's body, an entity of kind Player
    bool airborne = false;
    btVector3 groundVelocity = btVector3(0, 0, 0);
    btVector3 groundSpin = btVector3(0, 0, 0);
    bool holding = false;       // the player holds entity heldIndex
    size_t heldIndex = 0;       // a dynamic entity with mass
    float gripHeading = 0.0f;   // radians: the hold point lies along it
    float stuckSeconds = 0.0f;  // simulated s the held body has been stuck away from the hold point
    bool parting = false;       // entity partingIndex, let go inside the player, passes through it
    size_t partingIndex = 0;    // a dynamic entity with mass that the player does not hold
};

struct SceneCamera {
    float yaw = 1.5707964f;    // radians
    float pitch = 1.5707964f;  // radians from +y, within [0.1, 3.0415926]
    float zoom = 1.2f;         // >= 0
    int32_t follow = -1;       // followed entity's index; -1: player 1
    bool hasView = false;      // saves: eye, lookAt and heading below; maps start them at 0
    Float3 eye;
    Float3 lookAt;
    float heading = 0.0f;  // radians
};

struct SceneFile {
    double platformPhase = 0.0;  // radians in [0, 2 pi)
    std::vector<SceneEntity> entities;
    // The players, one for each entity of kind Player, by rising number (1 to
    // kMaxPlayers of them; player 1 is always there). Without saved states
    // they are numbered 1, 2, ... in list order.
    std::vector<ScenePlayer> players;
    bool hasPlayerState = false;  // saves: the players' controller and grip values are given
    SceneCamera camera;
    bool hasGameState = false;  // saves: the game was in gameState (Running or Paused)
    GameState gameState = Running;
    int32_t pausedBy = 0;  // with a paused game state: the player (1..4) who paused a shared world, or 0
};

// Reads and checks a whole scene file. name stands for the file in the
// message. False with one line "name: json.path: reason" (or "name: reason"
// for the file as a whole); file is then unspecified.
bool ParseSceneFile(std::string_view bytes, const std::string& name, SceneFile& file, std::string& error);

// The file's text: JSON, two-space indents, every float written so that it
// reads back bit for bit, fields that hold their defaults left out.
std::string FormatSceneFile(const SceneFile& file);

// FormatSceneFile's text, made only once the reader's checks accept what it
// holds (a world whose bodies have flown past the bounds, or hold values
// that are not numbers, is no scene file). False with the message
// ParseSceneFile would give for the text, "name: json.path: reason".
bool FormatCheckedSceneFile(const SceneFile& file, const std::string& name, std::string& text, std::string& error);

// The JSON number that stands for value: the shortest decimal that reads back
// as the same float (as a double, the way JSON numbers are read), or the
// float's exact value when that decimal would not read back.
double SceneFloatValue(float value);
