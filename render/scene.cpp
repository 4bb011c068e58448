#include "render/scene.h"

#include <cassert>

#include "core/settings.h"
#include "gfx/graphics.h"
#include "render/primitives.h"
#include "world/entity.h"
#include "world/simulation.h"
#include "world/world.h"

namespace {

// Bullet's activation states as getActivationState reports them.
constexpr int kActiveTag = 1;
constexpr int kIslandSleeping = 2;
constexpr int kWantsDeactivation = 3;

const Float4 kWhite = {1.0f, 1.0f, 1.0f, 1.0f};
const Float4 kPlatformColor = {2.0f, 1.0f, 1.0f, 1.0f};
const Float4 kActiveColor = {0.9f, 1.1f, 2.0f, 1.0f};
const Float4 kWantsDeactivationColor = {1.0f, 0.0f, 0.0f, 1.0f};
// Players on the ground: player 1 green, the others magenta, cyan, violet
// (the grip's marks are yellow and orange).
const Float4 kPlayerGroundColors[kMaxPlayers] = {
    {0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f, 1.0f}, {0.55f, 0.25f, 1.0f, 1.0f}};
const Float4 kPlayerAirborneColor = {1.0f, 1.1f, 1.5f, 1.0f};
const Float3 kPlayerHalfExtents = {0.15f, 0.3f, 0.15f};
const Float4 kGrabCandidateColor = {1.0f, 0.95f, 0.25f, 1.0f};  // what the action key would take
const Float4 kHeldColor = {1.0f, 0.55f, 0.05f, 1.0f};           // what the player holds

Float4 EntityColor(const Entity& entity)
{
    if (entity.kind == Wall)
        return kWhite;
    if (entity.kind == Platform)
        return kPlatformColor;
    switch (entity.body->getActivationState()) {
    case kActiveTag:
        return kActiveColor;
    case kIslandSleeping:
        return kWhite;
    case kWantsDeactivation:
        return kWantsDeactivationColor;
    default:
        return kWhite;
    }
}

Matrix4 MotionStateMatrix(const Entity& entity)
{
    assert(entity.motionState && "every entity has a motion state");
    btTransform transform;
    entity.motionState->getWorldTransform(transform);
    return MatrixFromTransform(transform);
}

}  // namespace

void BeginFrame(GraphicsContext& graphics)
{
    const float clearColor[4] = {0.0f, 0.2f, 0.4f, 0.0f};
    ClearRenderTarget(graphics.context, graphics.renderTargetView, clearColor);
    ClearDepth(graphics.context, graphics.depthStencilView, 1.0f);
    SetVertexBuffer(graphics.context, 0, graphics.vertexBuffer, sizeof(Vertex), 0);
    SetIndexBuffer(graphics.context, graphics.indexBuffer, GfxFormat::R32Uint, 0);
    SetConstantBuffer(graphics.context, 0, graphics.constantBuffer);
}

namespace {

void DrawPlayer(GraphicsContext& graphics, const Simulation& sim, int player)
{
    graphics.objectWorld = MotionStateMatrix(*sim.world.players[size_t(player)]);
    DrawBox(graphics, kPlayerHalfExtents,
            sim.players[size_t(player)].airborne ? kPlayerAirborneColor : kPlayerGroundColors[player], kWhite);
}

}  // namespace

void DrawEntities(GraphicsContext& graphics, const Simulation& sim, const GripMarks& marks)
{
    const World& world = sim.world;
    assert(world.players[0] && "the player exists once the physics world is built");
    SetVertexBuffer(graphics.context, 0, graphics.vertexBuffer, sizeof(Vertex), 0);
    SetDepthStencilState(graphics.context, graphics.depthEnabledState, 1);
    BindShaderProgram(graphics, graphics.testShader);

    for (const Entity* entity : world.entities) {
        assert(entity && "entities holds no null entries");
        if (entity->kind == Player)
            continue;
        graphics.objectWorld = MotionStateMatrix(*entity);
        const Float3 halfExtents = {entity->shapeParams[0], entity->shapeParams[1], entity->shapeParams[2]};
        const Float4 color = entity == marks.held        ? kHeldColor
                             : entity == marks.candidate ? kGrabCandidateColor
                                                         : EntityColor(*entity);
        DrawBox(graphics, halfExtents, color, kWhite);
        graphics.objectWorld = graphics.identityWorld;
    }

    for (int player = 1; player < kMaxPlayers; ++player) {
        if (world.players[size_t(player)] != nullptr) {
            DrawPlayer(graphics, sim, player);
            graphics.objectWorld = graphics.identityWorld;
        }
    }
    DrawPlayer(graphics, sim, 0);
}

void PresentFrame(GraphicsContext& graphics, const Settings& settings)
{
    if (settings.vSync)
        Present(graphics.swapChain, 1, false);
    else
        Present(graphics.swapChain, 0, true);
}
