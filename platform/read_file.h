// Opening a file to read, the one way the program does it, whether it names the file
// itself (its settings, the registry store, its tables) or the user chose it (a picture,
// an album). The open never waits: whatever stands at the name, a named pipe with no
// writer, a socket, a device or a folder, the call returns at once, and only a regular
// file is read. Nothing else at the name is touched.
//
// This file's code has no dependency beyond the C and C++ runtime, so the picture
// library and the JPEG module link it as they link the atomic writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// What stands at a path that was opened to read.
enum class FileKind { Missing, Regular, Folder, Pipe, Socket, Device, Other };

// A descriptor of the regular file at `path`, open to read (blocking reads, close on
// exec), or -1 with errno set: the open's own error (ENOENT, EACCES, ...), EISDIR for a
// folder, ENXIO for a named pipe, socket, device or anything else that is not a regular
// file. `found` (when given) tells what stands at the name: Missing when nothing could be
// opened there.
int openToRead(const char* path, FileKind* found = nullptr);
inline int openToRead(const std::string& path, FileKind* found = nullptr) { return openToRead(path.c_str(), found); }

// The same as a stdio stream ("rb"), or nullptr with errno set.
std::FILE* openStreamToRead(const char* path, FileKind* found = nullptr);
inline std::FILE* openStreamToRead(const std::string& path, FileKind* found = nullptr) {
  return openStreamToRead(path.c_str(), found);
}

// Whether an open's failure says that nothing is at the name (or its folder is missing).
bool isAbsence(int error);

// A whole file read at once (the program's settings, the registry store, its tables, a
// list), within a bound.
struct WholeFile {
  enum class Status {
    Read,      // `bytes` holds the whole file
    Absent,    // nothing at the name
    NotAFile,  // a folder, pipe, socket or device stands at the name (see `kind`)
    TooLarge,  // a file larger than the bound: nothing of it is read
    Failed,    // it could not be opened or read (`error`)
  };
  Status status = Status::Failed;
  FileKind kind = FileKind::Missing;
  int error = 0;
  std::string bytes;
};
WholeFile readWholeFile(const std::string& path, size_t limit = SIZE_MAX - 1);

// The bound for the files the program keeps for itself and rewrites whole (its settings
// and the registry store). They hold a few kilobytes; one past this bound is not one the
// program wrote, and is taken as damaged: nothing of it is read (a cut at the bound could
// fall inside a line and give a wrong value), and it is never written back.
constexpr size_t kKeptFileLimit = size_t{1} << 20;
inline WholeFile readKeptFile(const std::string& path) { return readWholeFile(path, kKeptFileLimit); }

// A short English phrase for what stands at a name ("a named pipe", "a folder", ...),
// for the program's log.
const char* describeKind(FileKind kind);

}  // namespace platform
