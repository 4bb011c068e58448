// Stepping the simulation record, and its hash and digest.
#include "world/simulation.h"

#include "core/byte_codec.h"
#include "core/state_hash.h"
#include "world/entity.h"
#include "world/grip.h"
#include "world/platforms.h"

namespace {

// The parts of an entity's state, each hashed on its own for the digest.
enum EntityPart { PartPosition, PartRotation, PartVelocity, PartState, kEntityParts };
// Indexed by EntityPart, so the order here must match the enum; DescribeDigestDifference joins
// these names to list the parts that differ.
const char* const kPartNames[kEntityParts] = {"position", "rotation", "velocity", "state"};

// The simulation's own values after the entities.
// The simulation's own values after the entities: each player's controller
// and grip, the platforms' phase, the game state.
enum SimulationPart {
    // Controllers take the first kMaxPlayers indices and grips the next kMaxPlayers, then the
    // platforms and the game state; SimulationPartName and HashSimulationPart both choose by these
    // ranges.
    PartPlayer,
    PartGrip = PartPlayer + kMaxPlayers,
    PartPlatforms = PartGrip + kMaxPlayers,
    PartGameState,
    kSimulationParts
};

// Works by the ranges of SimulationPart and numbers players from 1: part PartGrip + 1 gives
// "player 2's grip".
std::string SimulationPartName(int part)
{
    if (part < PartGrip)
        return "player " + std::to_string(part - PartPlayer + 1) + "'s controller";
    if (part < PartPlatforms)
        return "player " + std::to_string(part - PartGrip + 1) + "'s grip";
    return part == PartPlatforms ? "the platforms' phase" : "the game state";
}

// Seven 4-byte values an entity: 4 * (3 + 4) = 28 bytes.
constexpr size_t kDigestEntityBytes = 4 * (3 + kEntityParts);  // slot, generation, kind, the parts

// The components go in x, y, z order, and the order is part of the hash.
uint64_t HashVector(uint64_t hash, const btVector3& v)
{
    hash = HashFloat(hash, v.x());
    hash = HashFloat(hash, v.y());
    return HashFloat(hash, v.z());
}

// One part of an entity, continuing hash.
uint64_t HashEntityPart(uint64_t hash, const Entity& entity, EntityPart part)
{
    // Every entity is taken to have a body; hashing one without a body would dereference null.
    const btRigidBody& body = *entity.body;
    const btTransform& transform = body.getWorldTransform();
    switch (part) {
    case PartPosition:
        return HashVector(hash, transform.getOrigin());
    case PartRotation:
        // All three rows of the basis, nine floats, so any change of orientation shows up.
        for (int row = 0; row < 3; ++row)
            hash = HashVector(hash, transform.getBasis()[row]);
        return hash;
    case PartVelocity:
        hash = HashVector(hash, body.getLinearVelocity());
        return HashVector(hash, body.getAngularVelocity());
    case PartState:
        hash = HashU32(hash, uint32_t(body.getActivationState()));
        hash = HashFloat(hash, body.getDeactivationTime());
        // The spawned bit, and above it the object kind (0 for a plain
        // body, so worlds of plain bodies hash as they did before objects).
        return HashU32(hash, (entity.spawned ? 1u : 0u) | uint32_t(entity.object) << 1);
    default:
        return hash;
    }
}

// Where entity stands in the list; the count for none. Entities are named
// by their place, not their ids: ids are the World's own bookkeeping, and two
// worlds built alike from one scene hold the same state under other ids.
uint32_t IndexOf(const World& world, const Entity* entity)
{
    // No entity maps to the entity count, which no real index can equal: with 12 entities, an
    // absent player hashes as 12.
    return uint32_t(entity == nullptr ? world.entities.size() : IndexOfEntity(world, entity->id));
}

uint64_t HashSimulationPart(uint64_t hash, const Simulation& sim, int part)
{
    const World& world = sim.world;
    if (part < PartGrip) {
        const size_t p = size_t(part - PartPlayer);
        const PlayerController& player = sim.players[p];
        hash = HashU32(hash, player.airborne ? 1u : 0u);
        hash = HashVector(hash, player.groundVelocity);
        hash = HashVector(hash, player.groundSpin);
        hash = HashFloat(hash, player.walkSpeed);
        hash = HashFloat(hash, player.jumpSpeed);
        // An absent player's slot is null, so it hashes as the entity count rather than as an
        // index.
        return HashU32(hash, IndexOf(world, world.players[p]));
    }
    if (part < PartPlatforms) {
        const int p = part - PartGrip;
        const Grip& grip = world.grips[size_t(p)];
        // The held and parting bodies are named by place like every entity; FindEntity returns
        // null for a stale id, which then hashes as the count.
        hash = HashU32(hash, IndexOf(world, HeldEntity(world, p)));
        hash = HashU32(hash, IndexOf(world, FindEntity(world, grip.parting)));
        hash = HashFloat(hash, grip.heading);
        return HashFloat(hash, grip.stuckSeconds);
    }
    if (part == PartPlatforms) {
        hash = HashDouble(hash, world.platformPhase);
        // Only the number of platform motions is hashed, not the motions themselves.
        return HashU32(hash, uint32_t(world.platformMotions.size()));
    }
    hash = HashU32(hash, uint32_t(sim.pausedBy));
    return HashU32(hash, uint32_t(sim.gameState));
}

uint32_t Fold(uint64_t hash)
{
    // XORs the high half into the low one, so all 64 bits of a part's hash affect the 4 bytes the
    // digest stores.
    return uint32_t(hash ^ (hash >> 32));
}

// The kinds come from a recorded digest, which may hold any value, hence the fallback.
const char* KindName(uint32_t kind)
{
    switch (kind) {
    case Ground:
        return "Ground";
    case Wall:
        return "Wall";
    case Platform:
        return "Platform";
    case Dynamic:
        return "Dynamic";
    case Player:
        return "Player";
    default:
        return "unknown kind";
    }
}

// A digest taken apart; false when the bytes are not one.
struct DigestEntity {
    uint32_t slot = 0;
    uint32_t generation = 0;
    uint32_t kind = 0;
    uint32_t parts[kEntityParts] = {};
};
struct Digest {
    std::vector<DigestEntity> entities;
    uint32_t parts[kSimulationParts] = {};
};

// The size is checked against the count before anything is read or allocated, so take never reads
// past the end and a hostile count cannot size the vector beyond the bytes. The count is widened
// to 64 bits so count * 28 cannot overflow.
bool ReadDigest(const std::vector<uint8_t>& bytes, Digest& digest)
{
    if (bytes.size() < 4)
        return false;
    const uint64_t count = GetU32(bytes.data());
    if (bytes.size() != 4 + count * kDigestEntityBytes + 4 * kSimulationParts)
        return false;
    const uint8_t* at = bytes.data() + 4;
    auto take = [&at] {
        const uint32_t value = GetU32(at);
        at += 4;
        return value;
    };
    digest.entities.resize(size_t(count));
    for (DigestEntity& entity : digest.entities) {
        entity.slot = take();
        entity.generation = take();
        entity.kind = take();
        for (uint32_t& part : entity.parts)
            part = take();
    }
    for (uint32_t& part : digest.parts)
        part = take();
    return true;
}

// Slot 7 with generation 9 gives "7.9".
std::string IdText(uint32_t slot, uint32_t generation)
{
    return std::to_string(slot) + "." + std::to_string(generation);
}

// Puts right what the step took out of the world's bounds (see
// StepSimulation), in entity order.
void KeepWithinBounds(Simulation& sim)
{
    World& world = sim.world;
    // Removals are batched until the loop ends, so the indices recorded in boundsExits and used by
    // the loop stay the pre-removal ones.
    std::vector<size_t> removed;
    for (size_t i = 0; i < world.entities.size(); ++i) {
        Entity& entity = *world.entities[i];
        const int player = PlayerOf(world, &entity);
        bool within = BodyWithinWorldBounds(entity);
        if (player >= 0) {
            const PlayerController& controller = sim.players[size_t(player)];
            within = within && WithinWorldBounds(controller.groundVelocity) &&
                     WithinWorldBounds(controller.groundSpin);
        }
        if (within)
            continue;
        sim.boundsExits.push_back(BoundsExit{i, entity.kind, entity.object, player});
        if (player < 0) {
            removed.push_back(i);
            continue;
        }
        // Letting go comes before the reset, so nothing stays gripped by a body that jumps back to
        // its start.
        LetGo(world, player);
        ResetEntity(entity);
        PlayerController& controller = sim.players[size_t(player)];
        controller = PlayerController();
        controller.entity = &entity;
    }
    // One RemoveEntities call compacts the list once, with every index still referring to the list
    // the loop saw.
    if (!removed.empty())
        RemoveEntities(world, std::move(removed));
}

}  // namespace

void StepSimulation(Simulation& sim, const FrameIntents& intents, double seconds)
{
    World& world = sim.world;
    // Cleared first, so the list describes only this step, even when the step returns early.
    sim.boundsExits.clear();
    bool reset = false;
    // Only the intents of players who are present can trigger a reset; an absent player's intent
    // is ignored.
    for (int p = 0; p < kMaxPlayers; ++p)
        reset = reset || (world.players[size_t(p)] != nullptr && Has(intents[size_t(p)], IntentReset));
    if (reset) {
        LetGoAll(world);
        ResetAllEntities(world);
    }
    // Resets apply in every game state, but unless Running nothing moves and no bounds check runs.
    if (sim.gameState != Running)
        return;
    AnimatePlatforms(world, seconds);
    // Every player walks before any grip acts, and the grips run in player order, so a
    // lower-numbered player wins a body both reach for.
    for (int p = 0; p < kMaxPlayers; ++p) {
        if (world.players[size_t(p)] != nullptr)
            UpdatePlayer(sim.players[size_t(p)], intents[size_t(p)], world);
    }
    for (int p = 0; p < kMaxPlayers; ++p) {
        if (world.players[size_t(p)] != nullptr)
            UpdateGrip(world, intents[size_t(p)], p);
    }
    // StepPhysics ignores a negative or non-finite step and clamps a long one.
    StepPhysics(world, static_cast<float>(seconds));
    KeepWithinBounds(sim);
}

void StepSimulation(Simulation& sim, const Intent& intent, double seconds)
{
    // The other players' intents stay default-constructed.
    FrameIntents intents;
    intents[0] = intent;
    StepSimulation(sim, intents, seconds);
}

void JoinPlayer(Simulation& sim, int player)
{
    // The controller is reset before AddPlayer, which expects that player's body slot to be empty.
    PlayerController& controller = sim.players[size_t(player)];
    controller = PlayerController();
    controller.entity = AddPlayer(sim.world, player);
}

void LeavePlayer(Simulation& sim, int player)
{
    // Does nothing when the player has no body, but the controller is reset either way.
    RemovePlayer(sim.world, player);
    sim.players[size_t(player)] = PlayerController();
}

uint64_t SimulationHash(const Simulation& sim)
{
    uint64_t hash = kStateHashStart;
    // Kinds and parts are hashed in entity order; ids are never hashed, so equal worlds built
    // alike match.
    for (const Entity* entity : sim.world.entities) {
        hash = HashU32(hash, uint32_t(entity->kind));
        for (int part = 0; part < kEntityParts; ++part)
            hash = HashEntityPart(hash, *entity, EntityPart(part));
    }
    for (int part = 0; part < kSimulationParts; ++part)
        hash = HashSimulationPart(hash, sim, part);
    return hash;
}

std::vector<uint8_t> SimulationDigest(const Simulation& sim)
{
    std::vector<uint8_t> digest;
    // The size matches what ReadDigest checks: 4 count bytes, 28 per entity and 4 per simulation
    // part.
    digest.reserve(4 + sim.world.entities.size() * kDigestEntityBytes + 4 * kSimulationParts);
    PutLittleEndian(digest, sim.world.entities.size(), 4);
    for (const Entity* entity : sim.world.entities) {
        PutLittleEndian(digest, entity->id.slot, 4);
        PutLittleEndian(digest, entity->id.generation, 4);
        PutLittleEndian(digest, uint32_t(entity->kind), 4);
        for (int part = 0; part < kEntityParts; ++part)
            PutLittleEndian(digest, Fold(HashEntityPart(kStateHashStart, *entity, EntityPart(part))), 4);
    }
    for (int part = 0; part < kSimulationParts; ++part)
        PutLittleEndian(digest, Fold(HashSimulationPart(kStateHashStart, sim, part)), 4);
    return digest;
}

std::string DescribeDigestDifference(const std::vector<uint8_t>& recorded, const std::vector<uint8_t>& now)
{
    Digest was, is;
    if (!ReadDigest(recorded, was))
        return "the recording's state digest cannot be read";
    // An unreadable current digest yields the empty string, meaning that no difference is
    // reported.
    if (!ReadDigest(now, is))
        return {};
    // The entities both digests hold are compared first; a difference in count is named only when
    // that common prefix matches.
    const size_t common = std::min(was.entities.size(), is.entities.size());
    for (size_t i = 0; i < common; ++i) {
        const DigestEntity& a = was.entities[i];
        const DigestEntity& b = is.entities[i];
        // Numbered by place; the id, shown in parentheses, comes from the current digest and is
        // never compared.
        const std::string entity = "entity " + std::to_string(i);
        if (a.kind != b.kind)
            return entity + " (id " + IdText(b.slot, b.generation) + ") is " + KindName(b.kind) +
                   " where the recording has " + KindName(a.kind);
        std::string parts;
        for (int part = 0; part < kEntityParts; ++part) {
            if (a.parts[part] != b.parts[part])
                parts += (parts.empty() ? "" : ", ") + std::string(kPartNames[part]);
        }
        if (!parts.empty())
            return entity + " (id " + IdText(b.slot, b.generation) + ", " + KindName(b.kind) + ") differs in " +
                   parts;
    }
    if (was.entities.size() != is.entities.size())
        return std::to_string(is.entities.size()) + " entities where the recording has " +
               std::to_string(was.entities.size());
    // Simulation parts are compared only once all the entities match, and the first difference is
    // the one named.
    for (int part = 0; part < kSimulationParts; ++part) {
        if (was.parts[part] != is.parts[part])
            return SimulationPartName(part) + " differs";
    }
    return {};
}
