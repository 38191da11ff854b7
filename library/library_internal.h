// library_internal.h: the handles of libkegkit's C API (kegkit.h) and what
// its files share. Nothing here is exported: the shared library shows the
// kegkit_* functions alone.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "kegkit.h"
#include "merge_step.h"
#include "name_encoding.h"
#include "packing.h"
#include "picture.h"

struct kegkit_options {
    const ArchiveLayout *layout = nullptr;  // null: found
    NameEncoding names = NAMES_AUTO;
    uint64_t limits[3] = {uint64_t{1} << 30, uint64_t{1} << 30, 1000000};
};

struct kegkit_archive {
    std::string message;
    kegkit_options options;
    ArchiveWalk walk;
    kegkit_read_function read = nullptr;
    void *user = nullptr;
    std::vector<std::string> stored;  // each entry's name as stored
    std::string names_word = "utf-8";
    // What kegkit_archive_entry hands out, until the next call.
    std::string entry_name, entry_raw, entry_file;
    FinishedPicture picture;  // its buffers serve entry after entry
    // The last entry asked for as pixels, kept for the call that follows
    // (its size first, then its pixels): UINT32_MAX when there is none.
    uint32_t pixels_index = UINT32_MAX;
    Picture plain;
    PixelView view;  // of a composed picture, its size alone
    // Whether picture.composed holds the kept entry's composition: it is
    // made only where the kit's own layout is asked for.
    bool composed_made = false;
};

struct kegkit_events {
    std::string message;
    kegkit_options options;
    std::vector<std::string> names;  // three for each record: event, base, delta
    // The pool of the last search, kept while the folders stay the same.
    std::vector<std::string> folders;
    PicturePool pool;
    std::string base_path, delta_path, event_file;
};

struct kegkit_writer {
    std::string message;
    const ArchiveLayout *layout = nullptr;
    NameEncoding names = NAMES_AUTO;
    PackMode mode = MODE_SMALLEST;  // of the entries added from here on
    std::vector<PackEntry> entries;
};

// A failure with its status and message, thrown inside the library and
// caught at the C boundary.
struct LibraryFailure {
    kegkit_status status;
    std::string message;
};
[[noreturn]] void fail(kegkit_status status, const std::string &message);

// Runs `body`, turning what it throws into a status (and the message into
// `message` where there is one): no C++ exception crosses the C API.
template <typename Body>
kegkit_status guarded(std::string *message, Body body) {
    try {
        body();
        if (message) message->clear();
        return KEGKIT_OK;
    } catch (const LibraryFailure &f) {
        if (message) *message = f.message;
        return f.status;
    } catch (const std::bad_alloc &) {
        if (message) *message = "out of memory";
        return KEGKIT_ERROR_MEMORY;
    } catch (...) {
        if (message) *message = "an unexpected failure";
        return KEGKIT_ERROR_FAILED;
    }
}

// Whether `size` bytes are within the limit, else the failure naming `what`.
void check_limit(const kegkit_options &options, kegkit_limit limit, uint64_t size, const std::string &what);

// Picture pixels in the kit's layout (bottom-up, blue first) into the
// caller's image layout (top-down, red first), and back.
void copy_to_image(const PixelView &view, uint8_t *pixels, size_t stride, uint32_t channels);
void copy_from_image(const kegkit_image &image, Picture &picture);
// The caller's image, checked.
void check_image(const kegkit_image *image);

// A buffer the library hands out, released with kegkit_free.
void *handed_out(const void *data, size_t size);
// A NUL-terminated copy of `text`, to release with kegkit_free.
char *handed_out_text(const std::string &text);
