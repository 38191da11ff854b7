// file_util.cpp: the file and string helpers every program shares.
#include "file_util.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "fatal.h"
#include "output_file.h"
#include "platform.h"

// The descriptor is closed on every path out of its scope; a failed close is not reported.
ScopedFile::~ScopedFile() { platform_close(fd); }

int open_file_or_exit(const std::string &name, int flags, int mode) {
    const int fd = platform_open(name, flags, mode);
    if (fd != -1) return fd;
    // The reason is taken from errno before fprintf runs, since printing may change errno.
    const std::string reason = platform_error_text(errno);
    std::fprintf(stderr, "Could not open %s (%s)\n", name.c_str(), reason.c_str());
    fatal_exit();
}

// Formats twice: the first vsnprintf, with no buffer, only measures the text. It uses up `args`,
// so the copy `again` feeds the second pass. A length of 0 or an encoding error leaves the string
// empty.
std::string format_string(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data());
    }
    va_end(again);
    return text;
}

void exit_on_output_error(const std::string &name, const OutputError &error) {
    const std::string reason = output_error_text(error);
    std::fprintf(stderr, error.step == OUTPUT_OPEN ? "Could not open %s (%s)\n" : "Could not write %s (%s)\n",
                 name.c_str(), reason.c_str());
    fatal_exit();
}

// A length of zero or less writes no bytes, but the file is still created or truncated.
void write_file(const std::string &name, const uint8_t *data, int32_t length) {
    OutputFile out;
    OutputError error;
    if (!open_direct_output(out, name, error) ||
        !write_output(out, data, length > 0 ? static_cast<size_t>(length) : 0, error) ||
        !finish_output(out, false, error))
        exit_on_output_error(name, error);
}

bool load_file_bytes(const std::string &name, std::vector<uint8_t> &bytes, uint64_t max_size) {
    const int fd = platform_open(name, OPEN_READ_FLAGS, 0);
    if (fd == -1) return false;
    // From here the descriptor is closed on every return, failing or not.
    const ScopedFile file(fd);
    const int64_t size = platform_file_size(fd);
    if (size < 0) {
        errno = EINVAL;  // a pipe or a device: no size to read to
        return false;
    }
    if (static_cast<uint64_t>(size) > max_size) {
        errno = EFBIG;
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    // A short count means a read error or an early end of file.
    if (platform_read(fd, bytes.data(), bytes.size()) != bytes.size()) {
        errno = EIO;  // the file grew shorter while it was read
        return false;
    }
    return true;
}

bool read_whole_file(const std::string &path, std::vector<uint8_t> &data, std::string &error, uint64_t max_size) {
    if (load_file_bytes(path, data, max_size)) return true;
    // Saved because platform_path_kind may overwrite errno; it is restored before returning.
    const int reason = errno;
    // A folder is refused as EINVAL (no size) on some systems, EACCES on others;
    // load_file_bytes says EINVAL for a pipe or a device too.
    const PathKind kind = platform_path_kind(path);
    // A folder gives "cannot read x (a folder)", a pipe refused with EINVAL "not a file", and a
    // missing path the system's text.
    error = "cannot read " + path + " (" +
            (kind == PATH_FOLDER                     ? std::string("a folder")
             : reason == EINVAL && kind != PATH_NONE ? std::string("not a file")
                                                     : platform_error_text(reason)) +
            ")";
    errno = reason;
    return false;
}
