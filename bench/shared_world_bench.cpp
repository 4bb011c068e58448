// Shared worlds on the loopback address, games in this process, each paced
// by the real clock as a game of its own would be:
//
// BM_SharedWorldTraffic/players/client_fps: a host and players - 1 clients
// playing for 5 s (after 1 s to settle), the host at 60 frames per second,
// the clients at client_fps, their frames half a frame after the host's as
// two processes' frames fall. Counters, per client: up_Bps and down_Bps
// (bytes a second to and from the host on the wire, the network library's
// headers included, UDP's and IP's not), up_payload_Bps and
// down_payload_Bps (the messages alone); input_delay_frames (mean),
// input_delay_max and input_delay_ms: the client's player stands still,
// then walks, and these are the client's frames (and ms) from the first
// walking intent to the first frame its own copy of the world moves the
// player; idle_pct and catchup_pct: the clients' frames that ran no world
// frame (the world stood still in that picture) and that ran two or more.
// Those two are what the host deciding each frame's time step costs a
// client whose frame rate differs from the host's, against a fixed tick
// drawn interpolated (which costs a tick of delay instead).
//
// BM_SharedWorldJoin: a host whose world holds the start-up scene and 999
// cubes resting on the ground in a lattice, at 60 frames per second; a
// client connects and gets the world of 1,010 entities with its own player.
// join_ms: from the connect to its first frame in the host's world;
// snapshot_KB: the scene text it starts from.
//
// BM_SharedWorldHostFrame: the host's frame (servicing the network, its
// frame run and sent) with 4 players against a host alone, frames
// interleaved in blocks; the clients' frames are not timed. host1_us and
// host4_us per frame; ratio = host4_us / host1_us. local1_us and local4_us:
// the same worlds stepped as in a game alone; ratio_network: the ratio less
// what the three more players' bodies cost the physics (local4 - local1);
// draw_us: the host's world drawn at 1280 x 720 (grid, entities, present),
// and frame_ratio: the host's frames with that drawing, 4 players against 1
// (the three more boxes cost the drawing nothing to speak of).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "console/commands.h"
#include "bench/offscreen_device.h"
#include "net/transport.h"
#include "render/primitives.h"
#include "render/scene.h"
#include "app/shared_world.h"
#include "console/dev_console.h"
#include "core/intent.h"
#include "world/camera.h"
#include "world/initial_scene.h"
#include "world/simulation.h"
#include "world/entity.h"
#include "world/scene_files.h"
#include "world/scene_format.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFrame = 1000.0 / 60.0;  // ms
constexpr uint32_t kFrameMilliseconds = 16;  // each frame's time step

// One game: its own world, view and console, in a shared world.
struct Game {
    Simulation sim;
    LocalView view;
    DevConsole console;
    SharedWorld shared;

    Game()
    {
        sim.gameState = Running;
        InitPhysics(sim.world, nullptr);
        BuildInitialScene(sim.world);
        sim.players[0].entity = sim.world.players[0];
        view.target = sim.world.players[0]->id;
    }
    ~Game()
    {
        LeaveSharedWorld(shared);
        ReleaseWorld(sim.world);
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    void Frame(const Intent& intent, double now)
    {
        RunSharedFrame(shared, sim, view, console, intent, kFrameMilliseconds, now);
    }
};

// A player walking in circles, jumping now and then.
Intent Walking(int player, int frame)
{
    Intent intent;
    intent.moveForward = 1.0f;
    intent.heading = 0.02f * float(frame) + float(player);
    if ((frame + 7 * player) % 90 == 0)
        intent.buttons |= IntentJump;
    return intent;
}

// The milliseconds since start, as a game's frame clock reads.
double Milliseconds(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void SleepUntil(Clock::time_point start, double milliseconds)
{
    std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(milliseconds * 1000.0)));
}

// A host on the first free port from 41500 on; false when none is.
bool Host(Game& game, std::string& error)
{
    for (uint16_t port = 41500; port < 41600; ++port) {
        if (HostSharedWorld(game.shared, port, error))
            return true;
    }
    return false;
}

std::string AddressOf(const Game& host)
{
    return "127.0.0.1:" + std::to_string(LocalPort(host.shared.endpoint));
}

// Hosts and joins: players - 1 clients, each of which has started; false
// with why when that takes more than 5 s.
bool StartSession(Game& host, std::vector<std::unique_ptr<Game>>& clients, int players,
                  std::string& error)
{
    if (!Host(host, error))
        return false;
    for (int i = 1; i < players; ++i) {
        clients.push_back(std::make_unique<Game>());
        if (!JoinSharedWorld(clients.back()->shared, AddressOf(host), error))
            return false;
    }
    const Clock::time_point start = Clock::now();
    for (int frame = 1; frame < 300; ++frame) {
        SleepUntil(start, frame * kFrame);
        const double now = Milliseconds(start);
        host.Frame(Walking(0, frame), now);
        bool started = true;
        for (auto& client : clients) {
            client->Frame(Intent{}, now);
            started = started && client->shared.started;
        }
        if (started)
            return true;
    }
    error = "the clients did not start within 5 s";
    return false;
}

btVector3 PlayerPosition(const Game& game)
{
    const Entity* player = game.sim.world.players[size_t(game.shared.localPlayer)];
    return player != nullptr ? player->body->getWorldTransform().getOrigin() : btVector3(0, 0, 0);
}

// The clients' script: a third of a second standing, then a third walking,
// back and forth.
constexpr double kScriptPhase = 1000.0 / 3.0;  // ms

Intent StandThenWalk(double milliseconds)
{
    Intent intent;
    const int phase = int(milliseconds / kScriptPhase);
    if (phase % 2 == 1) {
        intent.moveForward = 1.0f;
        intent.heading = (phase / 2) % 2 == 0 ? 0.0f : 3.14159265f;
    }
    return intent;
}

// Args: players, the clients' frames per second (the host's are 60).
void BM_SharedWorldTraffic(benchmark::State& state)
{
    const int players = int(state.range(0));
    const double clientFrame = 1000.0 / double(state.range(1));
    for (auto _ : state) {
        Game host;
        std::vector<std::unique_ptr<Game>> clients;
        std::string error;
        if (!StartSession(host, clients, players, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::vector<NetTraffic> wireBefore(clients.size()), payloadBefore(clients.size());
        constexpr double kSettle = 1000.0, kMeasured = 5000.0;  // ms
        struct Walk {
            int frame = -1;  // the client frame of the first walking intent; -1 while none is waited for
            double at = 0.0;
            btVector3 standing;
        };
        std::vector<Walk> walks(clients.size());
        std::vector<double> delayFrames, delayMilliseconds;
        int idle = 0, catchUp = 0, clientFrames = 0;
        int hostFrames = 0, clientTicks = 0;
        bool measuring = false;
        const Clock::time_point start = Clock::now();
        double measuredFrom = 0.0;
        for (;;) {
            const double hostAt = (hostFrames + 1) * kFrame;
            const double clientAt = (clientTicks + 0.5) * clientFrame;
            if (std::min(hostAt, clientAt) > kSettle + kMeasured)
                break;
            if (hostAt <= clientAt) {
                SleepUntil(start, hostAt);
                ++hostFrames;
                host.Frame(Walking(0, hostFrames), Milliseconds(start));
                continue;
            }
            SleepUntil(start, clientAt);
            ++clientTicks;
            if (!measuring && clientAt > kSettle) {
                measuring = true;
                measuredFrom = Milliseconds(start);
                for (size_t i = 0; i < clients.size(); ++i) {
                    wireBefore[i] = WireTrafficOf(clients[i]->shared.endpoint);
                    payloadBefore[i] = TrafficOf(clients[i]->shared.endpoint, 0);
                }
            }
            const Intent intent = StandThenWalk(clientAt);
            const bool startsWalking = intent.moveForward > 0.0f &&
                                       StandThenWalk(clientAt - clientFrame).moveForward == 0.0f;
            for (size_t i = 0; i < clients.size(); ++i) {
                Game& client = *clients[i];
                Walk& walk = walks[i];
                if (startsWalking)
                    walk = Walk{clientTicks, clientAt, PlayerPosition(client)};
                const uint32_t runBefore = client.shared.framesRun;
                client.Frame(intent, Milliseconds(start));
                if (measuring) {
                    const uint32_t run = client.shared.framesRun - runBefore;
                    idle += run == 0 ? 1 : 0;
                    catchUp += run >= 2 ? 1 : 0;
                    clientFrames += 1;
                }
                if (walk.frame >= 0 && (PlayerPosition(client) - walk.standing).length() > 1e-3f) {
                    if (measuring) {
                        delayFrames.push_back(clientTicks - walk.frame);
                        delayMilliseconds.push_back(clientAt - walk.at);
                    }
                    walk.frame = -1;
                }
            }
        }
        const double seconds = (Milliseconds(start) - measuredFrom) / 1000.0;
        double up = 0, down = 0, upPayload = 0, downPayload = 0;
        for (size_t i = 0; i < clients.size(); ++i) {
            const NetTraffic wire = WireTrafficOf(clients[i]->shared.endpoint);
            const NetTraffic payload = TrafficOf(clients[i]->shared.endpoint, 0);
            up += double(wire.bytesSent - wireBefore[i].bytesSent);
            down += double(wire.bytesReceived - wireBefore[i].bytesReceived);
            upPayload += double(payload.bytesSent - payloadBefore[i].bytesSent);
            downPayload += double(payload.bytesReceived - payloadBefore[i].bytesReceived);
        }
        const double perClient = double(clients.size()) * seconds;
        state.counters["up_Bps"] = up / perClient;
        state.counters["down_Bps"] = down / perClient;
        state.counters["up_payload_Bps"] = upPayload / perClient;
        state.counters["down_payload_Bps"] = downPayload / perClient;
        const auto mean = [](const std::vector<double>& values) {
            double sum = 0.0;
            for (double v : values)
                sum += v;
            return values.empty() ? -1.0 : sum / double(values.size());
        };
        state.counters["input_delay_frames"] = mean(delayFrames);
        state.counters["input_delay_max"] =
            delayFrames.empty() ? -1.0 : *std::max_element(delayFrames.begin(), delayFrames.end());
        state.counters["input_delay_ms"] = mean(delayMilliseconds);
        state.counters["idle_pct"] = 100.0 * idle / std::max(clientFrames, 1);
        state.counters["catchup_pct"] = 100.0 * catchUp / std::max(clientFrames, 1);
        state.counters["desyncs"] = host.shared.desyncs;
    }
}
BENCHMARK(BM_SharedWorldTraffic)
    ->ArgNames({"players", "client_fps"})
    ->Args({2, 60})
    ->Args({4, 60})
    ->Args({2, 144})
    ->Args({2, 30})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_SharedWorldJoin(benchmark::State& state)
{
    for (auto _ : state) {
        Game host;
        for (int i = 0; i < 999; ++i) {
            // A 32 x 32 lattice, 0.7 m apart, resting on the ground away
            // from the wall and the platforms' paths.
            const float x = -11.0f + 0.7f * float(i % 32), z = -11.0f + 0.7f * float(i / 32);
            Execute(host.console, host.sim, host.view,
                    L"spawn cube 1 " + std::to_wstring(x) + L" 0.3 " + std::to_wstring(z));
        }
        std::string error;
        if (!Host(host, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const Clock::time_point start = Clock::now();
        int frame = 0;
        for (; frame < 120; ++frame) {  // the cubes come to rest
            SleepUntil(start, frame * kFrame);
            host.Frame(Intent{}, Milliseconds(start));
        }

        Game client;
        const double connected = Milliseconds(start);
        if (!JoinSharedWorld(client.shared, AddressOf(host), error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        double joined = -1.0;
        for (int tries = 0; tries < 600 && joined < 0.0; ++tries, ++frame) {
            SleepUntil(start, frame * kFrame);
            host.Frame(Intent{}, Milliseconds(start));
            SleepUntil(start, (frame + 0.5) * kFrame);
            client.Frame(Intent{}, Milliseconds(start));
            if (client.shared.started)
                joined = Milliseconds(start);
        }
        if (joined < 0.0) {
            state.SkipWithError("the client did not join within 10 s");
            return;
        }
        std::string scene, why;
        FormatCheckedSceneFile(CaptureScene(client.sim, client.view), "the bench's world", scene, why);
        state.counters["join_ms"] = joined - connected;
        state.counters["snapshot_KB"] = double(scene.size()) / 1024.0;
        state.counters["entities"] = double(client.sim.world.entities.size());
    }
}
BENCHMARK(BM_SharedWorldJoin)->Iterations(3)->Unit(benchmark::kMillisecond);

// A world stepped as a single-player game steps it, with players players
// walking the shared bench's scripts.
struct LocalWorld {
    Game game;
    explicit LocalWorld(int players)
    {
        for (int p = 1; p < players; ++p)
            JoinPlayer(game.sim, p);
        count = players;
    }
    void Frame(int frame)
    {
        FrameIntents intents;
        for (int p = 0; p < count; ++p)
            intents[size_t(p)] = Walking(p, frame);
        StepSimulation(game.sim, intents, FrameStep(kFrameMilliseconds));
    }
    int count = 1;
};

void BM_SharedWorldHostFrame(benchmark::State& state)
{
    Game alone;
    Game host;
    std::vector<std::unique_ptr<Game>> clients;
    std::string error;
    if (!Host(alone, error) || !StartSession(host, clients, 4, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    LocalWorld local1(1), local4(4);
    OffscreenDevice device(1280, 720, false);
    if (!device.ready) {
        state.SkipWithError("no offscreen device (set SDL_VIDEODRIVER=offscreen)");
        return;
    }
    const auto draw = [&](const Simulation& sim) {
        BeginFrame(device.graphics);
        DrawGrid(device.graphics);
        DrawEntities(device.graphics, sim);
        PresentFrame(device.graphics, device.settings);
    };
    const Clock::time_point start = Clock::now();
    double aloneSeconds = 0.0, hostSeconds = 0.0, local1Seconds = 0.0, local4Seconds = 0.0;
    int frames = 0;
    const auto timed = [](double& seconds, const auto& run) {
        const Clock::time_point t = Clock::now();
        run();
        seconds += std::chrono::duration<double>(Clock::now() - t).count();
    };
    for (auto _ : state) {
        constexpr int kBlock = 30;
        for (int i = 0; i < kBlock; ++i, ++frames) {
            timed(aloneSeconds, [&] { alone.Frame(Walking(0, frames), Milliseconds(start)); });
            timed(hostSeconds, [&] { host.Frame(Walking(0, frames), Milliseconds(start)); });
            for (auto& client : clients)
                client->Frame(Walking(client->shared.localPlayer, frames), Milliseconds(start));
            timed(local1Seconds, [&] { local1.Frame(frames); });
            timed(local4Seconds, [&] { local4.Frame(frames); });
        }
    }
    // Drawn after: the driver's threads would disturb the frames' times.
    // The drawing of the host's world, after the frames: the driver's threads
    // would disturb their times.
    for (int i = 0; i < 50; ++i)  // the driver's first frames build what it keeps
        draw(host.sim);
    constexpr int kDrawn = 200;
    double drawSeconds = 0.0;
    for (int i = 0; i < kDrawn; ++i)
        timed(drawSeconds, [&] { draw(host.sim); });
    state.counters["host1_us"] = aloneSeconds * 1e6 / frames;
    state.counters["host4_us"] = hostSeconds * 1e6 / frames;
    state.counters["local1_us"] = local1Seconds * 1e6 / frames;
    state.counters["local4_us"] = local4Seconds * 1e6 / frames;
    state.counters["ratio"] = hostSeconds / aloneSeconds;
    // Less what three more bodies cost the physics in a game of one machine.
    state.counters["ratio_network"] = (hostSeconds - (local4Seconds - local1Seconds)) / aloneSeconds;
    // The whole frame: the world drawn too, as the game draws it.
    const double drawn = drawSeconds / kDrawn;
    state.counters["draw_us"] = drawn * 1e6;
    state.counters["frame_ratio"] = (hostSeconds / frames + drawn) / (aloneSeconds / frames + drawn);
    state.counters["desyncs"] = host.shared.desyncs;
}
BENCHMARK(BM_SharedWorldHostFrame)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
