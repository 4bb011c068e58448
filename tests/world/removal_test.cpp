// Removing entities from a running world: the list closes up in order, ids
// keep naming the same entities and never a new one, the followed entity
// stays the same one, bodies leave the dynamics world and the contact
// tables, neighbours wake, and everything is freed (the sanitizer build's
// leak check covers the spawn and remove cycles).
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "world/camera.h"
#include "world/platforms.h"
#include "world_fixture.h"

namespace {

// The initial scene and three more cubes on open ground: entries 10, 11, 12.
struct RemovalWorld : TestWorld {
    RemovalWorld() : TestWorld(true)
    {
        for (int i = 0; i < 3; ++i) {
            Cube(2.0f * static_cast<float>(i), 0.3f, 4.0f);
        }
    }
};

bool InDynamicsWorld(const World& world, const btCollisionObject* body)
{
    const btCollisionObjectArray& objects = world.physicsWorld->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        if (objects[i] == body)
            return true;
    }
    return false;
}

TEST(Removal, ListClosesUpIdsKeepTheirEntitiesAndTheCameraItsOwn)
{
    struct Case {
        const char* name;
        std::vector<size_t> removed;
        size_t followedBefore;
        size_t followedAfter;  // the entity followed after, as its index before the removal
    };
    const Case cases[] = {
        {"a later cube: the followed one moves down", {11}, 12, 12},
        {"the followed cube: the player", {11}, 11, 1},
        {"an earlier entry stays where it is", {12}, 3, 3},
        {"several at once, in any order", {12, 10}, 11, 11},
        {"the player while followed: entry 0", {1}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemovalWorld test;
        const std::vector<Entity*> before = test.world.entities;
        std::vector<EntityId> ids;
        std::vector<Entity*> expected;
        for (size_t i = 0; i < before.size(); ++i) {
            ids.push_back(before[i]->id);
            if (std::find(c.removed.begin(), c.removed.end(), i) == c.removed.end())
                expected.push_back(before[i]);
        }
        const EntityId followed = before[c.followedBefore]->id;

        RemoveEntities(test.world, c.removed);

        EXPECT_EQ(expected, test.world.entities);
        EXPECT_EQ(before[c.followedAfter], FollowedEntity(test.world, followed));
        EXPECT_EQ(size_t(test.world.physicsWorld->getNumCollisionObjects()), test.world.entities.size());
        const bool playerRemoved = std::find(c.removed.begin(), c.removed.end(), 1u) != c.removed.end();
        EXPECT_EQ(playerRemoved ? nullptr : before[1], test.world.players[0]);

        // Every id still names its own entity or, once removed, nothing, also
        // after new entities took the freed slots.
        for (size_t i = 0; i < c.removed.size(); ++i)
            test.Cube(0.0f, 5.0f, 0.0f);
        for (size_t i = 0; i < before.size(); ++i) {
            const bool removed = std::find(c.removed.begin(), c.removed.end(), i) != c.removed.end();
            EXPECT_EQ(removed ? nullptr : before[i], FindEntity(test.world, ids[i])) << i;
        }
        for (const Entity* entity : test.world.entities)
            EXPECT_EQ(entity, FindEntity(test.world, entity->id));
    }
}

// A rebuilt world starts its slots again, but never its generations: no id
// of the old world names an entity of the new one.
TEST(Removal, IdsOfARebuiltWorldNameNothing)
{
    TestWorld test(true);
    std::vector<EntityId> old;
    for (const Entity* entity : test.world.entities)
        old.push_back(entity->id);
    RebuildPhysicsWorld(test.world);
    BuildInitialScene(test.world);
    for (const EntityId id : old)
        EXPECT_EQ(nullptr, FindEntity(test.world, id)) << id.slot << "." << id.generation;
    EXPECT_EQ(test.world.entities[0], FindEntity(test.world, test.world.entities[0]->id));
    EXPECT_EQ(0u, test.world.entities[0]->id.slot);
}

TEST(Removal, BodiesLeaveTheWorldAndTheContactTablesAndNeighboursWake)
{
    TestWorld test;
    Entity* bottom = test.Cube(0.0f, 0.3f, 3.0f);
    Entity* top = test.Cube(0.0f, 0.9f, 3.0f);
    Entity* aside = test.Cube(3.0f, 0.3f, 3.0f);
    test.Run(4.0f);  // the stack and the cube aside fall asleep
    ASSERT_EQ(ISLAND_SLEEPING, top->body->getActivationState());
    ASSERT_NEAR(0.9f, OriginOf(*top).y(), 0.02f);
    const btCollisionObject* bottomBody = bottom->body;
    ASSERT_EQ(1u, test.world.contacts.contactPointsByBody.count(bottomBody));

    RemoveEntity(test.world, 2);

    EXPECT_FALSE(InDynamicsWorld(test.world, bottomBody));
    EXPECT_EQ(0u, test.world.contacts.manifoldsByBody.count(bottomBody));
    EXPECT_EQ(0u, test.world.contacts.contactPointsByBody.count(bottomBody));
    ExpectTablesMatchDispatcher(test.world);
    btDispatcher* dispatcher = test.world.physicsWorld->getDispatcher();
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
        const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        EXPECT_NE(bottomBody, m->getBody0());
        EXPECT_NE(bottomBody, m->getBody1());
    }
    // What rested on the removed cube falls; what did not touch it sleeps on.
    EXPECT_EQ(ACTIVE_TAG, top->body->getActivationState());
    EXPECT_EQ(ISLAND_SLEEPING, aside->body->getActivationState());

    test.Run(1.0f);
    EXPECT_NEAR(0.3f, OriginOf(*top).y(), 0.02f);
    ExpectTablesMatchDispatcher(test.world);
}

TEST(Removal, EmptiedWorldTakesANewSceneAndKeepsItsSettings)
{
    TestWorld test(true);
    for (int frame = 0; frame < 30; ++frame) {
        AnimatePlatforms(test.world, 1.0 / 60.0);
        StepPhysics(test.world, 1.0f / 60.0f);
    }
    const double phase = test.world.platformPhase;

    RemoveAllEntities(test.world);

    EXPECT_TRUE(test.world.entities.empty());
    EXPECT_EQ(nullptr, test.world.players[0]);
    EXPECT_EQ(0, test.world.physicsWorld->getNumCollisionObjects());
    EXPECT_EQ(0, test.world.physicsWorld->getDispatcher()->getNumManifolds());
    EXPECT_TRUE(test.world.contacts.manifoldsByBody.empty());
    EXPECT_TRUE(test.world.contacts.contactPointsByBody.empty());
    EXPECT_EQ(phase, test.world.platformPhase);
    EXPECT_EQ(btVector3(0, -10, 0), test.world.physicsWorld->getGravity());

    // Built again through the constructors, it simulates as before.
    CreateEntityWithInertia(test.world, Ground, Plane, 0.0f, 0.0f, 1.0f, 0.0f, CreateMotionState(0, -1, 0),
                            btVector3(0, 0, 0));
    Entity* cube = test.Cube(0.0f, 2.0f, 0.0f);
    test.Run(1.5f);
    EXPECT_NEAR(0.3f, OriginOf(*cube).y(), 0.02f);
    ExpectTablesMatchDispatcher(test.world);
}

TEST(Removal, SpawnAndRemoveCyclesFreeEverything)
{
    // Under the sanitizer build a body, shape, motion state or entity left
    // behind by a removal is a leak report at exit.
    TestWorld test(true);
    for (int cycle = 0; cycle < 20; ++cycle) {
        for (int i = 0; i < 15; ++i) {
            test.Cube(0.7f * static_cast<float>(i % 5), 0.3f + 0.6f * static_cast<float>(i / 5), 3.0f);
        }
        test.Run(0.1f);
        std::vector<size_t> spawned;
        for (size_t i = 10; i < test.world.entities.size(); ++i) {
            spawned.push_back(i);
        }
        RemoveEntities(test.world, spawned);
        ASSERT_EQ(10u, test.world.entities.size());
        EXPECT_EQ(15u, test.world.freeSlots.size()) << "the slots are given again, not grown";
    }
    EXPECT_EQ(10, test.world.physicsWorld->getNumCollisionObjects());
    ExpectTablesMatchDispatcher(test.world);
}

}  // namespace
