// What the scene format's reader and writer share: the names the format
// gives to kinds, shapes, activation states, motions and game states, the
// bounds on a file's tree, and the reader's checks of a whole tree. Only the
// scene format's own files include this.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "world/json_tree.h"
#include "world/scene_format.h"

// Nesting the format never needs, and bounds on the values a file may hold (a
// full world has about 60,000) and on the fields of one object (the format's
// have at most a dozen), so a hostile file cannot make the reader build a
// deep or huge tree in memory before the checks see it.
inline constexpr JsonLimits kSceneJsonLimits{16, 1000000, 64};

inline constexpr std::pair<const char*, EntityKind> kKindNames[] = {
    {"ground", Ground}, {"wall", Wall}, {"platform", Platform}, {"dynamic", Dynamic}, {"player", Player},
};
// The objects a file may name; a cube is a plain dynamic box.
inline constexpr std::pair<const char*, ObjectKind> kObjectNames[] = {
    {"ball", Ball},
    {"plank", Plank},
    {"barrel", Barrel},
};
inline constexpr std::pair<const char*, ShapeKind> kShapeNames[] = {
    {"plane", Plane}, {"box", Box}, {"sphere", Sphere}, {"cylinder", Cylinder}, {"capsule", Capsule},
};
inline constexpr std::pair<const char*, int32_t> kActivationNames[] = {
    {"active", ACTIVE_TAG},
    {"sleeping", ISLAND_SLEEPING},
    {"wants-deactivation", WANTS_DEACTIVATION},
    {"always-active", DISABLE_DEACTIVATION},
};
inline constexpr std::pair<const char*, MotionKind> kMotionNames[] = {
    {"spin", MotionKind::Spin},
    {"slide", MotionKind::Slide},
};
inline constexpr std::pair<const char*, GameState> kGameStateNames[] = {
    {"running", Running},
    {"paused", Paused},
};

template <typename T, size_t N>
const char* NameOf(T value, const std::pair<const char*, T> (&names)[N])
{
    for (const auto& [name, known] : names) {
        if (known == value)
            return name;
    }
    return nullptr;
}

// Reads the scene in a file's tree into file, checking every field. False
// with refusal, "json.path: reason" (or the reason alone when it is about
// the document as a whole); file is then unspecified.
bool ReadSceneTree(JsonValue root, SceneFile& file, std::string& refusal);
