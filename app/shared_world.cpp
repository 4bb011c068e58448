// The shared world's schedule: the host's frames, the clients' intents,
// snapshots, checkpoints and desync reports.
#include "app/shared_world.h"

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "console/commands.h"
#include "console/dev_console.h"
#include "core/state_hash.h"
#include "platform/files.h"
#include "platform/system.h"
#include "world/camera.h"
#include "world/scene_files.h"
#include "world/simulation.h"

#ifndef VORLANDIS_VERSION
#define VORLANDIS_VERSION "0"
#endif
#ifndef VORLANDIS_BUILD_ID
#define VORLANDIS_BUILD_ID "unknown"
#endif

static_assert(kNetPlayers == kMaxPlayers, "a shared world holds every player a world holds");

namespace {

// Clients a host takes: every player but its own, and one more connection
// for a while: the one it tells that the world is full.
constexpr size_t kMostClients = kMaxPlayers - 1;
constexpr size_t kConnections = kMostClients + 1;
// Frames a client runs in one of its own frames to catch up.
constexpr int kCatchUpFrames = 8;
// The host's hash goes with a frame at least this often, ms, and every
// kCheckpointFrames frames.
constexpr double kCheckpointMilliseconds = 500.0;
constexpr uint32_t kCheckpointFrames = 60;
// Checkpoints the host keeps for desync reports.
constexpr size_t kKeptCheckpoints = 16;
// A packet of frames stays within this many bytes, so it needs no fragments.
constexpr size_t kMostFramesPacketBytes = 1200;
// Frames beyond the last one run that a packet may name: more is no host's.
constexpr uint32_t kFrameWindow = 100000;
// A client's intents beyond the last one taken that a packet may name.
constexpr uint32_t kSequenceWindow = 100000;
// The buttons that act once when pressed: intents taken together keep them.
constexpr uint16_t kPressButtons = IntentGrab | IntentThrow | IntentReset | IntentPause;
// A client sends its intent once a new frame has come since the last one
// went (the host takes at most one a frame), and at least this often, ms.
constexpr double kIntentResendMilliseconds = 50.0;
// The host's world frames are at least this long, ms (at most about 75 a
// second): a host drawing faster steps the world over several of its frames,
// so the frames its clients must run and receive stay bounded however fast
// it draws.
constexpr double kLeastFrameMilliseconds = 13.0;
// Console lines a host keeps waiting for its frames; more from a client are
// dropped.
constexpr size_t kMostWaitingCommands = 64;
// A client's desync reports are at least this far apart, ms, at the host;
// a client that reported and was not restarted reports again after it.
constexpr double kDesyncReportMilliseconds = 2000.0;

void Say(DevConsole& console, const std::string& text)
{
    Print(console, FromUtf8(text) + L"\n");
    WriteStandardError("vorlandis: " + text + "\n");
}

std::string PlayerName(int player)
{
    return "player " + std::to_string(player + 1);
}

// The scene text of the world as it is; false (with why) for a world that
// is no scene (see FormatCheckedSceneFile).
bool SceneOf(const Simulation& sim, const LocalView& view, std::string& text, std::string& why)
{
    return FormatCheckedSceneFile(CaptureScene(sim, view), "the shared world", text, why);
}

// The scene text of a kept checkpoint; empty for none, or one that is no
// scene.
std::string CheckpointText(const SharedCheckpoint* checkpoint)
{
    std::string text, why;
    if (checkpoint == nullptr || !FormatCheckedSceneFile(checkpoint->scene, "the shared world", text, why))
        return std::string();
    return text;
}

const SharedCheckpoint* FindCheckpoint(const SharedWorld& shared, uint32_t frame)
{
    const auto found = std::find_if(shared.checkpoints.begin(), shared.checkpoints.end(),
                                    [frame](const SharedCheckpoint& c) { return c.frame == frame; });
    return found != shared.checkpoints.end() ? &*found : nullptr;
}

// Restarts sim from text, from scratch. The local camera stays this game's:
// its orbit and place carry on, and it follows the same place in the list
// (or the local player when that is gone).
bool RestartFrom(const std::string& text, Simulation& sim, LocalView& view, int localPlayer, std::string& why)
{
    SceneFile file;
    if (!ParseSceneFile(text, "the host's snapshot", file, why))
        return false;
    const World& world = sim.world;
    const Entity* followed = FollowedEntity(world, view.target);
    const size_t followedIndex = followed != nullptr ? IndexOfEntity(world, followed->id) : 0;
    LocalView scratch;
    BuildScene(file, sim, scratch);
    view.player = localPlayer;
    const Entity* own = sim.world.players[size_t(localPlayer)];
    if (followedIndex < sim.world.entities.size())
        view.target = sim.world.entities[followedIndex]->id;
    else if (own != nullptr)
        view.target = own->id;
    return true;
}

// Writes a desync report: both sides' scenes at the frame, and what each
// hashed. The folder's name is said on standard error and in the console.
void WriteDesyncReport(SharedWorld& shared, DevConsole& console, uint32_t frame, int clientPlayer,
                       uint64_t hostHash, const std::string& hostScene, uint64_t clientHash,
                       const std::string& clientScene)
{
    const std::string folder = shared.reportFolder + "/desync-" + std::to_string(frame) + "-" +
                               (shared.role == SharedRole::Host ? "host" : "client") + "-" +
                               std::to_string(clientPlayer + 1);
    char text[256];
    std::snprintf(text, sizeof text,
                  "frame %" PRIu32 "\nhost (player 1) hash %016" PRIx64 "\nplayer %d hash %016" PRIx64 "\n",
                  frame, hostHash, clientPlayer + 1, clientHash);
    const std::string summary = text;
    FileResult made = CreateFolder(folder);
    if (made.error == 0)
        made = ReplaceFile(folder + "/report.txt", summary.data(), summary.size());
    if (made.error == 0 && !hostScene.empty())
        made = ReplaceFile(folder + "/host.json", hostScene.data(), hostScene.size());
    if (made.error == 0 && !clientScene.empty())
        made = ReplaceFile(folder + "/" + PlayerName(clientPlayer).replace(6, 1, "-") + ".json", clientScene.data(),
                           clientScene.size());
    if (made.error != 0) {
        Say(console, "desync at frame " + std::to_string(frame) + " with " + PlayerName(clientPlayer) +
                         "; its report could not be written to " + folder + " (" + made.reason + ")");
        return;
    }
    Say(console, "desync at frame " + std::to_string(frame) + " with " + PlayerName(clientPlayer) +
                     ": report in " + folder + "; every copy restarts from the host's");
}

// One frame of the shared world, as every copy runs it.
void RunFrame(SharedWorld& shared, Simulation& sim, LocalView& view, DevConsole& console, const NetFrame& frame)
{
    for (int p = 1; p < kMaxPlayers; ++p) {
        if ((frame.leaving & (1u << p)) != 0 && sim.world.players[size_t(p)] != nullptr) {
            LeavePlayer(sim, p);
            Say(console, PlayerName(p) + " left the shared world");
        }
    }
    // Lines typed elsewhere answer there; their replies here go nowhere.
    // Only lines that change the shared world run in every copy.
    DevConsole elsewhere;
    for (const NetCommand& command : frame.commands) {
        const std::wstring line = FromUtf8(command.line);
        if (ScopeOfCommand(line) != CommandScope::Shared)
            continue;
        DevConsole& replies = command.player - 1 == shared.localPlayer ? console : elsewhere;
        Execute(replies, sim, view, line, command.player - 1);
    }
    FrameIntents intents;
    int pausing = -1;
    for (int p = 0; p < kMaxPlayers; ++p) {
        if ((frame.present & (1u << p)) == 0)
            continue;
        intents[size_t(p)] = frame.intents[size_t(p)];
        if (pausing < 0 && Has(intents[size_t(p)], IntentPause))
            pausing = p;
    }
    // One pause key pressed pauses or resumes the world, for everybody.
    if (pausing >= 0) {
        if (sim.gameState == Running) {
            sim.gameState = Paused;
            sim.pausedBy = pausing + 1;
        } else if (sim.gameState == Paused) {
            sim.gameState = Running;
            sim.pausedBy = 0;
        }
    }
    StepSimulation(sim, intents, FrameStep(frame.milliseconds));
    ReportBoundsExits(console, sim);
    shared.frame = frame.frame;
    shared.framesRun += 1;
}

// intent's shared part joins the one waiting (the presses of both kept) and
// waits in its place.
Intent JoinWaitingIntent(SharedWorld& shared, const Intent& intent)
{
    Intent part = SharedPart(intent);
    if (shared.waitingIntent)
        part.buttons |= shared.waitingIntent->buttons & kPressButtons;
    shared.waitingIntent = part;
    return part;
}

// ------------------------------------------------------------ host

// A client's intents taken into a frame: all that came since the last frame
// as one. The move and the held buttons are the newest; a press in any of
// them counts once; with none new the last one's move and held buttons go on.
Intent TakeIntents(SharedClient& client)
{
    if (client.waiting.empty()) {
        Intent held = client.last;
        held.buttons &= uint16_t(~kPressButtons);
        return held;
    }
    Intent taken = client.waiting.back();
    for (const Intent& intent : client.waiting)
        taken.buttons |= intent.buttons & kPressButtons;
    client.intentsTaken += uint32_t(client.waiting.size());
    client.waiting.clear();
    client.last = taken;
    return taken;
}

int FreePlayer(const SharedWorld& shared, const Simulation& sim)
{
    for (int p = 1; p < kMaxPlayers; ++p) {
        if (sim.world.players[size_t(p)] != nullptr)
            continue;
        const bool taken = std::any_of(shared.clients.begin(), shared.clients.end(),
                                       [p](const SharedClient& c) { return c.joined && c.player == p; });
        if (!taken)
            return p;
    }
    return -1;
}

void Refuse(SharedWorld& shared, NetPeer peer, const std::string& reason)
{
    SendNet(shared.endpoint, peer, NetChannel::Reliable, EncodeRefused(NetRefused{reason}));
    DismissPeer(shared.endpoint, peer);
    shared.clients[peer] = SharedClient{};
}

void ClientGone(SharedWorld& shared, SharedClient& client)
{
    if (client.joined && client.player > 0)
        shared.leaving |= uint8_t(1u << client.player);
    shared.joiningPeers.erase(
        std::remove_if(shared.joiningPeers.begin(), shared.joiningPeers.end(),
                       [&](NetPeer peer) { return &shared.clients[peer] == &client; }),
        shared.joiningPeers.end());
    client = SharedClient{};
}

void HostReceived(SharedWorld& shared, const Simulation& sim, DevConsole& console, NetPeer peer,
                  const NetMessage& message, double now)
{
    SharedClient& client = shared.clients[peer];
    client.lastHeard = now;
    switch (message.kind) {
    case NetMessageKind::Hello: {
        if (client.joined) {
            shared.badPackets += 1;
            return;
        }
        const NetHello& hello = message.hello;
        if (hello.protocol != kNetProtocolVersion || hello.gameVersion != GameVersion() ||
            hello.buildId != GameBuildId()) {
            Say(console, "refused a player of another build (version " + hello.gameVersion + ", build " +
                             hello.buildId + ")");
            Refuse(shared, peer,
                   std::string("the host is version ") + GameVersion() + ", build " + GameBuildId() +
                       ", this game is version " + hello.gameVersion + ", build " + hello.buildId +
                       ": a shared world needs the same build on every machine");
            return;
        }
        const int player = FreePlayer(shared, sim);
        if (player < 0) {
            Refuse(shared, peer, "the shared world is full: it holds 4 players");
            return;
        }
        // A player's body is an entity like any other.
        if (sim.world.entities.size() + shared.joiningPeers.size() >= kMaxWorldEntities) {
            Say(console, "turned a player away: the world holds " + std::to_string(sim.world.entities.size()) +
                             " entities, no room for another player");
            Refuse(shared, peer, "the shared world is full: a world holds at most " +
                                     std::to_string(kMaxWorldEntities) + " entities, the players' bodies included");
            return;
        }
        client.joined = true;
        client.player = player;
        shared.joiningPeers.push_back(peer);
        shared.snapshotAfterFrame = true;
        return;
    }
    case NetMessageKind::Command:
        // A client sends only lines that change the shared world (its own
        // run where it typed them, loads only on the host).
        if (!client.joined || message.command.player != client.player + 1 ||
            ScopeOfCommand(FromUtf8(message.command.line)) != CommandScope::Shared ||
            shared.commands.size() >= kMostWaitingCommands) {
            shared.badPackets += 1;
            return;
        }
        shared.commands.push_back(message.command);
        return;
    case NetMessageKind::ClientIntents: {
        const NetClientIntents& intents = message.clientIntents;
        if (!client.joined || intents.framesReceived > shared.frame ||
            intents.firstSequence > client.intentsTaken + kSequenceWindow) {
            shared.badPackets += 1;
            return;
        }
        client.framesReceived = std::max(client.framesReceived, intents.framesReceived);
        // Repeats of intents already here are skipped; intents the client no
        // longer repeats (it keeps the newest 64) are lost for good.
        uint32_t next = client.intentsTaken + uint32_t(client.waiting.size()) + 1;
        for (size_t i = 0; i < intents.intents.size(); ++i) {
            const uint32_t sequence = intents.firstSequence + uint32_t(i);
            if (sequence < next)
                continue;
            if (client.waiting.empty() && sequence > next)
                client.intentsTaken += sequence - next;
            else if (sequence > next)
                break;
            client.waiting.push_back(intents.intents[i]);
            next = sequence + 1;
        }
        return;
    }
    case NetMessageKind::DesyncReport: {
        const NetDesyncReport& report = message.desync;
        if (!client.joined || report.frame == 0 || report.frame > shared.frame ||
            (client.lastReport > 0.0 && now - client.lastReport < kDesyncReportMilliseconds)) {
            shared.badPackets += 1;
            return;
        }
        client.lastReport = now;
        shared.desyncs += 1;
        // A checkpoint no longer kept leaves the host's side of the report
        // out; every copy restarts all the same.
        const SharedCheckpoint* checkpoint = FindCheckpoint(shared, report.frame);
        WriteDesyncReport(shared, console, report.frame, client.player, checkpoint != nullptr ? checkpoint->hash : 0,
                          CheckpointText(checkpoint), report.hash, report.scene);
        shared.desyncFrame = report.frame;
        shared.snapshotAfterFrame = true;
        return;
    }
    default:
        shared.badPackets += 1;
        return;
    }
}

void HostService(SharedWorld& shared, const Simulation& sim, DevConsole& console, double now)
{
    NetEvent event;
    while (PollNet(shared.endpoint, event)) {
        if (event.peer >= shared.clients.size())
            continue;
        SharedClient& client = shared.clients[event.peer];
        switch (event.kind) {
        case NetEvent::Kind::Connected:
            client = SharedClient{};
            client.connected = true;
            client.lastHeard = now;
            break;
        case NetEvent::Kind::Disconnected:
            ClientGone(shared, client);
            break;
        case NetEvent::Kind::Received: {
            NetMessage message;
            std::string why;
            if (!client.connected || !DecodeNetMessage(event.data.data(), event.data.size(), message, why)) {
                shared.badPackets += 1;
                break;
            }
            HostReceived(shared, sim, console, event.peer, message, now);
            break;
        }
        }
    }
    // A client heard from by the network but not by the game for long enough
    // is gone too.
    for (NetPeer peer = 0; peer < shared.clients.size(); ++peer) {
        SharedClient& client = shared.clients[peer];
        if (client.connected && now - client.lastHeard > double(kNetSilenceMilliseconds)) {
            DropPeer(shared.endpoint, peer);
            ClientGone(shared, client);
        }
    }
}

// The world's players are the session's: a player in it without a body (a
// loaded world that did not hold it) gets one beside player 1's start, and a
// body of a player not in it (a save of more players) goes.
void MatchPlayersToSession(const SharedWorld& shared, Simulation& sim)
{
    for (int p = 1; p < kMaxPlayers; ++p) {
        const bool inSession = std::any_of(shared.clients.begin(), shared.clients.end(),
                                           [p](const SharedClient& c) { return c.joined && c.player == p; });
        const bool hasBody = sim.world.players[size_t(p)] != nullptr;
        if (inSession && !hasBody)
            JoinPlayer(sim, p);
        else if (!inSession && hasBody)
            LeavePlayer(sim, p);
    }
}

// After a frame: the joining players come in, and every copy restarts from
// the host's world, which restarts too.
void HostSnapshot(SharedWorld& shared, Simulation& sim, LocalView& view, DevConsole& console)
{
    for (NetPeer peer : shared.joiningPeers) {
        const SharedClient& client = shared.clients[peer];
        JoinPlayer(sim, client.player);
        Say(console, PlayerName(client.player) + " joined the shared world");
    }
    MatchPlayersToSession(shared, sim);
    std::string scene, why;
    if (!SceneOf(sim, view, scene, why) || !RestartFrom(scene, sim, view, shared.localPlayer, why)) {
        Say(console, "the shared world cannot be sent (" + why + "); the joining players are turned away");
        for (NetPeer peer : shared.joiningPeers) {
            LeavePlayer(sim, shared.clients[peer].player);
            Refuse(shared, peer, "the host's world cannot be sent: " + why);
        }
        shared.joiningPeers.clear();
        return;
    }
    const std::string desyncScene =
        shared.desyncFrame != 0 ? CheckpointText(FindCheckpoint(shared, shared.desyncFrame)) : std::string();
    const bool joining = !shared.joiningPeers.empty();
    for (NetPeer peer = 0; peer < shared.clients.size(); ++peer) {
        SharedClient& client = shared.clients[peer];
        if (!client.joined)
            continue;
        const bool isNew = std::find(shared.joiningPeers.begin(), shared.joiningPeers.end(), peer) !=
                           shared.joiningPeers.end();
        NetSnapshot snapshot;
        snapshot.player = uint8_t(client.player + 1);
        snapshot.frame = shared.frame;
        snapshot.why = joining ? SnapshotJoin : shared.desyncFrame != 0 ? SnapshotResync : SnapshotLoad;
        snapshot.scene = scene;
        snapshot.desyncFrame = shared.desyncFrame;
        snapshot.hostScene = desyncScene;
        SendNet(shared.endpoint, peer, NetChannel::Reliable, EncodeSnapshot(snapshot));
        if (isNew) {
            client.framesReceived = shared.frame;
            client.firstFrame = shared.frame + 1;
        }
    }
    shared.joiningPeers.clear();
    shared.desyncFrame = 0;
}

void SendFrames(SharedWorld& shared)
{
    for (NetPeer peer = 0; peer < shared.clients.size(); ++peer) {
        const SharedClient& client = shared.clients[peer];
        if (!client.joined || client.firstFrame == 0)
            continue;
        NetHostFrames packet;
        packet.intentsTaken = client.intentsTaken;
        size_t bytes = 6;
        for (const NetFrame& frame : shared.history) {
            if (frame.frame <= client.framesReceived || frame.frame < client.firstFrame)
                continue;
            const size_t size = EncodedFrameBytes(frame);
            if (!packet.frames.empty() && (bytes + size > kMostFramesPacketBytes ||
                                           packet.frames.size() == kMaxNetFramesPerPacket))
                break;
            packet.frames.push_back(frame);
            bytes += size;
        }
        SendNet(shared.endpoint, peer, NetChannel::Unreliable, EncodeHostFrames(packet));
    }
    // What every client holds is no longer needed.
    uint32_t held = shared.frame;
    for (const SharedClient& client : shared.clients) {
        if (client.joined && client.firstFrame != 0)
            held = std::min(held, client.framesReceived);
    }
    while (!shared.history.empty() && shared.history.front().frame <= held)
        shared.history.pop_front();
}

SharedFrameResult HostFrame(SharedWorld& shared, Simulation& sim, LocalView& view, DevConsole& console,
                            const Intent& intent, double milliseconds, double now)
{
    HostService(shared, sim, console, now);

    // This frame's intent joins those of the frames that ran no world frame
    // (their presses kept) until the world's frame is long enough.
    const Intent own = JoinWaitingIntent(shared, intent);
    shared.pendingMilliseconds += milliseconds;
    if (shared.pendingMilliseconds < kLeastFrameMilliseconds) {
        FlushNet(shared.endpoint);
        return SharedFrameResult{0, false};
    }
    shared.waitingIntent.reset();

    NetFrame frame;
    frame.frame = shared.frame + 1;
    frame.milliseconds = std::min(uint32_t(std::lround(shared.pendingMilliseconds)), kMaxNetFrameMilliseconds);
    shared.pendingMilliseconds = 0.0;
    frame.leaving = shared.leaving;
    shared.leaving = 0;
    for (int p = 0; p < kMaxPlayers; ++p) {
        if (sim.world.players[size_t(p)] != nullptr && (frame.leaving & (1u << p)) == 0)
            frame.present |= uint8_t(1u << p);
    }
    frame.intents[0] = own;
    for (SharedClient& client : shared.clients) {
        if (client.joined && client.player > 0 && (frame.present & (1u << client.player)) != 0)
            frame.intents[size_t(client.player)] = TakeIntents(client);
    }
    const size_t commands = std::min(shared.commands.size(), kMaxNetCommandsPerFrame);
    frame.commands.assign(shared.commands.begin(), shared.commands.begin() + std::ptrdiff_t(commands));
    shared.commands.erase(shared.commands.begin(), shared.commands.begin() + std::ptrdiff_t(commands));

    RunFrame(shared, sim, view, console, frame);

    if (now - shared.lastCheckpoint >= kCheckpointMilliseconds || frame.frame % kCheckpointFrames == 0) {
        frame.checkpoint = true;
        frame.hash = SimulationHash(sim);
        shared.lastCheckpoint = now;
        // The values only: a report (rare) writes them out.
        shared.checkpoints.push_back(SharedCheckpoint{frame.frame, frame.hash, CaptureScene(sim, view)});
        if (shared.checkpoints.size() > kKeptCheckpoints)
            shared.checkpoints.pop_front();
    }
    frame.snapshotAfter = shared.snapshotAfterFrame;
    shared.history.push_back(frame);
    if (shared.snapshotAfterFrame) {
        shared.snapshotAfterFrame = false;
        HostSnapshot(shared, sim, view, console);
    }
    SendFrames(shared);
    FlushNet(shared.endpoint);
    return SharedFrameResult{1, false};
}

// ------------------------------------------------------------ client

// This frame's intent joins the one waiting to go (its presses kept); it
// goes with every intent not yet acknowledged once a new frame has come
// since the last went, or kIntentResendMilliseconds after it: a client
// whose frames are faster than the host's sends no more than the host takes.
void ClientSendIntent(SharedWorld& shared, const Intent& intent, double now)
{
    const Intent part = JoinWaitingIntent(shared, intent);
    if (!shared.frameSinceIntent && now - shared.lastIntentSent < kIntentResendMilliseconds)
        return;
    shared.waitingIntent.reset();
    shared.frameSinceIntent = false;
    shared.lastIntentSent = now;
    shared.unacknowledged.push_back(part);
    shared.nextSequence += 1;
    while (shared.unacknowledged.size() > kMaxNetIntentsPerPacket)
        shared.unacknowledged.pop_front();
    NetClientIntents packet;
    packet.framesReceived = shared.frame + uint32_t(shared.received.size());
    packet.firstSequence = shared.nextSequence - uint32_t(shared.unacknowledged.size());
    packet.intents.assign(shared.unacknowledged.begin(), shared.unacknowledged.end());
    SendNet(shared.endpoint, 0, NetChannel::Unreliable, EncodeClientIntents(packet));
}

// Ends the session for this client; the world goes on as its own.
SharedFrameResult EndClient(SharedWorld& shared, Simulation& sim, LocalView& view, DevConsole& console,
                            const std::string& what)
{
    Say(console, what);
    const int player = shared.localPlayer;
    const bool started = shared.started;
    LeaveSharedWorld(shared);
    if (started)
        KeepOnlyPlayer(sim, view, player);
    return SharedFrameResult{0, true};
}

bool ApplySnapshot(SharedWorld& shared, Simulation& sim, LocalView& view, DevConsole& console,
                   const NetSnapshot& snapshot)
{
    const int player = snapshot.player - 1;
    std::string why;
    if (!RestartFrom(snapshot.scene, sim, view, player, why))
        return false;
    if (sim.world.players[size_t(player)] == nullptr)
        return false;
    if (!shared.started) {
        view.target = sim.world.players[size_t(player)]->id;
        Say(console, "joined the shared world at " + shared.hostName + " as " + PlayerName(player));
    }
    if (snapshot.why == SnapshotResync && snapshot.desyncFrame != 0 && snapshot.desyncFrame == shared.reportedDesync) {
        WriteDesyncReport(shared, console, snapshot.desyncFrame, player, shared.desyncHostHash, snapshot.hostScene,
                          shared.desyncHash, shared.desyncScene);
    }
    // Restarted from the host's world, whatever differed is gone.
    shared.reportedDesync = 0;
    shared.desyncScene.clear();
    shared.localPlayer = player;
    shared.started = true;
    shared.frame = snapshot.frame;
    while (!shared.received.empty() && shared.received.front().frame <= snapshot.frame)
        shared.received.pop_front();
    return true;
}

SharedFrameResult ClientFrame(SharedWorld& shared, Simulation& sim, LocalView& view, DevConsole& console,
                              const Intent& intent, double now)
{
    NetEvent event;
    while (PollNet(shared.endpoint, event)) {
        if (event.kind == NetEvent::Kind::Connected) {
            NetHello hello;
            hello.gameVersion = GameVersion();
            hello.buildId = GameBuildId();
            SendNet(shared.endpoint, 0, NetChannel::Reliable, EncodeHello(hello));
            continue;
        }
        if (event.kind == NetEvent::Kind::Disconnected) {
            return EndClient(shared, sim, view, console,
                             shared.started ? "the host left: the shared world ended; you play on alone in your copy of it"
                                            : "could not join " + shared.hostName + ": no answer");
        }
        NetMessage message;
        std::string why;
        if (!DecodeNetMessage(event.data.data(), event.data.size(), message, why)) {
            shared.badPackets += 1;
            continue;
        }
        switch (message.kind) {
        case NetMessageKind::Refused:
            return EndClient(shared, sim, view, console,
                             shared.hostName + " refused to let this game join: " + message.refused.reason);
        case NetMessageKind::Snapshot:
            if (shared.started && message.snapshot.frame < shared.frame) {
                shared.badPackets += 1;
                break;
            }
            shared.snapshots.push_back(std::move(message.snapshot));
            break;
        case NetMessageKind::HostFrames: {
            const NetHostFrames& packet = message.hostFrames;
            if (packet.intentsTaken >= shared.nextSequence) {
                shared.badPackets += 1;
                break;
            }
            // The intents the host has taken need not be sent again.
            uint32_t first = shared.nextSequence - uint32_t(shared.unacknowledged.size());
            while (!shared.unacknowledged.empty() && first <= packet.intentsTaken) {
                shared.unacknowledged.pop_front();
                first += 1;
            }
            for (const NetFrame& frame : packet.frames) {
                if (frame.frame > shared.frame + kFrameWindow) {
                    shared.badPackets += 1;
                    break;
                }
                if (frame.frame != shared.frame + uint32_t(shared.received.size()) + 1)
                    continue;
                shared.received.push_back(frame);
                shared.frameSinceIntent = true;
                if (shared.lastFrameArrived > 0.0)
                    shared.longestWait = std::max(shared.longestWait, now - shared.lastFrameArrived);
                shared.lastFrameArrived = now;
            }
            break;
        }
        default:
            shared.badPackets += 1;
            break;
        }
    }
    if (!shared.started) {
        for (const NetSnapshot& snapshot : shared.snapshots) {
            if (snapshot.why == SnapshotJoin) {
                if (!ApplySnapshot(shared, sim, view, console, snapshot))
                    return EndClient(shared, sim, view, console, "the host's world could not be read; left it");
                break;
            }
        }
        // Snapshots after the one that started this copy wait for their frames.
        shared.snapshots.erase(std::remove_if(shared.snapshots.begin(), shared.snapshots.end(),
                                              [&](const NetSnapshot& s) {
                                                  return !shared.started || s.frame <= shared.frame;
                                              }),
                               shared.snapshots.end());
        if (!shared.started)
            return SharedFrameResult{0, false};
    }
    ClientSendIntent(shared, intent, now);

    SharedFrameResult result;
    while (result.framesRun < kCatchUpFrames) {
        // After a frame that a snapshot follows, nothing runs until it is here.
        if (shared.awaitingSnapshot) {
            const auto found = std::find_if(shared.snapshots.begin(), shared.snapshots.end(),
                                            [&](const NetSnapshot& s) { return s.frame == shared.frame; });
            if (found == shared.snapshots.end())
                break;
            const NetSnapshot snapshot = *found;
            shared.snapshots.erase(found);
            shared.awaitingSnapshot = false;
            if (!ApplySnapshot(shared, sim, view, console, snapshot))
                return EndClient(shared, sim, view, console, "the host's world could not be read; left it");
            continue;
        }
        if (shared.received.empty())
            break;
        const NetFrame frame = shared.received.front();
        shared.received.pop_front();
        RunFrame(shared, sim, view, console, frame);
        result.framesRun += 1;
        shared.awaitingSnapshot = frame.snapshotAfter;
        if (frame.checkpoint) {
            const uint64_t hash = SimulationHash(sim);
            if (hash != frame.hash &&
                (shared.reportedDesync == 0 || now - shared.reportedAt >= kDesyncReportMilliseconds)) {
                shared.desyncs += 1;
                shared.reportedDesync = frame.frame;
                shared.reportedAt = now;
                shared.desyncHash = hash;
                shared.desyncHostHash = frame.hash;
                std::string why;
                SceneOf(sim, view, shared.desyncScene, why);
                NetDesyncReport report{frame.frame, hash, shared.desyncScene};
                SendNet(shared.endpoint, 0, NetChannel::Reliable, EncodeDesyncReport(report));
            }
        }
    }
    FlushNet(shared.endpoint);
    return result;
}

}  // namespace

const char* GameVersion()
{
    return VORLANDIS_VERSION;
}

const char* GameBuildId()
{
    return VORLANDIS_BUILD_ID;
}

double FrameStep(uint32_t milliseconds)
{
    // As the frame clock makes it: whole milliseconds times the time scale.
    return static_cast<double>(1.0f) * (static_cast<double>(milliseconds) / 1000.0);
}

namespace {

// A new session on endpoint: nothing of an earlier one is kept but where
// the reports go.
void BeginSession(SharedWorld& shared, SharedRole role, NetEndpoint* endpoint)
{
    const std::string folder = shared.reportFolder;
    shared = SharedWorld{};
    shared.reportFolder = folder;
    shared.role = role;
    shared.endpoint = endpoint;
}

}  // namespace

bool HostSharedWorld(SharedWorld& shared, uint16_t port, std::string& error)
{
    NetEndpoint* endpoint = OpenHost(port, kConnections, error);
    if (endpoint == nullptr)
        return false;
    BeginSession(shared, SharedRole::Host, endpoint);
    shared.clients.assign(kConnections, SharedClient{});
    return true;
}

bool JoinSharedWorld(SharedWorld& shared, const std::string& address, std::string& error)
{
    std::string host;
    uint16_t port = 0;
    if (!ParseNetAddress(address, host, port, error))
        return false;
    NetEndpoint* endpoint = OpenClient(host, port, error);
    if (endpoint == nullptr)
        return false;
    BeginSession(shared, SharedRole::Client, endpoint);
    shared.hostName = address;
    return true;
}

void LeaveSharedWorld(SharedWorld& shared)
{
    CloseEndpoint(shared.endpoint);
    shared.endpoint = nullptr;
    shared.role = SharedRole::None;
}

bool InSharedWorld(const SharedWorld& shared)
{
    return shared.role != SharedRole::None;
}

void SubmitSharedCommand(SharedWorld& shared, const std::string& line)
{
    NetCommand command{uint8_t(shared.localPlayer + 1), line.substr(0, kMaxNetLineBytes)};
    if (shared.role == SharedRole::Host)
        shared.commands.push_back(std::move(command));
    else if (shared.role == SharedRole::Client)
        SendNet(shared.endpoint, 0, NetChannel::Reliable, EncodeCommand(command));
}

void RestartSharedWorld(SharedWorld& shared)
{
    if (shared.role == SharedRole::Host)
        shared.snapshotAfterFrame = true;
}

SharedFrameResult RunSharedFrame(SharedWorld& shared, Simulation& sim, LocalView& view, DevConsole& console,
                                 const Intent& intent, double frameMilliseconds, double now)
{
    if (shared.role == SharedRole::Host)
        return HostFrame(shared, sim, view, console, intent, frameMilliseconds, now);
    if (shared.role == SharedRole::Client)
        return ClientFrame(shared, sim, view, console, intent, now);
    return {};
}

void KeepOnlyPlayer(Simulation& sim, LocalView& view, int player)
{
    World& world = sim.world;
    // A world that never held this game's player (a snapshot it could not
    // take) gives it a body to play on with.
    if (world.players[size_t(player)] == nullptr)
        JoinPlayer(sim, player);
    for (int p = 0; p < kMaxPlayers; ++p) {
        if (p != player && world.players[size_t(p)] != nullptr)
            LeavePlayer(sim, p);
    }
    if (player != 0) {
        world.players[0] = world.players[size_t(player)];
        world.players[size_t(player)] = nullptr;
        world.grips[0] = world.grips[size_t(player)];
        world.grips[size_t(player)] = Grip{};
        sim.players[0] = sim.players[size_t(player)];
        sim.players[size_t(player)] = PlayerController{};
    }
    sim.pausedBy = 0;
    view.player = 0;
    if (FindEntity(world, view.target) == nullptr && world.players[0] != nullptr)
        view.target = world.players[0]->id;
}
