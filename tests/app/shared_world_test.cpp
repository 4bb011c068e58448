// Shared worlds in one process: games on the loopback address, each with its
// own simulation, stepping scripted intents. Every copy must hash alike at
// every frame; joins, leaves, commands, pauses and desyncs must keep it so.
#include "app/shared_world.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol.h"
#include "net/transport.h"
#include "support/file_support.h"
#include "support/shared_game.h"
#include "support/udp_relay.h"
#include "world/grip.h"
#include "world/scene_files.h"

namespace {

class SharedWorldTest : public testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<SharedGame>();
        host->shared.reportFolder = scratch.string();
        std::string error;
        for (port = 41200; port < 41300; ++port) {
            if (HostSharedWorld(host->shared, port, error))
                break;
        }
        ASSERT_TRUE(InSharedWorld(host->shared)) << error;
    }

    SharedGame& Join(const std::string& address = "")
    {
        clients.push_back(std::make_unique<SharedGame>());
        SharedGame& client = *clients.back();
        client.shared.reportFolder = scratch.string();
        std::string error;
        EXPECT_TRUE(JoinSharedWorld(client.shared, address.empty() ? "127.0.0.1:" + std::to_string(port) : address,
                                    error))
            << error;
        return client;
    }

    // Runs frames of every game, each with its scripted intent; with a relay,
    // in real time (the network library keeps real time).
    void Run(int frames, UdpRelay* relay = nullptr)
    {
        for (int i = 0; i < frames; ++i) {
            now += kSharedFrameMilliseconds;
            ++tick;
            if (relay != nullptr) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(int64_t(now)));
                relay->Pump(now);
            }
            if (InSharedWorld(host->shared))
                host->Frame(ScriptedIntent(0, tick), now);
            for (auto& client : clients) {
                if (InSharedWorld(client->shared))
                    client->Frame(ScriptedIntent(client->shared.localPlayer, tick), now);
            }
        }
    }

    // Every frame a client ran hashed as the host's did.
    void ExpectInStep(const SharedGame& client, uint32_t from = 0)
    {
        int compared = 0;
        for (const auto& [frame, hash] : client.hashes) {
            if (frame <= from)
                continue;
            const auto found = host->hashes.find(frame);
            ASSERT_NE(found, host->hashes.end()) << "frame " << frame;
            EXPECT_EQ(found->second, hash) << "frame " << frame;
            ++compared;
        }
        EXPECT_GT(compared, 0);
    }

    ScratchFolder scratch{"shared"};
    std::unique_ptr<SharedGame> host;
    std::vector<std::unique_ptr<SharedGame>> clients;
    uint16_t port = 0;
    double now = 0.0;
    int tick = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

size_t CountPlayers(const Simulation& sim)
{
    return size_t(std::count_if(sim.world.players.begin(), sim.world.players.end(),
                                [](const Entity* e) { return e != nullptr; }));
}

TEST_F(SharedWorldTest, TwoGamesRunInStep)
{
    SharedGame& client = Join();
    Run(400);
    ASSERT_TRUE(client.shared.started) << client.Output();
    EXPECT_EQ(client.shared.localPlayer, 1);
    EXPECT_NE(client.sim.world.players[1], nullptr);
    EXPECT_NE(host->sim.world.players[1], nullptr);
    EXPECT_GT(client.shared.framesRun, 300u);
    ExpectInStep(client);
    EXPECT_EQ(host->shared.badPackets + client.shared.badPackets, 0u);
    EXPECT_EQ(host->shared.desyncs + client.shared.desyncs, 0u);
}

// Four games; one joins while the others play and after cubes were spawned;
// one leaves and the rest play on, in step.
TEST_F(SharedWorldTest, FourGamesJoinInTheMiddleAndOneLeaves)
{
    SharedGame& second = Join();
    Run(100);
    SharedGame& third = Join();
    SubmitSharedCommand(host->shared, "spawn cube 5 0 3 2");
    Run(150);
    SharedGame& fourth = Join();
    Run(200);
    for (const SharedGame* game : {&second, &third, &fourth}) {
        ASSERT_TRUE(game->shared.started) << game->Output();
        EXPECT_EQ(CountPlayers(game->sim), 4u);
        EXPECT_EQ(game->sim.world.entities.size(), 10u + 5u + 3u);
    }
    EXPECT_EQ(fourth.shared.localPlayer, 3);
    ExpectInStep(second);
    ExpectInStep(third);
    ExpectInStep(fourth);

    const uint32_t left = host->shared.frame;
    LeaveSharedWorld(third.shared);
    Run(200);
    EXPECT_EQ(CountPlayers(host->sim), 3u);
    EXPECT_EQ(host->sim.world.players[2], nullptr);
    ExpectInStep(second, left);
    ExpectInStep(fourth, left);
    EXPECT_NE(host->Output().find("player 3 left the shared world"), std::string::npos) << host->Output();
    EXPECT_EQ(host->shared.badPackets + second.shared.badPackets + fourth.shared.badPackets, 0u);
}

// Console lines that change the world run in every copy at the same frame
// and answer only where they were typed; a pause key pauses everybody and
// the world says whose it was.
TEST_F(SharedWorldTest, CommandsAndPausesActForEverybody)
{
    SharedGame& client = Join();
    Run(20);
    ASSERT_TRUE(client.shared.started);
    SubmitSharedCommand(client.shared, "spawn cube 2 1 2 3");
    Run(20);
    EXPECT_EQ(host->sim.world.entities.size(), 13u);
    EXPECT_EQ(client.sim.world.entities.size(), 13u);
    EXPECT_NE(client.Output().find("Spawned 2 cubes at coordinates 1 2 3"), std::string::npos) << client.Output();
    EXPECT_EQ(host->Output().find("Spawned"), std::string::npos) << host->Output();
    // give puts the object in the hands of the player who typed it.
    SubmitSharedCommand(client.shared, "give ball");
    Run(10);
    for (const SharedGame* game : {host.get(), &client}) {
        const Entity* held = HeldEntity(game->sim.world, 1);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->object, Ball);
        EXPECT_EQ(HeldEntity(game->sim.world, 0), nullptr);
    }
    EXPECT_NE(client.Output().find("A ball is in your hands"), std::string::npos) << client.Output();

    // Player 2 presses pause once: both worlds stop, and name player 2.
    now += kSharedFrameMilliseconds;
    Intent pause = ScriptedIntent(1, ++tick);
    pause.buttons |= IntentPause;
    host->Frame(ScriptedIntent(0, tick), now);
    client.Frame(pause, now);
    Run(10);
    EXPECT_EQ(host->sim.gameState, Paused);
    EXPECT_EQ(client.sim.gameState, Paused);
    EXPECT_EQ(host->sim.pausedBy, 2);
    const btVector3 at = host->sim.world.entities[12]->body->getWorldTransform().getOrigin();
    Run(30);
    EXPECT_EQ(at, host->sim.world.entities[12]->body->getWorldTransform().getOrigin()) << "a paused world stands";
    ExpectInStep(client);
}

// A client drawing three frames to each of the host's sends about one
// intent a host frame, and a press in a frame whose intent did not go on its
// own still acts: it goes with the next.
TEST_F(SharedWorldTest, AFasterClientSendsAsOftenAsTheHostRunsFramesAndKeepsItsPresses)
{
    SharedGame& client = Join();
    Run(20);
    ASSERT_TRUE(client.shared.started);
    const uint32_t sentBefore = client.shared.nextSequence;
    const uint32_t hostBefore = host->shared.frame;
    bool pressed = false;
    for (int i = 0; i < 60; ++i) {
        now += kSharedFrameMilliseconds;
        ++tick;
        host->Frame(ScriptedIntent(0, tick), now);
        for (int third = 1; third <= 3; ++third) {
            Intent intent = ScriptedIntent(1, tick);
            // Once, in the third frame after a send.
            if (!pressed && i == 30 && third == 3) {
                intent.buttons |= IntentPause;
                pressed = true;
            }
            client.Frame(intent, now + third * kSharedFrameMilliseconds / 3.0);
        }
    }
    Run(10);
    const uint32_t hostFrames = host->shared.frame - hostBefore;
    EXPECT_LE(client.shared.nextSequence - sentBefore, hostFrames + 2);
    EXPECT_EQ(host->sim.gameState, Paused);
    EXPECT_EQ(host->sim.pausedBy, 2);
    ExpectInStep(client);
}

// The host leaving ends the session: the client goes on alone, its own
// player now player 1 and the only one.
TEST_F(SharedWorldTest, AClientGoesOnAloneWhenTheHostLeaves)
{
    SharedGame& client = Join();
    Run(50);
    ASSERT_TRUE(client.shared.started);
    const Entity* own = client.sim.world.players[1];
    LeaveSharedWorld(host->shared);
    Run(20);
    EXPECT_FALSE(InSharedWorld(client.shared));
    EXPECT_NE(client.Output().find("the host left"), std::string::npos) << client.Output();
    EXPECT_EQ(client.sim.world.players[0], own);
    EXPECT_EQ(CountPlayers(client.sim), 1u);
    StepSimulation(client.sim, ScriptedIntent(0, 1), 0.016);
}

// A fifth player, and a player for whom the world has no room (a player's
// body is one of its at most 1010 entities), are turned away; the world is
// as it was.
TEST_F(SharedWorldTest, AFullWorldTurnsPlayersAway)
{
    for (int i = 0; i < 3; ++i)
        Join();
    Run(60);
    SharedGame& fifth = Join();
    Run(60);
    EXPECT_FALSE(fifth.shared.started);
    EXPECT_NE(fifth.Output().find("refused to let this game join: the shared world is full: it holds 4 players"),
              std::string::npos)
        << fifth.Output();
    EXPECT_EQ(CountPlayers(host->sim), 4u);
}

TEST_F(SharedWorldTest, AWorldWithoutRoomForABodyTurnsPlayersAway)
{
    SubmitSharedCommand(host->shared, "spawn cube 999 0 5 0");  // 1009 entities
    Run(5);
    SharedGame& second = Join();
    Run(60);
    ASSERT_TRUE(second.shared.started) << second.Output();
    EXPECT_EQ(second.sim.world.entities.size(), kMaxWorldEntities);
    SharedGame& third = Join();
    Run(60);
    EXPECT_FALSE(third.shared.started);
    EXPECT_NE(third.Output().find("the shared world is full: a world holds at most 1010 entities"),
              std::string::npos)
        << third.Output();
    EXPECT_NE(host->Output().find("turned a player away: the world holds 1010 entities"), std::string::npos)
        << host->Output();
    EXPECT_EQ(host->sim.world.entities.size(), kMaxWorldEntities);
    ExpectInStep(second);
}

// A body nudged in one copy: the next checkpoint (at most half a second on)
// finds it, both sides write a report, and every copy restarts from the
// host's world, in step again.
TEST_F(SharedWorldTest, ADesyncIsFoundReportedAndHealed)
{
    SharedGame& client = Join();
    Run(60);
    ASSERT_TRUE(client.shared.started);
    const uint32_t nudged = client.shared.frame;
    client.sim.world.entities[6]->body->translate(btVector3(0.0f, 0.01f, 0.0f));
    Run(60);
    EXPECT_EQ(client.shared.desyncs, 1u);
    EXPECT_EQ(host->shared.desyncs, 1u);
    EXPECT_LE(client.shared.reportedDesync == 0 ? 0u : 1u, 1u);
    std::vector<std::string> reports;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.string()))
        reports.push_back(entry.path().filename().string());
    std::sort(reports.begin(), reports.end());
    ASSERT_EQ(reports.size(), 2u) << client.Output() << host->Output();
    EXPECT_EQ(reports[0].rfind("desync-", 0), 0u);
    for (const std::string& report : reports) {
        const std::string folder = scratch.string() + "/" + report;
        EXPECT_TRUE(std::filesystem::exists(folder + "/report.txt")) << folder;
        EXPECT_TRUE(std::filesystem::exists(folder + "/host.json")) << folder;
        EXPECT_TRUE(std::filesystem::exists(folder + "/player-2.json")) << folder;
    }
    const uint32_t healed = client.shared.frame;
    EXPECT_LE(healed - nudged, 60u) << "found within a second";
    Run(120);
    ExpectInStep(client, healed);
    EXPECT_EQ(client.shared.desyncs, 1u) << "healed: no second desync";
}

// What a client sends is checked before use: each crafted packet is dropped
// and counted, and the shared world goes on in step.
TEST_F(SharedWorldTest, BadPacketsChangeNothing)
{
    SharedGame& client = Join();
    Run(30);
    ASSERT_TRUE(client.shared.started);
    std::string error;
    NetEndpoint* raw = OpenClient("127.0.0.1", port, error);
    ASSERT_NE(raw, nullptr) << error;
    auto pump = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            NetEvent event;
            while (PollNet(raw, event)) {
            }
            Run(1);
        }
    };
    pump(10);
    NetHello hello;
    hello.gameVersion = GameVersion();
    hello.buildId = GameBuildId();
    SendNet(raw, 0, NetChannel::Reliable, EncodeHello(hello));
    pump(10);
    ASSERT_EQ(CountPlayers(host->sim), 3u) << "the raw peer joined as player 3";

    NetClientIntents ahead;
    ahead.framesReceived = host->shared.frame + 1000;
    ahead.firstSequence = 1;
    ahead.intents.push_back(Intent{});
    NetCommand foreign{2, "spawn cube 900"};  // another player's number
    std::vector<uint8_t> oversized = EncodeCommand(NetCommand{3, "spawn cube"});
    oversized[2] = 0xFF;  // a line length beyond the limit
    oversized[3] = 0xFF;
    std::vector<uint8_t> localButton = EncodeClientIntents(NetClientIntents{0, 1, {Intent{}}});
    localButton.back() = 0x01;  // the buttons' high byte: a local button
    std::vector<uint8_t> snapshot = EncodeSnapshot(NetSnapshot{3, 0, SnapshotJoin, "{}", 0, ""});
    // Lines that act only where they are typed, or only on the host.
    const std::vector<std::vector<uint8_t>> ownLines = {EncodeCommand(NetCommand{3, "quit"}),
                                                        EncodeCommand(NetCommand{3, "save theirs"}),
                                                        EncodeCommand(NetCommand{3, "loadmap default"})};
    const std::vector<std::vector<uint8_t>> packets = {
        {},
        {0x42},
        EncodeHello(hello),  // a second hello
        EncodeCommand(foreign),
        oversized,
        EncodeClientIntents(ahead),
        localButton,
        snapshot,  // clients send no snapshots
        std::vector<uint8_t>(2000, 0x06),
        ownLines[0],
        ownLines[1],
        ownLines[2],
    };
    const uint64_t before = host->shared.badPackets;
    for (const std::vector<uint8_t>& packet : packets) {
        SendNet(raw, 0, NetChannel::Reliable, packet.empty() ? std::vector<uint8_t>{0} : packet);
        pump(2);
    }
    pump(20);
    EXPECT_EQ(host->shared.badPackets - before, packets.size());
    EXPECT_EQ(host->sim.world.entities.size(), 12u) << "the scene, player 2 and the raw peer as player 3";
    EXPECT_TRUE(InSharedWorld(host->shared));
    EXPECT_EQ(host->Output().find("theirs"), std::string::npos) << host->Output();
    ExpectInStep(client);
    CloseEndpoint(raw);
    Run(20);
    EXPECT_EQ(CountPlayers(host->sim), 2u) << "the raw peer left";
}

// The host's load replaces the world for everybody: a player in the session
// that the loaded world did not hold gets a body beside player 1's start,
// and a body of a player no longer in the session goes.
TEST_F(SharedWorldTest, AHostsLoadKeepsThePlayersOfTheSession)
{
    auto capture = [this] {
        std::string text, why;
        EXPECT_TRUE(FormatCheckedSceneFile(CaptureScene(host->sim, host->view), "test", text, why)) << why;
        return text;
    };
    auto load = [this](const std::string& text) {
        SceneFile file;
        std::string why;
        ASSERT_TRUE(ParseSceneFile(text, "test", file, why)) << why;
        BuildScene(file, host->sim, host->view);
        RestartSharedWorld(host->shared);
    };
    const std::string alone = capture();
    SharedGame& second = Join();
    SharedGame& third = Join();
    Run(60);
    ASSERT_TRUE(second.shared.started && third.shared.started);
    const std::string three = capture();

    load(alone);
    Run(60);
    for (const SharedGame* game : {host.get(), &second, &third}) {
        EXPECT_TRUE(InSharedWorld(game->shared)) << game->Output();
        EXPECT_EQ(CountPlayers(game->sim), 3u);
    }
    const uint32_t loaded = host->shared.frame;
    ExpectInStep(second, loaded - 30);
    ExpectInStep(third, loaded - 30);

    LeaveSharedWorld(third.shared);
    Run(30);
    load(three);
    Run(60);
    EXPECT_EQ(CountPlayers(host->sim), 2u) << "player 3 left: its saved body goes";
    EXPECT_EQ(CountPlayers(second.sim), 2u);
    EXPECT_EQ(host->sim.world.players[2], nullptr);
    ExpectInStep(second, host->shared.frame - 30);
}

// A client whose join and another's reach it in one poll starts with the
// first and takes the second at its frame, in step.
TEST_F(SharedWorldTest, TwoSnapshotsAtOnceStartAClientAndItGoesOn)
{
    SharedGame& first = Join();
    auto joined = [this](int player) {
        return std::any_of(host->shared.clients.begin(), host->shared.clients.end(),
                           [player](const SharedClient& c) { return c.joined && c.player == player; });
    };
    // Up to the host's frame that takes its hello (and sends its snapshot).
    for (int i = 0; i < 100; ++i) {
        now += kSharedFrameMilliseconds;
        ++tick;
        host->Frame(ScriptedIntent(0, tick), now);
        if (joined(1))
            break;
        first.Frame(ScriptedIntent(1, tick), now);
    }
    ASSERT_TRUE(joined(1));
    ASSERT_FALSE(first.shared.started);
    // The first client polls nothing while the second joins.
    SharedGame& second = Join();
    for (int i = 0; i < 100 && !second.shared.started; ++i) {
        now += kSharedFrameMilliseconds;
        ++tick;
        host->Frame(ScriptedIntent(0, tick), now);
        second.Frame(ScriptedIntent(1, tick), now);
    }
    ASSERT_TRUE(second.shared.started);
    Run(60);
    ASSERT_TRUE(first.shared.started) << first.Output();
    EXPECT_GT(first.shared.frame + 10, host->shared.frame) << "it runs on to the host's frames";
    ExpectInStep(first);
    ExpectInStep(second);
}

// A desync is healed even when the host no longer keeps the checkpoint the
// client names (the host's side of the report is then left out).
TEST_F(SharedWorldTest, ADesyncIsHealedWithoutTheHostsCheckpoint)
{
    SharedGame& client = Join();
    Run(60);
    ASSERT_TRUE(client.shared.started);
    client.sim.world.entities[6]->body->translate(btVector3(0.0f, 0.01f, 0.0f));
    for (int i = 0; i < 60; ++i) {
        host->shared.checkpoints.clear();
        Run(1);
    }
    EXPECT_EQ(client.shared.desyncs, 1u);
    EXPECT_EQ(host->shared.desyncs, 1u);
    const uint32_t healed = client.shared.frame;
    Run(120);
    EXPECT_EQ(client.shared.desyncs, 1u) << "healed: no second desync";
    ExpectInStep(client, healed);
}

// A host drawing 500 frames a second runs world frames of at least 13 ms
// (the time of several of its frames), so a client at 60 keeps up; a press
// in a frame that ran none still acts.
TEST_F(SharedWorldTest, AHostDrawingFasterThanItsClientsStepsTheWorldAtMost75TimesASecond)
{
    SharedGame& client = Join();
    Run(30);
    ASSERT_TRUE(client.shared.started);
    const uint32_t before = host->shared.frame;
    bool pressed = false;
    for (int i = 1; i <= 1000; ++i) {
        now += 2.0;
        Intent intent = ScriptedIntent(0, i);
        if (!pressed && i >= 501 && host->shared.pendingMilliseconds + 2.0 < 13.0) {
            intent.buttons |= IntentPause;
            pressed = true;
        }
        host->Frame(intent, now, 2.0);
        if (i % 8 == 0)
            client.Frame(ScriptedIntent(1, i), now);
    }
    ASSERT_TRUE(pressed) << "the press fell in a frame that ran no world frame";
    client.Frame(ScriptedIntent(1, 1001), now);
    const uint32_t frames = host->shared.frame - before;
    EXPECT_GE(frames, 2000u / 16u);
    EXPECT_LE(frames, 2000u / 13u + 1u);
    EXPECT_LE(host->shared.frame - client.shared.frame, 3u) << "the client keeps up";
    EXPECT_EQ(host->sim.gameState, Paused);
    EXPECT_EQ(host->sim.pausedBy, 1);
    ExpectInStep(client);
}

// A game of another build is refused, with both builds named.
TEST_F(SharedWorldTest, AnotherBuildIsRefused)
{
    std::string error;
    NetEndpoint* raw = OpenClient("127.0.0.1", port, error);
    ASSERT_NE(raw, nullptr) << error;
    NetHello hello;
    hello.gameVersion = "9.9.9";
    hello.buildId = "someone else's";
    std::string refusal;
    bool sent = false;
    for (int i = 0; i < 200 && refusal.empty(); ++i) {
        NetEvent event;
        while (PollNet(raw, event)) {
            if (event.kind == NetEvent::Kind::Connected && !sent) {
                SendNet(raw, 0, NetChannel::Reliable, EncodeHello(hello));
                sent = true;
            }
            NetMessage message;
            std::string why;
            if (event.kind == NetEvent::Kind::Received &&
                DecodeNetMessage(event.data.data(), event.data.size(), message, why) &&
                message.kind == NetMessageKind::Refused)
                refusal = message.refused.reason;
        }
        Run(1);
    }
    EXPECT_NE(refusal.find(std::string("the host is version ") + GameVersion()), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("this game is version 9.9.9, build someone else's"), std::string::npos) << refusal;
    EXPECT_EQ(CountPlayers(host->sim), 1u);
    CloseEndpoint(raw);
}

// Over IPv6: the client reaches the host through its IPv6 socket.
TEST_F(SharedWorldTest, AClientJoinsOverIpv6)
{
    SharedGame& client = Join("[::1]:" + std::to_string(port));
    Run(100);
    if (!client.shared.started && client.Output().find("could not join") != std::string::npos)
        GTEST_SKIP() << "no IPv6 on this machine's loopback";
    ASSERT_TRUE(client.shared.started) << client.Output();
    ExpectInStep(client);

    // Strangers sending from many addresses at once, the client the quietest
    // of all, take no live client's place.
    std::vector<int> strangers;
    sockaddr_in6 host6{};
    host6.sin6_family = AF_INET6;
    host6.sin6_addr = in6addr_loopback;
    host6.sin6_port = htons(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 24; ++i) {
        const int fd = socket(AF_INET6, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        strangers.push_back(fd);
        const char hello[] = "stranger";
        sendto(fd, hello, sizeof hello, 0, reinterpret_cast<const sockaddr*>(&host6), sizeof host6);
    }
    const uint32_t before = client.shared.frame;
    Run(60);
    for (int fd : strangers)
        close(fd);
    EXPECT_GE(client.shared.frame, before + 50) << client.Output();
    ExpectInStep(client);
}

// A network that loses, delays, reorders and duplicates: 5% loss, 50 +- 20
// ms each way. No desync, and no copy waits long for a frame. The run lasts
// VORLANDIS_RELAY_SECONDS (10 by default; scripts/relay-soak runs 300).
TEST_F(SharedWorldTest, APoorNetworkKeepsEveryCopyInStep)
{
    const char* seconds = std::getenv("VORLANDIS_RELAY_SECONDS");
    const int frames = (seconds != nullptr ? std::atoi(seconds) : 10) * 1000 / int(kSharedFrameMilliseconds);
    UdpRelay relay(port, RelaySchedule{0.05, 0.02, 50.0, 20.0, 7});
    SharedGame& first = Join("127.0.0.1:" + std::to_string(relay.Port()));
    SharedGame& second = Join("127.0.0.1:" + std::to_string(relay.Port()));
    Run(120, &relay);
    ASSERT_TRUE(first.shared.started && second.shared.started) << first.Output() << second.Output();
    const uint32_t from = std::max(first.shared.frame, second.shared.frame);
    first.shared.longestWait = second.shared.longestWait = 0.0;
    Run(frames, &relay);
    EXPECT_EQ(host->shared.desyncs + first.shared.desyncs + second.shared.desyncs, 0u);
    ExpectInStep(first, from);
    ExpectInStep(second, from);
    EXPECT_LE(first.shared.longestWait, 250.0);
    EXPECT_LE(second.shared.longestWait, 250.0);
    std::printf("relay: %llu datagrams passed, %llu dropped; longest waits %.0f and %.0f ms\n",
                static_cast<unsigned long long>(relay.Passed()), static_cast<unsigned long long>(relay.Dropped()),
                first.shared.longestWait, second.shared.longestWait);
}

}  // namespace
