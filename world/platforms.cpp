#include "world/platforms.h"

#include <cassert>
#include <cmath>

#include "world/entity.h"
#include "world/world.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kPhaseRate = kPi / 2.0;  // radians per second: a full path every 4 s

bool IsIdentity(const btMatrix3x3& basis)
{
    return basis == btMatrix3x3::getIdentity();
}

// The start rotation as a row-vector matrix with no translation.
Matrix4 StartRotation(const Entity& entity)
{
    return MatrixFromTransform(btTransform(entity.startTransform.getBasis(), btVector3(0, 0, 0)));
}

// Spin: the start pose turned about the axis through the point. A platform
// that starts on the point with no rotation of its own turns in place; the
// shortcuts keep those poses free of rounding from multiplying by identities.
Matrix4 SpinPose(const PlatformMotion& motion, float angle)
{
    const Matrix4 turn = RotationAbout(motion.axis, angle);
    const btTransform& start = motion.entity->startTransform;
    const Matrix4 rotation = IsIdentity(start.getBasis()) ? turn : Multiply(StartRotation(*motion.entity), turn);
    const btVector3& o = start.getOrigin();
    const Float3 offset = Sub({o.x(), o.y(), o.z()}, motion.point);
    Float3 origin = motion.point;
    if (offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f) {
        origin = Add(TransformPoint(offset, turn), motion.point);
    }
    return Multiply(rotation, Translation(origin.x, origin.y, origin.z));
}

// Slide: the start rotation at centre + axis x amplitude x sin, in double
// precision and rounded to float.
Matrix4 SlidePose(const PlatformMotion& motion, float angle)
{
    const double s = std::sin(static_cast<double>(angle));
    const double reach = static_cast<double>(motion.amplitude);
    const float x = static_cast<float>(double(motion.point.x) + double(motion.axis.x) * reach * s);
    const float y = static_cast<float>(double(motion.point.y) + double(motion.axis.y) * reach * s);
    const float z = static_cast<float>(double(motion.point.z) + double(motion.axis.z) * reach * s);
    const btMatrix3x3& basis = motion.entity->startTransform.getBasis();
    if (IsIdentity(basis)) {
        return Translation(x, y, z);
    }
    return MatrixFromTransform(btTransform(basis, btVector3(x, y, z)));
}

}  // namespace

Matrix4 RotationAbout(Float3 axis, float angle)
{
    float s, c;
    SinCos(angle, &s, &c);
    const float ax = axis.x, ay = axis.y, az = axis.z;
    const float k = 1.0f - c;
    Matrix4 r = Identity();
    // The diagonal as a^2 + c (1 - a^2): exactly 1 on the axis and c across it.
    r.m[0][0] = ax * ax + c * (1.0f - ax * ax);
    r.m[1][1] = ay * ay + c * (1.0f - ay * ay);
    r.m[2][2] = az * az + c * (1.0f - az * az);
    r.m[0][1] = k * ax * ay + s * az;
    r.m[0][2] = k * ax * az - s * ay;
    r.m[1][0] = k * ax * ay - s * az;
    r.m[1][2] = k * ay * az + s * ax;
    r.m[2][0] = k * ax * az + s * ay;
    r.m[2][1] = k * ay * az - s * ax;
    return r;
}

Matrix4 PlatformPose(const PlatformMotion& motion, double phase)
{
    assert(motion.entity && "a platform motion moves an entity");
    const float angle = static_cast<float>(phase + motion.phaseOffset);
    return motion.kind == MotionKind::Spin ? SpinPose(motion, angle) : SlidePose(motion, angle);
}

void AnimatePlatforms(World& world, double dt)
{
    // A clock fault must not carry a NaN into the phase and from there into
    // every platform transform, nor move the phase backwards out of [0, 2 pi).
    if (!std::isfinite(dt) || dt < 0.0) {
        dt = 0.0;
    }
    world.platformPhase += dt * kPhaseRate;
    if (world.platformPhase >= kTwoPi) {
        world.platformPhase = 0.0;
    }
    for (const PlatformMotion& motion : world.platformMotions) {
        SetKinematicTransform(*motion.entity, PlatformPose(motion, world.platformPhase));
    }
}
