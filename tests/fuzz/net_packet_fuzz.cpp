// libFuzzer target: any bytes as a packet from another player. The decoder
// either refuses them with a reason or gives a message that encodes back to
// the same bytes; nothing else may happen (the sanitizers watch the rest).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/protocol.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<uint8_t> Encode(const NetMessage& message)
{
    switch (message.kind) {
    case NetMessageKind::Hello:
        return EncodeHello(message.hello);
    case NetMessageKind::Refused:
        return EncodeRefused(message.refused);
    case NetMessageKind::Snapshot:
        return EncodeSnapshot(message.snapshot);
    case NetMessageKind::Command:
        return EncodeCommand(message.command);
    case NetMessageKind::ClientIntents:
        return EncodeClientIntents(message.clientIntents);
    case NetMessageKind::HostFrames:
        return EncodeHostFrames(message.hostFrames);
    case NetMessageKind::DesyncReport:
        return EncodeDesyncReport(message.desync);
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NetMessage message;
    std::string why;
    if (!DecodeNetMessage(data, size, message, why)) {
        Check(!why.empty());
        return 0;
    }
    // Decoded messages are canonical except for bits a decoder ignores:
    // decoding what they encode to gives the same bytes again.
    const std::vector<uint8_t> again = Encode(message);
    NetMessage back;
    Check(DecodeNetMessage(again.data(), again.size(), back, why));
    Check(Encode(back) == again);
    return 0;
}
