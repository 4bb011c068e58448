// Scene files against the running world: saving and loading give back the
// world bit for bit, the shipped default map is the built-in scene, every
// refused file leaves the world as it was, and a save that fails midway
// leaves the old one intact.
#include "world/scene_files.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/settings.h"
#include "core/state_hash.h"
#include "platform/files.h"
#include "world/camera.h"
#include "world/grip.h"
#include "world/objects.h"
#include "world/player.h"
#include "world_fixture.h"
#include "support/file_support.h"

namespace {

// Each Frame steps the simulation and the camera by this one interval, so Play(0, 300) covers five
// seconds of game time.
constexpr double kFrame = 1.0 / 60.0;

// A world with the values around it that a scene file describes, run frame
// by frame in the order of the game's update.
struct TestGame {
    // Built with true, the world starts with the ten entries of the initial scene. Everything
    // below indexes from these: entries 0 to 9 are the scene, entities[1] is the player, and
    // objects made later start at entities[10].
    TestWorld test{true};
    // These references bind to members of test, so they must stay declared after it. Whatever a
    // test changes through them is what Hash folds in and what SaveScene writes.
    PlayerController& player = test.player;
    CameraController& camera = test.camera;
    CameraOrbit& orbit = test.orbit;
    GameState& gameState = test.gameState;
    Intent intent;
    // A default Settings, used only by UpdateCamera.
    Settings settings;
    // The view matrix that UpdateCamera writes out. Neither Hash nor the scene files read it.
    Matrix4 view;

    // Scripted intent for frame n: walking, turning, sprinting and jumping.
    void Input(int n)
    {
        // Reset every frame so that no button or amount carries over from the frame before.
        intent = Intent{};
        // Forward is held for 80 of every 120 frames. (n / 40) % 3 takes the values 0, 1 and 2
        // over 40-frame blocks, and the player stands only in the third block, for example n = 80
        // to 119.
        intent.moveForward = (n / 40) % 3 != 2 ? 1.0f : 0.0f;
        // Right is held in alternate 70-frame blocks: n = 70 to 139 strafes, n = 0 to 69 does not.
        intent.moveRight = (n / 70) % 2 == 1 ? 1.0f : 0.0f;
        // Sprint is held in alternate 90-frame blocks. Jump is pressed on single frames 75 apart
        // (n = 10, 85, 160, ...), and it only acts when the player is on the ground.
        intent.buttons = ((n / 90) % 2 == 1 ? IntentSprint : 0) | (n % 75 == 10 ? IntentJump : 0);
        // lookX runs up a saw from -20 to 29 and restarts every 50 frames, so the camera keeps
        // turning by changing amounts.
        intent.lookX = static_cast<float>((n % 50) - 20);
        // The heading is the camera's as the previous frame left it, so walking is relative to
        // where the camera pointed at the start of this frame.
        intent.heading = camera.heading;
    }

    void Frame()
    {
        // The simulation steps first, so UpdateCamera reads the positions that this step has just
        // produced.
        StepSimulation(test.sim, intent, kFrame);
        UpdateCamera(test.view, intent, kFrame, settings, test.world, view);
    }

    // Input is scripted by the absolute frame number. To continue a game without a jump in the
    // script, pass the frame where the last call ended as from, as in Play(0, 400) followed by
    // Play(400, 200).
    void Play(int from, int frames)
    {
        for (int n = from; n < from + frames; ++n) {
            Input(n);
            Frame();
        }
    }

    // The simulation's hash and the camera's eye.
    uint64_t Hash() const
    {
        // The simulation's hash is chained with the three eye coordinates and then the game state.
        // Two games give equal values only when all of these agree, so a difference in the camera
        // alone or in a pause alone is caught too.
        uint64_t hash = SimulationHash(test.sim);
        hash = HashFloat(hash, camera.eye.x);
        hash = HashFloat(hash, camera.eye.y);
        hash = HashFloat(hash, camera.eye.z);
        return HashU32(hash, uint32_t(gameState));
    }
};

// Each test gets its own scratch folder, and every file here is written into it, except the
// shipped map, which is read from maps/ relative to the working directory.
class SceneFilesTest : public testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& text)
    {
        // Writes the text byte for byte under the given name in the scratch folder and returns the
        // full path. The refused and limit cases use it to stage their files.
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    bool Save(TestGame& game, const std::string& name, std::string& error)
    {
        // The count that SaveScene reports is ignored; only the result and the error text are
        // checked.
        size_t count = 0;
        return SaveScene(game.test.sim, game.test.view, dir, dir + "/" + name, count, error);
    }

    bool Load(TestGame& game, const std::string& path, std::string& error)
    {
        // LoadScene gets the path exactly as given, so a relative path like maps/default.json is
        // resolved from the working directory.
        size_t count = 0;
        return LoadScene(game.test.sim, game.test.view, path, count, error);
    }

    // Declared before dir, because dir is initialised from it and members are initialised in
    // declaration order.
    ScratchFolder scratch{"scenes"};
    const std::string dir = scratch.string();
};

TEST_F(SceneFilesTest, SavingAndLoadingGiveBackTheWorldBitForBit)
{
    struct Case {
        const char* name;
        int frames;  // played before saving
        int objects;  // cubes, balls, planks and barrels in turn, made before playing
        bool parting;  // a ball let go inside the player passes through it
    };
    const Case cases[] = {{"start scene", 0, 0, false},
                          {"after spawning and playing", 400, 30, false},
                          {"with a ball parting from the player", 400, 30, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh game for each case, so no case inherits another's entities, grips or files'
        // effects.
        TestGame game;
        for (int i = 0; i < c.objects; ++i) {
            // Objects are stacked in a small grid. x takes five steps of 0.5 and the height rises
            // by one per object: i = 7 sits at (1.0, 10, 1).
            const btTransform at(btQuaternion::getIdentity(), btVector3(0.5f * float(i % 5), 3.0f + float(i), 1.0f));
            // The type cycles through the four kinds, and every even i is marked spawned. Since
            // objects start at entry 10, the loaded world must show spawned exactly at even
            // indices from 10 on.
            CreateObject(game.test.world, kObjectTypes[i % 4], at)->spawned = i % 2 == 0;
        }
        game.Play(0, c.frames);
        // entities[11] is the object made with i = 1, so its type is kObjectTypes[1].
        Entity* parting = c.parting ? game.test.world.entities[11] : nullptr;
        if (parting != nullptr) {
            // Putting the object at the player's own origin makes the two overlap. Taking hold and
            // then letting go leaves it recorded in grips[0] as parting, which the assertion
            // checks before the save.
            btTransform inside = parting->body->getWorldTransform();
            inside.setOrigin(game.player.entity->body->getWorldTransform().getOrigin());
            parting->body->setWorldTransform(inside);
            TakeHold(game.test.world, *parting, game.camera.heading);
            LetGo(game.test.world);
            ASSERT_EQ(parting->id, game.test.world.grips[0].parting);
        }
        // The object made with i = 2 is held at the save, so the file carries a grip that the load
        // must restore.
        if (c.objects > 0)
            TakeHold(game.test.world, *game.test.world.entities[12], game.camera.heading);
        // The camera follows a ball, not the player, in the played world.
        const size_t follow = c.objects > 0 ? 15 : game.test.FollowedIndex();
        game.test.view.target = game.test.world.entities[follow]->id;
        // The save is made while paused, so the load can be checked to bring back Paused after the
        // state was set to Running.
        game.gameState = Paused;
        // This hash is the target for both loads: the same game reloaded and a fresh one.
        const uint64_t saved = game.Hash();
        std::string error;
        ASSERT_TRUE(Save(game, "base.json", error)) << error;

        // Into the world that saved, after it played on, and into another.
        game.gameState = Running;
        // Changing the target, the state and the world by 200 more frames gives the load something
        // to undo. The ASSERT_NE makes sure the hash really moved.
        game.test.view.target = game.test.world.entities[1]->id;
        game.Play(c.frames, 200);
        ASSERT_NE(saved, game.Hash());
        ASSERT_TRUE(Load(game, dir + "/base.json", error)) << error;
        EXPECT_EQ(saved, game.Hash());
        EXPECT_EQ(Paused, game.gameState);
        EXPECT_EQ(follow, game.test.FollowedIndex());
        // After the load, the controller and players[0] must point at the loaded player entity,
        // entities[1], and not at a freed one.
        EXPECT_EQ(game.test.world.entities[1], game.player.entity);
        EXPECT_EQ(game.test.world.players[0], game.player.entity);

        // A fresh world, so the load has to replace a world it never saw rather than rewind one it
        // came from.
        TestGame other;
        ASSERT_TRUE(Load(other, dir + "/base.json", error)) << error;
        EXPECT_EQ(saved, other.Hash());
        EXPECT_EQ(follow, other.test.FollowedIndex());
        const World& loaded = other.test.world;
        // Ten scene entries plus one per object made.
        ASSERT_EQ(size_t(10 + c.objects), loaded.entities.size());
        EXPECT_EQ(3u, loaded.platformMotions.size());
        for (size_t i = 0; i < loaded.entities.size(); ++i) {
            EXPECT_EQ(i >= 10 && i % 2 == 0, loaded.entities[i]->spawned) << i;
            if (i < 10)
                continue;
            // Each object with its material.
            const ObjectType& type = kObjectTypes[(i - 10) % 4];
            const btRigidBody& body = *loaded.entities[i]->body;
            EXPECT_EQ(type.kind, loaded.entities[i]->object) << i;
            EXPECT_EQ(type.friction, body.getFriction()) << i;
            EXPECT_EQ(type.rollingFriction, body.getRollingFriction()) << i;
            EXPECT_EQ(type.restitution, body.getRestitution()) << i;
        }
        EXPECT_EQ(c.objects > 0 ? loaded.entities[12] : nullptr, HeldEntity(loaded));
        const Entity* loadedParting = FindEntity(loaded, loaded.grips[0].parting);
        EXPECT_EQ(c.parting ? loaded.entities[11] : nullptr, loadedParting);
        if (loadedParting != nullptr) {
            // The parting body must still pass through the player after the load, so the load
            // restores the collision exception as well as the id.
            EXPECT_FALSE(loadedParting->body->checkCollideWith(loaded.players[0]->body));
        }

        // Saving the loaded world gives the same file again.
        ASSERT_TRUE(Save(other, "again.json", error)) << error;
        // Saving the loaded world must give the identical bytes, so nothing the writer writes is
        // lost or changed on the way back in.
        EXPECT_EQ(ReadFileText(dir + "/base.json"), ReadFileText(dir + "/again.json"));

        // From the load on, both run alike: the load is the whole state.
        game.Play(c.frames, 300);
        other.Play(c.frames, 300);
        EXPECT_EQ(game.Hash(), other.Hash());
    }
}

TEST_F(SceneFilesTest, TheDefaultMapIsTheBuiltInScene)
{
    // Left exactly as constructed: the built-in scene that the map must reproduce.
    TestGame builtIn;
    TestGame loaded;
    // A world with a past: cubes, play, a paused state the map leaves alone.
    loaded.test.Cube(1.0f, 1.0f, 1.0f);
    loaded.Play(0, 100);
    loaded.orbit.cameraYaw = 0.3f;
    std::string error;
    ASSERT_TRUE(Load(loaded, "maps/default.json", error)) << error;
    EXPECT_EQ(builtIn.Hash(), loaded.Hash());
    EXPECT_EQ(builtIn.test.FollowedIndex(), loaded.test.FollowedIndex());
    EXPECT_EQ(builtIn.orbit.cameraYaw, loaded.orbit.cameraYaw);
    for (size_t i = 0; i < builtIn.test.world.entities.size(); ++i) {
        SCOPED_TRACE(i);
        const Entity& a = *builtIn.test.world.entities[i];
        const Entity& b = *loaded.test.world.entities[i];
        // memcmp compares the raw bytes, so even a difference in the last bit or in the sign of a
        // zero counts, which a float comparison would let through.
        EXPECT_EQ(0, std::memcmp(&a.startTransform, &b.startTransform, sizeof a.startTransform));
        EXPECT_EQ(0, std::memcmp(&a.localInertia, &b.localInertia, sizeof a.localInertia));
        EXPECT_EQ(0, std::memcmp(a.shapeParams, b.shapeParams, sizeof a.shapeParams));
        EXPECT_EQ(a.mass, b.mass);
        EXPECT_EQ(a.body->getCollisionFlags(), b.body->getCollisionFlags());
    }

    // Stores the frame number plus one, so 0 means the worlds never parted. A first difference at
    // n = 0 is reported as 1.
    uint64_t firstDifference = 0;
    // Both games get the same scripted input in lockstep for 600 frames, ten seconds. The hashes
    // are compared after every frame.
    for (int n = 0; n < 600; ++n) {
        builtIn.Input(n);
        builtIn.Frame();
        loaded.Input(n);
        loaded.Frame();
        if (firstDifference == 0 && builtIn.Hash() != loaded.Hash())
            firstDifference = uint64_t(n) + 1;
    }
    EXPECT_EQ(0u, firstDifference) << "the worlds part at frame " << firstDifference;
    EXPECT_EQ(builtIn.Hash(), loaded.Hash());
}

// A save that fails midway (here past a file-size limit, as on a full disk)
// leaves the old save as it was and loadable, and no stray file beside it.
TEST_F(SceneFilesTest, AFailedSaveLeavesTheOldOneIntact)
{
    TestGame game;
    std::string error;
    // A first save of the plain scene: the old file that the failed save must leave alone.
    ASSERT_TRUE(Save(game, "base.json", error)) << error;
    const std::string old = ReadFileText(dir + "/base.json");
    // A hundred cubes make the new file larger than the old one by well over the 1000 bytes of
    // room the limit leaves.
    for (int i = 0; i < 100; ++i)
        game.test.Cube(float(i % 10), 1.0f + float(i / 10), 3.0f);
    // The file-size limit and the signal setting apply only to the forked child, so the parent and
    // the other tests write without limits.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing
        // the process, so SaveScene can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is the old file's size plus 1000 bytes: enough room for a file as large as the
        // old save, but not for the new one.
        const rlimit limit{rlim_t(old.size() + 1000), rlim_t(old.size() + 1000)};
        std::string failure;
        const bool saved = setrlimit(RLIMIT_FSIZE, &limit) == 0 && Save(game, "base.json", failure);
        // The child reports only through its exit code: 0 when the save failed with exactly the
        // expected message. _exit ends it without running exit handlers or unwinding, so it leaves
        // the scratch folder and the test output to the parent.
        _exit(!saved && failure == dir + "/base.json: File too large" ? 0 : 1);
    }
    int status = 0;
    // The parent waits for the child and requires a normal exit with code 0 before looking at the
    // files.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the save did not fail as it should";
    // The old save must be unchanged byte for byte and the only regular file in the folder, so no
    // partial or temporary file is left behind.
    EXPECT_EQ(old, ReadFileText(dir + "/base.json"));
    EXPECT_EQ(std::vector<std::string>{"base.json"}, ListRegularFiles(dir));
    TestGame other;
    // A fresh game must still load the old save.
    EXPECT_TRUE(Load(other, dir + "/base.json", error)) << error;
}

// A world that has left what a scene file may hold (a body flung past the
// bound, a velocity that is no number) is not saved: the reply names the
// field, and the old save stays.
TEST_F(SceneFilesTest, AWorldThatIsNoSceneIsNotSaved)
{
    struct Case {
        const char* name;
        void (*spoil)(btRigidBody& body);
        const char* message;  // after "<path>: "
    };
    // Both spoilt values break the ±1000000 bound that the loader applies. A NaN fails the range
    // test like any number outside it.
    const Case cases[] = {
        {"flung past the bound", [](btRigidBody& body) { body.getWorldTransform().setOrigin(btVector3(2e6f, 0, 0)); },
         "entities[10].state.transform.position[0]: must be a number from -1000000 to 1000000"},
        {"a velocity that is no number",
         [](btRigidBody& body) { body.setLinearVelocity(btVector3(0, std::nanf(""), 0)); },
         "entities[10].state.linearVelocity[1]: must be a number from -1000000 to 1000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestGame game;
        // The cube becomes entities[10], the entry each spoil function changes and each message
        // names.
        game.test.Cube(0.0f, 2.0f, 0.0f);
        std::string error;
        // A good save first, so that the refused one has an old file it must leave untouched.
        ASSERT_TRUE(Save(game, "base.json", error)) << error;
        const std::string old = ReadFileText(dir + "/base.json");
        c.spoil(*game.test.world.entities[10]->body);
        EXPECT_FALSE(Save(game, "base.json", error));
        // The error is the save path, a colon and a space, then the field path and the rule it
        // broke.
        EXPECT_EQ(dir + "/base.json: " + c.message, error);
        EXPECT_EQ(old, ReadFileText(dir + "/base.json"));
    }
}

// A scene at the format's own limits (the largest floats, the smallest
// sizes and masses, a body on the bound) loads, saves and loads back alike:
// the reader takes every number the writer writes.
TEST_F(SceneFilesTest, ScenesAtTheFormatsLimitsSaveAndLoadBackAlike)
{
    using Json = nlohmann::ordered_json;
    Json scene = Json::parse(ReadFileText("maps/default.json"));
    // This is the largest finite float written as a double, so float(kLargestFloat) is exact. The
    // yaw check compares it with ==.
    constexpr double kLargestFloat = 3.4028234663852886e38;
    scene["camera"]["yaw"] = kLargestFloat;
    scene["camera"]["zoom"] = kLargestFloat;
    // Each edit sits at an end of a range that the refused cases name. The mass is 1e-6. The sizes
    // are 1e-6 and 1e6, except that the moving entity 7 stays at 1e5, the most a moving body may
    // have. The position is on the 1e6 bound, and the inertia runs from 1e-18 to 1e18.
    scene["entities"][6]["mass"] = 1e-6;
    scene["entities"][7]["params"] = {1e-6, 1e5, 1e-6};
    scene["entities"][2]["params"] = {1e6, 1e-6, 1e6};
    scene["entities"][8]["start"]["position"] = {1e6, -1e6, 1e6};
    scene["entities"][9]["inertia"] = {1e-18, 0, 1e18};
    // The player holds entity 9 with the extreme heading and stuck time, so the holding fields go
    // through the round trip at their limits too.
    scene["player"] = {
        {"holding", {{"entity", 9}, {"heading", -kLargestFloat}, {"stuckSeconds", kLargestFloat}}}};
    const std::string path = Write("limits.json", scene.dump());
    TestGame game;
    std::string error;
    ASSERT_TRUE(Load(game, path, error)) << error;
    // The yaw must arrive as the float the file wrote, not rounded down or turned into infinity.
    EXPECT_EQ(float(kLargestFloat), game.orbit.cameraYaw);
    ASSERT_TRUE(Save(game, "saved.json", error)) << error;
    TestGame again;
    ASSERT_TRUE(Load(again, dir + "/saved.json", error)) << error;
    // Loading what was saved from the limits gives the same state again: the writer emits every
    // one of these numbers in a form the reader accepts.
    EXPECT_EQ(game.Hash(), again.Hash());
    ASSERT_TRUE(Save(again, "again.json", error)) << error;
    EXPECT_EQ(ReadFileText(dir + "/saved.json"), ReadFileText(dir + "/again.json"));
}

// The step keeps the world within its bounds, so whatever it reaches saves
// and loads back: a body that leaves them is removed, a player's body is put
// back at its start with empty hands, and each is listed for the console.
TEST_F(SceneFilesTest, TheStepKeepsTheWorldWithinItsBoundsSoEveryStateSaves)
{
    struct Case {
        const char* name;
        void (*make)(TestGame& game);  // the world before stepping
        BoundsExit exit;               // the one body that leaves
        size_t entities;               // left after the steps
    };
    // In every case exactly one body crosses the bound within 30 frames. The case states that
    // body's index, kind, object type and player number, and how many entities remain.
    const Case cases[] = {
        {"two cubes at one point on the bound, pushed apart",
         [](TestGame& game) {
             // Two cubes at the same point on the bound at x = 1e6 are pushed apart. Only the
             // second, entities[11], is expected to leave.
             for (int i = 0; i < 2; ++i)
                 CreateObject(game.test.world, kObjectTypes[0], btTransform(btQuaternion::getIdentity(),
                                                                         btVector3(1e6f, 0.0f, 0.0f)));
         },
         {11, Dynamic, PlainBody, -1}, 11},
        {"a ball flung past the bound",
         [](TestGame& game) {
             // At 3000 per second, one 1/60 s step moves the ball 50, from z = 999990 to about
             // 1000040, past the bound on the first frame.
             const btTransform at(btQuaternion::getIdentity(), btVector3(0.0f, 5.0f, 999990.0f));
             Entity* ball = CreateObject(game.test.world, kObjectTypes[1], at);
             ball->body->setLinearVelocity(btVector3(0.0f, 0.0f, 3000.0f));
         },
         {10, Dynamic, Ball, -1}, 10},
        {"a cube whose velocity is no number",
         [](TestGame& game) {
             // A NaN velocity makes the cube leave the bounds without going anywhere, because its
             // motion is no longer a number in range.
             game.test.Cube(0.0f, 5.0f, 0.0f)->body->setLinearVelocity(btVector3(0, NAN, 0));
         },
         {10, Dynamic, PlainBody, -1}, 10},
        {"a cube too fast for the bound",
         [](TestGame& game) {
             // The spin of 2e6 is over the bound of 1000000 that the saved velocities must keep.
             game.test.Cube(0.0f, 5.0f, 0.0f)->body->setAngularVelocity(btVector3(0, 0, 2e6f));
         },
         {10, Dynamic, PlainBody, -1}, 10},
        {"the player holding a cube, flung past the bound",
         [](TestGame& game) {
             // The player holds the new cube while its body is moved to x = -2e6. The player is
             // reported and put back, the cube stays, so 11 entities remain, and the grip must be
             // gone.
             TakeHold(game.test.world, *game.test.Cube(1.0f, 1.0f, 0.0f), 0.0f);
             game.player.entity->body->getWorldTransform().setOrigin(btVector3(-2e6f, 0.3f, 0.0f));
         },
         {1, Player, PlainBody, 0}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestGame game;
        c.make(game);
        // The exits are gathered after every frame, so one that happens in any of the 30 frames is
        // counted, and counted once.
        std::vector<BoundsExit> exits;
        for (int n = 0; n < 30; ++n) {
            game.Input(n);
            game.Frame();
            exits.insert(exits.end(), game.test.sim.boundsExits.begin(), game.test.sim.boundsExits.end());
        }
        ASSERT_EQ(1u, exits.size());
        EXPECT_EQ(c.exit.index, exits[0].index);
        EXPECT_EQ(c.exit.kind, exits[0].kind);
        EXPECT_EQ(c.exit.object, exits[0].object);
        EXPECT_EQ(c.exit.player, exits[0].player);
        EXPECT_EQ(c.entities, game.test.world.entities.size());
        EXPECT_EQ(nullptr, HeldEntity(game.test.world));
        EXPECT_EQ(game.test.world.players[0], game.player.entity);
        // Whether the player never moved far or was put back at its start, its body ends near the
        // origin.
        EXPECT_LT(OriginOf(*game.player.entity).length(), 10.0f)
            << "the player stays or is back at its start";

        std::string error;
        // Whatever state the step left must save, load and save again to the same bytes.
        ASSERT_TRUE(Save(game, "kept.json", error)) << error;
        TestGame loaded;
        ASSERT_TRUE(Load(loaded, dir + "/kept.json", error)) << error;
        ASSERT_TRUE(Save(loaded, "again.json", error)) << error;
        EXPECT_EQ(ReadFileText(dir + "/kept.json"), ReadFileText(dir + "/again.json"));
    }

    // Players joining beside a player 1 on the bound stand within it.
    TestGame game;
    // The player is reset, then its start is moved to a corner on the bound at x = 1e6 and z =
    // -1e6. Each joining player is placed from there and must still start inside the bounds.
    ResetEntity(*game.player.entity);
    game.player.entity->startTransform.setOrigin(btVector3(1e6f, 0.3f, -1e6f));
    for (int player = 1; player < kMaxPlayers; ++player) {
        JoinPlayer(game.test.sim, player);
        EXPECT_TRUE(WithinWorldBounds(game.test.world.players[size_t(player)]->startTransform.getOrigin()))
            << "player " << player + 1;
    }
}

// Every limit of the format, broken files and files that are no files: each
// refused with the field and the reason, and the world left exactly as it was.
TEST_F(SceneFilesTest, RefusedFilesLeaveTheWorldAsItWas)
{
    using Json = nlohmann::ordered_json;
    // The shipped map is the base of every edited case. edited works on a copy, so each case
    // changes only its own fields.
    const Json base = Json::parse(ReadFileText("maps/default.json"));
    const auto edited = [&](void (*edit)(Json&)) {
        Json copy = base;
        edit(copy);
        return copy.dump();
    };
    struct Case {
        const char* name;
        // An empty path means the text is written to refused.json; a path ending in empty.json is
        // written even though its text is empty.
        std::string text;  // the file's contents; empty: path is used as it is
        std::string path;
        std::string message;  // after "<path>: "
    };
    const std::string fifo = dir + "/fifo.json";
    // A FIFO and a folder with .json names, so the loader must refuse them by file type rather
    // than by name.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    mkdir((dir + "/folder.json").c_str(), 0755);
    const Case cases[] = {
        {"too many entities", edited([](Json& j) {
             // 1001 copies of entities[6] are added to the map's 10 entries, giving 1011, one more
             // than the 1010 a world holds.
             for (int i = 0; i < 1001; ++i)
                 j["entities"].push_back(j["entities"][6]);
         }),
         "", "entities: holds 1011 entities; a world holds at most 1010"},
        {"no player", edited([](Json& j) { j["entities"].erase(1); }), "",
         "entities: no entity of kind \"player\": a scene has exactly one"},
        {"two players in version 1", edited([](Json& j) { j["entities"].push_back(j["entities"][1]); }), "",
         "entities[10].kind: a second \"player\" (the first is entities[1]): a version 1 scene has exactly one"},
        {"five players", edited([](Json& j) {
             // Version 2 allows more players. Four copies of the player entry put players at 1,
             // 10, 11, 12 and 13, so the fifth is entities[13].
             j["version"] = 2;
             for (int i = 0; i < 4; ++i)
                 j["entities"].push_back(j["entities"][1]);
         }),
         "", "entities[13].kind: a fifth \"player\": a scene has 1 to 4"},
        {"a state for each player", edited([](Json& j) {
             // Two player entities but only one state in players, so the count does not match.
             j["version"] = 2;
             j["entities"].push_back(j["entities"][1]);
             j["players"] = Json::array({{{"player", 1}, {"entity", 1}}});
         }),
         "", "players: must be an array of 2 player states, one for each entity of kind \"player\""},
        {"player 1 first", edited([](Json& j) {
             // The only state is for player 2, while the first state must be player 1's.
             j["version"] = 2;
             j["players"] = Json::array({{{"player", 2}, {"entity", 1}}});
         }),
         "", "players[0].player: must be 1: player 1 comes first"},
        {"one body for two players", edited([](Json& j) {
             // Both states name entity 1 as their body.
             j["version"] = 2;
             j["entities"].push_back(j["entities"][1]);
             j["players"] = Json::array({{{"player", 1}, {"entity", 1}}, {{"player", 2}, {"entity", 1}}});
         }),
         "", "players[1].entity: is the body of players[0] already"},
        {"one body held by two players", edited([](Json& j) {
             // entities[10] is the added player copy. Both players claim entity 6 as the body they
             // hold.
             j["version"] = 2;
             j["entities"].push_back(j["entities"][1]);
             j["players"] = Json::array({{{"player", 1}, {"entity", 1}, {"holding", {{"entity", 6}}}},
                                         {{"player", 3}, {"entity", 10}, {"holding", {{"entity", 6}}}}});
         }),
         "", "players[1].holding.entity: is held by another player already: a body has one holder"},
        {"parting from what the player holds", edited([](Json& j) {
             // The body the player holds is named as parting as well.
             j["version"] = 2;
             j["players"] = Json::array({{{"player", 1}, {"entity", 1}, {"holding", {{"entity", 6}}}, {"parting", 6}}});
         }),
         "", "players[0].parting: is the body the player holds: a held body is not parting"},
        {"the wall parting", edited([](Json& j) {
             // entities[2] is a wall, which has mass 0, so it can never part from a player.
             j["version"] = 2;
             j["players"] = Json::array({{{"player", 1}, {"entity", 1}, {"parting", 2}}});
         }),
         "", "players[0].parting: must be a dynamic entity with mass above 0: only those part from a player"},
        {"paused by someone while running", edited([](Json& j) {
             // The game is running but still names who paused it.
             j["version"] = 2;
             j["game"] = {{"state", "running"}, {"pausedBy", 1}};
         }),
         "", "game.pausedBy: only a paused game was paused by someone"},
        {"negative mass", edited([](Json& j) { j["entities"][6]["mass"] = -1; }), "",
         "entities[6].mass: must be a number from 0 to 1000000"},
        {"mass as text", edited([](Json& j) { j["entities"][6]["mass"] = "10"; }), "",
         "entities[6].mass: must be a number"},
        {"a falling wall", edited([](Json& j) { j["entities"][2]["mass"] = 5; }), "",
         "entities[2].mass: must be 0: a wall does not fall"},
        {"size beyond the bound", edited([](Json& j) { j["entities"][6]["params"][1] = 2.0e6; }), "",
         "entities[6].params[1]: must be a number from -1000000 to 1000000"},
        {"flat box", edited([](Json& j) { j["entities"][6]["params"][2] = 0; }), "",
         "entities[6].params[2]: must be a number from 0.000001 to 1000000"},
        // What the physics cannot divide by: the body's motion would be no
        // number from its first step.
        {"a box too small", edited([](Json& j) { j["entities"][6]["params"][0] = 1e-20; }), "",
         "entities[6].params[0]: must be a number from 0.000001 to 1000000"},
        {"a mass too small", edited([](Json& j) { j["entities"][6]["mass"] = 1e-45; }), "",
         "entities[6].mass: must be 0 or a number from 0.000001 to 1000000"},
        {"an inertia too small", edited([](Json& j) { j["entities"][6]["inertia"] = {1e-45, 1, 1}; }), "",
         "entities[6].inertia[0]: must be 0 or a number from 1e-18 to 1e+18"},
        {"a plane with next to no normal",
         edited([](Json& j) { j["entities"][0]["params"] = {0, 1e-30, 0}; }), "",
         "entities[0].params: a plane's normal must not be the zero vector"},
        // Moving bodies the physics would leave out.
        {"a cube too large to move", edited([](Json& j) { j["entities"][6]["params"][1] = 2e5; }), "",
         "entities[6].params[1]: must be at most 100000 for a body that moves: the physics leaves a larger "
         "one out"},
        {"a plane that moves", edited([](Json& j) { j["entities"][3]["shape"] = "plane"; }), "",
         "entities[3].shape: must not be \"plane\" for a platform: a plane cannot move"},
        // Platforms whose paths leave the world's bounds.
        {"a slide past the bound", edited([](Json& j) {
             // The centre sits 1000 inside the bound on z, and the amplitude of 1001 is one more
             // than that margin.
             j["entities"][4]["motion"]["centre"] = {3, 1, -999000};
             j["entities"][4]["motion"]["amplitude"] = 1001;
         }),
         "",
         "entities[4].motion: slides the platform past the world's bounds (1000000 from the origin on each "
         "axis)"},
        {"a spin past the bound", edited([](Json& j) {
             // The pivot lies 1 inside the bound on x and 1000 from the platform's start, so a
             // turn about it can swing the platform out past the bound.
             j["entities"][3]["start"]["position"] = {999999, 0.5, 1000};
             j["entities"][3]["motion"]["pivot"] = {999999, 0.5, 0};
         }),
         "",
         "entities[3].motion: turns the platform past the world's bounds (1000000 from the origin on each "
         "axis)"},
        {"plane without a normal", edited([](Json& j) { j["entities"][0]["params"] = {0, 0, 0}; }), "",
         "entities[0].params: a plane's normal must not be the zero vector"},
        {"two numbers for three", edited([](Json& j) { j["entities"][7]["start"]["position"] = {1, 2}; }), "",
         "entities[7].start.position: must be an array of 3 numbers"},
        {"position beyond the bound", edited([](Json& j) { j["entities"][7]["start"]["position"][0] = -1e7; }), "",
         "entities[7].start.position[0]: must be a number from -1000000 to 1000000"},
        {"two numbers beyond the bound: the first is named",
         edited([](Json& j) { j["entities"][7]["start"]["position"] = {1, 3e6, -2e6}; }), "",
         "entities[7].start.position[1]: must be a number from -1000000 to 1000000"},
        {"unknown kind", edited([](Json& j) { j["entities"][2]["kind"] = "tree"; }), "",
         "entities[2].kind: must be \"ground\", \"wall\", \"platform\", \"dynamic\" or \"player\""},
        {"unknown shape", edited([](Json& j) { j["entities"][2]["shape"] = "cone"; }), "",
         "entities[2].shape: must be \"plane\", \"box\", \"sphere\", \"cylinder\" or \"capsule\""},
        {"unknown field", edited([](Json& j) { j["entities"][6]["colour"] = "red"; }), "",
         "entities[6].colour: unknown field"},
        {"missing field", edited([](Json& j) { j["entities"][6].erase("inertia"); }), "",
         "entities[6].inertia: missing"},
        {"a moving cube", edited([](Json& j) { j["entities"][6]["motion"] = j["entities"][3]["motion"]; }), "",
         "entities[6].motion: only a platform moves along a motion"},
        {"a slide without amplitude", edited([](Json& j) { j["entities"][4]["motion"].erase("amplitude"); }), "",
         "entities[4].motion.amplitude: missing"},
        {"a spin about nothing", edited([](Json& j) { j["entities"][3]["motion"]["axis"] = {0, 0, 0}; }), "",
         "entities[3].motion.axis: must not be the zero vector"},
        {"a basis that is no rotation", edited([](Json& j) {
             // The middle row has length 2, so the matrix is not a rotation.
             j["entities"][6]["start"]["basis"] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 1}};
         }),
         "", "entities[6].start.basis: must be a rotation: rows of length 1 at right angles"},
        {"a mirror", edited([](Json& j) {
             // The first row is negated, which gives determinant -1: a mirror, not a rotation.
             j["entities"][6]["start"]["basis"] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
         }),
         "", "entities[6].start.basis: must be a rotation, not a reflection (determinant 1)"},
        {"a spawned wall", edited([](Json& j) { j["entities"][2]["spawned"] = true; }), "",
         "entities[2].spawned: only a dynamic entity is spawned"},
        {"holding the wall", edited([](Json& j) { j["player"] = {{"holding", {{"entity", 2}}}}; }), "",
         "player.holding.entity: must be a dynamic entity with mass above 0: only those are held"},
        {"camera on no entity", edited([](Json& j) { j["camera"]["follow"] = 10; }), "",
         "camera.follow: must be an entity's index, a whole number from 0 to 9"},
        {"phase past a turn", edited([](Json& j) { j["platformPhase"] = 7; }), "",
         "platformPhase: must be a number from 0 to below 2 pi"},
        {"unknown version", edited([](Json& j) { j["version"] = 3; }), "",
         "version: this program reads versions 1 to 2, not 3"},
        {"no version", edited([](Json& j) { j.erase("version"); }), "", "version: missing"},
        {"not an object", "[1, 2, 3]", "", "must be an object"},
        {"a field twice", R"({"version": 1, "version": 1})", "",
         "the field \"version\" appears twice in one object"},
        {"nested too deep", std::string(40, '[') + std::string(40, ']'), "", "nested deeper than 16 levels"},
        {"truncated", base.dump().substr(0, 300), "",
         "not valid JSON at line 1, column 301: the file ends where a value should be"},
        {"overflowing number", R"({"version": 1e400})", "",
         "not valid JSON at line 1, column 17: '1e400' is too large a number"},
        {"empty file", "", dir + "/empty.json", "not valid JSON at line 1, column 1: the file ends where a value should be"},
        {"a folder", "", dir + "/folder.json", "a folder, not a regular file"},
        {"a FIFO", "", fifo, "a FIFO, not a regular file"},
        {"a missing file", "", dir + "/missing.json", "No such file or directory"},
        {"a 17 MiB file", std::string(17u << 20, ' '), "", "larger than 16777216 bytes"},
    };
    // A cube and 50 played frames give the world a state that a partly applied load would visibly
    // change.
    TestGame game;
    game.test.Cube(0.0f, 2.0f, 0.0f);
    game.Play(0, 50);
    // The hash, the entity pointers and the physics world's address are all kept. A refused load
    // must not even rebuild the dynamics world or reallocate an entity.
    const uint64_t before = game.Hash();
    const std::vector<Entity*> entities = game.test.world.entities;
    const btDiscreteDynamicsWorld* physics = game.test.world.physicsWorld;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.path;
        // A missing file, the folder and the FIFO are used as their paths stand. Every other case
        // writes its text first, to refused.json or to the file name in its path.
        if (path.empty() || (!c.text.empty() || path == dir + "/empty.json"))
            path = Write(path.empty() ? "refused.json" : path.substr(dir.size() + 1), c.text);
        std::string error;
        // Each case is refused with the path, a colon and a space, then the message. After each
        // one the world must match the snapshot taken before the loop.
        EXPECT_FALSE(Load(game, path, error));
        EXPECT_EQ(path + ": " + c.message, error);
        EXPECT_EQ(before, game.Hash());
        EXPECT_EQ(entities, game.test.world.entities);
        EXPECT_EQ(physics, game.test.world.physicsWorld);
    }
}

// Bullet's contact caches (the manifolds with their points' accumulated
// impulses) are not part of a scene, so a loaded world does not continue
// exactly as the world that saved; the load finds the contacts afresh, so the
// player standing on the ground keeps walking on it from the first frame
// (without that first contact it would take one frame as a fall, and be 14 cm
// off after 300 frames instead of 4 mm).
TEST_F(SceneFilesTest, ALoadedWorldContinuesCloseToTheSavedOne)
{
    TestGame saving;
    // Thirty cubes and 300 frames, so the saved world has settled contacts for the cubes and the
    // player alike.
    for (int i = 0; i < 30; ++i)
        saving.test.Cube(0.5f * float(i % 5), 3.0f + float(i), 1.0f);
    saving.Play(0, 300);
    // The player must be standing when the save is made, so the loaded world has a ground contact
    // to find.
    ASSERT_FALSE(saving.player.airborne);
    std::string error;
    ASSERT_TRUE(Save(saving, "base.json", error)) << error;
    TestGame loaded;
    ASSERT_TRUE(Load(loaded, dir + "/base.json", error)) << error;
    // The table already has contact points for the player right after the load, before any step
    // has run.
    const btCollisionObject* body = loaded.player.entity->body;
    EXPECT_FALSE(loaded.test.world.contacts.contactPointsByBody[body].empty());

    for (int n = 300; n < 360; ++n) {
        // Both games step the same frame in turn. Their airborne flags must agree on each of the
        // 60 frames, not only at the end.
        for (TestGame* game : {&saving, &loaded}) {
            game->Input(n);
            game->Frame();
        }
        ASSERT_EQ(saving.player.airborne, loaded.player.airborne) << "frame " << n;
    }
    // After one second of play from the load, the two players stand less than 1 mm apart.
    EXPECT_LT((OriginOf(*saving.player.entity) - OriginOf(*loaded.player.entity)).length(), 1e-3f);
}

}  // namespace
