// The scene format on its own: numbers read back bit for bit, what the writer
// writes the reader reads back field for field, and the shipped maps and the
// documented example are valid files.
#include "world/scene_format.h"
#include "support/file_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Compares the raw bytes instead of using ==, so 0.0f and -0.0f count as different and a value
// that rounds to something equal is still caught. The same check is applied to whole arrays such
// as params and to btTransform objects.
template <typename T>
bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Written as the writer writes a float, read as the reader reads a number.
float ThroughText(float value)
{
    // The text is parsed back as a double and only then narrowed to float. The check therefore
    // covers both the digits the writer chose and the double-to-float rounding that follows.
    const std::string text = nlohmann::ordered_json(SceneFloatValue(value)).dump();
    return static_cast<float>(nlohmann::ordered_json::parse(text).get<double>());
}

TEST(SceneFormat, FloatsReadBackBitForBit)
{
    using Limits = std::numeric_limits<float>;
    // Signed zero, values with no exact decimal form, the smallest normal and largest finite
    // floats, and the smallest denormals of each sign. 16777217.0f is already rounded to 16777216
    // as a float literal, and 3.0415926f is the camera's upper pitch bound that the reader checks.
    const float special[] = {0.0f,           -0.0f,          0.1f,           0.3f,           1.0f / 3.0f,
                             1.5707964f,     3.0415926f,     Limits::min(),  Limits::max(),  -Limits::max(),
                             Limits::denorm_min(), -Limits::denorm_min(), 16777217.0f, 1e-30f, 123456.789f};
    for (float value : special)
        EXPECT_TRUE(SameBits(value, ThroughText(value))) << value;
    // The writer must emit the shortest text that reads back, "0.3", rather than a longer
    // expansion such as 0.300000012 that also reads back to the same float.
    EXPECT_EQ("0.3", nlohmann::ordered_json(SceneFloatValue(0.3f)).dump()) << "the shortest form";

    // A fixed seed makes any reported bit pattern reproducible on the next run.
    std::mt19937 random(20240601);
    int mismatches = 0;
    for (int i = 0; i < 300000; ++i) {
        // Reinterpreting random bits spreads the values over every exponent and both signs, which
        // a uniform distribution over a range would not. NaN and the infinities are skipped
        // because JSON has no number text for them.
        const uint32_t bits = random();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            continue;
        // Only the first four mismatches are reported: the fifth raises the count to 5 and 5 < 5
        // fails. Counting still goes on, so the total below covers them all.
        if (!SameBits(value, ThroughText(value)) && ++mismatches < 5)
            ADD_FAILURE() << "bits 0x" << std::hex << bits;
    }
    EXPECT_EQ(0, mismatches);
}

// A scene with every optional part: what the writer writes reads back the same.
TEST(SceneFormat, WhatIsWrittenReadsBackFieldForField)
{
    SceneFile file;
    // The phase is a double with more digits than a float holds, so it comes back bit for bit only
    // if it is written at double precision.
    file.platformPhase = 4.123456789012345;
    SceneEntity ground;
    ground.kind = Ground;
    ground.shape = Plane;
    ground.params[1] = 1.0f;
    ground.inertiaGiven = true;
    ground.start.setOrigin(btVector3(0, -1, 0));
    SceneEntity player;
    player.kind = Player;
    player.shape = Capsule;
    player.params[0] = 0.2f;
    player.params[1] = 0.5f;
    player.mass = 80.0f;
    player.hasState = true;
    player.state.transform = btTransform(btQuaternion(btVector3(0, 1, 0), 0.7f), btVector3(1.1f, 0.4f, -2));
    // The drawn transform differs slightly from the physics transform, so the test fails if the
    // writer stores one for both.
    player.state.drawn = btTransform(btQuaternion(btVector3(0, 1, 0), 0.69f), btVector3(1.09f, 0.4f, -2));
    // 1e-7f needs exponent notation, so the round trip also covers that text form.
    player.state.linearVelocity = btVector3(0.5f, -0.25f, 1e-7f);
    player.state.angularVelocity = btVector3(0, 0.3f, 0);
    player.state.activation = DISABLE_DEACTIVATION;
    SceneEntity platform;
    platform.kind = Platform;
    platform.shape = Cylinder;
    platform.params[0] = platform.params[1] = platform.params[2] = 0.5f;
    platform.inertiaGiven = true;
    platform.start = btTransform(btQuaternion(btVector3(1, 0, 0), 0.3f), btVector3(2, 1, 2));
    platform.hasMotion = true;
    platform.motion.kind = MotionKind::Slide;
    platform.motion.axis = {0.6f, 0.8f, 0.0f};
    platform.motion.point = {2.0f, 1.5f, 2.0f};
    platform.motion.amplitude = 0.75f;
    platform.motion.phaseOffset = -1.25;
    SceneEntity sphere;
    sphere.object = Ball;
    sphere.spawned = true;
    sphere.shape = Sphere;
    sphere.params[0] = 0.25f;
    sphere.params[1] = sphere.params[2] = 9.0f;
    sphere.mass = 3.0f;
    sphere.hasState = true;
    sphere.state.activation = ISLAND_SLEEPING;
    sphere.state.deactivationTime = 2.5f;
    // The copy keeps every parameter of the player and moves only its origin. Two entities with
    // identical shapes must still come back as separate entries in their original order.
    SceneEntity third = player;  // a second player's body, player 3's
    third.state.transform.setOrigin(btVector3(2, 0.4f, -2));
    // Indices matter below: entity 1 is the first player's body, 3 the sphere and 4 the third
    // player's body. The ScenePlayer fields point at these positions.
    file.entities = {ground, player, platform, sphere, third};
    file.hasPlayerState = true;
    ScenePlayer first;
    first.number = 1;
    first.entityIndex = 1;
    first.airborne = true;
    first.groundVelocity = btVector3(0.1f, 0, 0.2f);
    ScenePlayer holder;
    holder.number = 3;
    holder.entityIndex = 4;
    holder.holding = true;
    // The holder grips the sphere, so heldIndex 3 refers to an entity that is not a player's body.
    holder.heldIndex = 3;
    holder.gripHeading = -0.5f;
    file.players = {first, holder};
    // The pause belongs to player number 3, the holder, not to an entity index.
    file.pausedBy = 3;
    file.camera.yaw = -12.5f;
    file.camera.zoom = 3.0f;
    file.camera.follow = 3;
    file.camera.hasView = true;
    file.camera.eye = {1.0f, 2.0f, 3.0f};
    file.camera.lookAt = {0.5f, 0.25f, 0.125f};
    file.camera.heading = -2.0f;
    file.hasGameState = true;
    file.gameState = Paused;

    // Formatting, reading and formatting again must give the same text. This shows that the reader
    // drops nothing the writer emits, and the field checks below then pin down each value.
    const std::string text = FormatSceneFile(file);
    SceneFile back;
    std::string error;
    ASSERT_TRUE(ParseSceneFile(text, "scene.json", back, error)) << error << "\n" << text;
    EXPECT_EQ(text, FormatSceneFile(back));
    EXPECT_TRUE(SameBits(file.platformPhase, back.platformPhase));
    ASSERT_EQ(file.entities.size(), back.entities.size());
    for (size_t i = 0; i < file.entities.size(); ++i) {
        SCOPED_TRACE(i);
        const SceneEntity& a = file.entities[i];
        const SceneEntity& b = back.entities[i];
        EXPECT_EQ(a.kind, b.kind);
        EXPECT_EQ(a.object, b.object);
        EXPECT_EQ(a.spawned, b.spawned);
        EXPECT_EQ(a.shape, b.shape);
        // params are compared as a whole array, byte by byte, so even a sign of zero in any slot
        // would be caught.
        EXPECT_TRUE(SameBits(a.params, b.params));
        EXPECT_EQ(a.mass, b.mass);
        EXPECT_EQ(a.inertiaGiven, b.inertiaGiven);
        EXPECT_TRUE(SameBits(a.start, b.start));
        EXPECT_EQ(a.hasState, b.hasState);
        if (a.hasState) {
            EXPECT_TRUE(SameBits(a.state.transform, b.state.transform));
            EXPECT_TRUE(SameBits(a.state.drawn, b.state.drawn));
            EXPECT_TRUE(SameBits(a.state.linearVelocity, b.state.linearVelocity));
            EXPECT_TRUE(SameBits(a.state.angularVelocity, b.state.angularVelocity));
            EXPECT_EQ(a.state.activation, b.state.activation);
            EXPECT_EQ(a.state.deactivationTime, b.state.deactivationTime);
        }
        // Only the presence of motion is checked in the loop. The platform's motion fields, at
        // index 2, are compared one by one after it.
        EXPECT_EQ(a.hasMotion, b.hasMotion);
    }
    const PlatformMotion& motion = back.entities[2].motion;
    EXPECT_EQ(MotionKind::Slide, motion.kind);
    EXPECT_TRUE(SameBits(platform.motion.axis, motion.axis));
    EXPECT_TRUE(SameBits(platform.motion.point, motion.point));
    EXPECT_EQ(0.75f, motion.amplitude);
    EXPECT_EQ(-1.25, motion.phaseOffset);
    ASSERT_EQ(2u, back.players.size());
    EXPECT_EQ(1, back.players[0].number);
    EXPECT_EQ(1u, back.players[0].entityIndex);
    EXPECT_TRUE(back.players[0].airborne);
    EXPECT_TRUE(SameBits(first.groundVelocity, back.players[0].groundVelocity));
    EXPECT_EQ(3, back.players[1].number);
    EXPECT_EQ(4u, back.players[1].entityIndex);
    EXPECT_TRUE(back.players[1].holding);
    EXPECT_EQ(3u, back.players[1].heldIndex);
    EXPECT_EQ(-0.5f, back.players[1].gripHeading);
    EXPECT_EQ(3, back.pausedBy);
    EXPECT_EQ(3, back.camera.follow);
    EXPECT_TRUE(SameBits(file.camera.lookAt, back.camera.lookAt));
    EXPECT_EQ(-2.0f, back.camera.heading);
    EXPECT_EQ(Paused, back.gameState);
    // Vectors stand on one line.
    EXPECT_NE(std::string::npos, text.find("\"lookAt\": [0.5, 0.25, 0.125]")) << text;
}

// The text is the JSON library's own, laid out with two-space indents and
// every array of numbers on one line: the layout by hand for a small scene,
// and the numbers, keys and order against the library's text of the same
// document for random values.
TEST(SceneFormat, TheTextIsTheJsonLibrarysLaidOutByHand)
{
    SceneFile file;
    SceneEntity player;
    player.kind = Player;
    // No shape is set, so the entity keeps its default, which the expected text below shows as
    // "box".
    player.params[0] = player.params[1] = player.params[2] = 0.5f;
    player.mass = 80.0f;
    player.hasState = true;
    // A turn of 0.5 rad about y gives a basis of cos 0.5 ≈ 0.87758255 and sin 0.5 ≈ 0.47942555, as
    // written below. The two extreme coordinates show the library's exponent form "1e-07" and its
    // plain form "-3000000.0".
    player.state.transform = btTransform(btQuaternion(btVector3(0, 1, 0), 0.5f), btVector3(1e-7f, 2.5f, -3e6f));
    player.state.activation = DISABLE_DEACTIVATION;
    file.entities = {player};
    file.hasGameState = true;
    // The expected text also shows what the writer leaves out. An identity rotation has no
    // "basis", which is why "start" and "drawn" hold only a position. There is no "players" key
    // without player state and no "motion" without motion. The camera and game defaults are
    // written in full.
    EXPECT_EQ(R"({
  "version": 2,
  "platformPhase": 0.0,
  "entities": [
    {
      "kind": "player",
      "shape": "box",
      "params": [0.5, 0.5, 0.5],
      "mass": 80.0,
      "inertia": "computed",
      "start": {
        "position": [0.0, 0.0, 0.0]
      },
      "state": {
        "transform": {
          "position": [1e-07, 2.5, -3000000.0],
          "basis": [
            [0.87758255, 0.0, 0.47942555],
            [0.0, 1.0, 0.0],
            [-0.47942555, 0.0, 0.87758255]
          ]
        },
        "drawn": {
          "position": [0.0, 0.0, 0.0]
        },
        "linearVelocity": [0.0, 0.0, 0.0],
        "angularVelocity": [0.0, 0.0, 0.0],
        "activation": "always-active",
        "deactivationTime": 0.0
      }
    }
  ],
  "camera": {
    "yaw": 1.5707964,
    "pitch": 1.5707964,
    "zoom": 1.2,
    "follow": 0
  },
  "game": {
    "state": "running"
  }
}
)",
              FormatSceneFile(file));

    std::mt19937 random(99);
    // Draws bit patterns until one is finite, for the same reason as in the float test: JSON
    // cannot carry NaN or infinity.
    const auto anyFloat = [&random] {
        for (;;) {
            const uint32_t bits = random();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            if (std::isfinite(value))
                return value;
        }
    };
    // The phase is drawn as a double in [0, 2π), so it needs more than float precision to survive.
    file.platformPhase = std::uniform_real_distribution<double>(0.0, 6.283185307179586)(random);
    file.entities.assign(200, player);
    for (SceneEntity& entity : file.entities) {
        for (float& param : entity.params)
            param = anyFloat();
        entity.mass = anyFloat();
        entity.start.setOrigin(btVector3(anyFloat(), anyFloat(), anyFloat()));
        entity.state.transform.setOrigin(btVector3(anyFloat(), anyFloat(), anyFloat()));
        entity.state.linearVelocity = btVector3(anyFloat(), anyFloat(), anyFloat());
        entity.state.deactivationTime = anyFloat();
    }
    std::string text = FormatSceneFile(file);
    // Removing every space and newline is possible here only because no key or string value in
    // this document contains one. What remains must equal the library's own compact dump of the
    // same parsed document: same number text, same keys, same order, since ordered_json keeps
    // insertion order.
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
    EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(), text);
}

TEST(SceneFormat, AxesAreMadeUnitLength)
{
    // A version 1 file is still read. The spin axis [0, 0, -3] must come back as (0, 0, -1),
    // "phase" fills phaseOffset, and the rotation [0, 0, 0, 2] is a quaternion of length 2.
    const std::string text = R"({"version": 1, "entities": [
        {"kind": "player", "shape": "box", "params": [1, 1, 1], "mass": 1, "inertia": "computed",
         "start": {"position": [0, 0, 0]}},
        {"kind": "platform", "shape": "box", "params": [1, 1, 1], "mass": 0, "inertia": "computed",
         "start": {"position": [0, 0, 0], "rotation": [0, 0, 0, 2]},
         "motion": {"type": "spin", "axis": [0, 0, -3], "pivot": [1, 0, 0], "phase": 1.5}}]})";
    SceneFile file;
    std::string error;
    ASSERT_TRUE(ParseSceneFile(text, "axes.json", file, error)) << error;
    const PlatformMotion& motion = file.entities[1].motion;
    EXPECT_EQ(0.0f, motion.axis.x);
    EXPECT_EQ(-1.0f, motion.axis.z);
    EXPECT_EQ(1.5, motion.phaseOffset);
    // A scaled quaternion gives the same basis as its unit form, here the identity, so only the
    // zero quaternion is refused by the reader.
    EXPECT_TRUE(file.entities[1].start.getBasis() == btMatrix3x3::getIdentity()) << "any length of quaternion";
}

// The shipped maps and the example of the format's documentation load.
TEST(SceneFormat, ShippedMapsAndTheDocumentedExampleAreValid)
{
    std::string doc = ReadFileText("docs/scene-format.md");
    // The example is the first fenced json block. The offset 8 is the length of the opening fence
    // line "```json\n".
    const size_t begin = doc.find("```json\n");
    ASSERT_NE(std::string::npos, begin);
    // The closing fence is searched for only after the opening one. The length end - begin - 8
    // then leaves out both fences.
    const size_t end = doc.find("```\n", begin + 8);
    ASSERT_NE(std::string::npos, end);
    const std::string example = doc.substr(begin + 8, end - begin - 8);
    // Each name becomes the file name in the reader's error, so a failure says which of the three
    // texts broke.
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"the example", example},
                                     {"maps/default.json", ReadFileText("maps/default.json")},
                                     {"maps/course.json", ReadFileText("maps/course.json")}}) {
        SceneFile file;
        std::string error;
        EXPECT_TRUE(ParseSceneFile(text, name, file, error)) << error;
    }
}

}  // namespace

// The reader's rules, each by a file that breaks it and nothing else, and
// the values at the bounds that the program itself writes.
TEST(SceneFormat, EachRuleRefusesWithTheFieldAndTheReason)
{
    using Json = nlohmann::ordered_json;
    // Every case edits one field of the default map and relies on its layout. entities[1] is the
    // player, entities[2] is not dynamic, and entities[6] is a dynamic entity with a non-zero mass
    // whose shape is not a cylinder.
    const Json base = Json::parse(ReadFileText("maps/default.json"));
    struct Case {
        const char* name;
        void (*edit)(Json& j);
        std::string message;  // after "x.json: "; empty: the file is read
    };
    // The pitch cases show the bounds are inclusive at exactly their decimal text: 0.0999999 and
    // 3.0416 are refused, while 0.1 and 3.0415926 are read.
    const Case cases[] = {
        {"beyond single precision", [](Json& j) { j["entities"][6]["start"]["basis"] = {{1e39, 0, 0}, {0, 1, 0}, {0, 0, 1}}; },
         "entities[6].start.basis[0][0]: must be a number within single precision"},
        {"the zero quaternion", [](Json& j) { j["entities"][6]["start"]["rotation"] = {0, 0, 0, 0}; },
         "entities[6].start.rotation: must not be the zero quaternion"},
        {"true for a number", [](Json& j) { j["entities"][6]["mass"] = true; }, "entities[6].mass: must be a number"},
        {"false in a position", [](Json& j) { j["entities"][7]["start"]["position"][2] = false; },
         "entities[7].start.position[2]: must be a number"},
        {"a number for true or false", [](Json& j) { j["entities"][6]["spawned"] = 1; },
         "entities[6].spawned: must be true or false"},
        // Objects: a ball, plank or barrel is a dynamic entity of its shape,
        // of any size and mass.
        {"a ball", [](Json& j) {
             // Changing object and shape while keeping the old params and mass is accepted, so a
             // ball has no fixed size.
             j["entities"][6]["object"] = "ball";
             j["entities"][6]["shape"] = "sphere";
         },
         ""},
        {"a long heavy plank", [](Json& j) {
             j["entities"][6]["object"] = "plank";
             j["entities"][6]["params"] = {2, 0.1, 0.3};
             // A plank two units long weighing 40 is read, so no size or mass limit applies to
             // objects.
             j["entities"][6]["mass"] = 40;
         },
         ""},
        {"an unknown object", [](Json& j) { j["entities"][6]["object"] = "cube"; },
         "entities[6].object: must be \"ball\", \"plank\" or \"barrel\""},
        {"a barrel that is a box", [](Json& j) { j["entities"][6]["object"] = "barrel"; },
         "entities[6].shape: must be \"cylinder\" for a barrel"},
        {"a wall that is a plank", [](Json& j) { j["entities"][2]["object"] = "plank"; },
         "entities[2].object: only a dynamic entity is a plank"},
        {"a player of mass 0", [](Json& j) { j["entities"][1]["mass"] = 0; },
         "entities[1].mass: must be above 0: the player's body moves"},
        {"a plane that moves", [](Json& j) {
             j["entities"][6]["shape"] = "plane";
             // The refusal names mass, not shape: a plane is allowed as a shape, but only with a
             // mass of 0.
             j["entities"][6]["params"] = {0, 1, 0};
         },
         "entities[6].mass: must be 0: a plane cannot move"},
        {"pitch below its range", [](Json& j) { j["camera"]["pitch"] = 0.0999999; },
         "camera.pitch: must be a number from 0.1 to 3.0415926"},
        {"pitch above its range", [](Json& j) { j["camera"]["pitch"] = 3.0416; },
         "camera.pitch: must be a number from 0.1 to 3.0415926"},
        {"pitch at its least, as written", [](Json& j) { j["camera"]["pitch"] = 0.1; }, ""},
        {"pitch at its most, as written", [](Json& j) { j["camera"]["pitch"] = 3.0415926; }, ""},
        {"an eye alone", [](Json& j) { j["camera"]["eye"] = {0, 1, 2}; },
         "camera.lookAt: missing: \"eye\", \"lookAt\" and \"heading\" come together"},
        {"eye and lookAt without heading", [](Json& j) {
             j["camera"]["eye"] = {0, 1, 2};
             // The camera view fields are checked in the order eye, lookAt, heading, and the first
             // missing one is named. An eye alone reports lookAt, this case reports heading, and a
             // heading alone reports eye.
             j["camera"]["lookAt"] = {0, 0, 0};
         },
         "camera.heading: missing: \"eye\", \"lookAt\" and \"heading\" come together"},
        {"a heading alone", [](Json& j) { j["camera"]["heading"] = 1; },
         "camera.eye: missing: \"eye\", \"lookAt\" and \"heading\" come together"},
        {"a version of 1.0", [](Json& j) { j["version"] = 1.0; }, "version: must be a whole number"},
        {"a version of 1.5", [](Json& j) { j["version"] = 1.5; }, "version: must be a whole number"},
        {"entities as an object", [](Json& j) { j["entities"] = Json::object(); },
         "entities: must be an array of entities"},
        {"an entity that is a number", [](Json& j) { j["entities"][6] = 3; }, "entities[6]: must be an object"},
        {"a start that is an array", [](Json& j) { j["entities"][6]["start"] = {1, 2, 3}; },
         "entities[6].start: must be an object"},
        {"a camera that is text", [](Json& j) { j["camera"] = "above"; }, "camera: must be an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy, so no edit leaks into the next case.
        Json edited = base;
        c.edit(edited);
        SceneFile file;
        std::string error;
        // A case with an empty message must be read and leave the error empty. Any other case must
        // be refused with exactly "x.json: " and its message.
        EXPECT_EQ(c.message.empty(), ParseSceneFile(edited.dump(), "x.json", file, error));
        EXPECT_EQ(c.message.empty() ? "" : "x.json: " + c.message, error);
    }
}

// A camera pitched as far as it goes, either way, is saved and read back.
TEST(SceneFormat, ACameraAtItsPitchLimitsReadsBack)
{
    SceneFile file;
    std::string error;
    ASSERT_TRUE(ParseSceneFile(ReadFileText("maps/default.json"), "default.json", file, error)) << error;
    // Written in the shortest form, these floats become the texts 0.1 and 3.0415926, the bounds
    // the reader accepts, so the checked format and the read both succeed.
    for (const float pitch : {0.1f, 3.0415926f}) {
        file.camera.pitch = pitch;
        std::string text;
        ASSERT_TRUE(FormatCheckedSceneFile(file, "x.json", text, error)) << error;
        SceneFile back;
        ASSERT_TRUE(ParseSceneFile(text, "x.json", back, error)) << error;
        EXPECT_EQ(pitch, back.camera.pitch);
    }
}

// A refusal quotes no more than an excerpt of what the file holds, and shows
// control characters escaped, so that neither a huge token nor a NUL in a
// key can flood or cut the line; text after a NUL byte is not ignored.
TEST(SceneFormat, RefusalsQuoteShortEscapedExcerpts)
{
    const std::string scene = ReadFileText("maps/default.json");
    // 1 << 20 gives 1,048,576 zeros, far longer than any excerpt.
    const std::string huge(1u << 20, '0');
    // An excerpt keeps 40 characters of the token and then adds "...". Here that is "1" followed
    // by 39 zeros.
    const std::string excerpt = "1" + std::string(39, '0') + "...";
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // after "x.json: "
    };
    // Columns count characters on the line. "{\"version\":1" is 12 characters, so the huge number
    // ends at column 12 + 1,048,576 = 1,048,588. The unterminated string's prefix is 13
    // characters, so the error is at 1,048,590, one past the end. For the NUL after the map, the
    // line is the newline count plus one and the column is size minus the last newline's position,
    // which is 1 when the map ends with a newline.
    const Case cases[] = {
        {"a huge number", "{\"version\":1" + huge + "}",
         "not valid JSON at line 1, column 1048588: '" + excerpt + "' is too large a number"},
        {"a huge unterminated string", "{\"version\":\"1" + huge,
         "not valid JSON at line 1, column 1048590: a string without its closing quote: '\"1" +
             std::string(38, '0') + "...'"},
        {"a huge key", "{\"" + huge + "\": 1}", "0000000000000000000000000000000000000000...: unknown field"},
        {"a NUL in a key", "{\"a\\u0000b\\u001f\": 1}", "a\\u0000b\\u001f: unknown field"},
        {"text after a NUL", scene + std::string("\0NOT JSON {{{", 13),
         "not valid JSON at line " + std::to_string(std::count(scene.begin(), scene.end(), '\n') + 1) +
             ", column " + std::to_string(scene.size() - scene.rfind('\n')) + ": a NUL byte, which JSON text never holds"},
        {"a NUL first", std::string("\0", 1) + scene,
         "not valid JSON at line 1, column 1: a NUL byte, which JSON text never holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneFile file;
        std::string error;
        // Every case here is refused, including a valid map followed by a NUL, so the reader does
        // not stop at the NUL.
        EXPECT_FALSE(ParseSceneFile(c.text, "x.json", file, error));
        EXPECT_EQ("x.json: " + c.message, error);
    }
}
