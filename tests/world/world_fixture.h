// Test worlds: a simulation whose World is built by InitPhysics (and, on
// request, the initial scene) with the local view a scene describes around
// it, released when the fixture goes out of scope so tests stay leak-free;
// and the check of the contact tables against the dispatcher. The World must
// not move: the tick callback holds its address.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include "core/game_state.h"
#include "world/camera.h"
#include "world/entity.h"
#include "world/player.h"
#include "world/initial_scene.h"
#include "world/scene_files.h"
#include "world/simulation.h"
#include "world/world.h"

struct TestWorld {
    Simulation sim;
    LocalView view;
    // The parts of the two by their own names.
    World& world = sim.world;
    PlayerController& player = sim.players[0];
    GameState& gameState = sim.gameState;
    CameraController& camera = view.camera;
    CameraOrbit& orbit = view.orbit;

    explicit TestWorld(bool withScene = false)
    {
        gameState = Running;
        InitPhysics(world, nullptr);
        view.target = world.players[0]->id;
        if (withScene) {
            BuildInitialScene(world);
        }
        player.entity = world.players[0];
        SeedCamera(camera);
    }
    ~TestWorld() { ReleaseWorld(world); }
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    // Where the camera's followed entity stands in the list.
    size_t FollowedIndex() const { return IndexOfEntity(world, FollowedEntity(world, view.target)->id); }

    Entity* Cube(float x, float y, float z)
    {
        return CreateEntity(world, Dynamic, Box, 10.0f, 0.3f, 0.3f, 0.3f, CreateMotionState(x, y, z));
    }

    // Steps whole frames of frameSeconds.
    void Run(float seconds, float frameSeconds = 1.0f / 60.0f)
    {
        for (float t = 0.0f; t < seconds; t += frameSeconds) {
            StepPhysics(world, frameSeconds);
        }
    }
};

inline btVector3 OriginOf(const Entity& entity)
{
    return entity.body->getWorldTransform().getOrigin();
}

// Failure messages show vectors as numbers rather than bytes.
inline void PrintTo(const btVector3& v, std::ostream* out)
{
    *out << "(" << v.x() << ", " << v.y() << ", " << v.z() << ")";
}

template <typename T>
std::map<const btCollisionObject*, std::vector<T*>> AsMap(const BodyTable<T>& table)
{
    std::map<const btCollisionObject*, std::vector<T*>> out;
    for (const auto& entry : table) {
        EXPECT_EQ(0u, out.count(entry.first)) << "a body listed twice";
        out[entry.first] = entry.second;
    }
    return out;
}

// The tables must hold what the dispatcher's current manifolds give, checked
// against plain maps built straight from the dispatcher.
inline void ExpectTablesMatchDispatcher(World& world)
{
    std::map<const btCollisionObject*, std::vector<btPersistentManifold*>> manifolds;
    std::map<const btCollisionObject*, std::vector<btManifoldPoint*>> points;
    btDispatcher* dispatcher = world.physicsWorld->getDispatcher();
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        manifolds[m->getBody0()].push_back(m);
        for (int j = 0; j < m->getNumContacts(); ++j) {
            points[m->getBody0()].push_back(&m->getContactPoint(j));
            points[m->getBody1()].push_back(&m->getContactPoint(j));
        }
    }
    EXPECT_EQ(manifolds, AsMap(world.contacts.manifoldsByBody));
    EXPECT_EQ(points, AsMap(world.contacts.contactPointsByBody));
}
