// The scene format's reader: every field of a file's tree checked and read
// into a SceneFile. Every check names the field by its JSON path.
#include "world/scene_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

#include "world/objects.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// The largest number that rounds to a finite float. The largest float is
// written as its shortest decimal, 3.4028235e38, which as a double lies
// above the float's exact value (3.4028234663852886e38) but rounds to it.
constexpr double kFloatMax = 3.4028235677973362e38;
// The camera's pitch bounds (radians), as the camera clamps it.
constexpr float kMinPitch = 0.1f;
constexpr float kMaxPitch = 3.0415926f;
// A given inertia: mass times length squared within the world's bounds.
constexpr double kMaxInertia = kMaxWorldCoordinate * kMaxWorldCoordinate * kMaxWorldCoordinate;
// The least size (m), mass (kg) and given inertia other than 0: the
// reciprocals of the greatest. The physics divides by masses and inertias,
// and by a smaller one (or the inertia a smaller size gives) its result is
// no number, so the body would be no scene from its first step.
constexpr double kMinSize = 1.0 / kMaxWorldCoordinate;
constexpr double kMinMass = 1.0 / kMaxWorldCoordinate;
constexpr double kMinInertia = 1.0 / kMaxInertia;
// The largest size (m) of a body that moves. The physics leaves out (stops
// simulating) a moving body whose bounding box is 1,000,000 m across or
// more; sizes up to this keep the box of any turn of one well inside that.
constexpr double kMaxMovingSize = 1.0e5;
// How far from orthonormal a basis may be (Bullet keeps its bases within
// single-precision rounding of it).
constexpr double kBasisTolerance = 1e-3;
// An axis this close to length 1 is kept as written, so that a saved
// (already normalised) axis reads back bit for bit.
constexpr double kUnitTolerance = 1e-6;

// A field's JSON path, put into words only when the field is refused: each
// step points at the one it is in, so naming the tens of thousands of fields
// a save holds costs nothing. A step must not outlive the step it points at.
struct Path {
    static constexpr size_t kMember = ~size_t(0);
    const Path* parent = nullptr;  // null: the document itself
    std::string_view key;          // a member: its name
    size_t index = kMember;        // an element: its index in the array
};

const Path kDocument;

Path Member(const Path& path, std::string_view key)
{
    return Path{&path, key, Path::kMember};
}

Path Element(const Path& path, size_t index)
{
    return Path{&path, {}, index};
}

// "entities[3].start.position", or "" for the document.
std::string PathText(const Path& path)
{
    if (path.parent == nullptr)
        return std::string();
    std::string text = PathText(*path.parent);
    if (path.index != Path::kMember)
        return text + "[" + std::to_string(path.index) + "]";
    return text.empty() ? std::string(path.key) : text + "." + std::string(path.key);
}

// A refused field: its JSON path and why.
struct FieldError {
    std::string path;
    std::string reason;
};

[[noreturn]] void Refuse(const Path& path, const std::string& reason)
{
    throw FieldError{PathText(path), reason};
}

// Numbers as people write them (1000000 and 0.000001, not 1e+06 and
// 1e-06), the shortest that reads back; very large and very small ones
// with an exponent.
std::string NumberText(double value)
{
    char text[64];
    const double size = std::fabs(value);
    const bool plain = size == 0.0 || (size >= 1e-6 && size < 1e15);
    const auto result = plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                              : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string Range(double low, double high)
{
    return "must be a number from " + NumberText(low) + " to " + NumberText(high);
}

// ------------------------------------------------------------ reading values

void ExpectObject(JsonValue value, const Path& path, std::initializer_list<std::string_view> fields)
{
    if (!value.IsObject())
        Refuse(path, "must be an object");
    for (size_t i = 0; i < value.Size(); ++i) {
        const std::string_view key = value[i].Key();
        if (std::find(fields.begin(), fields.end(), key) == fields.end())
            Refuse(Member(path, ShownKey(key)), "unknown field");
    }
}

JsonValue Required(JsonValue object, const Path& path, const char* key)
{
    const JsonValue found = object.Find(key);
    if (!found)
        Refuse(Member(path, key), "missing");
    return found;
}

JsonValue Optional(JsonValue object, const char* key)
{
    return object.Find(key);
}

// A number within [low, high], refused with reason (null: the range). The
// reason is a plain text so that nothing is built for the tens of thousands
// of numbers a save holds unless one is refused.
double Real(JsonValue value, const Path& path, double low, double high, const char* reason = nullptr)
{
    if (!value.IsNumber())
        Refuse(path, "must be a number");
    const double number = value.Number();
    if (!(number >= low && number <= high))
        Refuse(path, reason != nullptr ? std::string(reason) : Range(low, high));
    return number;
}

float Float(JsonValue value, const Path& path, double low, double high, const char* reason = nullptr)
{
    return static_cast<float>(Real(value, path, low, high, reason));
}

// A number whose single-precision value lies within [low, high]: the bounds
// are floats the program clamps to, and a float at a bound is written as the
// shortest decimal that reads back as it, which as a double may lie just
// outside (0.1 < 0.1f).
float FloatWithin(JsonValue value, const Path& path, float low, float high, const char* reason)
{
    const float number = Float(value, path, -kFloatMax, kFloatMax, reason);
    if (!(number >= low && number <= high))
        Refuse(path, reason);
    return number;
}

// Any number single precision holds.
float Finite(JsonValue value, const Path& path)
{
    return Float(value, path, -kFloatMax, kFloatMax, "must be a number within single precision");
}

float NotNegative(JsonValue value, const Path& path)
{
    return Float(value, path, 0.0, kFloatMax, "must be a number >= 0 within single precision");
}

float Bounded(JsonValue value, const Path& path)
{
    return Float(value, path, -kMaxWorldCoordinate, kMaxWorldCoordinate);
}

void Array(JsonValue value, const Path& path, size_t size)
{
    if (!value.IsArray() || value.Size() != size)
        Refuse(path, "must be an array of " + std::to_string(size) + " numbers");
}

btVector3 Vector(JsonValue value, const Path& path, float (*element)(JsonValue, const Path&))
{
    Array(value, path, 3);
    const float x = element(value[0], Element(path, 0));
    const float y = element(value[1], Element(path, 1));
    const float z = element(value[2], Element(path, 2));
    return btVector3(x, y, z);
}

Float3 ToFloat3(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}

bool Flag(JsonValue value, const Path& path)
{
    if (!value.IsBoolean())
        Refuse(path, "must be true or false");
    return value.Boolean();
}

template <typename T, size_t N>
T Named(JsonValue value, const Path& path, const std::pair<const char*, T> (&names)[N])
{
    if (value.IsString()) {
        for (const auto& [name, result] : names) {
            if (value.String() == name)
                return result;
        }
    }
    std::string choices;
    for (size_t i = 0; i < N; ++i)
        choices += std::string(i == 0 ? "" : i + 1 == N ? " or " : ", ") + "\"" + names[i].first + "\"";
    Refuse(path, "must be " + choices);
}

// A rotation: a quaternion [x, y, z, w] (any length but zero), or a basis of
// three rows that is orthonormal and right-handed within kBasisTolerance.
btMatrix3x3 Rotation(JsonValue transform, const Path& path)
{
    const JsonValue quaternion = Optional(transform, "rotation");
    const JsonValue basis = Optional(transform, "basis");
    if (quaternion && basis)
        Refuse(Member(path, "basis"), "give either \"rotation\" or \"basis\", not both");
    if (quaternion) {
        const Path at = Member(path, "rotation");
        Array(quaternion, at, 4);
        float q[4];
        double length = 0.0;
        for (size_t i = 0; i < 4; ++i) {
            q[i] = Float(quaternion[i], Element(at, i), -1.0e6, 1.0e6);
            length += double(q[i]) * double(q[i]);
        }
        if (!(length > 1e-12))
            Refuse(at, "must not be the zero quaternion");
        btMatrix3x3 result;
        result.setRotation(btQuaternion(q[0], q[1], q[2], q[3]));
        return result;
    }
    if (!basis)
        return btMatrix3x3::getIdentity();
    const Path at = Member(path, "basis");
    if (!basis.IsArray() || basis.Size() != 3)
        Refuse(at, "must be an array of 3 rows of 3 numbers");
    btMatrix3x3 result;
    for (size_t row = 0; row < 3; ++row)
        result[int(row)] = Vector(basis[row], Element(at, row), Finite);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double dot = double(result[i].dot(result[j]));
            if (std::fabs(dot - (i == j ? 1.0 : 0.0)) > kBasisTolerance)
                Refuse(at, "must be a rotation: rows of length 1 at right angles");
        }
    }
    if (std::fabs(double(result.determinant()) - 1.0) > kBasisTolerance)
        Refuse(at, "must be a rotation, not a reflection (determinant 1)");
    return result;
}

btTransform Transform(JsonValue value, const Path& path)
{
    ExpectObject(value, path, {"position", "rotation", "basis"});
    const btVector3 position = Vector(Required(value, path, "position"), Member(path, "position"), Bounded);
    return btTransform(Rotation(value, path), position);
}

// A direction: any vector but zero, scaled to length 1 unless it has it.
Float3 Axis(JsonValue value, const Path& path)
{
    const btVector3 v = Vector(value, path, Bounded);
    const double x = v.x(), y = v.y(), z = v.z();
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 1e-6))
        Refuse(path, "must not be the zero vector");
    if (std::fabs(length - 1.0) <= kUnitTolerance)
        return ToFloat3(v);
    return {float(x / length), float(y / length), float(z / length)};
}

// ------------------------------------------------------------ reading the parts

std::string Size()
{
    return Range(kMinSize, kMaxWorldCoordinate);
}

// A size (m) from kMinSize to the world's bound.
bool IsSize(float value)
{
    return value >= float(kMinSize) && value <= float(kMaxWorldCoordinate);
}

void ReadShape(JsonValue value, const Path& path, SceneEntity& entity)
{
    const Path at = Member(path, "params");
    const btVector3 p = Vector(Required(value, path, "params"), at, Bounded);
    for (int i = 0; i < 3; ++i)
        entity.params[i] = p[i];
    switch (entity.shape) {
    case Plane: {
        // Bullet scales the normal to length 1 in single precision: a
        // shorter one than an axis may be has no direction left.
        const double x = p.x(), y = p.y(), z = p.z();
        if (!(std::sqrt(x * x + y * y + z * z) > 1e-6))
            Refuse(at, "a plane's normal must not be the zero vector");
        break;
    }
    case Box:
    case Cylinder:
        for (size_t i = 0; i < 3; ++i) {
            if (!IsSize(p[int(i)]))
                Refuse(Element(at, i), Size());
        }
        break;
    case Sphere:
    case Capsule:
        if (!IsSize(p.x()))
            Refuse(Element(at, 0), Size());
        if (entity.shape == Capsule && p.y() < 0.0f)
            Refuse(Element(at, 1), Range(0.0, kMaxWorldCoordinate));
        break;
    }
}

float Inertia(JsonValue value, const Path& path)
{
    const float inertia = Float(value, path, 0.0, kMaxInertia);
    if (inertia != 0.0f && inertia < float(kMinInertia))
        Refuse(path,
               "must be 0 or a number from " + NumberText(kMinInertia) + " to " + NumberText(kMaxInertia));
    return inertia;
}

void ReadMass(JsonValue value, const Path& path, SceneEntity& entity)
{
    const Path at = Member(path, "mass");
    entity.mass = Float(Required(value, path, "mass"), at, 0.0, kMaxWorldCoordinate);
    if (entity.mass != 0.0f && entity.mass < float(kMinMass))
        Refuse(at, "must be 0 or a number from " + NumberText(kMinMass) + " to " +
                       NumberText(kMaxWorldCoordinate));
    const bool fixedKind = entity.kind == Ground || entity.kind == Wall || entity.kind == Platform;
    if (entity.mass != 0.0f && (fixedKind || entity.shape == Plane))
        Refuse(at, fixedKind ? std::string("must be 0: a ") + NameOf(entity.kind, kKindNames) + " does not fall"
                             : "must be 0: a plane cannot move");
    if (entity.kind == Player && !(entity.mass > 0.0f))
        Refuse(at, "must be above 0: the player's body moves");

    const JsonValue inertia = Required(value, path, "inertia");
    const Path inertiaPath = Member(path, "inertia");
    if (inertia.IsString() && inertia.String() == "computed") {
        entity.inertiaGiven = false;
        return;
    }
    if (!inertia.IsArray())
        Refuse(inertiaPath, "must be \"computed\" or an array of 3 numbers");
    entity.inertiaGiven = true;
    entity.inertia = Vector(inertia, inertiaPath, Inertia);
}

// The activation a kind starts with: platforms and the player never sleep.
int32_t DefaultActivation(EntityKind kind)
{
    return kind == Platform || kind == Player ? DISABLE_DEACTIVATION : ACTIVE_TAG;
}

void ReadState(JsonValue value, const Path& path, SceneEntity& entity)
{
    ExpectObject(value, path,
                 {"transform", "drawn", "linearVelocity", "angularVelocity", "activation", "deactivationTime"});
    SceneBodyState& state = entity.state;
    state.transform = Transform(Required(value, path, "transform"), Member(path, "transform"));
    const JsonValue drawn = Optional(value, "drawn");
    state.drawn = drawn ? Transform(drawn, Member(path, "drawn")) : state.transform;
    if (const JsonValue v = Optional(value, "linearVelocity"))
        state.linearVelocity = Vector(v, Member(path, "linearVelocity"), Bounded);
    if (const JsonValue v = Optional(value, "angularVelocity"))
        state.angularVelocity = Vector(v, Member(path, "angularVelocity"), Bounded);
    state.activation = DefaultActivation(entity.kind);
    if (const JsonValue v = Optional(value, "activation")) {
        const Path at = Member(path, "activation");
        state.activation = Named(v, at, kActivationNames);
        if (state.activation != DISABLE_DEACTIVATION && DefaultActivation(entity.kind) == DISABLE_DEACTIVATION)
            Refuse(at, std::string("must be \"always-active\": a ") + NameOf(entity.kind, kKindNames) +
                           " never sleeps");
    }
    if (const JsonValue v = Optional(value, "deactivationTime"))
        state.deactivationTime = NotNegative(v, Member(path, "deactivationTime"));
}

// The whole of a platform's path must lie within the world's bounds. A
// slide reaches amplitude along the axis either side of its centre; a spin
// carries the platform's start round the pivot at the start's distance from
// it, and that turn is worked out in single precision, which the margin
// allows for.
void CheckPath(const PlatformMotion& motion, const btTransform& start, const Path& path)
{
    double reach[3];
    if (motion.kind == MotionKind::Slide) {
        reach[0] = std::fabs(double(motion.axis.x)) * double(motion.amplitude);
        reach[1] = std::fabs(double(motion.axis.y)) * double(motion.amplitude);
        reach[2] = std::fabs(double(motion.axis.z)) * double(motion.amplitude);
    } else {
        const btVector3& o = start.getOrigin();
        const Float3 offset = Sub({o.x(), o.y(), o.z()}, motion.point);
        const double x = offset.x, y = offset.y, z = offset.z;
        reach[0] = reach[1] = reach[2] = std::sqrt(x * x + y * y + z * z) * (1.0 + 1e-6);
    }
    const double point[3] = {motion.point.x, motion.point.y, motion.point.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(point[axis]) + reach[axis] > kMaxWorldCoordinate)
            Refuse(path, (motion.kind == MotionKind::Slide ? "slides" : "turns") +
                             std::string(" the platform past the world's bounds (") +
                             NumberText(kMaxWorldCoordinate) + " from the origin on each axis)");
    }
}

void ReadMotion(JsonValue value, const Path& path, SceneEntity& entity)
{
    if (entity.kind != Platform)
        Refuse(path, "only a platform moves along a motion");
    const Path typePath = Member(path, "type");
    PlatformMotion& motion = entity.motion;
    if (!value.IsObject())
        Refuse(path, "must be an object");
    motion.kind = Named(Required(value, path, "type"), typePath, kMotionNames);
    const char* pointName = motion.kind == MotionKind::Spin ? "pivot" : "centre";
    if (motion.kind == MotionKind::Spin)
        ExpectObject(value, path, {"type", "axis", "pivot", "phase"});
    else
        ExpectObject(value, path, {"type", "axis", "centre", "amplitude", "phase"});
    motion.axis = Axis(Required(value, path, "axis"), Member(path, "axis"));
    motion.point = ToFloat3(Vector(Required(value, path, pointName), Member(path, pointName), Bounded));
    if (motion.kind == MotionKind::Slide)
        motion.amplitude =
            Float(Required(value, path, "amplitude"), Member(path, "amplitude"), 0.0, kMaxWorldCoordinate);
    if (const JsonValue phase = Optional(value, "phase"))
        motion.phaseOffset = Real(phase, Member(path, "phase"), -kTwoPi, kTwoPi);
    CheckPath(motion, entity.start, path);
    entity.hasMotion = true;
}

// An object is a dynamic body of its type's shape; its size and mass are
// the entity's own, checked as for any entity.
void ReadObject(JsonValue value, const Path& path, SceneEntity& entity)
{
    const Path at = Member(path, "object");
    entity.object = Named(value, at, kObjectNames);
    const char* name = NameOf(entity.object, kObjectNames);
    if (entity.kind != Dynamic)
        Refuse(at, std::string("only a dynamic entity is a ") + name);
    const ShapeKind shape = ObjectTypeOf(entity.object).shape;
    if (entity.shape != shape)
        Refuse(Member(path, "shape"),
               std::string("must be \"") + NameOf(shape, kShapeNames) + "\" for a " + name);
}

// A body that moves is at most kMaxMovingSize in each size its shape has.
void CheckMovingSize(const SceneEntity& entity, const Path& path)
{
    const bool moves = entity.kind == Platform || entity.kind == Player || entity.mass > 0.0f;
    if (!moves)
        return;
    if (entity.shape == Plane)
        Refuse(Member(path, "shape"), "must not be \"plane\" for a platform: a plane cannot move");
    const int sizes = entity.shape == Sphere ? 1 : entity.shape == Capsule ? 2 : 3;
    for (int i = 0; i < sizes; ++i) {
        if (entity.params[i] > float(kMaxMovingSize))
            Refuse(Element(Member(path, "params"), size_t(i)),
                   "must be at most " + NumberText(kMaxMovingSize) +
                       " for a body that moves: the physics leaves a larger one out");
    }
}

SceneEntity ReadEntity(JsonValue value, const Path& path)
{
    ExpectObject(
        value, path,
        {"kind", "object", "shape", "params", "mass", "inertia", "start", "state", "motion", "spawned"});
    SceneEntity entity;
    entity.kind = Named(Required(value, path, "kind"), Member(path, "kind"), kKindNames);
    entity.shape = Named(Required(value, path, "shape"), Member(path, "shape"), kShapeNames);
    if (const JsonValue object = Optional(value, "object"))
        ReadObject(object, path, entity);
    ReadShape(value, path, entity);
    ReadMass(value, path, entity);
    CheckMovingSize(entity, path);
    entity.start = Transform(Required(value, path, "start"), Member(path, "start"));
    if (const JsonValue state = Optional(value, "state")) {
        ReadState(state, Member(path, "state"), entity);
        entity.hasState = true;
    }
    if (const JsonValue motion = Optional(value, "motion"))
        ReadMotion(motion, Member(path, "motion"), entity);
    if (const JsonValue spawned = Optional(value, "spawned")) {
        entity.spawned = Flag(spawned, Member(path, "spawned"));
        if (entity.spawned && entity.kind != Dynamic)
            Refuse(Member(path, "spawned"), "only a dynamic entity is spawned");
    }
    return entity;
}

void ReadEntities(JsonValue root, SceneFile& file, int64_t version)
{
    const Path at = Member(kDocument, "entities");
    const JsonValue entities = Required(root, kDocument, "entities");
    if (!entities.IsArray())
        Refuse(at, "must be an array of entities");
    if (entities.Size() > kMaxWorldEntities)
        Refuse(at, "holds " + std::to_string(entities.Size()) + " entities; a world holds at most " +
                       std::to_string(kMaxWorldEntities));
    file.entities.reserve(entities.Size());
    // A version 1 scene holds exactly one player, a later one up to four.
    const size_t mostPlayers = version == 1 ? 1 : size_t(kMaxPlayers);
    const std::string most = version == 1 ? "exactly one" : "1 to " + std::to_string(kMaxPlayers);
    for (size_t i = 0; i < entities.Size(); ++i) {
        const Path path = Element(at, i);
        file.entities.push_back(ReadEntity(entities[i], path));
        if (file.entities.back().kind != Player)
            continue;
        if (file.players.size() == mostPlayers)
            Refuse(Member(path, "kind"),
                   mostPlayers == 1 ? "a second \"player\" (the first is " +
                                          PathText(Element(at, file.players.front().entityIndex)) +
                                          "): a version 1 scene has exactly one"
                                    : "a fifth \"player\": a scene has " + most);
        ScenePlayer player;
        player.number = int32_t(file.players.size()) + 1;
        player.entityIndex = i;
        file.players.push_back(player);
    }
    if (file.players.empty())
        Refuse(at, "no entity of kind \"player\": a scene has " + most);
}

// An entity's index: a whole number from 0 to the last entity.
size_t EntityIndex(JsonValue value, const Path& path, const SceneFile& file)
{
    const double last = double(file.entities.size() - 1);
    const double index =
        Real(value, path, 0.0, last,
             ("must be an entity's index, a whole number from 0 to " + NumberText(last)).c_str());
    if (index != std::floor(index))
        Refuse(path, "must be a whole number");
    return static_cast<size_t>(index);
}

void ReadHolding(JsonValue value, const Path& path, SceneFile& file, ScenePlayer& player)
{
    ExpectObject(value, path, {"entity", "heading", "stuckSeconds"});
    const Path entity = Member(path, "entity");
    player.heldIndex = EntityIndex(Required(value, path, "entity"), entity, file);
    const SceneEntity& held = file.entities[player.heldIndex];
    if (held.kind != Dynamic || !(held.mass > 0.0f))
        Refuse(entity, "must be a dynamic entity with mass above 0: only those are held");
    for (const ScenePlayer& other : file.players) {
        if (&other != &player && other.holding && other.heldIndex == player.heldIndex)
            Refuse(entity, "is held by another player already: a body has one holder");
    }
    if (const JsonValue v = Optional(value, "heading"))
        player.gripHeading = Finite(v, Member(path, "heading"));
    if (const JsonValue v = Optional(value, "stuckSeconds"))
        player.stuckSeconds = NotNegative(v, Member(path, "stuckSeconds"));
    player.holding = true;
}

void ReadParting(JsonValue value, const Path& path, SceneFile& file, ScenePlayer& player)
{
    player.partingIndex = EntityIndex(value, path, file);
    const SceneEntity& parting = file.entities[player.partingIndex];
    if (parting.kind != Dynamic || !(parting.mass > 0.0f))
        Refuse(path, "must be a dynamic entity with mass above 0: only those part from a player");
    if (player.holding && player.heldIndex == player.partingIndex)
        Refuse(path, "is the body the player holds: a held body is not parting");
    player.parting = true;
}

// A player's controller and grip values (the object's fields were checked
// by the caller).
void ReadPlayer(JsonValue value, const Path& path, SceneFile& file, ScenePlayer& player)
{
    if (const JsonValue v = Optional(value, "airborne"))
        player.airborne = Flag(v, Member(path, "airborne"));
    if (const JsonValue v = Optional(value, "groundVelocity"))
        player.groundVelocity = Vector(v, Member(path, "groundVelocity"), Bounded);
    if (const JsonValue v = Optional(value, "groundSpin"))
        player.groundSpin = Vector(v, Member(path, "groundSpin"), Bounded);
    if (const JsonValue v = Optional(value, "holding"))
        ReadHolding(v, Member(path, "holding"), file, player);
    if (const JsonValue v = Optional(value, "parting"))
        ReadParting(v, Member(path, "parting"), file, player);
}

// Version 1's "player": the one player's state, nothing else.
void ReadOnlyPlayer(JsonValue value, const Path& path, SceneFile& file)
{
    ExpectObject(value, path, {"airborne", "groundVelocity", "groundSpin", "holding"});
    ReadPlayer(value, path, file, file.players.front());
}

// Version 1: "player", the one player's state. Later: "players", one state
// for each player, in player order.
void ReadPlayers(JsonValue root, SceneFile& file, int64_t version)
{
    if (version == 1) {
        if (const JsonValue player = Optional(root, "player")) {
            ReadOnlyPlayer(player, Member(kDocument, "player"), file);
            file.hasPlayerState = true;
        }
        return;
    }
    const JsonValue players = Optional(root, "players");
    if (!players)
        return;
    const Path at = Member(kDocument, "players");
    if (!players.IsArray() || players.Size() != file.players.size())
        Refuse(at, "must be an array of " + std::to_string(file.players.size()) +
                       " player states, one for each entity of kind \"player\"");
    // Each state names its player and body: numbers rising from 1, bodies
    // each an entity of kind "player", each once.
    std::vector<ScenePlayer> numbered(file.players.size());
    for (size_t i = 0; i < players.Size(); ++i) {
        const Path path = Element(at, i);
        const JsonValue value = players[i];
        ExpectObject(value, path,
                     {"player", "entity", "airborne", "groundVelocity", "groundSpin", "holding", "parting"});
        const Path numberPath = Member(path, "player");
        const double number = Real(Required(value, path, "player"), numberPath, 1.0, double(kMaxPlayers),
                                   "must be a player's number, 1 to 4");
        if (number != std::floor(number))
            Refuse(numberPath, "must be a whole number");
        ScenePlayer& player = numbered[i];
        player.number = int32_t(number);
        const int32_t lowest = i == 0 ? 1 : numbered[i - 1].number + 1;
        if (player.number < lowest || (i == 0 && player.number != 1))
            Refuse(numberPath, i == 0 ? "must be 1: player 1 comes first" : "must be above the player before");
        const Path entityPath = Member(path, "entity");
        player.entityIndex = EntityIndex(Required(value, path, "entity"), entityPath, file);
        if (file.entities[player.entityIndex].kind != Player)
            Refuse(entityPath, "must be an entity of kind \"player\"");
        for (size_t j = 0; j < i; ++j) {
            if (numbered[j].entityIndex == player.entityIndex)
                Refuse(entityPath, "is the body of " + PathText(Element(at, j)) + " already");
        }
    }
    file.players = numbered;
    for (size_t i = 0; i < players.Size(); ++i)
        ReadPlayer(players[i], Element(at, i), file, file.players[i]);
    file.hasPlayerState = true;
}

void ReadCamera(JsonValue value, SceneFile& file)
{
    const Path path = Member(kDocument, "camera");
    ExpectObject(value, path, {"yaw", "pitch", "zoom", "follow", "eye", "lookAt", "heading"});
    SceneCamera& camera = file.camera;
    if (const JsonValue v = Optional(value, "yaw"))
        camera.yaw = Finite(v, Member(path, "yaw"));
    if (const JsonValue v = Optional(value, "pitch"))
        camera.pitch = FloatWithin(v, Member(path, "pitch"), kMinPitch, kMaxPitch,
                                   "must be a number from 0.1 to 3.0415926");
    if (const JsonValue v = Optional(value, "zoom"))
        camera.zoom = NotNegative(v, Member(path, "zoom"));
    if (const JsonValue v = Optional(value, "follow"))
        camera.follow = static_cast<int32_t>(EntityIndex(v, Member(path, "follow"), file));
    const JsonValue eye = Optional(value, "eye");
    const JsonValue lookAt = Optional(value, "lookAt");
    const JsonValue heading = Optional(value, "heading");
    if (!eye && !lookAt && !heading)
        return;
    if (!eye || !lookAt || !heading)
        Refuse(Member(path, !eye ? "eye" : !lookAt ? "lookAt" : "heading"),
               "missing: \"eye\", \"lookAt\" and \"heading\" come together");
    camera.eye = ToFloat3(Vector(eye, Member(path, "eye"), Finite));
    camera.lookAt = ToFloat3(Vector(lookAt, Member(path, "lookAt"), Finite));
    camera.heading = Finite(heading, Member(path, "heading"));
    camera.hasView = true;
}

// The file's version: 1 or kSceneFileVersion.
int64_t ReadVersion(JsonValue root)
{
    const Path versionPath = Member(kDocument, "version");
    const JsonValue version = Required(root, kDocument, "version");
    if (!version.IsWhole())
        Refuse(versionPath, "must be a whole number");
    const JsonNode& number = version.Node();
    const bool known = number.type == JsonType::Unsigned ? number.whole >= 1 && number.whole <= uint64_t(kSceneFileVersion)
                                                         : number.integer >= 1 && number.integer <= kSceneFileVersion;
    if (!known)
        Refuse(versionPath, "this program reads versions 1 to " + std::to_string(kSceneFileVersion) + ", not " +
                                (number.type == JsonType::Unsigned ? std::to_string(number.whole)
                                                                   : std::to_string(number.integer)));
    return number.type == JsonType::Unsigned ? int64_t(number.whole) : number.integer;
}

void ReadRoot(JsonValue root, SceneFile& file)
{
    ExpectObject(root, kDocument, {"version", "platformPhase", "entities", "player", "players", "camera", "game"});
    const int64_t version = ReadVersion(root);
    // Version 1 has its one "player", later versions "players".
    if (version == 1 && Optional(root, "players"))
        Refuse(Member(kDocument, "players"), "unknown field in a version 1 scene (it has \"player\")");
    if (version != 1 && Optional(root, "player"))
        Refuse(Member(kDocument, "player"), "unknown field in a version " + std::to_string(version) +
                                                " scene (it has \"players\")");
    if (const JsonValue phase = Optional(root, "platformPhase")) {
        const Path at = Member(kDocument, "platformPhase");
        file.platformPhase = Real(phase, at, 0.0, kTwoPi, "must be a number from 0 to below 2 pi");
        if (file.platformPhase >= kTwoPi)
            Refuse(at, "must be a number from 0 to below 2 pi");
    }
    ReadEntities(root, file, version);
    ReadPlayers(root, file, version);
    file.camera.follow = static_cast<int32_t>(file.players.front().entityIndex);
    if (const JsonValue camera = Optional(root, "camera"))
        ReadCamera(camera, file);
    if (const JsonValue game = Optional(root, "game")) {
        const Path path = Member(kDocument, "game");
        if (version == 1)
            ExpectObject(game, path, {"state"});
        else
            ExpectObject(game, path, {"state", "pausedBy"});
        file.gameState = Named(Required(game, path, "state"), Member(path, "state"), kGameStateNames);
        file.hasGameState = true;
        if (const JsonValue by = Optional(game, "pausedBy")) {
            const Path at = Member(path, "pausedBy");
            const double player = Real(by, at, 1.0, double(kMaxPlayers), "must be a player's number, 1 to 4");
            const auto named = std::find_if(file.players.begin(), file.players.end(),
                                            [player](const ScenePlayer& p) { return p.number == player; });
            if (named == file.players.end())
                Refuse(at, "must be the number of one of the scene's players");
            if (file.gameState != Paused)
                Refuse(at, "only a paused game was paused by someone");
            file.pausedBy = static_cast<int32_t>(player);
        }
    }
}

}  // namespace

bool ReadSceneTree(JsonValue root, SceneFile& file, std::string& refusal)
{
    try {
        ReadRoot(root, file);
        return true;
    } catch (const FieldError& refused) {
        refusal = refused.path.empty() ? refused.reason : refused.path + ": " + refused.reason;
        return false;
    }
}
