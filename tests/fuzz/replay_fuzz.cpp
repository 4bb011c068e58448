// libFuzzer target for the replay reader: any bytes as a replay file, checked
// as they are and again with their checksums made good, so that the fuzzer
// reaches the records behind them. A file that passes is then replayed
// through the real sources by a small program (message pass, pad polls on
// pad reports, clock, frame end) until it ends or leaves the recording.
// Every check must answer without crashing, and every replay must end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gamepad_reader.h"
#include "platform/journal.h"
#include "world/simulation.h"
#include "platform/messages.h"

namespace {

// A world's real digest, under a hash no recording stores by chance: every
// stored state differs, and its digest, whatever the file holds, goes
// through the description.
JournalState FixedState()
{
    static const std::vector<uint8_t> digest = [] {
        Simulation sim;
        InitPhysics(sim.world, nullptr);
        std::vector<uint8_t> made = SimulationDigest(sim);
        ReleaseWorld(sim.world);
        return made;
    }();
    return JournalState{0x5EED5EED5EED5EEDull, digest};
}

constexpr WorldStateSource FixedHash{FixedState, DescribeDigestDifference};

void Replay(const std::vector<uint8_t>& bytes, uint64_t frameLimit)
{
    std::string error;
    if (!OpenReplayBytes("fuzz", bytes, frameLimit, error))
        return;
    SetReplayFast(true);
    ReplayProgress progress = ReplayProgress::Going;
    while (progress == ReplayProgress::Going) {
        PumpMessages();
        Message msg;
        while (PeekMessage(&msg)) {
            if (msg.message == WM_INPUT && msg.raw.type == RIM_TYPEHID) {
                for (uint32_t pad = 0; pad < 4; ++pad) {
                    PadState state;
                    JournalReadGamepad(pad, &state);
                }
            }
        }
        FrameClockReading();
        progress = EndReplayFrame(false, FixedHash);
    }
    CloseJournal();
    ClearMessageQueue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JournalSummary summary;
    std::vector<JournalFrameSpan> frames;
    std::string error;
    CheckJournalBytes(data, size, 0, summary, error, &frames);

    std::vector<uint8_t> sealed(data, data + size);
    SealJournalChecksums(sealed);
    Replay(sealed, 0);
    // A frame limit lets a file cut short replay up to the limit.
    Replay(sealed, size % 7 + 1);
    return 0;
}
