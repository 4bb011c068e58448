// The scene format's writer, and the way in and out of the format: text to
// a checked SceneFile through the light JSON tree, and a SceneFile to text.
#include "world/scene_format.h"

#include <charconv>
#include <cstring>
#include <new>

#include "world/json_tree.h"
#include "world/scene_reader.h"

namespace {

// Builds the tree of a scene's text. Keys and names are literals.
class SceneWriter {
public:
    // Wraps a JsonTreeBuilder around the caller's tree; each method appends nodes in call order.
    explicit SceneWriter(JsonTree& tree) : out_(tree) {}

    // Writes keys in the order version, platformPhase, entities, players, camera, then game. The
    // players array appears only with hasPlayerState, and game only with hasGameState.
    void Scene(const SceneFile& file)
    {
        out_.StartObject();
        out_.Key("version");
        out_.Integer(kSceneFileVersion);
        out_.Key("platformPhase");
        // platformPhase is a double, so it is written as it is without SceneFloatValue.
        out_.Float(file.platformPhase);
        out_.Key("entities");
        out_.StartArray();
        for (const SceneEntity& entity : file.entities)
            Entity(entity);
        out_.End();
        if (file.hasPlayerState) {
            out_.Key("players");
            out_.StartArray();
            for (const ScenePlayer& player : file.players)
                Player(player);
            out_.End();
        }
        const SceneCamera& c = file.camera;
        out_.Key("camera");
        out_.StartObject();
        Number("yaw", c.yaw);
        Number("pitch", c.pitch);
        Number("zoom", c.zoom);
        out_.Key("follow");
        // Without a follow the camera follows player 1 (a record without
        // players is no scene, but is written as one for the reader to refuse).
        const size_t first = file.players.empty() ? 0 : file.players.front().entityIndex;
        // The written file always holds an explicit index. Suppose follow is -1 and player 1's
        // body is entity 4; then 4 is written.
        out_.Integer(c.follow < 0 ? static_cast<int64_t>(first) : int64_t(c.follow));
        if (c.hasView) {
            Numbers("eye", c.eye.x, c.eye.y, c.eye.z);
            Numbers("lookAt", c.lookAt.x, c.lookAt.y, c.lookAt.z);
            Number("heading", c.heading);
        }
        out_.End();
        if (file.hasGameState) {
            out_.Key("game");
            out_.StartObject();
            out_.Key("state");
            out_.String(NameOf(file.gameState, kGameStateNames));
            // pausedBy is left out at 0, so the written file holds it only when it is nonzero.
            if (file.pausedBy != 0) {
                out_.Key("pausedBy");
                out_.Integer(file.pausedBy);
            }
            out_.End();
        }
        out_.End();
    }

private:
    // Each float goes through SceneFloatValue, so the text holds the shortest decimal that reads
    // back to the same bits.
    void Number(const char* key, float value)
    {
        out_.Key(key);
        out_.Float(SceneFloatValue(value));
    }

    void Numbers(const char* key, float x, float y, float z)
    {
        out_.Key(key);
        out_.StartArray();
        out_.Float(SceneFloatValue(x));
        out_.Float(SceneFloatValue(y));
        out_.Float(SceneFloatValue(z));
        out_.End();
    }

    void Numbers(const char* key, const btVector3& v) { Numbers(key, v.x(), v.y(), v.z()); }

    // A basis equal to the identity is left out, so a rotation-free transform is written as
    // position only. Otherwise the basis is written as three row arrays of three numbers.
    void Transform(const char* key, const btTransform& transform)
    {
        out_.Key(key);
        out_.StartObject();
        Numbers("position", transform.getOrigin());
        const btMatrix3x3& basis = transform.getBasis();
        if (!(basis == btMatrix3x3::getIdentity())) {
            out_.Key("basis");
            out_.StartArray();
            for (int row = 0; row < 3; ++row) {
                out_.StartArray();
                for (int column = 0; column < 3; ++column)
                    out_.Float(SceneFloatValue(basis[row][column]));
                out_.End();
            }
            out_.End();
        }
        out_.End();
    }

    // This is a byte comparison. The drawn transform is written whenever it differs from the
    // body's in any bit, signs of zeros included.
    static bool SameBits(const btTransform& a, const btTransform& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

    // A Spin motion writes a pivot and no amplitude; every other kind writes a centre and an
    // amplitude. The phase key appears only for a nonzero offset.
    void Motion(const PlatformMotion& motion)
    {
        out_.Key("motion");
        out_.StartObject();
        out_.Key("type");
        out_.String(NameOf(motion.kind, kMotionNames));
        Numbers("axis", motion.axis.x, motion.axis.y, motion.axis.z);
        if (motion.kind == MotionKind::Spin) {
            Numbers("pivot", motion.point.x, motion.point.y, motion.point.z);
        } else {
            Numbers("centre", motion.point.x, motion.point.y, motion.point.z);
            Number("amplitude", motion.amplitude);
        }
        if (motion.phaseOffset != 0.0) {
            out_.Key("phase");
            out_.Float(motion.phaseOffset);
        }
        out_.End();
    }

    void State(const SceneBodyState& state)
    {
        out_.Key("state");
        out_.StartObject();
        Transform("transform", state.transform);
        if (!SameBits(state.transform, state.drawn))
            Transform("drawn", state.drawn);
        Numbers("linearVelocity", state.linearVelocity);
        Numbers("angularVelocity", state.angularVelocity);
        // An activation value that has no name in kActivationNames is written as "active".
        const char* activation = NameOf(state.activation, kActivationNames);
        out_.Key("activation");
        out_.String(activation ? activation : "active");
        Number("deactivationTime", state.deactivationTime);
        out_.End();
    }

    // The object key is left out for PlainBody. Inertia is either three numbers or the string
    // "computed", following inertiaGiven.
    void Entity(const SceneEntity& entity)
    {
        out_.StartObject();
        out_.Key("kind");
        out_.String(NameOf(entity.kind, kKindNames));
        if (entity.object != PlainBody) {
            out_.Key("object");
            out_.String(NameOf(entity.object, kObjectNames));
        }
        out_.Key("shape");
        out_.String(NameOf(entity.shape, kShapeNames));
        Numbers("params", entity.params[0], entity.params[1], entity.params[2]);
        Number("mass", entity.mass);
        if (entity.inertiaGiven) {
            Numbers("inertia", entity.inertia);
        } else {
            out_.Key("inertia");
            out_.String("computed");
        }
        Transform("start", entity.start);
        if (entity.hasState)
            State(entity.state);
        if (entity.hasMotion)
            Motion(entity.motion);
        if (entity.spawned) {
            out_.Key("spawned");
            out_.Boolean(true);
        }
        out_.End();
    }

    // The holding object and the parting index appear only when their flags are set; indices are
    // written as 64-bit integers.
    void Player(const ScenePlayer& player)
    {
        out_.StartObject();
        out_.Key("player");
        out_.Integer(player.number);
        out_.Key("entity");
        out_.Integer(static_cast<int64_t>(player.entityIndex));
        out_.Key("airborne");
        out_.Boolean(player.airborne);
        Numbers("groundVelocity", player.groundVelocity);
        Numbers("groundSpin", player.groundSpin);
        if (player.holding) {
            out_.Key("holding");
            out_.StartObject();
            out_.Key("entity");
            out_.Integer(static_cast<int64_t>(player.heldIndex));
            Number("heading", player.gripHeading);
            Number("stuckSeconds", player.stuckSeconds);
            out_.End();
        }
        if (player.parting) {
            out_.Key("parting");
            out_.Integer(static_cast<int64_t>(player.partingIndex));
        }
        out_.End();
    }

    JsonTreeBuilder out_;
};

std::string SceneText(const JsonTree& tree)
{
    std::string text;
    // About 15 bytes of text per node.
    text.reserve(tree.nodes.size() * 16 + 64);
    WriteJsonText(tree, text);
    text.push_back('\n');
    return text;
}

}  // namespace

double SceneFloatValue(float value)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    double shortest = 0.0;
    std::from_chars(text, written.ptr, shortest);
    const float back = static_cast<float>(shortest);
    if (std::memcmp(&back, &value, sizeof value) == 0)
        return shortest;
    // When the round trip would change a bit, the float's exact value is returned instead, since a
    // double holds every float exactly.
    return static_cast<double>(value);
}

bool ParseSceneFile(std::string_view bytes, const std::string& name, SceneFile& file, std::string& error)
{
    // The record is reset first, so values from an earlier parse never survive into this one.
    file = SceneFile();
    std::string reason;
    try {
        JsonTree tree;
        // The text is turned into a tree first, checked against kSceneJsonLimits, and only then
        // checked as a scene. Whichever stage fails fills in the reason.
        if (ReadJsonTree(bytes, kSceneJsonLimits, tree, reason) && ReadSceneTree(JsonValue::Root(tree), file, reason))
            return true;
    } catch (const std::bad_alloc&) {
        // An allocation failure while building the tree or record becomes an ordinary refusal
        // instead of an exception escaping to the caller.
        reason = "too large to read into memory";
    }
    error = name + ": " + reason;
    return false;
}

// The text is formatted without the reader's checks; FormatCheckedSceneFile is the checked form of
// the same output.
std::string FormatSceneFile(const SceneFile& file)
{
    JsonTree tree;
    SceneWriter(tree).Scene(file);
    return SceneText(tree);
}

bool FormatCheckedSceneFile(const SceneFile& file, const std::string& name, std::string& text, std::string& error)
{
    // The reader's own checks run on the very values the text is written
    // from, and the text reads back to those values bit for bit: what they
    // accept, the reader accepts.
    JsonTree tree;
    SceneWriter(tree).Scene(file);
    SceneFile check;
    std::string refusal;
    // The tree is read into a throwaway record only to apply the reader's checks; check itself is
    // never used.
    if (!ReadSceneTree(JsonValue::Root(tree), check, refusal)) {
        error = name + ": " + refusal;
        return false;
    }
    // The text is made from the tree that was just checked, so what is written is exactly what
    // passed.
    text = SceneText(tree);
    return true;
}
