// Running the game as a fresh process for a benchmark (the game keeps one
// global application record, so it cannot run twice in one process): a
// scratch working directory with a copy of Shaders/ and a config.ini, the
// child's environment, and one timed run from spawn to exit. The scratch
// directory lives until its maker removes it; nothing else outlives a call.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

inline std::string PathFromEnvironment(const char* variable, const char* built)
{
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0' ? value : built;
}

// Our environment with no message boxes, the offscreen video driver unless
// the caller chose one, and the given preloaded library (none when empty).
inline std::vector<std::string> ChildEnvironment(const std::string& preload)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("LD_PRELOAD=", 0) == 0 || text.rfind("VORLANDIS_NO_MESSAGE_BOXES=", 0) == 0)
            continue;
        entries.push_back(text);
    }
    if (!preload.empty())
        entries.push_back("LD_PRELOAD=" + preload);
    entries.push_back("VORLANDIS_NO_MESSAGE_BOXES=1");
    if (std::getenv("SDL_VIDEODRIVER") == nullptr)
        entries.push_back("SDL_VIDEODRIVER=offscreen");
    return entries;
}

// A new /tmp/<prefix>XXXXXX holding Shaders/ from the source tree and
// config.ini with the given text.
inline bool MakeScratchDirectory(const std::string& prefix, const std::string& config, std::string& directory,
                                 std::string& error)
{
    namespace fs = std::filesystem;
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a scratch directory";
        return false;
    }
    directory = pattern;
    std::error_code failure;
    fs::copy(fs::path(VORLANDIS_SOURCE_DIR) / "Shaders", fs::path(directory) / "Shaders",
             fs::copy_options::recursive, failure);
    if (failure) {
        error = "cannot copy Shaders/: " + failure.message();
        return false;
    }
    std::ofstream file(directory + "/config.ini");
    file << config;
    if (!file) {
        error = "cannot write config.ini";
        return false;
    }
    return true;
}

// What one run of a child took.
struct ChildTimes {
    double seconds = 0.0;     // from spawn to exit
    double cpuSeconds = 0.0;  // user and system time of all its threads; a busy
                              // machine disturbs it less than seconds
    uint64_t peakBytes = 0;   // the most resident memory it had at any time
};

// Runs argv in directory until it exits, standard output to outputPath and
// standard error to directory/stderr.txt: its times and wait status. False
// with the reason when it could not be started or waited for.
inline bool RunChild(const std::vector<std::string>& argv, const std::string& directory,
                     const std::vector<std::string>& environment, const std::string& outputPath,
                     ChildTimes& times, int& status, std::string& error)
{
    std::vector<char*> args, envp;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const std::string errorLog = directory + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = argv[0] + ": " + std::strerror(spawned);
        return false;
    }
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            error = "lost the child process";
            return false;
        }
    }
    times.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const auto toSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    times.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    times.peakBytes = uint64_t(usage.ru_maxrss) * 1024;  // Linux reports kilobytes
    return true;
}
