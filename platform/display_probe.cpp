// The X display's address from its name, and the one set-up exchange with a
// deadline that tells a silent server from one that answers.
#include "platform/display_probe.h"

#include "platform/system.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// X11 TCP ports start here; display n listens on 6000 + n.
constexpr int kX11BasePort = 6000;

// The connection set-up a client sends first: byte order 'l' (least
// significant byte first), protocol 11.0, no authorisation name or data.
constexpr unsigned char kSetupRequest[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd until the deadline; false on timeout, and once the
// game has been told to stop (the signal interrupts the wait).
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR || StopRequested())
            return false;
    }
}

enum class Connect { Connected, TimedOut, Failed };

// Non-blocking connect bounded by the deadline; fd stays non-blocking.
Connect ConnectBefore(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (;;) {
        if (connect(fd, address, length) == 0)
            return Connect::Connected;
        if (errno == EINTR)
            continue;
        // A local socket whose queue of waiting connections is full: the
        // server is not accepting them.
        if (errno == EAGAIN) {
            if (MillisecondsLeft(deadline) == 0 || StopRequested())
                return Connect::TimedOut;
            poll(nullptr, 0, 50);
            continue;
        }
        if (errno != EINPROGRESS)
            return Connect::Failed;
        if (!WaitFor(fd, POLLOUT, deadline))
            return Connect::TimedOut;
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return Connect::Failed;
        return Connect::Connected;
    }
}

// Sends the set-up and waits for the first byte of the reply.
DisplayAnswer AskServer(int fd, Clock::time_point deadline)
{
    size_t sent = 0;
    while (sent < sizeof kSetupRequest) {
        if (!WaitFor(fd, POLLOUT, deadline))
            return DisplayAnswer::Silent;
        const ssize_t n = send(fd, kSetupRequest + sent, sizeof kSetupRequest - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return DisplayAnswer::Unreachable;
        sent += size_t(n);
    }
    for (;;) {
        if (!WaitFor(fd, POLLIN, deadline))
            return DisplayAnswer::Silent;
        unsigned char reply = 0;
        const ssize_t n = recv(fd, &reply, 1, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A reply, or the server closing the connection: either way it answers.
        return n >= 0 ? DisplayAnswer::Answered : DisplayAnswer::Unreachable;
    }
}

DisplayAnswer ProbeSocket(int fd, const sockaddr* address, socklen_t length, Clock::time_point deadline)
{
    const Connect connected = ConnectBefore(fd, address, length, deadline);
    DisplayAnswer answer = DisplayAnswer::Unreachable;
    if (connected == Connect::Connected)
        answer = AskServer(fd, deadline);
    else if (connected == Connect::TimedOut)
        answer = DisplayAnswer::Silent;
    close(fd);
    return answer;
}

// Linux X servers listen on an abstract socket and on the file in
// /tmp/.X11-unix; clients try the abstract one first.
DisplayAnswer ProbeLocal(int displayNumber, Clock::time_point deadline)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(displayNumber);
    DisplayAnswer answer = DisplayAnswer::Unreachable;
    for (bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.c_str(), path.size());
        const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                        path.size() + (abstract ? 0 : 1));
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return DisplayAnswer::Unreachable;
        answer = ProbeSocket(fd, reinterpret_cast<const sockaddr*>(&address), length, deadline);
        if (answer != DisplayAnswer::Unreachable)
            return answer;
    }
    return answer;
}

DisplayAnswer ProbeTcp(const std::string& host, int displayNumber, Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(kX11BasePort + displayNumber);
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return DisplayAnswer::Unreachable;
    DisplayAnswer answer = DisplayAnswer::Unreachable;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        const int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0)
            continue;
        answer = ProbeSocket(fd, entry->ai_addr, entry->ai_addrlen, deadline);
        if (answer != DisplayAnswer::Unreachable)
            break;
    }
    freeaddrinfo(found);
    return answer;
}

}  // namespace

bool ParseXDisplay(const std::string& name, XDisplayAddress& address)
{
    address = XDisplayAddress();
    const size_t colon = name.rfind(':');
    if (colon == std::string::npos || name.empty() || name[0] == '/')
        return false;
    std::string host = name.substr(0, colon);
    if (!host.empty() && host.back() == ':')
        return false;  // DECnet
    std::string protocol;
    const size_t slash = host.find('/');
    if (slash != std::string::npos) {
        protocol = host.substr(0, slash);
        host = host.substr(slash + 1);
    }

    const size_t digitsEnd = name.find('.', colon + 1);
    const std::string digits =
        name.substr(colon + 1, digitsEnd == std::string::npos ? std::string::npos : digitsEnd - colon - 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    address.displayNumber = std::stoi(digits);
    if (address.displayNumber > 65535 - kX11BasePort)
        return false;

    if (protocol == "unix" || host.empty() || host == "unix") {
        address.local = true;
        return protocol.empty() || protocol == "unix" || protocol == "local";
    }
    if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6")
        return false;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    address.local = false;
    address.host = host;
    return true;
}

DisplayAnswer ProbeXDisplay(const XDisplayAddress& address, int timeoutMilliseconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    return address.local ? ProbeLocal(address.displayNumber, deadline)
                         : ProbeTcp(address.host, address.displayNumber, deadline);
}
