// files.h: files by descriptor, and what a path names. Names are narrow
// byte strings that reach the system unchanged, or UTF-8 once the program
// has asked for it (console.h, platform_use_utf8_names). Nothing here prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Opens `name` with the runtime library's flag word and permission argument
// (0x8000 read; 0x8301 write, create, truncate with 0x180). Returns the
// descriptor, or -1 with errno set.
int platform_open(const std::string &name, int flags, int mode);

// Reads up to `count` bytes, retrying short reads until the count is reached
// or the file ends. Returns the number of bytes read (0 on error).
size_t platform_read(int fd, void *buffer, size_t count);

// Writes `count` bytes, retrying short writes. False with errno set when
// the system refuses a write, or writes nothing more (ENOSPC then).
bool platform_write(int fd, const void *buffer, size_t count);

// Flushes the file's data to the disk. A file that cannot be flushed by its
// nature (a device, a pipe) counts as flushed. False with errno set.
bool platform_sync(int fd);

// Moves the file position to `position` bytes from the start.
bool platform_seek(int fd, uint64_t position);

// Size of the open file in bytes, or -1 when it has none (a pipe, a device).
int64_t platform_file_size(int fd);

// Closes the descriptor; false with errno set when the close reports an
// error (data that never reached the disk, on some file systems).
bool platform_close(int fd);

// Whether the open file is a regular file (not a device, pipe or folder).
bool platform_is_regular_file(int fd);

// Creates `name` for writing; it must not exist yet. Permissions are the
// usual ones for a user's file. Returns the descriptor, or -1 with errno set.
int platform_create_new(const std::string &name);

// Renames `from` to `to`, replacing a file `to` if there is one. False with
// errno set.
bool platform_rename_replace(const std::string &from, const std::string &to);

// Deletes a file by its name; false with errno set when it could not.
bool platform_delete_file(const std::string &name);

// What a path names, without following a final link (a link of any kind,
// a device or a pipe is PATH_OTHER).
enum PathKind { PATH_NONE, PATH_FILE, PATH_FOLDER, PATH_OTHER };
PathKind platform_path_kind(const std::string &path);

// Whether two paths name the same file or folder (through links, other
// spellings, other case where names ignore it).
bool platform_same_file(const std::string &a, const std::string &b);

// Creates one folder; false with errno set (EEXIST when the name is taken).
bool platform_make_folder(const std::string &path);

// The system's text for an errno value.
std::string platform_error_text(int error);
