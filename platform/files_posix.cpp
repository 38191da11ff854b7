// files_posix.cpp: files on Linux and other POSIX systems, and in the
// browser (emscripten's file system). The runtime library's flag words that
// the kit passes are turned into this system's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files.h"

// The build defines _FILE_OFFSET_BITS=64 on 32-bit targets (target_flags.cmake).
// Without it readdir fails with EOVERFLOW on file systems whose directory
// offsets or inode numbers need 64 bits, and files past 2 GiB cannot be opened.
static_assert(sizeof(off_t) == 8, "build with 64-bit file offsets (_FILE_OFFSET_BITS=64)");

namespace {

// Flag bits of the runtime library's open call that the kit passes.
constexpr int RT_O_WRONLY = 0x0001;
constexpr int RT_O_CREAT = 0x0100;
constexpr int RT_O_TRUNC = 0x0200;

}  // namespace

int platform_open(const std::string &name, int flags, int mode) {
    int native = O_CLOEXEC;
    if (flags & RT_O_WRONLY)
        native |= O_WRONLY;
    else
        native |= O_RDONLY;
    if (flags & RT_O_CREAT) native |= O_CREAT;
    if (flags & RT_O_TRUNC) native |= O_TRUNC;
    // The permission bits 0x180 are owner read and write here too (octal 0600).
    return ::open(name.c_str(), native, static_cast<mode_t>(mode));
}

size_t platform_read(int fd, void *buffer, size_t count) {
    auto *p = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    while (done < count) {
        const size_t chunk = std::min<size_t>(count - done, size_t{1} << 30);
        const ssize_t n = ::read(fd, p + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool platform_write(int fd, const void *buffer, size_t count) {
    const auto *p = static_cast<const unsigned char *>(buffer);
    size_t done = 0;
    while (done < count) {
        const size_t chunk = std::min<size_t>(count - done, size_t{1} << 30);
        const ssize_t n = ::write(fd, p + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;  // nothing more went out, and the system gave no reason
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool platform_sync(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // A device or a pipe has nothing to flush.
        return errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
    }
    return true;
}

bool platform_seek(int fd, uint64_t position) {
    if (position > static_cast<uint64_t>(INT64_MAX)) return false;
    return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) != static_cast<off_t>(-1);
}

int64_t platform_file_size(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

// A close interrupted by a signal has closed the descriptor all the same;
// it is not retried.
bool platform_close(int fd) { return ::close(fd) == 0 || errno == EINTR; }

bool platform_is_regular_file(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

int platform_create_new(const std::string &name) {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool platform_rename_replace(const std::string &from, const std::string &to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool platform_delete_file(const std::string &name) { return ::unlink(name.c_str()) == 0; }

PathKind platform_path_kind(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return PATH_NONE;
    if (S_ISREG(st.st_mode)) return PATH_FILE;
    if (S_ISDIR(st.st_mode)) return PATH_FOLDER;
    return PATH_OTHER;
}

bool platform_same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool platform_make_folder(const std::string &path) { return ::mkdir(path.c_str(), 0777) == 0; }

std::string platform_error_text(int error) { return std::strerror(error); }
