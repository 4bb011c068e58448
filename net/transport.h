// The network endpoint of one game in a shared world: a host that takes up
// to three clients on a UDP port, or a client of one host. The only code that
// talks to the network library: it moves packets of bytes on two channels,
// reliable (ordered, resent until received) and unreliable (sequenced: a
// packet older than one already delivered is dropped), and reports peers
// arriving, leaving and falling silent. Knows nothing of what the bytes say.
// Main thread only; an endpoint lives from Open* to CloseEndpoint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct NetEndpoint;

// A peer of an endpoint: a host's clients are numbered from 0 in the order
// of the library's slots; a client's only peer, the host, is 0.
using NetPeer = uint32_t;

enum class NetChannel : uint8_t { Reliable = 0, Unreliable = 1 };

struct NetEvent {
    enum class Kind { Connected, Received, Disconnected };
    Kind kind = Kind::Received;
    NetPeer peer = 0;
    std::vector<uint8_t> data;  // Received: the packet
};

// A peer that has not been heard from for this long is disconnected.
constexpr uint32_t kNetSilenceMilliseconds = 5000;

// "host:port", "1.2.3.4:port" or "[v6 address]:port" into its parts; false
// with a one-line reason naming what is wrong.
bool ParseNetAddress(const std::string& text, std::string& host, uint16_t& port, std::string& error);

// A host listening on port (1..65535) of every address of this machine, IPv4
// and IPv6, for at most maxClients clients. Null with a one-line reason.
NetEndpoint* OpenHost(uint16_t port, size_t maxClients, std::string& error);
// A client of the host at host:port (a name is looked up, blocking); the
// connection is under way when this returns, and a Connected or
// Disconnected event says how it went. Null with a one-line reason.
NetEndpoint* OpenClient(const std::string& host, uint16_t port, std::string& error);
// Says goodbye to every peer (they see Disconnected soon) and frees the
// endpoint. Null does nothing.
void CloseEndpoint(NetEndpoint* endpoint);

// The next event, without waiting; false when there is none. Sends what is
// queued as it goes.
bool PollNet(NetEndpoint* endpoint, NetEvent& event);
// Queues bytes for peer; sent at the next PollNet or FlushNet.
void SendNet(NetEndpoint* endpoint, NetPeer peer, NetChannel channel, const std::vector<uint8_t>& bytes);
void FlushNet(NetEndpoint* endpoint);
// Disconnects peer at once (it sees Disconnected, and may not get what was
// still queued for it).
void DropPeer(NetEndpoint* endpoint, NetPeer peer);
// Disconnects peer once what is queued for it has been received.
void DismissPeer(NetEndpoint* endpoint, NetPeer peer);

// What went to and came from peer: the packets' own bytes, not the
// library's or the network's headers.
struct NetTraffic {
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t packetsSent = 0;
    uint64_t packetsReceived = 0;
};
NetTraffic TrafficOf(const NetEndpoint* endpoint, NetPeer peer);
// What the endpoint sent and received over the wire, every peer together:
// the library's headers, acknowledgements and pings included (UDP's and IP's
// headers not).
NetTraffic WireTrafficOf(const NetEndpoint* endpoint);
// The library's smoothed round-trip time to peer, milliseconds.
uint32_t RoundTripMilliseconds(const NetEndpoint* endpoint, NetPeer peer);
// The UDP port the endpoint uses on this machine (a host's is the one it
// listens on).
uint16_t LocalPort(const NetEndpoint* endpoint);
