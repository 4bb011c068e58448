// Camera control: orbit input, goals around the followed entity, exponential
// smoothing of the eye and look-at points, the heading and the view matrix.
#include "world/camera.h"

#include <cassert>
#include <cmath>

#include "core/settings.h"
#include "world/world.h"

namespace {

constexpr float kPitchMin = 0.1f;
constexpr float kPitchMax = 3.0415926f;  // pi - 0.1
// Zoom stops here: the eye stays within 30 m (3 x (3^2 + 1)) of its target,
// where the whole course is in view and the player is still about 10 pixels
// tall on a 360-row picture. Further out the scene shrinks to a few pixels
// and then to nothing, and the depth buffer can no longer tell bodies apart.
constexpr float kZoomMax = 3.0f;
// The eye keeps this far (m) in front of a static body it is pulled in
// front of, measured back along the line to its target: the near plane
// (1 mm) never reaches the surface.
constexpr float kEyeClearance = 0.1f;
constexpr float kAimZoom = 1.2f;              // zoom restored while aiming at the player
constexpr double kLookAtWobble = 0.99999999;  // smoothing constants with CameraWobble on
constexpr double kEyeWobble = 0.9999999;
constexpr double kAimSmoothing = 0.99999;  // look-at constant while aiming at the player

float Sign(bool inverted)
{
    return inverted ? -1.0f : 1.0f;
}

bool IsFinite(Float3 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Float3 MotionStateOrigin(const Entity* entity)
{
    if (entity == nullptr || entity->motionState == nullptr)
        return {};
    btTransform transform;
    entity->motionState->getWorldTransform(transform);
    const btVector3& o = transform.getOrigin();
    return {o.x(), o.y(), o.z()};
}

// Moves point towards goal by 1 - (1 - k)^(dt / k) of the way: the power in
// double, the factor in float. A full step lands exactly on the goal, and a
// point that is no longer finite restarts at its goal.
void Smooth(Float3& point, Float3 goal, double k, double dt)
{
    const float factor = static_cast<float>(1.0 - std::pow(1.0 - k, dt / k));
    if (factor >= 1.0f || !IsFinite(point)) {
        point = goal;
        return;
    }
    point = Add(point, Scale(Sub(goal, point), factor));
}

// The eye the picture is drawn from: the orbit's eye, pulled towards pivot
// (the followed entity's origin) in front of the first static or kinematic
// body (the ground, a wall, a platform; never the followed one) that the
// line from pivot to the eye meets, kEyeClearance short of it and never past
// the pivot. Moving bodies and the player hide nothing. Without a dynamics
// world, or when nothing is in the way, the orbit's eye.
Float3 ClearEye(const World& world, const Entity* followed, Float3 pivot, Float3 eye)
{
    const Float3 along = Sub(eye, pivot);
    const float length = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
    if (world.physicsWorld == nullptr || !IsFinite(pivot) || !(length > 0.0f) || !std::isfinite(length))
        return eye;
    const btVector3 from(pivot.x, pivot.y, pivot.z);
    const btVector3 to(eye.x, eye.y, eye.z);
    btCollisionWorld::AllHitsRayResultCallback hits(from, to);
    world.physicsWorld->rayTest(from, to, hits);
    float nearest = 2.0f;  // a fraction of the line; above 1: nothing in the way
    for (int i = 0; i < hits.m_collisionObjects.size(); ++i) {
        const btCollisionObject* hit = hits.m_collisionObjects[i];
        if (hit->isStaticOrKinematicObject() && (followed == nullptr || hit != followed->body))
            nearest = std::fmin(nearest, hits.m_hitFractions[i]);
    }
    if (nearest > 1.0f)
        return eye;
    const float kept = std::fmax(0.0f, nearest * length - kEyeClearance);
    return Add(pivot, Scale(along, kept / length));
}

// A view is usable when every entry is finite and its x and z axes (the
// first and third columns of the upper 3 x 3) have unit length; LookToLH
// gives zero axes for a zero direction or one parallel to the up vector.
bool IsUsableView(const Matrix4& view)
{
    for (const auto& row : view.m) {
        for (float value : row) {
            if (!std::isfinite(value))
                return false;
        }
    }
    for (int column : {0, 2}) {
        const float lengthSq = view.m[0][column] * view.m[0][column] + view.m[1][column] * view.m[1][column] +
                               view.m[2][column] * view.m[2][column];
        if (std::fabs(lengthSq - 1.0f) > 1.0e-3f)
            return false;
    }
    return true;
}

// Orbit and zoom input: the look motion orbits, or with zoom drag held its
// vertical part zooms. A value the input would make non-finite keeps its
// previous value; then the range clamps apply.
void ApplyOrbitInput(CameraOrbit& orbit, const Intent& intent, float kMouse, float kPad, const Settings& settings)
{
    const float mx = intent.lookX;
    const float my = intent.lookY;
    const float rx = intent.padLookX;
    const float ry = intent.padLookY;
    float yaw = orbit.cameraYaw;
    float pitch = orbit.cameraPitch;
    float zoom = orbit.cameraZoom;

    if (!Has(intent, IntentZoomDrag)) {
        yaw -=
            rx * kPad * Sign(settings.invertControllerXAxis) + mx * kMouse * Sign(settings.invertMouseXAxis);
        pitch +=
            my * kMouse * Sign(settings.invertMouseYAxis) - ry * kPad * Sign(settings.invertControllerYAxis);
    } else {
        zoom = static_cast<float>(zoom + (my * 0.005 - ry * 0.01));
    }
    zoom = static_cast<float>(zoom - intent.zoomWheel * 0.005);

    if (std::isfinite(yaw))
        orbit.cameraYaw = yaw;
    if (std::isfinite(pitch))
        orbit.cameraPitch = pitch;
    if (std::isfinite(zoom))
        orbit.cameraZoom = zoom;
}

}  // namespace

void SeedCamera(CameraController& camera)
{
    camera.eyeGoal = {0.0f, 0.0f, -1.0f};
    camera.lookAtGoal = {0.0f, 0.0f, 0.0f};
    camera.eyeSmoothing = 1.0;
    camera.lookAtSmoothing = 1.0;
}

void UpdateCamera(LocalView& view, const Intent& intent, double dt, const Settings& settings, const World& world,
                  Matrix4& cameraView)
{
    CameraController& camera = view.camera;
    CameraOrbit& orbit = view.orbit;
    // A frame time that is negative or not finite moves nothing.
    if (!(dt >= 0.0) || !std::isfinite(dt))
        dt = 0.0;

    const float kMouse = static_cast<float>(settings.mSensibility * 0.005);
    const float kPad = static_cast<float>(settings.xSensibility * 6.0 * dt);

    if (camera.inputEnabled) {
        ApplyOrbitInput(orbit, intent, std::isfinite(kMouse) ? kMouse : 0.0f, std::isfinite(kPad) ? kPad : 0.0f,
                        settings);
    }

    if (!(orbit.cameraZoom >= 0.0f))
        orbit.cameraZoom = 0.0f;
    if (orbit.cameraZoom > kZoomMax)
        orbit.cameraZoom = kZoomMax;
    if (orbit.cameraPitch >= kPitchMax) {
        orbit.cameraPitch = kPitchMax;
    } else if (orbit.cameraPitch <= kPitchMin) {
        orbit.cameraPitch = kPitchMin;
    }

    const float zoom = orbit.cameraZoom;
    const float r = zoom * zoom + 1.0f;
    const float sinPitch = std::sin(orbit.cameraPitch);
    const Float3 u = {sinPitch * std::cos(orbit.cameraYaw), std::cos(orbit.cameraPitch),
                      sinPitch * std::sin(orbit.cameraYaw)};

    const Entity* followed = FollowedEntity(world, view.target, view.player);
    const Float3 target = MotionStateOrigin(followed);
    const Entity* own = world.players[size_t(view.player)];

    camera.lookAtGoal = Add(target, Scale(u, r));
    camera.lookAtSmoothing = settings.cameraWobble ? kLookAtWobble : 1.0;
    camera.eyeGoal = Sub(target, Scale(u, zoom * r));
    camera.eyeSmoothing = settings.cameraWobble ? kEyeWobble : 1.0;

    if (Has(intent, IntentAim)) {
        camera.inputEnabled = false;
        if (own != nullptr)
            camera.lookAtGoal = MotionStateOrigin(own);
        orbit.cameraZoom = kAimZoom;
        camera.lookAtSmoothing = kAimSmoothing;
    } else if (!camera.inputEnabled) {
        camera.inputEnabled = true;
    }

    Smooth(camera.eye, camera.eyeGoal, camera.eyeSmoothing, dt);
    Smooth(camera.lookAt, camera.lookAtGoal, camera.lookAtSmoothing, dt);

    const Float3 direction = Sub(camera.lookAt, camera.eye);
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // A zero direction has heading 0; one of infinite or NaN length keeps the
    // last finite heading, so player movement never turns by NaN.
    if (std::isfinite(length)) {
        Float3 d;
        if (length > 0.0f)
            d = {direction.x / length, direction.y / length, direction.z / length};
        const float heading = std::atan2(d.z, d.x);
        if (std::isfinite(heading))
            camera.heading = heading;
    }

    // What the picture shows, after the orbit, the smoothing and the heading:
    // only the drawn eye is pulled in front of what hides the target, so the
    // heading the player walks by and the eye that carries over to the next
    // frame stay the orbit's.
    camera.shownEye = ClearEye(world, followed, target, camera.eye);
    const Matrix4 lookTo = LookToLH(camera.shownEye, Sub(camera.lookAt, camera.shownEye), {0.0f, 1.0f, 0.0f});
    if (IsUsableView(lookTo))
        cameraView = lookTo;
}

Entity* FollowedEntity(const World& world, EntityId target, int player)
{
    if (Entity* entity = FindEntity(world, target))
        return entity;
    if (player >= 0 && player < kMaxPlayers && world.players[size_t(player)] != nullptr)
        return world.players[size_t(player)];
    if (world.players[0] != nullptr)
        return world.players[0];
    return world.entities.empty() ? nullptr : world.entities.front();
}

void StepFollowedEntity(LocalView& view, const World& world, int32_t steps)
{
    const size_t count = world.entities.size();
    if (steps == 0 || count == 0)
        return;
    const Entity* followed = FollowedEntity(world, view.target, view.player);
    int32_t index = static_cast<int32_t>(IndexOfEntity(world, followed->id));
    for (; steps < 0; ++steps)
        index = PreviousCameraTarget(index, count);
    for (; steps > 0; --steps)
        index = NextCameraTarget(index, count);
    view.target = world.entities[static_cast<size_t>(index)]->id;
}

int32_t PreviousCameraTarget(int32_t index, size_t entityCount)
{
    if (entityCount == 0)
        return 0;
    const int64_t previous = static_cast<int64_t>(index) - 1;
    if (previous < 0)
        return static_cast<int32_t>(entityCount - 1);
    return static_cast<int32_t>(previous);
}

int32_t NextCameraTarget(int32_t index, size_t entityCount)
{
    if (entityCount == 0)
        return 0;
    const int64_t next = static_cast<int64_t>(index) + 1;
    // Compared unsigned: a negative index also wraps to 0.
    if (static_cast<uint64_t>(next) > static_cast<uint64_t>(entityCount - 1))
        return 0;
    return static_cast<int32_t>(next);
}
