// Test support: what the program writes to standard error while a capture
// lives, read back through a pipe (a pipe is no file, so file-size limits
// that a test sets do not apply to it). Keep what is said within the pipe's
// buffer (64 KiB).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        if (pipe(fds_) != 0)
            return;
        saved_ = dup(STDERR_FILENO);
        dup2(fds_[1], STDERR_FILENO);
    }
    ~StandardErrorCapture() { Take(); }

    // Puts standard error back and returns what was written to it.
    std::string Take()
    {
        if (saved_ < 0)
            return said_;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        close(fds_[1]);
        // The program's writer may keep a description of the pipe of its
        // own: read what is there without waiting for the end.
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        char chunk[512];
        for (ssize_t got; (got = read(fds_[0], chunk, sizeof chunk)) > 0;)
            said_.append(chunk, size_t(got));
        close(fds_[0]);
        return said_;
    }

private:
    int fds_[2] = {-1, -1};
    int saved_ = -1;
    std::string said_;
};
