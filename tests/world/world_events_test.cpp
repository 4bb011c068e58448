// World events: the contact filter on real Bullet scenes (a drop against the
// fall's own speed and time, bodies at rest, riding a platform, settling
// piles), slides against a pushed body's speed, and the player's events
// from the player controller and the grip as the frame loop runs them.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "world/grip.h"
#include "world/platforms.h"
#include "world/world_events.h"
#include "world_fixture.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kGravity = 10.0f;

// A test world whose sub-steps report to events; frames are stepped as the
// game steps them, each frame's events kept before they are cleared.
struct EventWorld : TestWorld {
    WorldEvents events;
    std::vector<ImpactEvent> impacts;       // with time counted from the first frame
    std::vector<SlideEvent> slides;         // of the last frame
    size_t slideCount = 0;                  // in every frame
    std::vector<PlayerEvent> playerEvents;  // with time counted from the first frame
    float clock = 0;                        // s at the start of the next frame
    Intent intent;  // the move and held buttons; presses come per frame

    explicit EventWorld(bool withScene = false) : TestWorld(withScene)
    {
        ReserveWorldEvents(events);
        world.events = &events;
    }

    void Frame(bool movePlayer = false, uint16_t presses = 0)
    {
        Intent frame = intent;
        frame.buttons |= presses;
        AnimatePlatforms(world, kFrame);
        if (movePlayer) {
            UpdatePlayer(player, frame, world);
        }
        UpdateGrip(world, frame);
        StepPhysics(world, kFrame);
        FinishFrameEvents(events, world, 0, player, kFrame);
        for (ImpactEvent impact : events.impacts) {
            impact.time += clock;
            impacts.push_back(impact);
        }
        for (PlayerEvent event : events.playerEvents) {
            event.time += clock;
            playerEvents.push_back(event);
        }
        slides = events.slides;
        slideCount += slides.size();
        ClearFrameEvents(events);
        clock += kFrame;
    }

    void Frames(float seconds, bool movePlayer = false)
    {
        for (float t = 0; t < seconds; t += kFrame) {
            Frame(movePlayer);
        }
    }

    size_t Count(PlayerEventKind kind) const
    {
        size_t n = 0;
        for (const PlayerEvent& e : playerEvents) {
            n += e.kind == kind;
        }
        return n;
    }
};

// A cube dropped onto the ground from rest: the first impact comes when and
// as fast as free fall says, wood against stone, and the landing is the only
// loud one.
TEST(WorldEventsTest, DroppedCubeIsHeardWhenAndAsHardAsItLands)
{
    const struct {
        float drop;  // m from the cube's bottom to the ground
    } cases[] = {{0.3f}, {1.25f}, {5.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drop);
        EventWorld w;
        w.world.players[0]->body->setWorldTransform(
            btTransform(btQuaternion::getIdentity(), btVector3(20, 0.3f, 20)));
        Entity* cube = w.Cube(0, c.drop + 0.3f, 0);
        w.Frames(std::sqrt(2 * c.drop / kGravity) + 1.0f);
        ASSERT_FALSE(w.impacts.empty());
        const ImpactEvent& first = w.impacts.front();
        const float fallTime = std::sqrt(2 * c.drop / kGravity);
        EXPECT_NEAR(fallTime, first.time, 1.5f / 240.0f);
        EXPECT_NEAR(std::sqrt(2 * kGravity * c.drop), first.approachSpeed,
                    0.05f * std::sqrt(2 * kGravity * c.drop));
        const bool cubeFirst = first.a.key == reinterpret_cast<uintptr_t>(cube->body);
        EXPECT_EQ(Surface::Wood, cubeFirst ? first.a.surface : first.b.surface);
        EXPECT_EQ(Surface::Stone, cubeFirst ? first.b.surface : first.a.surface);
        EXPECT_FLOAT_EQ(10.0f, cubeFirst ? first.a.mass : first.b.mass);
        EXPECT_NEAR(0.0f, first.point.y, 0.02f);
        // Bullet lets a box down onto a plane one corner at a time, so the
        // other corners strike in the next few sub-steps; the cooldown of
        // the listener takes those as one sound. After that it only tumbles.
        for (const ImpactEvent& impact : w.impacts) {
            if (impact.time > first.time + 0.1f) {
                EXPECT_LT(impact.approachSpeed, 0.5f * first.approachSpeed) << "at " << impact.time << " s";
            }
        }
    }
}

// Nothing loud from bodies at rest, bodies placed in contact, a cube riding
// the turning platform, or a low drop below the filter's speed.
TEST(WorldEventsTest, RestingRidingAndSoftTouchesAreSilent)
{
    EventWorld w(true);
    // The scene's cubes fall from 6 to 80 m; take them out of the way.
    for (size_t i = 6; i < 10; ++i) {
        w.world.entities[i]->body->setWorldTransform(btTransform(
            btQuaternion::getIdentity(), btVector3(-20.0f - 3.0f * static_cast<float>(i), 0.3f, 10)));
    }
    // Resting on the ground from the start, one on another, one on the
    // turning platform (its top at 0.65 m), one 2 mm up: it lands at 0.2 m/s
    // on one corner, and the opposite corner follows at up to twice that as
    // the cube tips.
    w.Cube(5, 0.3f, 5);
    w.Cube(5, 0.9f, 5);
    const Entity* rider = w.Cube(0, 0.95f, 0);
    w.Cube(-5, 0.302f, 5);
    // Put down at rest, the rider slips until the platform has taken it
    // along (a scrape of a fraction of a second); then it rides.
    w.Frames(1.0f);
    w.slideCount = 0;
    w.Frames(3.0f);
    EXPECT_NEAR(0.95f, OriginOf(*rider).y(), 0.01f) << "the rider fell off";
    for (const ImpactEvent& impact : w.impacts) {
        ADD_FAILURE() << "impact at " << impact.time << " s, " << impact.approachSpeed << " m/s, at ("
                      << impact.point.x << ", " << impact.point.y << ", " << impact.point.z << ")";
    }
    EXPECT_EQ(0u, w.slideCount);
}

TEST(WorldEventsTest, FilterNeedsBothSpeedAndImpulse)
{
    const float resting = 10.0f * kGravity / 240.0f;  // a 10 kg cube for one sub-step
    const struct {
        float speed, impulse;
        bool heard;
    } cases[] = {
        {3.0f, 30.0f, true},                      // a hard landing
        {kImpactMinSpeed, 3.1f * resting, true},  // just loud enough
        {0.39f, 30.0f, false},                    // too slow, however hard pressed
        {3.0f, 3.0f * resting, false},            // fast, but no more than resting weight: a graze
        {0.0f, 0.0f, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.heard, PassesImpactFilter(c.speed, c.impulse, resting))
            << c.speed << " m/s, " << c.impulse;
    }
}

// A cube pushed along the ground slides with the speed it has, and stops
// sliding when it stops.
TEST(WorldEventsTest, PushedCubeSlidesAtItsSpeed)
{
    EventWorld w;
    w.world.players[0]->body->setWorldTransform(
        btTransform(btQuaternion::getIdentity(), btVector3(20, 0.3f, 20)));
    Entity* cube = w.Cube(0, 0.3f, 0);
    w.Frames(0.3f);
    cube->body->setLinearVelocity(btVector3(3, 0, 0));
    cube->body->activate(true);
    w.Frame();
    ASSERT_EQ(1u, w.slides.size());
    EXPECT_NEAR(cube->body->getLinearVelocity().x(), w.slides[0].slipSpeed, 0.1f);
    EXPECT_NEAR(10.0f * kGravity, w.slides[0].normalForce, 10.0f);
    w.Frames(3.0f);
    EXPECT_TRUE(w.slides.empty());
}

TEST(WorldEventsTest, PlayerJumpsLandsAndWalks)
{
    EventWorld w;
    w.Frames(0.5f, true);
    EXPECT_TRUE(w.playerEvents.empty());

    w.Frame(true, IntentJump);
    ASSERT_EQ(1u, w.Count(PlayerEventKind::Jump));
    EXPECT_NEAR(5.0f, w.playerEvents[0].speed, 0.5f);
    EXPECT_EQ(Surface::Stone, w.playerEvents[0].surface);
    w.Frames(1.5f, true);
    ASSERT_EQ(1u, w.Count(PlayerEventKind::Land));
    const PlayerEvent& land = w.playerEvents[1];
    EXPECT_EQ(PlayerEventKind::Land, land.kind);
    // Back down as fast as it went up, 2 x 5 / 10 s later.
    EXPECT_NEAR(5.0f, land.speed, 0.5f);
    EXPECT_NEAR(1.0f, land.time - w.playerEvents[0].time, 2 * kFrame);
    EXPECT_EQ(2u, w.playerEvents.size());

    // Walking for 2 s: one step every 0.4 s, sprinting one every 0.3 s.
    w.playerEvents.clear();
    w.intent.moveForward = 1.0f;
    w.Frames(2.0f, true);
    EXPECT_NEAR(5.0, static_cast<double>(w.Count(PlayerEventKind::Step)), 1.0);
    w.playerEvents.clear();
    w.intent.buttons |= IntentSprint;
    w.Frames(2.1f, true);
    EXPECT_NEAR(7.0, static_cast<double>(w.Count(PlayerEventKind::Step)), 1.0);
    EXPECT_EQ(w.Count(PlayerEventKind::Step), w.playerEvents.size());
}

// Grab, let go, grab and throw, with the grip as the game drives it.
TEST(WorldEventsTest, GripReportsGrabLetGoAndThrow)
{
    EventWorld w;
    Entity* cube = w.Cube(2.0f, 0.3f, -1.0f);  // in front of the player along heading 0
    w.Frames(0.3f, true);
    w.Frame(true, IntentGrab);
    ASSERT_EQ(cube, HeldEntity(w.world));
    w.Frames(0.3f, true);
    w.Frame(true, IntentGrab);
    w.Frames(0.5f, true);
    w.Frame(true, IntentGrab);
    w.Frames(0.1f, true);
    w.Frame(true, IntentThrow);
    std::vector<PlayerEventKind> kinds;
    for (const PlayerEvent& e : w.playerEvents) {
        if (e.kind != PlayerEventKind::Step && e.kind != PlayerEventKind::Land) {
            kinds.push_back(e.kind);
        }
    }
    const std::vector<PlayerEventKind> expected = {PlayerEventKind::Grab, PlayerEventKind::LetGo,
                                                   PlayerEventKind::Grab, PlayerEventKind::Throw};
    EXPECT_EQ(expected, kinds);
    EXPECT_NEAR(kThrowSpeed, w.playerEvents.back().speed, 1.0f);
    EXPECT_EQ(Surface::Wood, w.playerEvents.back().surface);
}

}  // namespace
