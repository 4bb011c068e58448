/*
 * Draws the Debug-mode views over the finished frame: the physics lines first, then one overlay
 * page. DrawPhysicsLines has the physics world draw its wireframe through its debug drawer. It
 * then adds velocity lines for each entity, a line for each held body and the first player's
 * contact normals, all through DrawLine3D. The overlay pages take the screen size from settings
 * and place the mouse readouts with the same DiagramPlacement as the input diagram.
 */
#include "render/debug_view.h"

#include <cassert>

#include "core/settings.h"
#include "gfx/graphics.h"
#include "input/input.h"
#include "render/input_diagram.h"
#include "render/primitives.h"
#include "world/world.h"

namespace {

const Float4 kWhiteTint = {1.0f, 1.0f, 1.0f, 1.0f};
const Float4 kGreen = {0.0f, 1.0f, 0.0f, 1.0f};
const Float4 kRed = {1.0f, 0.0f, 0.0f, 1.0f};
const Float4 kBlack = {0.0f, 0.0f, 0.0f, 1.0f};
const Float4 kYellow = {1.0f, 1.0f, 0.0f, 1.0f};
constexpr float kLineScale = 0.1f;  // velocity and normal lines: a tenth of the vector

Float3 Point(const btVector3& v)
{
    return Float3{v.x(), v.y(), v.z()};
}

// Uses the motion state's transform, the one the body is drawn at, rather than the body's own.
btVector3 DrawnOrigin(const Entity& entity)
{
    btTransform transform;
    entity.motionState->getWorldTransform(transform);
    return transform.getOrigin();
}

void DrawLine(GraphicsContext& graphics, const btVector3& from, const btVector3& to, Float4 fromColour,
              Float4 toColour)
{
    DrawLine3D(graphics, Point(from), Point(to), fromColour, toColour, kWhiteTint);
}

void DrawPhysicsLines(GraphicsContext& graphics, World& world)
{
    // Checked only in debug builds; players[0] is dereferenced below for the contact lookup.
    assert(world.physicsWorld && world.players[0] && "the debug view draws a built physics world");
    world.physicsWorld->debugDrawWorld();

    for (const Entity* entity : world.entities) {
        const btVector3 origin = DrawnOrigin(*entity);
        DrawLine(graphics, origin, origin + kLineScale * entity->body->getLinearVelocity(), kGreen, kGreen);
        DrawLine(graphics, origin, origin + kLineScale * entity->body->getAngularVelocity(), kRed, kRed);
    }
    for (int player = 0; player < kMaxPlayers; ++player) {
        const Entity* held = HeldEntity(world, player);
        const Entity* holder = world.players[size_t(player)];
        // A slot draws only when it has both a player and a held entity.
        if (held == nullptr || holder == nullptr)
            continue;
        const btVector3 hold =
            CarryPoint(world, *holder, *held, DrawnOrigin(*holder), world.grips[size_t(player)].heading);
        DrawLine(graphics, hold, DrawnOrigin(*held), kYellow, kYellow);
    }

    // Looked up without inserting, so the contact tables stay as built.
    const ContactTables& contacts = world.contacts;
    const auto listed = contacts.contactPointsByBody.find(world.players[0]->body);
    // A player with no listed contact points draws no contact lines.
    if (listed == contacts.contactPointsByBody.end())
        return;
    for (const btManifoldPoint* point : listed->second) {
        const btVector3& onB = point->getPositionWorldOnB();
        // Each normal starts black at the contact point on body B and turns red at its tip, a
        // tenth of the normal's length away.
        DrawLine(graphics, onB, onB + kLineScale * point->m_normalWorldOnB, kBlack, kRed);
    }
}

}  // namespace

void DrawDebugView(GraphicsContext& graphics, const Settings& settings, const DebugToggles& toggles,
                   World& world, const Input& input, SystemStats& stats, const FrameRates& rates)
{
    BindOverlayPass(graphics);
    // Physics lines come first, so the overlay page draws over them.
    if (toggles.physicsDebugVisible)
        DrawPhysicsLines(graphics, world);
    if (!toggles.overlayVisible)
        return;

    // At 1920 by 1080 the halves are 960 and 540; with the default placement the first mouse
    // readout, at (260, -180), lands at (1220, 360).
    const float halfWidth = static_cast<float>(settings.resolutionX) * 0.5f;
    const float halfHeight = static_cast<float>(settings.resolutionY) * 0.5f;
    // Any page other than 0 and 2 draws nothing.
    if (toggles.overlayPage == 0) {
        BindOverlayPass(graphics);
        DrawStatsOverlay(graphics, settings, stats, rates, world.entities.size(), halfWidth, halfHeight);
    } else if (toggles.overlayPage == 2) {
        BindOverlayPass(graphics);
        const DiagramPlacement placement = PlaceInputDiagram(halfWidth, halfHeight);
        DrawInputDiagram(graphics, input, placement);
        const float totals[2] = {input.mouse.x.total, input.mouse.y.total};
        for (int i = 0; i < 2; ++i) {
            const Float2 at = PlacedPoint(placement, kMouseReadouts[i].x, kMouseReadouts[i].y);
            DrawReadout(graphics, halfWidth + at.x, halfHeight + at.y, L"%.3f", static_cast<double>(totals[i]));
        }
    }
}
