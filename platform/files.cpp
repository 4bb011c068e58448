// The game's own files, read and created without ever waiting on a FIFO or
// device, and the translation of the system's reasons into Win32 numbers.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

// The kind of a file that is not a regular one, as people call it.
std::string NotRegularReason(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return "a folder, not a regular file";
    case S_IFIFO:
        return "a FIFO, not a regular file";
    case S_IFCHR:
    case S_IFBLK:
        return "a device, not a regular file";
    case S_IFSOCK:
        return "a socket, not a regular file";
    default:
        return "not a regular file";
    }
}

FileResult NotRegular(mode_t mode)
{
    FileResult result;
    result.error = S_ISDIR(mode) ? kErrorDirectoryNotSupported : kErrorOpenFailed;
    result.reason = NotRegularReason(mode);
    return result;
}

// A missing file whose folder is missing too is a missing path, as Windows
// tells the two apart.
bool ParentFolderExists(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true;
    struct stat status {};
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    return stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

FileResult SystemFailure(const std::string& path, int number)
{
    FileResult result;
    result.reason = std::strerror(number);
    switch (number) {
    case ENOENT:
        result.error = ParentFolderExists(path) ? kErrorFileNotFound : kErrorPathNotFound;
        break;
    case ENOTDIR:
        result.error = kErrorPathNotFound;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        result.error = kErrorAccessDenied;
        break;
    case EISDIR:
        result.error = kErrorDirectoryNotSupported;
        break;
    case ENXIO:  // a FIFO opened for writing with no reader
    case ENODEV:
        result.error = kErrorOpenFailed;
        break;
    case EMFILE:
    case ENFILE:
        result.error = kErrorTooManyOpenFiles;
        break;
    case ENOMEM:
        result.error = kErrorOutOfMemory;
        break;
    case ENAMETOOLONG:
        result.error = kErrorFilenameTooLong;
        break;
    case ELOOP:
        result.error = kErrorCantResolveFilename;
        break;
    case ENOSPC:
    case EDQUOT:
        result.error = kErrorDiskFull;
        break;
    case EFBIG:
        result.error = kErrorFileTooLarge;
        break;
    default:
        result.error = kErrorReadFault;
        break;
    }
    return result;
}

// Whether the open descriptor is a regular file; if not, fd is closed and
// result says why.
bool OpenedRegularFile(int fd, const std::string& path, FileResult& result)
{
    struct stat status {};
    if (fstat(fd, &status) != 0)
        result = SystemFailure(path, errno);
    else if (!S_ISREG(status.st_mode))
        result = NotRegular(status.st_mode);
    else
        return true;
    close(fd);
    return false;
}

}  // namespace

// The kind is checked before opening (so a FIFO or device is never opened)
// and again on the open descriptor, in case the name was replaced between.
int OpenRegularFile(const std::string& path, FileResult& result)
{
    result = FileResult();
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        result = SystemFailure(path, errno);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        result = NotRegular(status.st_mode);
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result = SystemFailure(path, errno);
        return -1;
    }
    if (!OpenedRegularFile(fd, path, result))
        return -1;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FileResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes, bool* truncated)
{
    bytes.clear();
    if (truncated != nullptr)
        *truncated = false;
    FileResult result;
    const int fd = OpenRegularFile(path, result);
    if (fd < 0)
        return result;

    char chunk[4096];
    while (bytes.size() < maxBytes) {
        const size_t wanted = std::min(sizeof chunk, maxBytes - bytes.size());
        const ssize_t got = read(fd, chunk, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result = SystemFailure(path, errno);
            close(fd);
            bytes.clear();
            return result;
        }
        if (got == 0)
            break;
        bytes.append(chunk, size_t(got));
    }
    if (truncated != nullptr && bytes.size() == maxBytes) {
        char extra = 0;
        *truncated = read(fd, &extra, 1) > 0;
    }
    close(fd);
    return result;
}

FileResult ReadWholeRegularFile(const std::string& path, size_t maxBytes, std::string& bytes)
{
    bytes.clear();
    FileResult result;
    const int fd = OpenRegularFile(path, result);
    if (fd < 0)
        return result;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        result = SystemFailure(path, errno);
        close(fd);
        return result;
    }
    if (status.st_size < 0 || uint64_t(status.st_size) > maxBytes) {
        close(fd);
        result.error = kErrorFileTooLarge;
        result.reason = "larger than " + std::to_string(maxBytes) + " bytes";
        return result;
    }
    // Up to one byte past the size: a file that grew since is refused too.
    bytes.resize(size_t(status.st_size) + 1);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = read(fd, &bytes[done], bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result = SystemFailure(path, errno);
            break;
        }
        if (got == 0)
            break;
        done += size_t(got);
    }
    close(fd);
    bytes.resize(done);
    if (result.error == 0 && done > maxBytes) {
        result.error = kErrorFileTooLarge;
        result.reason = "larger than " + std::to_string(maxBytes) + " bytes";
    }
    if (result.error != 0)
        bytes.clear();
    return result;
}

int CreateRegularFile(const std::string& path, FileResult& result)
{
    result = FileResult();
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        result = NotRegular(status.st_mode);
        return -1;
    }
    // O_NONBLOCK: should a FIFO take the name after the check, the open
    // fails at once instead of waiting for a reader.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        result = SystemFailure(path, errno);
        return -1;
    }
    if (!OpenedRegularFile(fd, path, result))
        return -1;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

namespace {

// Whether name is one CreateFileBeside gives for a path named target:
// "<base>.<pid>.part" or "<base>.<pid>-<attempt>.part", where base has
// target's extension (or is target itself when it has none); pid is set.
bool IsBesideName(const std::string& name, const std::string& target, pid_t& pid)
{
    constexpr std::string_view kSuffix = ".part";
    if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return false;
    const std::string numbers = name.substr(0, name.size() - kSuffix.size());
    const size_t dot = numbers.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    const std::string base = numbers.substr(0, dot);
    const std::string tail = numbers.substr(dot + 1);
    const size_t dash = tail.find('-');
    const std::string pidText = tail.substr(0, dash);
    const std::string attempt = dash == std::string::npos ? "1" : tail.substr(dash + 1);
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.size() <= 9 && text[0] != '0' &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(pidText) || !digits(attempt))
        return false;
    const size_t extension = target.find_last_of('.');
    if (extension == std::string::npos || extension == 0) {
        if (base != target)
            return false;
    } else {
        const std::string wanted = target.substr(extension);
        if (base.size() <= wanted.size() || base.compare(base.size() - wanted.size(), wanted.size(), wanted) != 0)
            return false;
    }
    pid = static_cast<pid_t>(std::stol(pidText));
    return true;
}

// Removes from path's folder the files CreateFileBeside made for files like
// path (the same extension) whose process has ended without renaming or
// removing them: a save or recording killed midway. Only this user's regular
// files of exactly that naming are removed, and none of a process that still
// runs (another game writing beside this one) or of this process.
void RemoveStaleFilesBeside(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string target = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        pid_t pid = 0;
        if (!IsBesideName(name, target, pid) || pid == getpid())
            continue;
        if (kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        const std::string stale = folder + "/" + name;
        struct stat status {};
        if (lstat(stale.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid())
            unlink(stale.c_str());
    }
    closedir(listing);
}

}  // namespace

int CreateFileBeside(const std::string& path, std::string& besidePath, FileResult& result)
{
    result = FileResult();
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        result = NotRegular(status.st_mode);
        return -1;
    }
    RemoveStaleFilesBeside(path);
    // A name of this process's own; a leftover of an earlier process that had
    // the same number is skipped, never opened.
    for (int attempt = 0; attempt < 100; ++attempt) {
        besidePath = path + "." + std::to_string(getpid()) +
                     (attempt == 0 ? std::string() : "-" + std::to_string(attempt)) + ".part";
        const int fd = open(besidePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    result = SystemFailure(path, errno);
    besidePath.clear();
    return -1;
}

FileResult RenameOver(const std::string& from, const std::string& to)
{
    if (rename(from.c_str(), to.c_str()) != 0)
        return SystemFailure(to, errno);
    return FileResult();
}

bool SameFileOrWithin(const std::string& path, const std::string& other, bool orWithin)
{
    namespace fs = std::filesystem;
    std::error_code failure;
    if (fs::equivalent(path, other, failure))
        return true;
    const fs::path place = fs::weakly_canonical(fs::absolute(path, failure), failure);
    if (failure)
        return false;
    const fs::path otherPlace = fs::weakly_canonical(fs::absolute(other, failure), failure);
    if (failure)
        return false;
    if (place == otherPlace)
        return true;
    if (!orWithin)
        return false;
    for (fs::path folder = place.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (folder == otherPlace || fs::equivalent(folder, otherPlace, failure))
            return true;
        if (folder == folder.root_path())
            break;
    }
    return false;
}

FileResult CreateFolder(const std::string& path, unsigned mode)
{
    // Each folder on the way down, the last one included; one that exists
    // answers EEXIST whatever its permissions.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (!folder.empty() && folder.back() != '/' && mkdir(folder.c_str(), mode_t(mode)) != 0 &&
            errno != EEXIST)
            return SystemFailure(folder, errno);
        if (slash == std::string::npos)
            break;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return SystemFailure(path, errno);
    FileResult result;
    if (!S_ISDIR(status.st_mode)) {
        result.error = kErrorNotAFolder;
        result.reason = "not a folder";
    }
    return result;
}

FileResult WriteNewFile(const std::string& path, const void* data, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno != EEXIST)
            return SystemFailure(path, errno);
        FileResult taken;
        taken.error = kErrorFileExists;
        taken.reason = std::strerror(EEXIST);
        return taken;
    }
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    int failure = 0;
    while (done < size && failure == 0) {
        const ssize_t written = write(fd, bytes + done, size - done);
        if (written > 0)
            done += size_t(written);
        else if (written == 0)
            failure = EIO;
        else if (errno != EINTR)
            failure = errno;
    }
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0)
        return FileResult();
    unlink(path.c_str());
    return SystemFailure(path, failure);
}

namespace {

// The folder part of path ("." for a bare name) and the name part.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

int WriteAll(int fd, const char* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t written = write(fd, bytes + done, size - done);
        if (written > 0)
            done += size_t(written);
        else if (written == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

}  // namespace

FileResult ReplaceFile(const std::string& path, const void* data, size_t size)
{
    // In the same folder, so the rename never crosses a file system.
    std::string temporary;
    FileResult created;
    const int fd = CreateFileBeside(path, temporary, created);
    if (fd < 0)
        return created;
    int failure = fchmod(fd, 0644) == 0 ? 0 : errno;
    if (failure == 0)
        failure = WriteAll(fd, static_cast<const char*>(data), size);
    if (failure == 0 && fsync(fd) != 0)
        failure = errno;
    if (close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && rename(temporary.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        unlink(temporary.c_str());
        return SystemFailure(path, failure);
    }
    // The rename itself reaches the disk with the folder's entry.
    std::string folder, name;
    SplitPath(path, folder, name);
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return FileResult();
}

std::vector<std::string> ListRegularFiles(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat status {};
        if (stat((folder + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode))
            names.push_back(name);
    }
    closedir(listing);
    return names;
}
