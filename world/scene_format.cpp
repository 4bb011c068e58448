// Scene files: the JSON reader with its checks and the writer. Every check
// names the field by its JSON path; nothing is built here.
#include "world/scene_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kFloatMax = 3.4028234663852886e38;  // largest finite float
// Nesting the format never needs, and a bound on the values a file may hold
// (a full world has about 60,000), so a hostile file cannot make the reader
// build a deep or huge tree in memory before the checks see it.
constexpr int kMaxDepth = 16;
constexpr size_t kMaxValues = 1000000;
constexpr size_t kMaxFields = 64;  // in one object; the format's have at most a dozen
// The camera's pitch bounds (radians), as the camera clamps it.
constexpr double kMinPitch = 0.1f;
constexpr double kMaxPitch = 3.0415926f;
// A given inertia: mass times length squared within the world's bounds.
constexpr double kMaxInertia = kMaxWorldCoordinate * kMaxWorldCoordinate * kMaxWorldCoordinate;
// How far from orthonormal a basis may be (Bullet keeps its bases within
// single-precision rounding of it).
constexpr double kBasisTolerance = 1e-3;
// An axis this close to length 1 is kept as written, so that a saved
// (already normalised) axis reads back bit for bit.
constexpr double kUnitTolerance = 1e-6;

constexpr std::pair<const char*, EntityKind> kKindNames[] = {
    {"ground", Ground}, {"wall", Wall}, {"platform", Platform}, {"dynamic", Dynamic}, {"player", Player},
};
constexpr std::pair<const char*, ShapeKind> kShapeNames[] = {
    {"plane", Plane}, {"box", Box}, {"sphere", Sphere}, {"cylinder", Cylinder}, {"capsule", Capsule},
};
constexpr std::pair<const char*, int32_t> kActivationNames[] = {
    {"active", ACTIVE_TAG},
    {"sleeping", ISLAND_SLEEPING},
    {"wants-deactivation", WANTS_DEACTIVATION},
    {"always-active", DISABLE_DEACTIVATION},
};
constexpr std::pair<const char*, MotionKind> kMotionNames[] = {
    {"spin", MotionKind::Spin},
    {"slide", MotionKind::Slide},
};
constexpr std::pair<const char*, GameState> kGameStateNames[] = {
    {"running", Running},
    {"paused", Paused},
};

// A refused field: its JSON path and why.
struct FieldError {
    std::string path;
    std::string reason;
};

[[noreturn]] void Refuse(const std::string& path, const std::string& reason)
{
    throw FieldError{path, reason};
}

// Whole numbers as people write them (1000000, not 1e+06), others shortest.
std::string NumberText(double value)
{
    char text[64];
    const bool whole = value == std::floor(value) && std::fabs(value) < 1e15;
    const auto result = whole ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                              : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string Range(double low, double high)
{
    return "must be a number from " + NumberText(low) + " to " + NumberText(high);
}

std::string Member(const std::string& path, const std::string& key)
{
    return path.empty() ? key : path + "." + key;
}

// A field name from the file as a message shows it: a long one cut short.
std::string Shown(const std::string& key)
{
    constexpr size_t kLongest = 40;
    return key.size() <= kLongest ? key : key.substr(0, kLongest) + "...";
}

std::string Element(const std::string& path, size_t index)
{
    return path + "[" + std::to_string(index) + "]";
}

// ------------------------------------------------------------ reading values

void ExpectObject(const Json& value, const std::string& path, std::initializer_list<const char*> fields)
{
    if (!value.is_object())
        Refuse(path, "must be an object");
    for (const auto& item : value.items()) {
        bool known = false;
        for (const char* field : fields)
            known = known || item.key() == field;
        if (!known)
            Refuse(Member(path, Shown(item.key())), "unknown field");
    }
}

const Json& Required(const Json& object, const std::string& path, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        Refuse(Member(path, key), "missing");
    return *found;
}

const Json* Optional(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A number within [low, high], refused with reason (null: the range). The
// reason is a plain text so that nothing is built for the tens of thousands
// of numbers a save holds unless one is refused.
double Real(const Json& value, const std::string& path, double low, double high, const char* reason = nullptr)
{
    if (!value.is_number())
        Refuse(path, "must be a number");
    const double number = value.get<double>();
    if (!(number >= low && number <= high))
        Refuse(path, reason != nullptr ? std::string(reason) : Range(low, high));
    return number;
}

float Float(const Json& value, const std::string& path, double low, double high, const char* reason = nullptr)
{
    return static_cast<float>(Real(value, path, low, high, reason));
}

// Any number single precision holds.
float Finite(const Json& value, const std::string& path)
{
    return Float(value, path, -kFloatMax, kFloatMax, "must be a number within single precision");
}

float NotNegative(const Json& value, const std::string& path)
{
    return Float(value, path, 0.0, kFloatMax, "must be a number >= 0 within single precision");
}

float Bounded(const Json& value, const std::string& path)
{
    return Float(value, path, -kMaxWorldCoordinate, kMaxWorldCoordinate);
}

const Json& Array(const Json& value, const std::string& path, size_t size)
{
    if (!value.is_array() || value.size() != size)
        Refuse(path, "must be an array of " + std::to_string(size) + " numbers");
    return value;
}

btVector3 Vector(const Json& value, const std::string& path, float (*element)(const Json&, const std::string&))
{
    Array(value, path, 3);
    return btVector3(element(value[0], Element(path, 0)), element(value[1], Element(path, 1)),
                     element(value[2], Element(path, 2)));
}

Float3 ToFloat3(const btVector3& v)
{
    return {v.x(), v.y(), v.z()};
}

bool Flag(const Json& value, const std::string& path)
{
    if (!value.is_boolean())
        Refuse(path, "must be true or false");
    return value.get<bool>();
}

template <typename T, size_t N>
T Named(const Json& value, const std::string& path, const std::pair<const char*, T> (&names)[N])
{
    if (value.is_string()) {
        for (const auto& [name, result] : names) {
            if (value.get_ref<const std::string&>() == name)
                return result;
        }
    }
    std::string choices;
    for (size_t i = 0; i < N; ++i)
        choices += std::string(i == 0 ? "" : i + 1 == N ? " or " : ", ") + "\"" + names[i].first + "\"";
    Refuse(path, "must be " + choices);
}

template <typename T, size_t N>
const char* NameOf(T value, const std::pair<const char*, T> (&names)[N])
{
    for (const auto& [name, known] : names) {
        if (known == value)
            return name;
    }
    return nullptr;
}

// A rotation: a quaternion [x, y, z, w] (any length but zero), or a basis of
// three rows that is orthonormal and right-handed within kBasisTolerance.
btMatrix3x3 Rotation(const Json& transform, const std::string& path)
{
    const Json* quaternion = Optional(transform, "rotation");
    const Json* basis = Optional(transform, "basis");
    if (quaternion && basis)
        Refuse(Member(path, "basis"), "give either \"rotation\" or \"basis\", not both");
    if (quaternion) {
        const std::string at = Member(path, "rotation");
        Array(*quaternion, at, 4);
        float q[4];
        double length = 0.0;
        for (size_t i = 0; i < 4; ++i) {
            q[i] = Float((*quaternion)[i], Element(at, i), -1.0e6, 1.0e6);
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
    const std::string at = Member(path, "basis");
    if (!basis->is_array() || basis->size() != 3)
        Refuse(at, "must be an array of 3 rows of 3 numbers");
    btMatrix3x3 result;
    for (size_t row = 0; row < 3; ++row)
        result[int(row)] = Vector((*basis)[row], Element(at, row), Finite);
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

btTransform Transform(const Json& value, const std::string& path)
{
    ExpectObject(value, path, {"position", "rotation", "basis"});
    const btVector3 position = Vector(Required(value, path, "position"), Member(path, "position"), Bounded);
    return btTransform(Rotation(value, path), position);
}

// A direction: any vector but zero, scaled to length 1 unless it has it.
Float3 Axis(const Json& value, const std::string& path)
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

std::string Positive()
{
    return "must be a number > 0 and <= " + NumberText(kMaxWorldCoordinate);
}

void ReadShape(const Json& value, const std::string& path, SceneEntity& entity)
{
    const std::string at = Member(path, "params");
    const btVector3 p = Vector(Required(value, path, "params"), at, Bounded);
    for (int i = 0; i < 3; ++i)
        entity.params[i] = p[i];
    switch (entity.shape) {
    case Plane:
        if (p.isZero())
            Refuse(at, "a plane's normal must not be the zero vector");
        break;
    case Box:
    case Cylinder:
        for (size_t i = 0; i < 3; ++i) {
            if (!(p[int(i)] > 0.0f))
                Refuse(Element(at, i), Positive());
        }
        break;
    case Sphere:
    case Capsule:
        if (!(p.x() > 0.0f))
            Refuse(Element(at, 0), Positive());
        if (entity.shape == Capsule && p.y() < 0.0f)
            Refuse(Element(at, 1), Range(0.0, kMaxWorldCoordinate));
        break;
    }
}

void ReadMass(const Json& value, const std::string& path, SceneEntity& entity)
{
    const std::string at = Member(path, "mass");
    entity.mass = Float(Required(value, path, "mass"), at, 0.0, kMaxWorldCoordinate);
    const bool fixedKind = entity.kind == Ground || entity.kind == Wall || entity.kind == Platform;
    if (entity.mass != 0.0f && (fixedKind || entity.shape == Plane))
        Refuse(at, fixedKind ? std::string("must be 0: a ") + NameOf(entity.kind, kKindNames) + " does not fall"
                             : "must be 0: a plane cannot move");
    if (entity.kind == Player && !(entity.mass > 0.0f))
        Refuse(at, "must be above 0: the player's body moves");

    const Json& inertia = Required(value, path, "inertia");
    const std::string inertiaPath = Member(path, "inertia");
    if (inertia.is_string() && inertia.get_ref<const std::string&>() == "computed") {
        entity.inertiaGiven = false;
        return;
    }
    if (!inertia.is_array())
        Refuse(inertiaPath, "must be \"computed\" or an array of 3 numbers");
    entity.inertiaGiven = true;
    entity.inertia = Vector(inertia, inertiaPath, [](const Json& v, const std::string& at) {
        return Float(v, at, 0.0, kMaxInertia);
    });
}

// The activation a kind starts with: platforms and the player never sleep.
int32_t DefaultActivation(EntityKind kind)
{
    return kind == Platform || kind == Player ? DISABLE_DEACTIVATION : ACTIVE_TAG;
}

void ReadState(const Json& value, const std::string& path, SceneEntity& entity)
{
    ExpectObject(value, path,
                 {"transform", "drawn", "linearVelocity", "angularVelocity", "activation", "deactivationTime"});
    SceneBodyState& state = entity.state;
    state.transform = Transform(Required(value, path, "transform"), Member(path, "transform"));
    const Json* drawn = Optional(value, "drawn");
    state.drawn = drawn ? Transform(*drawn, Member(path, "drawn")) : state.transform;
    if (const Json* v = Optional(value, "linearVelocity"))
        state.linearVelocity = Vector(*v, Member(path, "linearVelocity"), Bounded);
    if (const Json* v = Optional(value, "angularVelocity"))
        state.angularVelocity = Vector(*v, Member(path, "angularVelocity"), Bounded);
    state.activation = DefaultActivation(entity.kind);
    if (const Json* v = Optional(value, "activation")) {
        const std::string at = Member(path, "activation");
        state.activation = Named(*v, at, kActivationNames);
        if (state.activation != DISABLE_DEACTIVATION && DefaultActivation(entity.kind) == DISABLE_DEACTIVATION)
            Refuse(at, std::string("must be \"always-active\": a ") + NameOf(entity.kind, kKindNames) +
                           " never sleeps");
    }
    if (const Json* v = Optional(value, "deactivationTime"))
        state.deactivationTime = NotNegative(*v, Member(path, "deactivationTime"));
}

void ReadMotion(const Json& value, const std::string& path, SceneEntity& entity)
{
    if (entity.kind != Platform)
        Refuse(path, "only a platform moves along a motion");
    const std::string typePath = Member(path, "type");
    PlatformMotion& motion = entity.motion;
    if (!value.is_object())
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
    if (const Json* phase = Optional(value, "phase"))
        motion.phaseOffset = Real(*phase, Member(path, "phase"), -kTwoPi, kTwoPi);
    entity.hasMotion = true;
}

SceneEntity ReadEntity(const Json& value, const std::string& path)
{
    ExpectObject(value, path,
                 {"kind", "shape", "params", "mass", "inertia", "start", "state", "motion", "spawned"});
    SceneEntity entity;
    entity.kind = Named(Required(value, path, "kind"), Member(path, "kind"), kKindNames);
    entity.shape = Named(Required(value, path, "shape"), Member(path, "shape"), kShapeNames);
    ReadShape(value, path, entity);
    ReadMass(value, path, entity);
    entity.start = Transform(Required(value, path, "start"), Member(path, "start"));
    if (const Json* state = Optional(value, "state")) {
        ReadState(*state, Member(path, "state"), entity);
        entity.hasState = true;
    }
    if (const Json* motion = Optional(value, "motion"))
        ReadMotion(*motion, Member(path, "motion"), entity);
    if (const Json* spawned = Optional(value, "spawned")) {
        entity.spawned = Flag(*spawned, Member(path, "spawned"));
        if (entity.spawned && entity.kind != Dynamic)
            Refuse(Member(path, "spawned"), "only a dynamic entity is spawned");
    }
    return entity;
}

void ReadEntities(const Json& root, SceneFile& file)
{
    const Json& entities = Required(root, "", "entities");
    if (!entities.is_array())
        Refuse("entities", "must be an array of entities");
    if (entities.size() > kMaxWorldEntities)
        Refuse("entities", "holds " + std::to_string(entities.size()) + " entities; a world holds at most " +
                               std::to_string(kMaxWorldEntities));
    bool havePlayer = false;
    for (size_t i = 0; i < entities.size(); ++i) {
        const std::string path = Element("entities", i);
        file.entities.push_back(ReadEntity(entities[i], path));
        if (file.entities.back().kind != Player)
            continue;
        if (havePlayer)
            Refuse(Member(path, "kind"), "a second \"player\" (the first is " + Element("entities", file.playerIndex) +
                                             "): a scene has exactly one");
        havePlayer = true;
        file.playerIndex = i;
    }
    if (!havePlayer)
        Refuse("entities", "no entity of kind \"player\": a scene has exactly one");
}

// An entity's index: a whole number from 0 to the last entity.
size_t EntityIndex(const Json& value, const std::string& path, const SceneFile& file)
{
    const double last = double(file.entities.size() - 1);
    const double index =
        Real(value, path, 0.0, last,
             ("must be an entity's index, a whole number from 0 to " + NumberText(last)).c_str());
    if (index != std::floor(index))
        Refuse(path, "must be a whole number");
    return static_cast<size_t>(index);
}

void ReadHolding(const Json& value, SceneFile& file)
{
    ExpectObject(value, "player.holding", {"entity", "heading", "stuckSeconds"});
    ScenePlayer& player = file.player;
    player.heldIndex = EntityIndex(Required(value, "player.holding", "entity"), "player.holding.entity", file);
    const SceneEntity& held = file.entities[player.heldIndex];
    if (held.kind != Dynamic || !(held.mass > 0.0f))
        Refuse("player.holding.entity", "must be a dynamic entity with mass above 0: only those are held");
    if (const Json* v = Optional(value, "heading"))
        player.gripHeading = Finite(*v, "player.holding.heading");
    if (const Json* v = Optional(value, "stuckSeconds"))
        player.stuckSeconds = NotNegative(*v, "player.holding.stuckSeconds");
    player.holding = true;
}

void ReadPlayer(const Json& value, SceneFile& file)
{
    ExpectObject(value, "player", {"airborne", "groundVelocity", "groundSpin", "holding"});
    ScenePlayer& player = file.player;
    if (const Json* v = Optional(value, "airborne"))
        player.airborne = Flag(*v, "player.airborne");
    if (const Json* v = Optional(value, "groundVelocity"))
        player.groundVelocity = Vector(*v, "player.groundVelocity", Bounded);
    if (const Json* v = Optional(value, "groundSpin"))
        player.groundSpin = Vector(*v, "player.groundSpin", Bounded);
    if (const Json* v = Optional(value, "holding"))
        ReadHolding(*v, file);
    file.hasPlayerState = true;
}

void ReadCamera(const Json& value, SceneFile& file)
{
    ExpectObject(value, "camera", {"yaw", "pitch", "zoom", "follow", "eye", "lookAt", "heading"});
    SceneCamera& camera = file.camera;
    if (const Json* v = Optional(value, "yaw"))
        camera.yaw = Finite(*v, "camera.yaw");
    if (const Json* v = Optional(value, "pitch"))
        camera.pitch = Float(*v, "camera.pitch", kMinPitch, kMaxPitch, "must be a number from 0.1 to 3.0415926");
    if (const Json* v = Optional(value, "zoom"))
        camera.zoom = NotNegative(*v, "camera.zoom");
    if (const Json* v = Optional(value, "follow"))
        camera.follow = static_cast<int32_t>(EntityIndex(*v, "camera.follow", file));
    const Json* eye = Optional(value, "eye");
    const Json* lookAt = Optional(value, "lookAt");
    const Json* heading = Optional(value, "heading");
    if (!eye && !lookAt && !heading)
        return;
    if (!eye || !lookAt || !heading)
        Refuse(!eye ? "camera.eye" : !lookAt ? "camera.lookAt" : "camera.heading",
               "missing: \"eye\", \"lookAt\" and \"heading\" come together");
    camera.eye = ToFloat3(Vector(*eye, "camera.eye", Finite));
    camera.lookAt = ToFloat3(Vector(*lookAt, "camera.lookAt", Finite));
    camera.heading = Finite(*heading, "camera.heading");
    camera.hasView = true;
}

void ReadRoot(const Json& root, SceneFile& file)
{
    ExpectObject(root, "", {"version", "platformPhase", "entities", "player", "camera", "game"});
    const Json& version = Required(root, "", "version");
    if (!version.is_number_integer())
        Refuse("version", "must be a whole number");
    if (version.get<int64_t>() != kSceneFileVersion)
        Refuse("version", "this program reads version " + std::to_string(kSceneFileVersion) + ", not " +
                              version.dump());
    if (const Json* phase = Optional(root, "platformPhase")) {
        file.platformPhase = Real(*phase, "platformPhase", 0.0, kTwoPi, "must be a number from 0 to below 2 pi");
        if (file.platformPhase >= kTwoPi)
            Refuse("platformPhase", "must be a number from 0 to below 2 pi");
    }
    ReadEntities(root, file);
    if (const Json* player = Optional(root, "player"))
        ReadPlayer(*player, file);
    file.camera.follow = static_cast<int32_t>(file.playerIndex);
    if (const Json* camera = Optional(root, "camera"))
        ReadCamera(*camera, file);
    if (const Json* game = Optional(root, "game")) {
        ExpectObject(*game, "game", {"state"});
        file.gameState = Named(Required(*game, "game", "state"), "game.state", kGameStateNames);
        file.hasGameState = true;
    }
}

// Watches the parser: nesting, the number of values and repeated keys, each
// refused as soon as it is seen.
class ParseWatch {
public:
    bool operator()(int depth, Json::parse_event_t event, Json& parsed)
    {
        if (depth > kMaxDepth)
            Refuse("", "nested deeper than " + std::to_string(kMaxDepth) + " levels");
        switch (event) {
        case Json::parse_event_t::object_start:
            starts_.push_back(keys_.size());
            break;
        case Json::parse_event_t::object_end:
            keys_.resize(starts_.back());
            starts_.pop_back();
            break;
        case Json::parse_event_t::key: {
            // Objects of the format have a dozen fields at most; a linear
            // look through the open object's keys is the quickest, and the
            // bound keeps a hostile object from making it quadratic.
            const std::string& key = parsed.get_ref<const std::string&>();
            if (keys_.size() - starts_.back() >= kMaxFields)
                Refuse("", "an object with more than " + std::to_string(kMaxFields) + " fields");
            if (std::find(keys_.begin() + std::ptrdiff_t(starts_.back()), keys_.end(), key) != keys_.end())
                Refuse("", "the field \"" + Shown(key) + "\" appears twice in one object");
            keys_.push_back(key);
            break;
        }
        case Json::parse_event_t::value:
            if (++values_ > kMaxValues)
                Refuse("", "more than " + std::to_string(kMaxValues) + " values");
            break;
        default:
            break;
        }
        return true;
    }

private:
    std::vector<std::string> keys_;    // the keys of every open object, outermost first
    std::vector<size_t> starts_;       // where each open object's keys begin in keys_
    size_t values_ = 0;
};

// nlohmann's message without its "[json.exception...] " tag.
std::string ParserReason(const Json::exception& failure)
{
    std::string text = failure.what();
    const size_t tag = text.find("] ");
    if (tag != std::string::npos)
        text.erase(0, tag + 2);
    return "not valid JSON: " + text;
}

// ------------------------------------------------------------ writing

Json Number(float value)
{
    return Json(SceneFloatValue(value));
}

// Three numbers as one array, built straight from the values (an
// initializer list of Json copies every element twice).
Json Numbers(float x, float y, float z)
{
    return Json(std::array<double, 3>{SceneFloatValue(x), SceneFloatValue(y), SceneFloatValue(z)});
}

Json Numbers(const btVector3& v)
{
    return Numbers(v.x(), v.y(), v.z());
}

Json Numbers(Float3 v)
{
    return Numbers(v.x, v.y, v.z);
}

Json TransformJson(const btTransform& transform)
{
    Json out = Json::object();
    out["position"] = Numbers(transform.getOrigin());
    const btMatrix3x3& basis = transform.getBasis();
    if (!(basis == btMatrix3x3::getIdentity())) {
        out["basis"] = Json::array({Numbers(basis[0]), Numbers(basis[1]), Numbers(basis[2])});
    }
    return out;
}

bool SameBits(const btTransform& a, const btTransform& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

Json MotionJson(const PlatformMotion& motion)
{
    Json out = Json::object();
    out["type"] = NameOf(motion.kind, kMotionNames);
    out["axis"] = Numbers(motion.axis);
    if (motion.kind == MotionKind::Spin) {
        out["pivot"] = Numbers(motion.point);
    } else {
        out["centre"] = Numbers(motion.point);
        out["amplitude"] = Number(motion.amplitude);
    }
    if (motion.phaseOffset != 0.0)
        out["phase"] = motion.phaseOffset;
    return out;
}

Json EntityJson(const SceneEntity& entity)
{
    Json out = Json::object();
    out["kind"] = NameOf(entity.kind, kKindNames);
    out["shape"] = NameOf(entity.shape, kShapeNames);
    out["params"] = Numbers(entity.params[0], entity.params[1], entity.params[2]);
    out["mass"] = Number(entity.mass);
    out["inertia"] = entity.inertiaGiven ? Numbers(entity.inertia) : Json("computed");
    out["start"] = TransformJson(entity.start);
    if (entity.hasState) {
        const SceneBodyState& state = entity.state;
        Json body = Json::object();
        body["transform"] = TransformJson(state.transform);
        if (!SameBits(state.transform, state.drawn))
            body["drawn"] = TransformJson(state.drawn);
        body["linearVelocity"] = Numbers(state.linearVelocity);
        body["angularVelocity"] = Numbers(state.angularVelocity);
        const char* activation = NameOf(state.activation, kActivationNames);
        body["activation"] = activation ? activation : "active";
        body["deactivationTime"] = Number(state.deactivationTime);
        out["state"] = std::move(body);
    }
    if (entity.hasMotion)
        out["motion"] = MotionJson(entity.motion);
    if (entity.spawned)
        out["spawned"] = true;
    return out;
}

// The indented text with every array of plain numbers on one line, the way
// people write vectors: [0.0, 1.0, 0.0] instead of five lines.
std::string CompactNumberArrays(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        out.push_back(c);
        if (inString) {
            if (c == '\\')
                out.push_back(text[++i]);
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '[')
            continue;
        const size_t end = text.find_first_of("[]{}\"", i + 1);
        if (end == std::string::npos || text[end] != ']')
            continue;
        for (size_t j = i + 1; j < end; ++j) {
            if (text[j] == ',')
                out += ", ";
            else if (text[j] != ' ' && text[j] != '\n')
                out.push_back(text[j]);
        }
        out.push_back(']');
        i = end;
    }
    return out;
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
    return static_cast<double>(value);
}

bool ParseSceneFile(std::string_view bytes, const std::string& name, SceneFile& file, std::string& error)
{
    file = SceneFile();
    try {
        const Json root = Json::parse(bytes.begin(), bytes.end(), ParseWatch());
        ReadRoot(root, file);
        return true;
    } catch (const FieldError& refused) {
        error = name + ": " + (refused.path.empty() ? "" : refused.path + ": ") + refused.reason;
    } catch (const Json::exception& failure) {
        error = name + ": " + ParserReason(failure);
    } catch (const std::bad_alloc&) {
        error = name + ": too large to read into memory";
    }
    return false;
}

namespace {

Json SceneJson(const SceneFile& file)
{
    Json root = Json::object();
    root["version"] = kSceneFileVersion;
    root["platformPhase"] = file.platformPhase;
    Json entities = Json::array();
    for (const SceneEntity& entity : file.entities)
        entities.push_back(EntityJson(entity));
    root["entities"] = std::move(entities);
    if (file.hasPlayerState) {
        Json player = Json::object();
        player["airborne"] = file.player.airborne;
        player["groundVelocity"] = Numbers(file.player.groundVelocity);
        player["groundSpin"] = Numbers(file.player.groundSpin);
        if (file.player.holding) {
            Json holding = Json::object();
            holding["entity"] = static_cast<int64_t>(file.player.heldIndex);
            holding["heading"] = Number(file.player.gripHeading);
            holding["stuckSeconds"] = Number(file.player.stuckSeconds);
            player["holding"] = std::move(holding);
        }
        root["player"] = std::move(player);
    }
    const SceneCamera& c = file.camera;
    Json camera = Json::object();
    camera["yaw"] = Number(c.yaw);
    camera["pitch"] = Number(c.pitch);
    camera["zoom"] = Number(c.zoom);
    camera["follow"] = c.follow < 0 ? static_cast<int64_t>(file.playerIndex) : int64_t(c.follow);
    if (c.hasView) {
        camera["eye"] = Numbers(c.eye);
        camera["lookAt"] = Numbers(c.lookAt);
        camera["heading"] = Number(c.heading);
    }
    root["camera"] = std::move(camera);
    if (file.hasGameState)
        root["game"] = Json::object({{"state", NameOf(file.gameState, kGameStateNames)}});
    return root;
}

std::string SceneText(const Json& root)
{
    return CompactNumberArrays(root.dump(2)) + "\n";
}

}  // namespace

std::string FormatSceneFile(const SceneFile& file)
{
    return SceneText(SceneJson(file));
}

bool FormatCheckedSceneFile(const SceneFile& file, const std::string& name, std::string& text, std::string& error)
{
    const Json root = SceneJson(file);
    SceneFile check;
    try {
        ReadRoot(root, check);
    } catch (const FieldError& refused) {
        error = name + ": " + (refused.path.empty() ? "" : refused.path + ": ") + refused.reason;
        return false;
    }
    text = SceneText(root);
    return true;
}
