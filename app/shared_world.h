// A shared world: games on several machines (or one) each run their own copy
// of one simulation, frame by frame in step. The host runs the frames: it
// decides each frame's time step (its own frame's), takes every player's
// intent (its own at once, the others' as they arrive, each taken once) and
// the console lines that change the world, runs the frame and sends it to
// every client, which runs the same frame on its copy. Only intents and
// frames travel; every packet repeats what the other side has not yet
// acknowledged, so a lost packet costs no round trip. A join, a host's load
// and the cure of a desync restart every copy, the host's included, from one
// scene file built from scratch. The host sends its state's hash every
// second; a client whose hash differs reports, both write a desync report,
// and the host restarts everybody from its state.
//
// The record knows nothing of the application: it takes the simulation, the
// local view, the console and the time explicitly, so that tests run several
// players in one process. One record for each game; its endpoint lives from
// Host/JoinSharedWorld to LeaveSharedWorld.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/intent.h"
#include "net/protocol.h"
#include "net/transport.h"
#include "world/scene_format.h"

struct DevConsole;
struct LocalView;
struct Simulation;

enum class SharedRole { None, Host, Client };

// What the host knows of one client.
struct SharedClient {
    bool connected = false;
    bool joined = false;          // said hello and got a player
    int player = -1;              // 1..3 once joined (player 1, 0, is the host's)
    uint32_t intentsTaken = 0;    // the last sequence number taken into a frame
    std::deque<Intent> waiting;   // received and not yet taken, from intentsTaken + 1 on
    Intent last;                  // the last intent taken (its held buttons carry on)
    uint32_t framesReceived = 0;  // what the client acknowledged
    uint32_t firstFrame = 0;      // the first frame it runs (after its snapshot)
    double lastHeard = 0.0;       // clock reading of its last packet, ms
    double lastReport = 0.0;      // clock reading of its last desync report, ms
};

// A checkpoint the host keeps for a while: the frame, its hash and the
// world's values (written out as a scene file only for a desync report).
struct SharedCheckpoint {
    uint32_t frame = 0;
    uint64_t hash = 0;
    SceneFile scene;
};

struct SharedWorld {
    SharedRole role = SharedRole::None;
    NetEndpoint* endpoint = nullptr;
    int localPlayer = 0;   // this game's player, 0..3 (1..4 in what players read)
    uint32_t frame = 0;    // the last frame run here
    std::string reportFolder;  // where desync reports go

    // Host.
    std::vector<SharedClient> clients;    // by NetPeer
    std::deque<NetFrame> history;         // frames some client has not acknowledged, oldest first
    std::vector<NetCommand> commands;     // lines for the next frame
    uint8_t leaving = 0;                  // players leaving at the next frame
    std::deque<SharedCheckpoint> checkpoints;
    double lastCheckpoint = 0.0;          // clock reading, ms
    std::vector<NetPeer> joiningPeers;    // said hello; get their snapshot after this frame
    bool snapshotAfterFrame = false;      // restart everybody after the next frame
    uint32_t desyncFrame = 0;             // with it: the frame a client reported, 0 for none
    double pendingMilliseconds = 0.0;     // of the host's frames since its last world frame

    // Client.
    bool started = false;                 // a snapshot has given this copy its start
    uint32_t nextSequence = 1;            // of this game's next intent
    std::deque<Intent> unacknowledged;    // from nextSequence - size on
    bool frameSinceIntent = true;         // a new frame came since the last intent went
    double lastIntentSent = 0.0;          // clock reading, ms
    std::deque<NetFrame> received;        // frames after `frame`, in order, not yet run
    std::vector<NetSnapshot> snapshots;   // waiting for their frame
    bool awaitingSnapshot = false;        // the last frame run is followed by a snapshot
    uint32_t reportedDesync = 0;          // the checkpoint this client reported
    double reportedAt = 0.0;              // clock reading of that report, ms
    std::string desyncScene;              // its scene at that checkpoint
    uint64_t desyncHash = 0;              // its hash there, and the host's
    uint64_t desyncHostHash = 0;
    double lastFrameArrived = 0.0;        // clock reading of the last new frame, ms
    double longestWait = 0.0;             // longest time without a new frame, ms
    std::string hostName;                 // as the player typed it

    // Both.
    // This game's intents since the last one went into a frame (host) or to
    // the host (client), as one; none when nothing waits.
    std::optional<Intent> waitingIntent;
    uint64_t badPackets = 0;     // refused by the decoder or making no sense here
    uint32_t desyncs = 0;        // detected here (client) or reported to here (host)
    uint32_t framesRun = 0;      // frames run here since the session began
};

// The game's version and build, as a handshake compares them.
const char* GameVersion();
const char* GameBuildId();

// Starts hosting on port: this game is player 1, its world the shared one.
// False with a one-line reason.
bool HostSharedWorld(SharedWorld& shared, uint16_t port, std::string& error);
// Starts joining the host at address ("host:port", "[v6]:port"); the local
// world goes on until the host's snapshot replaces it. False with a one-line
// reason.
bool JoinSharedWorld(SharedWorld& shared, const std::string& address, std::string& error);
// Says goodbye and ends the session: the world stays as it is and becomes
// this game's alone (see KeepOnlyPlayer).
void LeaveSharedWorld(SharedWorld& shared);
bool InSharedWorld(const SharedWorld& shared);

// A console line that changes the shared world (spawn, remove, give): the
// host runs it in its next frame, a client sends it to the host.
void SubmitSharedCommand(SharedWorld& shared, const std::string& line);

// What one call of RunSharedFrame did.
struct SharedFrameResult {
    int framesRun = 0;
    bool ended = false;  // the session ended here (the host left, or this client was refused)
};

// One frame of this game in the shared world: the network is serviced, then
// the host runs one frame with every player's intent and sends it (its
// frames at least 13 ms long: a faster host steps the world over several of
// its frames of frameMilliseconds, their presses kept), and a client sends
// its intent and runs the frames that have arrived (at most a few, to catch
// up). intent is this game's (its shared
// part travels); now is the frame clock's reading, ms. Messages for the
// player (joins, leaves, reports, the end of the session) go to console and
// standard error; replies to this game's commands go to console.
SharedFrameResult RunSharedFrame(SharedWorld& shared, Simulation& sim, LocalView& view, DevConsole& console,
                                 const Intent& intent, double frameMilliseconds, double now);

// Asks the host to restart every copy from its world after its next frame
// (the host's load does it).
void RestartSharedWorld(SharedWorld& shared);

// After a session: player (0..3) becomes player 1 and the only player; the
// other players' bodies leave the world.
void KeepOnlyPlayer(Simulation& sim, LocalView& view, int player);

// The time step of a frame of milliseconds, as the frame clock makes it.
double FrameStep(uint32_t milliseconds);
