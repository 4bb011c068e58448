// The messages players of one shared world send each other, and their bytes:
// a tag byte, then little-endian fields. Decoding checks everything a peer
// could get wrong or fake (sizes, counts, player numbers, button bits,
// numbers that are not finite, text lengths) and refuses the whole message
// on the first fault; what a message means for the world is for the caller.
// Knows nothing of the world: a snapshot is text, an intent its shared part.
// Plain values and functions, no state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/intent.h"

// Players of one shared world: the host's (player 1) and three more.
constexpr int kNetPlayers = 4;
// The protocol: a change of any message's bytes changes it.
constexpr uint16_t kNetProtocolVersion = 1;
// Limits: a console line, a game version or build id, a snapshot (the
// largest scene file), frames in one packet, intents in one packet.
constexpr size_t kMaxNetLineBytes = 1024;
constexpr size_t kMaxNetNameBytes = 256;
constexpr size_t kMaxNetSnapshotBytes = size_t(16) << 20;
constexpr size_t kMaxNetFramesPerPacket = 64;
constexpr size_t kMaxNetIntentsPerPacket = 64;
constexpr size_t kMaxNetCommandsPerFrame = 16;
// Milliseconds one frame may last: the frame clock's own longest step.
constexpr uint32_t kMaxNetFrameMilliseconds = 60000;

enum class NetMessageKind : uint8_t {
    Hello = 1,          // client -> host: who is asking to join
    Refused = 2,        // host -> client: why not
    Snapshot = 3,       // host -> client: the world to start from (a join, a load, a resync)
    Command = 4,        // client -> host: a console line that changes the shared world
    ClientIntents = 5,  // client -> host: the intents not yet taken
    HostFrames = 6,     // host -> client: the frames not yet acknowledged
    DesyncReport = 7,   // client -> host: the client's state where the hashes differed
};

struct NetHello {
    uint16_t protocol = kNetProtocolVersion;
    std::string gameVersion;  // the game's version, as --help names it
    std::string buildId;      // the build: same sources, compiler and libraries
};

struct NetRefused {
    std::string reason;  // one line, shown to the player who was refused
};

// The world a client (re)starts from: after frame `frame` everybody's world
// is this scene. The client that joins learns its player number from it.
struct NetSnapshot {
    uint8_t player = 0;      // the receiver's player number, 1..4
    uint32_t frame = 0;      // the frame after which the scene stands
    uint8_t why = 0;         // NetSnapshotWhy
    std::string scene;       // scene file text
    // A resync after a desync: the frame whose hashes differed and the
    // host's scene at that frame (empty otherwise), for the client's report.
    uint32_t desyncFrame = 0;
    std::string hostScene;
};

enum NetSnapshotWhy : uint8_t { SnapshotJoin = 1, SnapshotLoad = 2, SnapshotResync = 3 };

struct NetCommand {
    uint8_t player = 0;  // 1..4: whose console the line was typed in
    std::string line;    // UTF-8
};

// One frame of the shared world as the host ran it.
struct NetFrame {
    uint32_t frame = 0;
    uint32_t milliseconds = 0;                // the frame's time step, whole ms
    uint8_t present = 0;                      // bit p: player p + 1 is in the world
    uint8_t leaving = 0;                      // bit p: player p + 1 leaves at the start of the frame
    std::array<Intent, kNetPlayers> intents;  // the shared part, for the players present
    std::vector<NetCommand> commands;         // run at the start of the frame, in order
    bool checkpoint = false;                  // the host's state hash after the frame follows
    uint64_t hash = 0;
    bool snapshotAfter = false;               // every copy restarts from a snapshot after this frame
};

struct NetClientIntents {
    uint32_t framesReceived = 0;  // the last frame the client holds (all before it too)
    uint32_t firstSequence = 0;   // the sequence number of intents[0]; they follow one by one
    std::vector<Intent> intents;  // shared parts
};

struct NetHostFrames {
    uint32_t intentsTaken = 0;     // the last of the client's intents the host has taken
    std::vector<NetFrame> frames;  // consecutive frames
};

struct NetDesyncReport {
    uint32_t frame = 0;  // the checkpoint whose hashes differed
    uint64_t hash = 0;   // the client's
    std::string scene;   // the client's scene at that frame
};

// One decoded message: kind says which member holds it.
struct NetMessage {
    NetMessageKind kind = NetMessageKind::Hello;
    NetHello hello;
    NetRefused refused;
    NetSnapshot snapshot;
    NetCommand command;
    NetClientIntents clientIntents;
    NetHostFrames hostFrames;
    NetDesyncReport desync;
};

std::vector<uint8_t> EncodeHello(const NetHello& hello);
std::vector<uint8_t> EncodeRefused(const NetRefused& refused);
std::vector<uint8_t> EncodeSnapshot(const NetSnapshot& snapshot);
std::vector<uint8_t> EncodeCommand(const NetCommand& command);
std::vector<uint8_t> EncodeClientIntents(const NetClientIntents& intents);
std::vector<uint8_t> EncodeHostFrames(const NetHostFrames& frames);
std::vector<uint8_t> EncodeDesyncReport(const NetDesyncReport& report);
// Bytes of one frame as EncodeHostFrames writes it (to fill a packet).
size_t EncodedFrameBytes(const NetFrame& frame);

// Decodes one message; false with why (a short reason) for anything that is
// not exactly a well-formed message: a packet cut short or with bytes left
// over, an unknown tag, a count or text beyond its limit, a player number
// outside 1..4, frames that do not follow one another, an intent that is not
// finite or has local buttons.
bool DecodeNetMessage(const uint8_t* data, size_t size, NetMessage& message, std::string& why);
