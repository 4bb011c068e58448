// The endpoint on the network library (ENet 1.3). The library speaks IPv4
// only; IPv6 peers reach it through a relay of datagrams kept here: a
// client bound for an IPv6 host talks to a loopback IPv4 socket whose
// datagrams go on to the host over IPv6, and a host listens on the same port
// over IPv6 and gives each IPv6 client a loopback IPv4 socket of its own
// that stands for it. Datagrams pass unchanged; the library's sequencing,
// acknowledgements and resending work end to end.
#include "net/transport.h"

#include <enet/enet.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr size_t kChannels = 2;
// What one packet may hold: a snapshot (a scene file) with room to spare.
constexpr size_t kMostPacketBytes = size_t(20) << 20;
constexpr size_t kDatagramBytes = 65536;
// IPv6 clients a host relays for at a time. With all in use, a datagram
// from a new address takes the place of the one quiet longest only if that
// one has been quiet as long as a peer the library drops (so a stranger's
// datagrams cannot push a live client out); otherwise it is dropped.
constexpr size_t kMostRelays = 16;

bool networkStarted = false;

bool StartNetwork(std::string& error)
{
    if (networkStarted)
        return true;
    if (enet_initialize() != 0) {
        error = "the network library could not start";
        return false;
    }
    networkStarted = true;
    return true;
}

int NonBlockingSocket(int family)
{
    const int fd = socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd;
}

// A loopback IPv4 socket on a port of the system's choosing.
int LoopbackSocket(uint16_t& port)
{
    const int fd = NonBlockingSocket(AF_INET);
    if (fd < 0)
        return -1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(at.sin_port);
    return fd;
}

struct Ipv6Key {
    sockaddr_in6 address{};
    bool operator<(const Ipv6Key& other) const { return std::memcmp(&address, &other.address, sizeof address) < 0; }
};

// One IPv6 client of a host: the loopback socket that stands for it.
struct Relay {
    int fd = -1;
    uint32_t lastUsed = 0;  // the library's clock, ms, at its last datagram in
};

struct Ipv6Bridge {
    // Client: the socket to the IPv6 host, and the loopback one the library
    // sends to, with the library's own address once it has sent.
    int remote = -1;
    int local = -1;
    sockaddr_in library{};
    bool libraryKnown = false;
    // Host: the IPv6 listener and the relays of its clients.
    int listener = -1;
    uint16_t hostPort = 0;
    std::map<Ipv6Key, Relay> relays;
};

void CloseBridge(Ipv6Bridge& bridge)
{
    for (int fd : {bridge.remote, bridge.local, bridge.listener}) {
        if (fd >= 0)
            close(fd);
    }
    for (auto& entry : bridge.relays)
        close(entry.second.fd);
    bridge = Ipv6Bridge{};
}

// Moves every datagram waiting in the bridge's sockets on.
void PumpBridge(Ipv6Bridge& bridge)
{
    uint8_t buffer[kDatagramBytes];
    if (bridge.remote >= 0) {
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(bridge.local, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                break;
            bridge.library = from;
            bridge.libraryKnown = true;
            send(bridge.remote, buffer, size_t(n), 0);
        }
        while (bridge.libraryKnown) {
            const ssize_t n = recv(bridge.remote, buffer, sizeof buffer, 0);
            if (n < 0)
                break;
            sendto(bridge.local, buffer, size_t(n), 0, reinterpret_cast<const sockaddr*>(&bridge.library),
                   sizeof bridge.library);
        }
    }
    if (bridge.listener < 0)
        return;
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    host.sin_port = htons(bridge.hostPort);
    for (;;) {
        Ipv6Key key;
        socklen_t length = sizeof key.address;
        const ssize_t n =
            recvfrom(bridge.listener, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&key.address), &length);
        if (n < 0)
            break;
        const uint32_t now = enet_time_get();
        auto found = bridge.relays.find(key);
        if (found == bridge.relays.end()) {
            if (bridge.relays.size() >= kMostRelays) {
                auto oldest = std::min_element(bridge.relays.begin(), bridge.relays.end(), [](auto& a, auto& b) {
                    return a.second.lastUsed < b.second.lastUsed;
                });
                if (now - oldest->second.lastUsed < kNetSilenceMilliseconds)
                    continue;
                close(oldest->second.fd);
                bridge.relays.erase(oldest);
            }
            uint16_t port = 0;
            Relay relay;
            relay.fd = LoopbackSocket(port);
            if (relay.fd < 0)
                continue;
            found = bridge.relays.emplace(key, relay).first;
        }
        found->second.lastUsed = now;
        sendto(found->second.fd, buffer, size_t(n), 0, reinterpret_cast<const sockaddr*>(&host), sizeof host);
    }
    for (auto& [key, relay] : bridge.relays) {
        for (;;) {
            const ssize_t n = recv(relay.fd, buffer, sizeof buffer, 0);
            if (n < 0)
                break;
            sendto(bridge.listener, buffer, size_t(n), 0, reinterpret_cast<const sockaddr*>(&key.address),
                   sizeof key.address);
        }
    }
}

}  // namespace

struct NetEndpoint {
    ENetHost* host = nullptr;
    std::vector<ENetPeer*> peers;  // by NetPeer; null for a free slot
    std::vector<NetTraffic> traffic;
    Ipv6Bridge bridge;
    uint16_t port = 0;
};

namespace {

NetPeer SlotOf(NetEndpoint& endpoint, ENetPeer* peer)
{
    return NetPeer(peer - endpoint.host->peers);
}

ENetPeer* PeerAt(const NetEndpoint* endpoint, NetPeer peer)
{
    if (endpoint == nullptr || peer >= endpoint->peers.size())
        return nullptr;
    return endpoint->peers[peer];
}

NetEndpoint* MakeEndpoint(const ENetAddress* address, size_t peers, std::string& error)
{
    auto endpoint = std::make_unique<NetEndpoint>();
    endpoint->host = enet_host_create(address, peers, kChannels, 0, 0);
    if (endpoint->host == nullptr) {
        error = address != nullptr ? "cannot listen on UDP port " + std::to_string(address->port) +
                                         " (it may be in use)"
                                   : "cannot open a UDP socket";
        return nullptr;
    }
    endpoint->host->maximumPacketSize = kMostPacketBytes;
    endpoint->host->maximumWaitingData = kMostPacketBytes;
    endpoint->peers.assign(peers, nullptr);
    endpoint->traffic.assign(peers, NetTraffic{});
    return endpoint.release();
}

// The IPv6 address text is, when it is one.
bool Ipv6Literal(const std::string& text, sockaddr_in6& address)
{
    address = sockaddr_in6{};
    address.sin6_family = AF_INET6;
    return inet_pton(AF_INET6, text.c_str(), &address.sin6_addr) == 1;
}

}  // namespace

bool ParseNetAddress(const std::string& text, std::string& host, uint16_t& port, std::string& error)
{
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "'" + text + "' is no address: write an IPv6 address as [address]:PORT";
            return false;
        }
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
        sockaddr_in6 ignored;
        if (!Ipv6Literal(host, ignored)) {
            error = "'" + host + "' is no IPv6 address";
            return false;
        }
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0 || text.find(':') != colon) {
            error = "'" + text + "' is no address: write ADDRESS:PORT (an IPv6 address as [address]:PORT)";
            return false;
        }
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    if (portText.empty() || portText.size() > 5 ||
        portText.find_first_not_of("0123456789") != std::string::npos || std::stoul(portText) < 1 ||
        std::stoul(portText) > 65535) {
        error = "'" + portText + "' is no port: a port is a number from 1 to 65535";
        return false;
    }
    port = uint16_t(std::stoul(portText));
    return true;
}

NetEndpoint* OpenHost(uint16_t port, size_t maxClients, std::string& error)
{
    if (!StartNetwork(error))
        return nullptr;
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = port;
    NetEndpoint* endpoint = MakeEndpoint(&address, std::max<size_t>(maxClients, 1), error);
    if (endpoint == nullptr)
        return nullptr;
    endpoint->port = port;
    // IPv6 clients on the same port, through the bridge; a machine without
    // IPv6 still hosts over IPv4.
    Ipv6Bridge& bridge = endpoint->bridge;
    bridge.listener = NonBlockingSocket(AF_INET6);
    if (bridge.listener >= 0) {
        const int only = 1;
        setsockopt(bridge.listener, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(port);
        if (bind(bridge.listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            close(bridge.listener);
            bridge.listener = -1;
        }
        bridge.hostPort = port;
    }
    return endpoint;
}

NetEndpoint* OpenClient(const std::string& host, uint16_t port, std::string& error)
{
    if (!StartNetwork(error))
        return nullptr;
    NetEndpoint* endpoint = MakeEndpoint(nullptr, 1, error);
    if (endpoint == nullptr)
        return nullptr;
    ENetAddress address{};
    address.port = port;
    sockaddr_in6 v6;
    if (Ipv6Literal(host, v6)) {
        // Over the bridge: the library talks to a loopback socket.
        Ipv6Bridge& bridge = endpoint->bridge;
        v6.sin6_port = htons(port);
        bridge.remote = NonBlockingSocket(AF_INET6);
        uint16_t localPort = 0;
        bridge.local = LoopbackSocket(localPort);
        if (bridge.remote < 0 || bridge.local < 0 ||
            connect(bridge.remote, reinterpret_cast<sockaddr*>(&v6), sizeof v6) != 0) {
            error = "cannot reach [" + host + "]:" + std::to_string(port) + " (" + std::strerror(errno) + ")";
            CloseEndpoint(endpoint);
            return nullptr;
        }
        address.host = htonl(INADDR_LOOPBACK);
        address.port = localPort;
    } else if (enet_address_set_host(&address, host.c_str()) != 0) {
        error = "cannot find the host '" + host + "'";
        CloseEndpoint(endpoint);
        return nullptr;
    }
    ENetPeer* peer = enet_host_connect(endpoint->host, &address, kChannels, 0);
    if (peer == nullptr) {
        error = "cannot start a connection to " + host + ":" + std::to_string(port);
        CloseEndpoint(endpoint);
        return nullptr;
    }
    enet_peer_timeout(peer, 0, kNetSilenceMilliseconds, kNetSilenceMilliseconds);
    endpoint->peers[0] = peer;
    endpoint->port = endpoint->host->address.port;
    return endpoint;
}

void CloseEndpoint(NetEndpoint* endpoint)
{
    if (endpoint == nullptr)
        return;
    for (ENetPeer* peer : endpoint->peers) {
        if (peer != nullptr)
            enet_peer_disconnect_now(peer, 0);
    }
    PumpBridge(endpoint->bridge);
    enet_host_destroy(endpoint->host);
    CloseBridge(endpoint->bridge);
    delete endpoint;
}

bool PollNet(NetEndpoint* endpoint, NetEvent& event)
{
    if (endpoint == nullptr)
        return false;
    PumpBridge(endpoint->bridge);
    ENetEvent raw;
    while (enet_host_service(endpoint->host, &raw, 0) > 0) {
        const NetPeer slot = SlotOf(*endpoint, raw.peer);
        switch (raw.type) {
        case ENET_EVENT_TYPE_CONNECT:
            enet_peer_timeout(raw.peer, 0, kNetSilenceMilliseconds, kNetSilenceMilliseconds);
            endpoint->peers[slot] = raw.peer;
            endpoint->traffic[slot] = NetTraffic{};
            event = NetEvent{NetEvent::Kind::Connected, slot, {}};
            return true;
        case ENET_EVENT_TYPE_RECEIVE: {
            event = NetEvent{NetEvent::Kind::Received, slot,
                             std::vector<uint8_t>(raw.packet->data, raw.packet->data + raw.packet->dataLength)};
            enet_packet_destroy(raw.packet);
            NetTraffic& traffic = endpoint->traffic[slot];
            traffic.bytesReceived += event.data.size();
            traffic.packetsReceived += 1;
            return true;
        }
        case ENET_EVENT_TYPE_DISCONNECT:
            endpoint->peers[slot] = nullptr;
            event = NetEvent{NetEvent::Kind::Disconnected, slot, {}};
            return true;
        default:
            break;
        }
    }
    PumpBridge(endpoint->bridge);
    return false;
}

void SendNet(NetEndpoint* endpoint, NetPeer peer, NetChannel channel, const std::vector<uint8_t>& bytes)
{
    ENetPeer* to = PeerAt(endpoint, peer);
    if (to == nullptr || bytes.empty())
        return;
    const uint32_t flags = channel == NetChannel::Reliable ? ENET_PACKET_FLAG_RELIABLE : 0;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (packet == nullptr)
        return;
    if (enet_peer_send(to, uint8_t(channel), packet) != 0) {
        enet_packet_destroy(packet);
        return;
    }
    NetTraffic& traffic = endpoint->traffic[peer];
    traffic.bytesSent += bytes.size();
    traffic.packetsSent += 1;
}

void FlushNet(NetEndpoint* endpoint)
{
    if (endpoint == nullptr)
        return;
    enet_host_flush(endpoint->host);
    PumpBridge(endpoint->bridge);
}

void DropPeer(NetEndpoint* endpoint, NetPeer peer)
{
    ENetPeer* to = PeerAt(endpoint, peer);
    if (to == nullptr)
        return;
    enet_peer_disconnect_now(to, 0);
    endpoint->peers[peer] = nullptr;
}

void DismissPeer(NetEndpoint* endpoint, NetPeer peer)
{
    ENetPeer* to = PeerAt(endpoint, peer);
    if (to != nullptr)
        enet_peer_disconnect_later(to, 0);
}

NetTraffic TrafficOf(const NetEndpoint* endpoint, NetPeer peer)
{
    if (endpoint == nullptr || peer >= endpoint->traffic.size())
        return {};
    return endpoint->traffic[peer];
}

NetTraffic WireTrafficOf(const NetEndpoint* endpoint)
{
    if (endpoint == nullptr || endpoint->host == nullptr)
        return {};
    const ENetHost& host = *endpoint->host;
    return NetTraffic{host.totalSentData, host.totalReceivedData, host.totalSentPackets, host.totalReceivedPackets};
}

uint32_t RoundTripMilliseconds(const NetEndpoint* endpoint, NetPeer peer)
{
    const ENetPeer* to = PeerAt(endpoint, peer);
    return to == nullptr ? 0 : to->roundTripTime;
}

uint16_t LocalPort(const NetEndpoint* endpoint)
{
    return endpoint == nullptr ? 0 : endpoint->port;
}
