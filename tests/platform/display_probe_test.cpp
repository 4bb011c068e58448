// The display's address from its name, and the probe against local servers
// that answer, stay silent, or are not there.
#include "platform/display_probe.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Valid forms: ":N", "unix:N" and "unix/:N" are local with an empty host, and a screen after the
// dot is dropped (":12.1" gives 12). A bracketed host such as "[::1]" is stored without its
// brackets. Refused forms include no colon, no number, 99999, a double colon, a path and an
// unknown protocol prefix.
TEST(ParseXDisplay, ReadsTheFormsOfDisplayNames)
{
    struct Case {
        const char* name;
        bool valid;
        bool local;
        const char* host;
        int number;
    } cases[] = {
        {":0", true, true, "", 0},
        {":12.1", true, true, "", 12},
        {"unix:3", true, true, "", 3},
        {"unix/:4", true, true, "", 4},
        {"127.0.0.1:57", true, false, "127.0.0.1", 57},
        {"tcp/example.org:1.0", true, false, "example.org", 1},
        {"[::1]:2", true, false, "::1", 2},
        {"", false, true, "", 0},
        {"0", false, true, "", 0},
        {":", false, true, "", 0},
        {":x", false, true, "", 0},
        {":99999", false, true, "", 0},
        {"host::0", false, true, "", 0},                // DECnet
        {"/tmp/launch-1/org.x:0", false, true, "", 0},  // a socket path
        {"gopher/host:0", false, true, "", 0},
    };
    for (const Case& c : cases) {
        XDisplayAddress address;
        EXPECT_EQ(ParseXDisplay(c.name, address), c.valid) << c.name;
        // For a refused name the address is not checked.
        if (!c.valid)
            continue;
        EXPECT_EQ(address.local, c.local) << c.name;
        EXPECT_EQ(address.host, c.host) << c.name;
        EXPECT_EQ(address.displayNumber, c.number) << c.name;
    }
}

// A TCP listener on 127.0.0.1 at an X port (6000 + display number).
struct TcpServer {
    // A value of -1 in either field means no free port was found.
    int fd = -1;
    int displayNumber = -1;
    TcpServer()
    {
        // Tries displays 150 to 249 (ports 6150 to 6249) on loopback and keeps the first one that
        // binds and listens. Each socket that fails is closed before the next try.
        for (int n = 150; n < 250 && displayNumber < 0; ++n) {
            fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 4) == 0) {
                displayNumber = n;
            } else {
                close(fd);
                fd = -1;
            }
        }
    }
    // Closing the listener is what leaves the port with nothing listening in
    // NothingListeningIsUnreachable.
    ~TcpServer()
    {
        if (fd >= 0)
            close(fd);
    }
    // The address goes through ParseXDisplay itself, giving a TCP, non-local display on 127.0.0.1.
    XDisplayAddress Address() const
    {
        XDisplayAddress address;
        ParseXDisplay("127.0.0.1:" + std::to_string(displayNumber), address);
        return address;
    }
};

// Times one probe call with the steady clock, stores its answer through the reference and returns
// the elapsed seconds.
double SecondsOf(DisplayAnswer (*probe)(const XDisplayAddress&, int), const XDisplayAddress& address,
                 int timeout, DisplayAnswer& answer)
{
    const auto start = std::chrono::steady_clock::now();
    answer = probe(address, timeout);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ProbeXDisplay, TellsASilentServerFromOneThatAnswers)
{
    TcpServer server;
    ASSERT_GE(server.displayNumber, 0) << "no free port in 6150..6249";

    // The kernel accepts the connection; the server never replies.
    DisplayAnswer answer;
    // The kernel completes the connection from the listen backlog without any accept. The lower
    // bound of 0.29 s shows the probe waited out the 300 ms timeout, so the timeout is in
    // milliseconds.
    const double silent = SecondsOf(ProbeXDisplay, server.Address(), 300, answer);
    EXPECT_EQ(answer, DisplayAnswer::Silent);
    EXPECT_GE(silent, 0.29);
    EXPECT_LT(silent, 3.0);

    // A server that reads the set-up request and answers with one byte.
    TcpServer answering;
    ASSERT_GE(answering.displayNumber, 0);
    std::string request;
    // Reads until it has 12 bytes or the peer stops sending, then sends one zero byte.
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the process.
    std::thread replier([&] {
        const int client = accept(answering.fd, nullptr, nullptr);
        char buffer[12];
        size_t got = 0;
        ssize_t n = 0;
        while (got < sizeof buffer && (n = read(client, buffer + got, sizeof buffer - got)) > 0)
            got += size_t(n);
        request.assign(buffer, got);
        const char refused = 0;
        EXPECT_EQ(send(client, &refused, 1, MSG_NOSIGNAL), 1);
        close(client);
    });
    // The long timeout of 5000 leaves the reply thread ample time to answer.
    answer = ProbeXDisplay(answering.Address(), 5000);
    // The join comes before request is read, because the thread writes it.
    replier.join();
    EXPECT_EQ(answer, DisplayAnswer::Answered);
    // The request is compared byte for byte, so any change to the set-up request the probe sends
    // must change these 12 bytes too.
    EXPECT_EQ(request, std::string("l\0\x0B\0\0\0\0\0\0\0\0\0", 12))
        << "X11 set-up, protocol 11.0, no authorisation";
}

TEST(ProbeXDisplay, NothingListeningIsUnreachable)
{
    int number = -1;
    {
        // The scope closes the listener again, so the number names a port that was free just
        // before and now has no listener.
        TcpServer closedAgain;
        number = closedAgain.displayNumber;
    }
    ASSERT_GE(number, 0);
    XDisplayAddress address;
    ASSERT_TRUE(ParseXDisplay("127.0.0.1:" + std::to_string(number), address));
    EXPECT_EQ(ProbeXDisplay(address, 2000), DisplayAnswer::Unreachable);
    // A local display with no socket bound for it must also be unreachable.
    ASSERT_TRUE(ParseXDisplay(":59000", address));
    EXPECT_EQ(ProbeXDisplay(address, 2000), DisplayAnswer::Unreachable);
}

// Local displays are found on the abstract socket X servers on Linux offer.
TEST(ProbeXDisplay, ASilentLocalServerTimesOut)
{
    // The display number, from 58000 to 58999, is taken from the process id so that concurrent
    // runs pick different names.
    const int number = 58000 + static_cast<int>(getpid() % 1000);
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays zero from the value-initialised address, which makes this an abstract
    // name. The length counts that zero and the path, with no terminator.
    std::memcpy(address.sun_path + 1, path.c_str(), path.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(fd, 4), 0);

    XDisplayAddress display;
    ASSERT_TRUE(ParseXDisplay(":" + std::to_string(number), display));
    DisplayAnswer answer;
    const double seconds = SecondsOf(ProbeXDisplay, display, 300, answer);
    // The listener never accepts, so the probe gets no reply and must give Silent within its
    // timeout.
    close(fd);
    EXPECT_EQ(answer, DisplayAnswer::Silent);
    EXPECT_LT(seconds, 3.0);
}

}  // namespace
