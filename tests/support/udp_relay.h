// A UDP relay for network tests, since the kernel here has no netem: clients
// send to the relay's port instead of the host's, and every datagram in
// either direction is dropped, duplicated, delayed and so reordered by a
// seeded schedule before it goes on. Pumped by the test from its own loop,
// on the loopback address; times are the test's clock, milliseconds.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

struct RelaySchedule {
    double loss = 0.0;         // share of datagrams dropped
    double duplicates = 0.0;   // share of datagrams sent twice
    double delay = 0.0;        // ms, the mean one-way delay
    double jitter = 0.0;       // ms: each datagram's delay is delay +- jitter, uniformly
    uint32_t seed = 1;
};

class UdpRelay {
public:
    UdpRelay(uint16_t hostPort, RelaySchedule schedule) : hostPort_(hostPort), schedule_(schedule), random_(schedule.seed)
    {
        listener_ = Loopback(port_);
    }
    ~UdpRelay()
    {
        if (listener_ >= 0)
            close(listener_);
        for (auto& entry : clients_)
            close(entry.second);
    }
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    uint16_t Port() const { return port_; }
    uint64_t Dropped() const { return dropped_; }
    uint64_t Passed() const { return passed_; }

    // Takes in what arrived and sends on what is due by now.
    void Pump(double now)
    {
        uint8_t buffer[65536];
        // Clients to the host: each client gets a socket of its own towards
        // the host, so the host tells them apart.
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                recvfrom(listener_, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0)
                break;
            const uint64_t key = Key(from);
            auto found = clients_.find(key);
            if (found == clients_.end()) {
                uint16_t unused = 0;
                found = clients_.emplace(key, Loopback(unused)).first;
                addresses_[key] = from;
            }
            Schedule(now, found->second, Address(hostPort_), buffer, size_t(n));
        }
        // The host back to each client.
        for (const auto& [key, fd] : clients_) {
            for (;;) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n < 0)
                    break;
                Schedule(now, listener_, addresses_[key], buffer, size_t(n));
            }
        }
        std::vector<Pending> later;
        for (const Pending& p : pending_) {
            if (p.due > now) {
                later.push_back(p);
                continue;
            }
            sendto(p.fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
        }
        pending_.swap(later);
    }

private:
    struct Pending {
        double due;
        int fd;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
    };

    static sockaddr_in Address(uint16_t port)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(port);
        return at;
    }

    static uint64_t Key(const sockaddr_in& at) { return uint64_t(at.sin_addr.s_addr) << 16 | at.sin_port; }

    static int Loopback(uint16_t& port)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at = Address(0);
        socklen_t length = sizeof at;
        bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
        port = ntohs(at.sin_port);
        return fd;
    }

    void Schedule(double now, int fd, const sockaddr_in& to, const uint8_t* data, size_t size)
    {
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        if (unit(random_) < schedule_.loss) {
            ++dropped_;
            return;
        }
        const int copies = unit(random_) < schedule_.duplicates ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            const double delay = schedule_.delay + schedule_.jitter * (2.0 * unit(random_) - 1.0);
            pending_.push_back(Pending{now + std::max(delay, 0.0), fd, to, std::vector<uint8_t>(data, data + size)});
            ++passed_;
        }
    }

    uint16_t hostPort_;
    uint16_t port_ = 0;
    RelaySchedule schedule_;
    std::mt19937 random_;
    int listener_ = -1;
    std::map<uint64_t, int> clients_;
    std::map<uint64_t, sockaddr_in> addresses_;
    std::vector<Pending> pending_;
    uint64_t dropped_ = 0;
    uint64_t passed_ = 0;
};
