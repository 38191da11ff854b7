// files_windows.cpp: files on Windows, on the C runtime's descriptor calls
// and the system's file calls, all of them the wide ones: a name reaches
// them through to_system_name, from the ANSI code page as the narrow calls
// would take it, or from UTF-8 once the program has asked for UTF-8 names.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstring>

#include "files.h"
#include "windows_system.h"

// The name reaches _wopen through to_system_name. On failure the result is -1, and errno is set by
// the runtime.
int platform_open(const std::string &name, int flags, int mode) {
    return _wopen(to_system_name(name).c_str(), flags, mode);
}

size_t platform_read(int fd, void *buffer, size_t count) {
    auto *p = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    while (done < count) {
        // _read takes an unsigned count and returns an int, so each call is capped at 1 GiB. For
        // example, 3 GiB is read as three chunks of 1<<30 bytes.
        const unsigned chunk = static_cast<unsigned>(count - done < (1u << 30) ? count - done : (1u << 30));
        const int n = _read(fd, p + done, chunk);
        // End of file or an error ends the loop, and the caller sees a short count. After an
        // error, errno is left as _read set it.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool platform_write(int fd, const void *buffer, size_t count) {
    const auto *p = static_cast<const unsigned char *>(buffer);
    size_t done = 0;
    while (done < count) {
        const unsigned chunk = static_cast<unsigned>(count - done < (1u << 30) ? count - done : (1u << 30));
        const int n = _write(fd, p + done, chunk);
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;  // the runtime reports a full disk as a write of nothing
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool platform_sync(int fd) {
    if (_commit(fd) == 0) return true;
    // _commit fails with EBADF on a console or a pipe. That failure counts as success only when
    // the descriptor is not a regular file.
    return errno == EBADF && !platform_is_regular_file(fd);  // a console or a pipe
}

bool platform_seek(int fd, uint64_t position) {
    // A position above INT64_MAX would turn negative as __int64, so it fails without seeking.
    if (position > static_cast<uint64_t>(INT64_MAX)) return false;
    return _lseeki64(fd, static_cast<__int64>(position), SEEK_SET) != -1;
}

int64_t platform_file_size(int fd) {
    struct _stati64 st;
    // A console or a pipe gives -1, the same as a failed stat, so a size is only ever a regular
    // file's.
    if (_fstati64(fd, &st) != 0 || !(st.st_mode & _S_IFREG)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool platform_close(int fd) { return _close(fd) == 0; }

bool platform_is_regular_file(int fd) {
    struct _stati64 st;
    return _fstati64(fd, &st) == 0 && (st.st_mode & _S_IFREG);
}

int platform_create_new(const std::string &name) {
    // _O_EXCL makes the open fail with EEXIST when the name already exists. _O_NOINHERIT keeps
    // child processes from getting the descriptor.
    const int flags = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT;
    return _wopen(to_system_name(name).c_str(), flags, _S_IREAD | _S_IWRITE);
}

bool platform_rename_replace(const std::string &from, const std::string &to) {
    if (MoveFileExW(to_system_name(from).c_str(), to_system_name(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    // GetLastError becomes an errno value, so callers can report it through platform_error_text
    // like the runtime's own failures.
    errno = errno_of_windows_error(GetLastError());
    return false;
}

bool platform_delete_file(const std::string &name) {
    if (DeleteFileW(to_system_name(name).c_str())) return true;
    errno = errno_of_windows_error(GetLastError());
    return false;
}

PathKind platform_path_kind(const std::string &path) {
    const DWORD attributes = GetFileAttributesW(to_system_name(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PATH_NONE;
    // The reparse test comes first, so a link or junction to a folder is PATH_OTHER rather than
    // PATH_FOLDER.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PATH_OTHER;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PATH_FOLDER;
    return PATH_FILE;
}

namespace {

bool file_identity(const std::string &path, BY_HANDLE_FILE_INFORMATION &info) {
    // Access 0 asks only for information, and full sharing lets files that are open elsewhere
    // still be opened. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(to_system_name(path).c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return ok != 0;
}

}  // namespace

bool platform_same_file(const std::string &a, const std::string &b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    // Two spellings of one file, such as a short alias or a hard link, share a volume serial and a
    // file index. If either path cannot be opened, the result is false.
    return file_identity(a, ia) && file_identity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool platform_make_folder(const std::string &path) { return _wmkdir(to_system_name(path).c_str()) == 0; }

std::string platform_error_text(int error) { return std::strerror(error); }
