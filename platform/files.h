// Reading and creating the game's own files (config.ini, the shaders,
// log.txt, scene files) so that no file can stall the game: only regular
// files are read or written, and a FIFO or device in their place is refused
// without waiting on it. Failures come as the Win32 error numbers the program's result codes are
// made of, with a reason for people. Keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Win32 error numbers the file functions report (a result code is
// 0x80070000 | number).
constexpr uint32_t kErrorFileNotFound = 2;      // the file does not exist
constexpr uint32_t kErrorPathNotFound = 3;      // a folder on its path does not exist
constexpr uint32_t kErrorTooManyOpenFiles = 4;  // out of descriptors
constexpr uint32_t kErrorAccessDenied = 5;      // permissions forbid it
constexpr uint32_t kErrorOutOfMemory = 14;      // the kernel ran out of memory
constexpr uint32_t kErrorReadFault = 30;        // an input/output error, or any other failure
constexpr uint32_t kErrorFileExists = 80;       // the name is taken
constexpr uint32_t kErrorDiskFull = 112;        // no space left on the disk, or over the quota
constexpr uint32_t kErrorOpenFailed = 110;      // a FIFO, device or socket, not a regular file
constexpr uint32_t kErrorFilenameTooLong = 206;     // the name is longer than the system allows
constexpr uint32_t kErrorFileTooLarge = 223;        // larger than the caller reads, or than the system allows
constexpr uint32_t kErrorNotAFolder = 267;          // a folder was wanted and something else has the name
constexpr uint32_t kErrorDirectoryNotSupported = 336;  // the path names a folder
constexpr uint32_t kErrorCantResolveFilename = 1921;   // too many symbolic links

struct FileResult {
    uint32_t error = 0;  // 0, or one of the numbers above
    std::string reason;  // for people, empty on success: "Permission denied", "a FIFO, not a regular file"
};

// Reads the regular file at path, at most maxBytes of it; truncated tells
// whether more was there. Anything but a regular file is refused before it
// is opened, so a FIFO or device never blocks the caller.
FileResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string& bytes,
                           bool* truncated = nullptr);

// Reads the whole regular file at path. One larger than maxBytes is refused
// (kErrorFileTooLarge) before a byte of it is read; so is anything but a
// regular file, without waiting on it.
FileResult ReadWholeRegularFile(const std::string& path, size_t maxBytes, std::string& bytes);

// Opens the regular file at path for reading and returns its descriptor
// (close-on-exec, blocking reads), or -1 with the failure in result. Like
// ReadRegularFile, anything but a regular file is refused before it is
// opened.
int OpenRegularFile(const std::string& path, FileResult& result);

// Creates or empties the regular file at path for writing and returns its
// descriptor (close-on-exec), or -1 with the failure in result. A FIFO,
// device or folder of that name is refused and left untouched.
int CreateRegularFile(const std::string& path, FileResult& result);

// Creates a new, empty regular file beside path (in its folder, so that
// RenameOver can later put it in path's place in one step) and returns its
// descriptor (close-on-exec), its name in besidePath; path itself is not
// touched. A FIFO, device or folder at path is refused like CreateRegularFile
// refuses it; a failure to create names the reason. Such files that an
// ended process left beside files of path's extension (a save or recording
// killed midway) are removed first.
int CreateFileBeside(const std::string& path, std::string& besidePath, FileResult& result);

// Renames from over to: to is replaced in one step, or left as it was.
FileResult RenameOver(const std::string& from, const std::string& to);

// Whether path names the file at other: the same file (also through another
// name, a hard or symbolic link) or the same place once "." and ".." and
// links are resolved, which also covers a file that does not exist yet; with
// orWithin, also any place inside the folder other.
bool SameFileOrWithin(const std::string& path, const std::string& other, bool orWithin);

// Makes the folder at path, and the folders above it that are missing, with
// mode (less the process's umask) unless it exists; an existing folder is
// success, anything else of that name is kErrorNotAFolder.
FileResult CreateFolder(const std::string& path, unsigned mode = 0755);

// Writes size bytes to a new regular file at path, never over an existing
// file (kErrorFileExists, nothing written); a file cut short by a failed
// write is removed again.
FileResult WriteNewFile(const std::string& path, const void* data, size_t size);

// Replaces the file at path with size bytes, safely: they go to a new
// temporary file in the same folder, which is flushed to disk and renamed over
// path, so path holds either its old contents or all of the new ones, also
// after a crash or a full disk. On failure the temporary file is removed and
// path is left as it was. A FIFO, device or folder at path is refused.
FileResult ReplaceFile(const std::string& path, const void* data, size_t size);

// The names of the regular files in folder, in no particular order; none when
// it cannot be read.
std::vector<std::string> ListRegularFiles(const std::string& folder);
