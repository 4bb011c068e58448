/*
 * Turns each protocol message into bytes and back. Each Encode function writes the kind tag, then
 * its fields through PutLittleEndian and PutText. Frames go through PutFrame, which
 * EncodedFrameBytes also uses to measure one frame. DecodeNetMessage runs one Reader over the
 * packet, and every field read goes through Take, Text, Intent or Player. Once any read fails,
 * every later read yields zero or empty and moves nothing. So a switch case reads on without
 * checking, and only ok at the end decides the outcome.
 */
#include "net/protocol.h"

#include <cmath>
#include <cstring>

#include "core/byte_codec.h"

namespace {

// Bit p stands for player p + 1. With four players this is 0x0F, the mask every present and
// leaving byte must fit in.
constexpr uint8_t kAllPlayers = (1u << kNetPlayers) - 1;
// A frame's flags.
constexpr uint8_t kCheckpointFlag = 1;
// The flags byte holds only these two bits, and ReadFrame refuses a byte with any other bit set.
constexpr uint8_t kSnapshotFlag = 2;

void PutText(std::vector<uint8_t>& out, const std::string& text, int lengthBytes)
{
    // The byte count goes out in lengthBytes little-endian bytes, then the bytes as they are. A
    // 5-byte line with lengthBytes 2 becomes 05 00 followed by the five bytes.
    PutLittleEndian(out, text.size(), lengthBytes);
    out.insert(out.end(), text.begin(), text.end());
}

void PutFrame(std::vector<uint8_t>& out, const NetFrame& frame)
{
    // Layout: frame and milliseconds (4 bytes each), present, leaving, flags, the 8-byte hash only
    // with a checkpoint, one shared intent per present player, then a count byte and the commands.
    // ReadFrame reads exactly this order.
    PutLittleEndian(out, frame.frame, 4);
    PutLittleEndian(out, frame.milliseconds, 4);
    out.push_back(frame.present);
    out.push_back(frame.leaving);
    out.push_back(uint8_t((frame.checkpoint ? kCheckpointFlag : 0) | (frame.snapshotAfter ? kSnapshotFlag : 0)));
    if (frame.checkpoint)
        PutLittleEndian(out, frame.hash, 8);
    for (int p = 0; p < kNetPlayers; ++p) {
        // Absent players take no bytes: with present 0x05, only players 1 and 3 have intents
        // written.
        if ((frame.present & (1u << p)) != 0)
            EncodeSharedIntent(frame.intents[size_t(p)], out);
    }
    out.push_back(uint8_t(frame.commands.size()));
    for (const NetCommand& command : frame.commands) {
        out.push_back(command.player);
        // Each command is its player byte, then the line with a 2-byte length.
        PutText(out, command.line, 2);
    }
}

// Reads fields from [at, end); ok turns false at the first fault, with why.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    bool ok = true;
    std::string why;

    // Returns false so callers can write return in.Fail(...). A later failure keeps the first
    // reason, because why is set only while ok is still true.
    bool Fail(const std::string& reason)
    {
        if (ok)
            why = reason;
        ok = false;
        return false;
    }

    // Callers pass 1, 2, 4 or 8. After a failure, or with too few bytes left, it returns 0 and
    // does not move at.
    uint64_t Take(int count)
    {
        if (!ok || size_t(end - at) < size_t(count)) {
            Fail("cut short");
            return 0;
        }
        const uint64_t value = GetLittleEndian(at, count);
        at += count;
        return value;
    }

    // Checks in this order: the length prefix, the limit, then the bytes left. A command line with
    // a prefix of 2000 fails on the 1024 limit before the packet's size is looked at.
    std::string Text(int lengthBytes, size_t most, const char* what)
    {
        const uint64_t length = Take(lengthBytes);
        if (!ok)
            return {};
        if (length > most) {
            Fail(std::string(what) + " of " + std::to_string(length) + " bytes, more than " + std::to_string(most));
            return {};
        }
        if (size_t(end - at) < length) {
            Fail("cut short");
            return {};
        }
        std::string text(reinterpret_cast<const char*>(at), size_t(length));
        at += length;
        return text;
    }

    // Moves at only after a successful decode, so a refused intent leaves the reader where it was.
    bool Intent(::Intent& intent)
    {
        if (!ok || size_t(end - at) < kEncodedSharedIntentBytes)
            return Fail("cut short");
        if (!DecodeSharedIntent(at, intent))
            return Fail("an intent that is not finite or has buttons no other player may press");
        at += kEncodedSharedIntentBytes;
        return true;
    }

    uint8_t Player(const char* what)
    {
        // The byte is returned even when refused; callers go by ok.
        const uint8_t player = uint8_t(Take(1));
        if (ok && (player < 1 || player > kNetPlayers))
            Fail(std::string(what) + " " + std::to_string(player) + ": players are 1 to 4");
        return player;
    }
};

bool ReadFrame(Reader& in, NetFrame& frame)
{
    // The five fixed fields are read before any check. A cut-short frame fails inside Take and
    // leaves ok false.
    frame.frame = uint32_t(in.Take(4));
    frame.milliseconds = uint32_t(in.Take(4));
    frame.present = uint8_t(in.Take(1));
    frame.leaving = uint8_t(in.Take(1));
    const uint8_t flags = uint8_t(in.Take(1));
    if (!in.ok)
        return false;
    if (frame.milliseconds > kMaxNetFrameMilliseconds)
        return in.Fail("a frame of " + std::to_string(frame.milliseconds) + " ms");
    // Player 1 (bit 0) must be present, and no player may be both present and leaving. Present
    // 0x03 with leaving 0x02 fails; present 0x03 with leaving 0x04 passes.
    if ((frame.present & ~kAllPlayers) != 0 || (frame.leaving & ~kAllPlayers) != 0 ||
        (frame.present & 1u) == 0 || (frame.present & frame.leaving) != 0)
        return in.Fail("players present or leaving that cannot be");
    if ((flags & ~(kCheckpointFlag | kSnapshotFlag)) != 0)
        return in.Fail("frame flags " + std::to_string(flags));
    frame.checkpoint = (flags & kCheckpointFlag) != 0;
    frame.snapshotAfter = (flags & kSnapshotFlag) != 0;
    frame.hash = frame.checkpoint ? in.Take(8) : 0;
    for (int p = 0; p < kNetPlayers; ++p) {
        // Every slot is reset first, so absent players hold a default Intent whatever the frame
        // held before.
        frame.intents[size_t(p)] = Intent{};
        if ((frame.present & (1u << p)) != 0 && !in.Intent(frame.intents[size_t(p)]))
            return false;
    }
    const uint8_t commands = uint8_t(in.Take(1));
    if (in.ok && commands > kMaxNetCommandsPerFrame)
        return in.Fail(std::to_string(commands) + " commands in one frame");
    frame.commands.clear();
    // The loop stops at the first failed read. The result is in.ok, not the number of commands
    // kept.
    for (uint8_t i = 0; i < commands && in.ok; ++i) {
        NetCommand command;
        command.player = in.Player("a command of player");
        command.line = in.Text(2, kMaxNetLineBytes, "a command line");
        frame.commands.push_back(std::move(command));
    }
    return in.ok;
}

}  // namespace

std::vector<uint8_t> EncodeHello(const NetHello& hello)
{
    std::vector<uint8_t> out{uint8_t(NetMessageKind::Hello)};
    PutLittleEndian(out, hello.protocol, 2);
    PutText(out, hello.gameVersion, 2);
    PutText(out, hello.buildId, 2);
    return out;
}

std::vector<uint8_t> EncodeRefused(const NetRefused& refused)
{
    std::vector<uint8_t> out{uint8_t(NetMessageKind::Refused)};
    PutText(out, refused.reason, 2);
    return out;
}

std::vector<uint8_t> EncodeSnapshot(const NetSnapshot& snapshot)
{
    std::vector<uint8_t> out{uint8_t(NetMessageKind::Snapshot)};
    out.push_back(snapshot.player);
    PutLittleEndian(out, snapshot.frame, 4);
    out.push_back(snapshot.why);
    // Scene texts take 4-byte lengths because they can reach kMaxNetSnapshotBytes (16 MiB), beyond
    // a 2-byte prefix's 65535.
    PutText(out, snapshot.scene, 4);
    PutLittleEndian(out, snapshot.desyncFrame, 4);
    PutText(out, snapshot.hostScene, 4);
    return out;
}

std::vector<uint8_t> EncodeCommand(const NetCommand& command)
{
    std::vector<uint8_t> out{uint8_t(NetMessageKind::Command)};
    out.push_back(command.player);
    PutText(out, command.line, 2);
    return out;
}

std::vector<uint8_t> EncodeClientIntents(const NetClientIntents& intents)
{
    std::vector<uint8_t> out{uint8_t(NetMessageKind::ClientIntents)};
    PutLittleEndian(out, intents.framesReceived, 4);
    PutLittleEndian(out, intents.firstSequence, 4);
    // The decoder accepts at most kMaxNetIntentsPerPacket (64) intents.
    out.push_back(uint8_t(intents.intents.size()));
    for (const Intent& intent : intents.intents)
        EncodeSharedIntent(intent, out);
    return out;
}

std::vector<uint8_t> EncodeHostFrames(const NetHostFrames& frames)
{
    std::vector<uint8_t> out{uint8_t(NetMessageKind::HostFrames)};
    PutLittleEndian(out, frames.intentsTaken, 4);
    // The decoder refuses more than kMaxNetFramesPerPacket (64) frames, or frames whose numbers do
    // not rise by one.
    out.push_back(uint8_t(frames.frames.size()));
    for (const NetFrame& frame : frames.frames)
        PutFrame(out, frame);
    return out;
}

std::vector<uint8_t> EncodeDesyncReport(const NetDesyncReport& report)
{
    std::vector<uint8_t> out{uint8_t(NetMessageKind::DesyncReport)};
    PutLittleEndian(out, report.frame, 4);
    PutLittleEndian(out, report.hash, 8);
    PutText(out, report.scene, 4);
    return out;
}

size_t EncodedFrameBytes(const NetFrame& frame)
{
    // Encodes into a scratch vector, so the size always matches PutFrame. EncodeHostFrames adds 6
    // bytes of its own: the tag, intentsTaken and the count.
    std::vector<uint8_t> bytes;
    PutFrame(bytes, frame);
    return bytes.size();
}

bool DecodeNetMessage(const uint8_t* data, size_t size, NetMessage& message, std::string& why)
{
    Reader in{data, data + size, true, {}};
    // Reset so members of other kinds stay at their defaults.
    message = NetMessage{};
    const uint8_t tag = uint8_t(in.Take(1));
    // Only an empty packet can fail the tag read, and it gets its own reason.
    if (!in.ok) {
        why = "an empty packet";
        return false;
    }
    message.kind = NetMessageKind(tag);
    switch (message.kind) {
    case NetMessageKind::Hello:
        message.hello.protocol = uint16_t(in.Take(2));
        message.hello.gameVersion = in.Text(2, kMaxNetNameBytes, "a game version");
        message.hello.buildId = in.Text(2, kMaxNetNameBytes, "a build id");
        break;
    case NetMessageKind::Refused:
        message.refused.reason = in.Text(2, kMaxNetLineBytes, "a reason");
        break;
    case NetMessageKind::Snapshot: {
        NetSnapshot& s = message.snapshot;
        s.player = in.Player("a snapshot for player");
        s.frame = uint32_t(in.Take(4));
        s.why = uint8_t(in.Take(1));
        // why must be 1 to 3 (join, load, resync); 0 fails. The fields after it are still read,
        // but only as empty.
        if (in.ok && (s.why < SnapshotJoin || s.why > SnapshotResync))
            in.Fail("a snapshot for reason " + std::to_string(s.why));
        s.scene = in.Text(4, kMaxNetSnapshotBytes, "a snapshot");
        s.desyncFrame = uint32_t(in.Take(4));
        s.hostScene = in.Text(4, kMaxNetSnapshotBytes, "a snapshot");
        break;
    }
    case NetMessageKind::Command:
        message.command.player = in.Player("a command of player");
        message.command.line = in.Text(2, kMaxNetLineBytes, "a command line");
        break;
    case NetMessageKind::ClientIntents: {
        NetClientIntents& c = message.clientIntents;
        c.framesReceived = uint32_t(in.Take(4));
        c.firstSequence = uint32_t(in.Take(4));
        const uint8_t count = uint8_t(in.Take(1));
        if (in.ok && count > kMaxNetIntentsPerPacket)
            in.Fail(std::to_string(count) + " intents in one packet");
        for (uint8_t i = 0; i < count && in.ok; ++i) {
            Intent intent;
            // A refused intent fails the reader and ends the loop. Intents read before it stay in
            // c.intents, but the result is false.
            if (in.Intent(intent))
                c.intents.push_back(intent);
        }
        break;
    }
    case NetMessageKind::HostFrames: {
        NetHostFrames& h = message.hostFrames;
        h.intentsTaken = uint32_t(in.Take(4));
        const uint8_t count = uint8_t(in.Take(1));
        if (in.ok && count > kMaxNetFramesPerPacket)
            in.Fail(std::to_string(count) + " frames in one packet");
        for (uint8_t i = 0; i < count && in.ok; ++i) {
            NetFrame frame;
            if (!ReadFrame(in, frame))
                break;
            // Frames 7, 8, 9 pass; 7, 9 fails. The failing frame is still pushed, but ok is false
            // and the loop ends.
            if (!h.frames.empty() && frame.frame != h.frames.back().frame + 1)
                in.Fail("frames that do not follow one another");
            h.frames.push_back(std::move(frame));
        }
        break;
    }
    case NetMessageKind::DesyncReport:
        message.desync.frame = uint32_t(in.Take(4));
        message.desync.hash = in.Take(8);
        message.desync.scene = in.Text(4, kMaxNetSnapshotBytes, "a report's scene");
        break;
    default:
        // Unknown tags return at once with their own reason, before the leftover-bytes check.
        why = "an unknown message kind " + std::to_string(tag);
        return false;
    }
    // A complete message must use the whole packet. A Command with two spare bytes at the end
    // fails with "2 bytes after the message".
    if (in.ok && in.at != in.end)
        in.Fail(std::to_string(in.end - in.at) + " bytes after the message");
    // why is always written, and it is empty on success because the Reader starts with an empty
    // reason.
    why = in.why;
    return in.ok;
}
