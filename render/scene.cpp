#include "render/scene.h"

#include <cassert>

#include "core/settings.h"
#include "gfx/graphics.h"
#include "render/primitives.h"
#include "render/round_meshes.h"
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
// The objects' own colours, whatever their activation state.
const Float4 kBallColor = {0.2f, 0.45f, 1.0f, 1.0f};     // blue (yellow marks a grab)
const Float4 kPlankColor = {0.85f, 0.68f, 0.42f, 1.0f};  // light wood
const Float4 kBarrelColor = {0.55f, 0.3f, 0.12f, 1.0f};  // dark wood

Float4 EntityColor(const Entity& entity)
{
    switch (entity.object) {
    case Ball:
        return kBallColor;
    case Plank:
        return kPlankColor;
    case Barrel:
        return kBarrelColor;
    case PlainBody:
        break;
    }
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

// Balls and barrels are drawn with the round meshes; every other entity,
// planks included, as a box.
bool IsDrawnRound(const Entity& entity)
{
    return entity.object == Ball || entity.object == Barrel;
}

// The balls and barrels, after the boxes: one run of draws from the mesh
// buffers, which the device merges. A ball is a sphere of radius shapeParams[0];
// a barrel a cylinder of radius shapeParams[0] and half height shapeParams[1].
// The colour entity is drawn in: the grip's when marks names it.
Float4 ShownColor(const Entity& entity, const GripMarks& marks)
{
    if (&entity == marks.held)
        return kHeldColor;
    if (&entity == marks.candidate)
        return kGrabCandidateColor;
    return EntityColor(entity);
}

void DrawRoundObjects(GraphicsContext& graphics, const World& world, const GripMarks& marks)
{
    bool begun = false;
    for (const Entity* entity : world.entities) {
        if (!IsDrawnRound(*entity))
            continue;
        if (!begun && !BeginRoundMeshes(graphics))
            return;
        begun = true;
        graphics.objectWorld = MotionStateMatrix(*entity);
        const float radius = entity->shapeParams[0];
        if (entity->object == Ball)
            DrawRoundMesh(graphics, RoundShape::Sphere, radius, radius, ShownColor(*entity, marks), kWhite);
        else
            DrawRoundMesh(graphics, RoundShape::Cylinder, radius, entity->shapeParams[1],
                          ShownColor(*entity, marks), kWhite);
        graphics.objectWorld = graphics.identityWorld;
    }
    if (begun)
        EndRoundMeshes(graphics);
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
        if (entity->kind == Player || IsDrawnRound(*entity))
            continue;
        graphics.objectWorld = MotionStateMatrix(*entity);
        const Float3 halfExtents = {entity->shapeParams[0], entity->shapeParams[1], entity->shapeParams[2]};
        DrawBox(graphics, halfExtents, ShownColor(*entity, marks), kWhite);
        graphics.objectWorld = graphics.identityWorld;
    }
    DrawRoundObjects(graphics, world, marks);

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
