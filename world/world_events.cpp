// World events: the contact filter run on each sub-step's new contact
// points, the slides of the frame's last contacts and the player's events.
#include "world/world_events.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

#include <btBulletDynamicsCommon.h>

#include "world/entity.h"
#include "world/player.h"
#include "world/world.h"

namespace {

// cos(pi/5): a contact normal at most this steep from +y supports the
// player, as the player's ground test has it.
constexpr float kSupportCos = 0.809017f;
// A point is new in the sub-step that made it: Bullet counts a point's
// sub-steps from 1 once the step that found it has refreshed the manifold.
constexpr int kNewPointLifeTime = 1;

uint64_t KeyOf(const btCollisionObject* body)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(body));
}

Float3 ToFloat3(const btVector3& v)
{
    return Float3{v.x(), v.y(), v.z()};
}

// A dynamic body the simulation moves: only contacts with one make events.
bool Moves(const btCollisionObject& body)
{
    return body.isActive() && !body.isStaticOrKinematicObject();
}

// The body's velocity at worldPoint: the end of the last sub-step's for a
// dynamic body it saw, else the body's own (static bodies have none, the
// platforms the one their path gives them).
btVector3 VelocityAt(const WorldEvents& events, const btCollisionObject& body, const btVector3& worldPoint)
{
    const btRigidBody* rigid = btRigidBody::upcast(&body);
    if (rigid == nullptr) {
        return btVector3(0, 0, 0);
    }
    btVector3 linear = rigid->getLinearVelocity();
    btVector3 angular = rigid->getAngularVelocity();
    const int index = body.getWorldArrayIndex();
    if (!body.isStaticOrKinematicObject() && index >= 0 &&
        static_cast<size_t>(index) < events.lastMotion.size() &&
        events.lastMotion[static_cast<size_t>(index)].body == &body) {
        linear = events.lastMotion[static_cast<size_t>(index)].linear;
        angular = events.lastMotion[static_cast<size_t>(index)].angular;
    }
    return linear + angular.cross(worldPoint - rigid->getCenterOfMassPosition());
}

// The velocity of point of the manifold's first body relative to its second
// body, as both move now.
btVector3 RelativeVelocity(const btCollisionObject& a, const btCollisionObject& b,
                           const btManifoldPoint& point)
{
    const btRigidBody* ra = btRigidBody::upcast(&a);
    const btRigidBody* rb = btRigidBody::upcast(&b);
    btVector3 va(0, 0, 0), vb(0, 0, 0);
    if (ra != nullptr) {
        va = ra->getVelocityInLocalPoint(point.getPositionWorldOnA() - ra->getCenterOfMassPosition());
    }
    if (rb != nullptr) {
        vb = rb->getVelocityInLocalPoint(point.getPositionWorldOnB() - rb->getCenterOfMassPosition());
    }
    return va - vb;
}

// Mass of the lighter of two bodies the simulation moves; 0 when neither does.
float LighterMass(const ContactSide& a, const ContactSide& b)
{
    if (a.mass > 0 && b.mass > 0) {
        return std::min(a.mass, b.mass);
    }
    return std::max(a.mass, b.mass);
}

// Whether the point's normal (on the second body, towards the first) holds
// up the player when the player is body a (first) or b (second).
bool Supports(const btVector3& normalOnB, bool playerIsFirst)
{
    return playerIsFirst ? normalOnB.y() >= kSupportCos : normalOnB.y() <= -kSupportCos;
}

void AddToOverflow(ImpactOverflow& overflow, const ImpactEvent& impact)
{
    const float energy = impact.approachSpeed * impact.approachSpeed;
    const float total = overflow.energy + energy;
    if (total > 0) {
        const float w = energy / total;
        overflow.centre = Add(Scale(overflow.centre, 1 - w), Scale(impact.point, w));
    }
    overflow.energy = total;
    ++overflow.count;
}

// Keeps impact in the frame's list; a full list keeps the stronger of it and
// its weakest entry and sums the other into the overflow.
void AddImpact(WorldEvents& events, const ImpactEvent& impact)
{
    if (events.impacts.size() < kMaxReportedImpacts) {
        events.impacts.push_back(impact);
        return;
    }
    auto weakest = std::min_element(
        events.impacts.begin(), events.impacts.end(),
        [](const ImpactEvent& x, const ImpactEvent& y) { return x.approachSpeed < y.approachSpeed; });
    if (weakest->approachSpeed < impact.approachSpeed) {
        AddToOverflow(events.overflow, *weakest);
        *weakest = impact;
    } else {
        AddToOverflow(events.overflow, impact);
    }
}

void AddSlide(WorldEvents& events, const SlideEvent& slide)
{
    if (events.slides.size() < kMaxReportedSlides) {
        events.slides.push_back(slide);
        return;
    }
    auto slowest =
        std::min_element(events.slides.begin(), events.slides.end(),
                         [](const SlideEvent& x, const SlideEvent& y) { return x.slipSpeed < y.slipSpeed; });
    if (slowest->slipSpeed < slide.slipSpeed) {
        *slowest = slide;
    }
}

bool HasNewPoint(const btPersistentManifold& manifold)
{
    for (int i = 0; i < manifold.getNumContacts(); ++i) {
        if (manifold.getContactPoint(i).getLifeTime() <= kNewPointLifeTime) {
            return true;
        }
    }
    return false;
}

// The new points of one manifold in the sub-step just solved: an impact, the
// player's landing, or nothing.
void ScanManifold(WorldEvents& events, const btPersistentManifold& manifold, float gravity, float subStep)
{
    const btCollisionObject& a = *manifold.getBody0();
    const btCollisionObject& b = *manifold.getBody1();
    float approach = 0;
    float impulse = 0;
    btVector3 pointSum(0, 0, 0);
    btVector3 normalSum(0, 0, 0);
    int found = 0;
    for (int i = 0; i < manifold.getNumContacts(); ++i) {
        const btManifoldPoint& point = manifold.getContactPoint(i);
        if (point.getLifeTime() > kNewPointLifeTime) {
            continue;
        }
        const btVector3 closing = VelocityAt(events, a, point.getPositionWorldOnA()) -
                                  VelocityAt(events, b, point.getPositionWorldOnB());
        approach = std::max(approach, static_cast<float>(-closing.dot(point.m_normalWorldOnB)));
        impulse += point.getAppliedImpulse();
        pointSum += point.getPositionWorldOnB();
        normalSum += point.m_normalWorldOnB;
        ++found;
    }
    if (found == 0 || !std::isfinite(approach) || !std::isfinite(impulse)) {
        return;
    }
    const ContactSide sideA = SideOf(a);
    const ContactSide sideB = SideOf(b);
    const btVector3 middle = pointSum / static_cast<btScalar>(found);
    const btVector3 normal = normalSum / static_cast<btScalar>(found);
    const bool playerFirst = sideA.surface == Surface::Body;
    const bool playerSecond = sideB.surface == Surface::Body;
    if ((playerFirst || playerSecond) && Supports(normal, playerFirst)) {
        if (approach >= kLandMinSpeed) {
            PlayerEvent land;
            land.kind = PlayerEventKind::Land;
            land.surface = playerFirst ? sideB.surface : sideA.surface;
            land.key = playerFirst ? sideB.key : sideA.key;
            land.point = ToFloat3(middle);
            land.speed = approach;
            land.time = static_cast<float>(events.subStepsThisFrame) * subStep;
            events.playerEvents.push_back(land);
        }
        return;
    }
    const float restingImpulse = LighterMass(sideA, sideB) * gravity * subStep;
    if (!PassesImpactFilter(approach, impulse, restingImpulse)) {
        return;
    }
    ImpactEvent impact;
    impact.a = sideA;
    impact.b = sideB;
    impact.point = ToFloat3(middle);
    impact.approachSpeed = approach;
    impact.impulse = impulse;
    impact.time = static_cast<float>(events.subStepsThisFrame) * subStep;
    AddImpact(events, impact);
}

// Keeps each dynamic body's velocity for the next sub-step's approach speeds.
void KeepMotions(WorldEvents& events, const btDynamicsWorld& dynamicsWorld)
{
    const btCollisionObjectArray& objects = dynamicsWorld.getCollisionObjectArray();
    const size_t count = static_cast<size_t>(objects.size());
    if (events.lastMotion.size() < count) {
        events.lastMotion.resize(count);
    }
    for (size_t i = 0; i < events.lastMotion.size(); ++i) {
        BodyMotion& motion = events.lastMotion[i];
        const btRigidBody* body = i < count ? btRigidBody::upcast(objects[static_cast<int>(i)]) : nullptr;
        if (body == nullptr || body->isStaticOrKinematicObject()) {
            motion.body = nullptr;
            continue;
        }
        // A sleeping body has not moved: what was kept still holds.
        if (motion.body == body && !body->isActive()) {
            continue;
        }
        motion.body = body;
        motion.linear = body->getLinearVelocity();
        motion.angular = body->getAngularVelocity();
    }
}

// The slide of one manifold after the frame's last sub-step, if it slides.
void ScanSlide(WorldEvents& events, const btPersistentManifold& manifold, float gravity, float subStep)
{
    const btCollisionObject& a = *manifold.getBody0();
    const btCollisionObject& b = *manifold.getBody1();
    float slip = 0;
    float impulse = 0;
    btVector3 pointSum(0, 0, 0);
    int pressing = 0;
    for (int i = 0; i < manifold.getNumContacts(); ++i) {
        const btManifoldPoint& point = manifold.getContactPoint(i);
        if (!(point.getAppliedImpulse() > 0)) {
            continue;
        }
        const btVector3& n = point.m_normalWorldOnB;
        const btVector3 v = RelativeVelocity(a, b, point);
        slip = std::max(slip, static_cast<float>((v - n * v.dot(n)).length()));
        impulse += point.getAppliedImpulse();
        pointSum += point.getPositionWorldOnB();
        ++pressing;
    }
    if (pressing == 0 || !(slip >= kSlideMinSpeed) || !std::isfinite(slip)) {
        return;
    }
    const ContactSide sideA = SideOf(a);
    const ContactSide sideB = SideOf(b);
    const float force = impulse / subStep;
    if (!(force >= kSlideMinWeightShare * LighterMass(sideA, sideB) * gravity)) {
        return;
    }
    SlideEvent slide;
    slide.key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&manifold));
    slide.a = sideA;
    slide.b = sideB;
    slide.point = ToFloat3(pointSum / static_cast<btScalar>(pressing));
    slide.slipSpeed = slip;
    slide.normalForce = force;
    AddSlide(events, slide);
}

PlayerEvent MakePlayerEvent(PlayerEventKind kind, Surface surface, uint64_t key, const Float3& point,
                            float speed)
{
    PlayerEvent event;
    event.kind = kind;
    event.surface = surface;
    event.key = key;
    event.point = point;
    event.speed = speed;
    return event;
}

// Grabs, let-gos and throws: the grip's body against the last frame's.
void ReportGrip(WorldEvents& events, const World& world, int player, const btRigidBody& playerBody)
{
    const Entity* held = HeldEntity(world, player);
    if (held != events.held && events.held != nullptr) {
        // The released entity may have been removed: it is only looked for.
        const auto found = std::find(world.entities.begin(), world.entities.end(), events.held);
        if (found != world.entities.end() && (*found)->body != nullptr) {
            const btRigidBody& body = *(*found)->body;
            const float away = (body.getLinearVelocity() - playerBody.getLinearVelocity()).length();
            const bool thrown = away >= kThrowMinSpeed;
            events.playerEvents.push_back(MakePlayerEvent(
                thrown ? PlayerEventKind::Throw : PlayerEventKind::LetGo, SideOf(body).surface, KeyOf(&body),
                ToFloat3(body.getCenterOfMassPosition()), thrown ? away : 0.0f));
        } else {
            events.playerEvents.push_back(
                MakePlayerEvent(PlayerEventKind::LetGo, Surface::Wood, 0, events.heldPoint, 0.0f));
        }
    }
    if (held != nullptr && held->body != nullptr) {
        const Float3 point = ToFloat3(held->body->getCenterOfMassPosition());
        if (held != events.held) {
            events.playerEvents.push_back(MakePlayerEvent(PlayerEventKind::Grab, SideOf(*held->body).surface,
                                                          KeyOf(held->body), point, 0.0f));
        }
        events.heldPoint = point;
    }
    events.held = held;
}

// Jumps and footsteps of the frame, from the player's motion after the step
// and the ground test that ran before it.
void ReportMotion(WorldEvents& events, const PlayerController& player, const btRigidBody& body,
                  Surface ground, uint64_t groundKey, float frameSeconds)
{
    btVector3 low, high;
    body.getAabb(low, high);
    const btVector3 centre = body.getCenterOfMassPosition();
    const Float3 feet{centre.x(), low.y(), centre.z()};
    const btVector3 velocity = body.getLinearVelocity();
    btVector3 overGround = velocity - player.groundVelocity;
    const float rise = overGround.y();
    overGround.setY(0);
    const float speed = overGround.length();
    const float jumpRise = 0.5f * player.jumpSpeed;

    const bool jumped =
        events.started && !player.airborne && rise > jumpRise && !(events.playerRise > jumpRise);
    if (jumped) {
        events.playerEvents.push_back(MakePlayerEvent(PlayerEventKind::Jump, ground, groundKey, feet, rise));
    }
    const bool walking = !player.airborne && !jumped && std::isfinite(speed) && speed > kStepMinSpeed;
    if (walking) {
        const float period = speed >= kSprintStepSpeed ? kSprintStepSeconds : kWalkStepSeconds;
        // The first step comes a quarter period after starting to walk.
        if (!events.walking) {
            events.stepClock = 0.75f * period;
        }
        events.stepClock += frameSeconds;
        if (events.stepClock >= period) {
            events.playerEvents.push_back(
                MakePlayerEvent(PlayerEventKind::Step, ground, groundKey, feet, speed));
            events.stepClock = std::fmod(events.stepClock - period, period);
        }
    }
    events.walking = walking;
    events.playerRise = std::isfinite(rise) ? rise : 0.0f;
}

}  // namespace

bool PassesImpactFilter(float approachSpeed, float impulse, float restingImpulse)
{
    return approachSpeed >= kImpactMinSpeed && impulse > kImpactRestingFactor * restingImpulse;
}

ContactSide SideOf(const btCollisionObject& body)
{
    ContactSide side;
    side.key = KeyOf(&body);
    if ((body.getCollisionFlags() & btCollisionObject::CF_CHARACTER_OBJECT) != 0) {
        side.surface = Surface::Body;
    } else if (body.isStaticObject()) {
        side.surface = Surface::Stone;
    } else if (body.isKinematicObject()) {
        side.surface = Surface::Metal;
    } else {
        side.surface = Surface::Wood;
    }
    const btRigidBody* rigid = btRigidBody::upcast(&body);
    if (rigid != nullptr && !body.isStaticOrKinematicObject() && rigid->getInvMass() > 0) {
        side.mass = 1.0f / rigid->getInvMass();
    }
    return side;
}

void ReserveWorldEvents(WorldEvents& events)
{
    events.impacts.reserve(kMaxReportedImpacts);
    events.slides.reserve(kMaxReportedSlides);
    events.playerEvents.reserve(64);
}

void ScanSubStepContacts(WorldEvents& events, btDynamicsWorld& dynamicsWorld, float subStep)
{
    if (!(subStep > 0)) {
        return;
    }
    ++events.subStepsThisFrame;
    events.subStepSeconds = subStep;
    const float gravity = dynamicsWorld.getGravity().length();
    btDispatcher* dispatcher = dynamicsWorld.getDispatcher();
    const int manifoldCount = dispatcher->getNumManifolds();
    for (int i = 0; i < manifoldCount; ++i) {
        // A sleeping pair keeps the points it fell asleep with, new or not.
        // Its bodies, each in several manifolds, are more often in the
        // cache than its points, so they are looked at first.
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0 ||
            (!Moves(*manifold->getBody0()) && !Moves(*manifold->getBody1())) || !HasNewPoint(*manifold)) {
            continue;
        }
        ScanManifold(events, *manifold, gravity, subStep);
    }
    KeepMotions(events, dynamicsWorld);
}

void FinishFrameEvents(WorldEvents& events, const World& world, int player, const PlayerController& controller,
                       float frameSeconds)
{
    assert(world.physicsWorld && "FinishFrameEvents needs a built world");
    const Entity* own = world.players[size_t(player)];
    const btRigidBody* playerBody = own != nullptr ? own->body : nullptr;
    const float gravity = world.physicsWorld->getGravity().length();
    const float subStep = events.subStepSeconds > 0 ? events.subStepSeconds : kFixedSubStep;
    Surface ground = Surface::Stone;
    uint64_t groundKey = 0;

    btDispatcher* dispatcher = world.physicsWorld->getDispatcher();
    const int manifoldCount = dispatcher->getNumManifolds();
    for (int i = 0; i < manifoldCount; ++i) {
        const btPersistentManifold& manifold = *dispatcher->getManifoldByIndexInternal(i);
        const btCollisionObject* a = manifold.getBody0();
        const btCollisionObject* b = manifold.getBody1();
        if (manifold.getNumContacts() == 0) {
            continue;
        }
        if (playerBody != nullptr && (a == playerBody || b == playerBody)) {
            const bool playerFirst = a == playerBody;
            for (int j = 0; j < manifold.getNumContacts(); ++j) {
                if (Supports(manifold.getContactPoint(j).m_normalWorldOnB, playerFirst)) {
                    const btCollisionObject* support = playerFirst ? b : a;
                    ground = SideOf(*support).surface;
                    groundKey = KeyOf(support);
                    break;
                }
            }
            continue;
        }
        if (!Moves(*a) && !Moves(*b)) {
            continue;
        }
        ScanSlide(events, manifold, gravity, subStep);
    }

    if (playerBody != nullptr && controller.entity != nullptr) {
        ReportMotion(events, controller, *playerBody, ground, groundKey, frameSeconds);
        ReportGrip(events, world, player, *playerBody);
    } else {
        events.held = HeldEntity(world, player);
    }
    events.started = true;
}

void ClearFrameEvents(WorldEvents& events)
{
    events.impacts.clear();
    events.overflow = ImpactOverflow();
    events.slides.clear();
    events.playerEvents.clear();
    events.subStepsThisFrame = 0;
}
