// The shared world's messages: each one reads back as written, and a table
// of crafted packets is refused with a reason.
#include "net/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Builds a frame that sets every field. The checkpoint and a nonzero hash appear only for even
// numbers, and snapshotAfter only for 8, so frames 7 and 8 cover both forms of the optional
// fields.
NetFrame SampleFrame(uint32_t number)
{
    NetFrame frame;
    frame.frame = number;
    frame.milliseconds = 17;
    // present has bits 0, 1 and 3 set, and leaving has bit 2.
    frame.present = 0b1011;
    frame.leaving = 0b0100;
    frame.intents[0].moveForward = 1.0f;
    frame.intents[0].heading = -2.5f;
    frame.intents[0].buttons = IntentJump | IntentGrab;
    frame.intents[1].moveRight = -0.25f;
    frame.intents[3].buttons = IntentPause;
    frame.commands.push_back(NetCommand{2, "spawn cube 3 1 2 3"});
    frame.checkpoint = number % 2 == 0;
    frame.hash = frame.checkpoint ? 0x0123456789ABCDEFull : 0;
    frame.snapshotAfter = number == 8;
    return frame;
}

// Floats are compared with ==, so -0.0 and 0.0 count as equal here. Intents are compared for every
// one of the kNetPlayers slots, and commands only once both sizes match.
bool SameFrame(const NetFrame& a, const NetFrame& b)
{
    bool same = a.frame == b.frame && a.milliseconds == b.milliseconds && a.present == b.present &&
                a.leaving == b.leaving && a.checkpoint == b.checkpoint && a.hash == b.hash &&
                a.snapshotAfter == b.snapshotAfter && a.commands.size() == b.commands.size();
    for (int p = 0; same && p < kNetPlayers; ++p) {
        const Intent& x = a.intents[size_t(p)];
        const Intent& y = b.intents[size_t(p)];
        same = x.moveForward == y.moveForward && x.moveRight == y.moveRight && x.heading == y.heading &&
               x.buttons == y.buttons;
    }
    for (size_t i = 0; same && i < a.commands.size(); ++i)
        same = a.commands[i].player == b.commands[i].player && a.commands[i].line == b.commands[i].line;
    return same;
}

// A decode failure is reported with its reason, but the message is still returned, so the caller's
// later checks also run.
NetMessage Decoded(const std::vector<uint8_t>& bytes)
{
    NetMessage message;
    std::string why;
    EXPECT_TRUE(DecodeNetMessage(bytes.data(), bytes.size(), message, why)) << why;
    return message;
}

TEST(NetProtocol, EveryMessageReadsBackAsWritten)
{
    const NetMessage hello = Decoded(EncodeHello(NetHello{kNetProtocolVersion, "0.1.0", "abc gcc"}));
    EXPECT_EQ(hello.kind, NetMessageKind::Hello);
    EXPECT_EQ(hello.hello.gameVersion, "0.1.0");
    EXPECT_EQ(hello.hello.buildId, "abc gcc");

    // A scene of 100000 bytes must come back whole.
    const NetMessage snapshot =
        Decoded(EncodeSnapshot(NetSnapshot{3, 500, SnapshotResync, std::string(100000, 'x'), 480, "{}"}));
    EXPECT_EQ(snapshot.snapshot.player, 3);
    EXPECT_EQ(snapshot.snapshot.frame, 500u);
    EXPECT_EQ(snapshot.snapshot.scene.size(), 100000u);
    EXPECT_EQ(snapshot.snapshot.desyncFrame, 480u);

    NetClientIntents intents{41, 7, {}};
    Intent walk;
    // SameFrame cannot tell -0.0 from 0.0, so the signbit check below is what shows the sign
    // survives encoding.
    walk.moveForward = -0.0f;
    walk.heading = 3.0f;
    walk.buttons = IntentSprint;
    intents.intents = {walk, Intent{}};
    const NetMessage back = Decoded(EncodeClientIntents(intents));
    EXPECT_EQ(back.clientIntents.framesReceived, 41u);
    EXPECT_EQ(back.clientIntents.firstSequence, 7u);
    ASSERT_EQ(back.clientIntents.intents.size(), 2u);
    EXPECT_TRUE(std::signbit(back.clientIntents.intents[0].moveForward));
    EXPECT_EQ(back.clientIntents.intents[0].buttons, IntentSprint);

    // Frames 7 and 8 follow one another, so they pass the check that frames are consecutive.
    NetHostFrames frames{12, {SampleFrame(7), SampleFrame(8)}};
    const NetMessage framesBack = Decoded(EncodeHostFrames(frames));
    EXPECT_EQ(framesBack.hostFrames.intentsTaken, 12u);
    ASSERT_EQ(framesBack.hostFrames.frames.size(), 2u);
    EXPECT_TRUE(SameFrame(framesBack.hostFrames.frames[0], frames.frames[0]));
    EXPECT_TRUE(SameFrame(framesBack.hostFrames.frames[1], frames.frames[1]));

    const NetMessage report = Decoded(EncodeDesyncReport(NetDesyncReport{60, 99, "{\"version\": 2}"}));
    EXPECT_EQ(report.desync.hash, 99u);
}

TEST(NetProtocol, CraftedPacketsAreRefusedWithAReason)
{
    const std::vector<uint8_t> frames = EncodeHostFrames(NetHostFrames{0, {SampleFrame(7), SampleFrame(8)}});
    // Copies the packet and overwrites one byte. at() throws if the offset lies past the end.
    const auto changed = [](std::vector<uint8_t> bytes, size_t at, uint8_t value) {
        bytes.at(at) = value;
        return bytes;
    };
    // Frame 7 followed by frame 9 skips 8, which is refused.
    std::vector<uint8_t> notFollowing = EncodeHostFrames(NetHostFrames{0, {SampleFrame(7), SampleFrame(9)}});
    // One trailing zero byte is reported as "1 bytes after the message".
    std::vector<uint8_t> longer = frames;
    longer.push_back(0);
    Intent infinite;
    infinite.heading = std::numeric_limits<float>::infinity();
    // With present set to 0b0010, bit 0 is cleared, which is the frame the case names as without
    // the host.
    NetFrame noHost = SampleFrame(7);
    noHost.present = 0b0010;
    NetFrame tooLong = SampleFrame(7);
    tooLong.milliseconds = kMaxNetFrameMilliseconds + 1;
    // Each case is refused with this exact reason. The numbers in the reasons come from the input:
    // the kind byte 0x42 is reported as 66, kMaxNetLineBytes + 1 as 1025, kMaxNetFrameMilliseconds
    // + 1 as 60001, 0x80 written at offset 16 (1+4+1+4+4+2) as flags 128, and 200 written at
    // offset 9 as 200 intents.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    } cases[] = {
        {"empty", {}, "an empty packet"},
        {"unknown kind", {0x42, 1, 2}, "an unknown message kind 66"},
        {"cut short", std::vector<uint8_t>(frames.begin(), frames.end() - 3), "cut short"},
        {"bytes left over", longer, "1 bytes after the message"},
        {"frames that skip one", notFollowing, "frames that do not follow one another"},
        {"a command of player 7", EncodeCommand(NetCommand{7, "spawn cube"}), "a command of player 7: players are 1 to 4"},
        {"a command line too long", EncodeCommand(NetCommand{2, std::string(kMaxNetLineBytes + 1, 'x')}),
         "a command line of 1025 bytes, more than 1024"},
        {"a snapshot for player 0", EncodeSnapshot(NetSnapshot{0, 1, SnapshotJoin, "{}", 0, ""}),
         "a snapshot for player 0: players are 1 to 4"},
        {"a snapshot for no reason", EncodeSnapshot(NetSnapshot{1, 1, 9, "{}", 0, ""}), "a snapshot for reason 9"},
        {"a local button", changed(EncodeClientIntents(NetClientIntents{0, 1, {Intent{}}}), 23, 0x01),
         "an intent that is not finite or has buttons no other player may press"},
        {"an infinite heading", EncodeClientIntents(NetClientIntents{0, 1, {infinite}}),
         "an intent that is not finite or has buttons no other player may press"},
        {"a frame without the host", EncodeHostFrames(NetHostFrames{0, {noHost}}),
         "players present or leaving that cannot be"},
        {"a frame of more than a minute", EncodeHostFrames(NetHostFrames{0, {tooLong}}), "a frame of 60001 ms"},
        {"unknown frame flags", changed(frames, 1 + 4 + 1 + 4 + 4 + 2, 0x80), "frame flags 128"},
        {"too many intents", changed(EncodeClientIntents(NetClientIntents{0, 1, {}}), 9, 200),
         "200 intents in one packet"},
    };
    // Each case decodes into a fresh message and reason, so nothing is left over from the case
    // before.
    for (const auto& c : cases) {
        NetMessage message;
        std::string why;
        EXPECT_FALSE(DecodeNetMessage(c.bytes.data(), c.bytes.size(), message, why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
}

}  // namespace
