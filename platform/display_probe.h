// A bound on the X server's first answer. The video system connects to the
// display named by DISPLAY and waits for the server's reply with no time
// limit, so a server that accepts the connection but never answers would
// hold start-up forever. Before the video system starts, the display is
// asked once here over a socket of our own with a deadline. Keeps no state.
#pragma once

#include <string>

// Where an X display named "[protocol/][host]:number[.screen]" listens: the
// local socket of that number (no host, "unix", or the "unix" protocol) or
// TCP port 6000 + number on the host.
struct XDisplayAddress {
    bool local = true;      // a UNIX-domain socket on this machine
    std::string host;       // TCP host name or address (brackets of IPv6 removed)
    int displayNumber = 0;  // 0..59535
};

// False for names that are not a display of the forms above (an empty
// name, a missing or malformed number, DECnet "host::n", a socket path).
bool ParseXDisplay(const std::string& name, XDisplayAddress& address);

enum class DisplayAnswer {
    Answered,     // the server replied (welcome or refusal) or closed the connection
    Silent,       // no reply before the deadline, or before a stop signal
    Unreachable,  // nothing to connect to: the video system reports that itself
};

// Opens a connection to the display and sends the X connection set-up (with
// no authorisation: a refusal is an answer too), then waits at most
// timeoutMilliseconds in all, connecting included, for the first byte back.
DisplayAnswer ProbeXDisplay(const XDisplayAddress& address, int timeoutMilliseconds);
