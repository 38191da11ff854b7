// kegkit_archive.cpp: the C API's archives, over the walk that kegsplit and
// kegkit extract go through: the same layout choice, the same framing and
// checks, the same decoding and composition, entry by entry out of turn.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive_fit.h"
#include "bmp_image.h"
#include "file_util.h"
#include "library_internal.h"
#include "placement.h"
#include "platform.h"

namespace {

// In error messages, archives opened from memory or through callbacks go by this label in place of
// a path.
const char MEMORY_LABEL[] = "archive";

// The count an archive's first four bytes claim, checked against the limit
// before any table is read. A count whose table would not fit in the file
// is left to the layout's choice, which refuses it as kegkit does.
void check_entry_count(const kegkit_archive &a, const std::string &label, uint64_t size) {
    uint8_t count[4] = {};
    // With fewer than four bytes or a short read, the check is skipped, and the layout choice
    // reports the file.
    if (size < 4 || a.walk.read_at(0, count, 4) != 4) return;
    // Reads the count as little-endian. For example, bytes 0x10, 0x27, 0, 0 give 10000.
    const uint32_t n =
        uint32_t{count[0]} | uint32_t{count[1]} << 8 | uint32_t{count[2]} << 16 | uint32_t{count[3]} << 24;
    uint64_t smallest = UINT64_MAX;
    // Takes the smallest entry size over all layouts, which gives the smallest table any revision
    // could need for n entries.
    for (const ArchiveLayout *layout : all_layouts()) smallest = std::min<uint64_t>(smallest, layout->entry_size);
    // The product is computed in 64 bits. If n entries of even the smallest size exceed the file
    // past its count, the limit is not checked here, because the layout choice refuses that table
    // anyway.
    if (uint64_t{n} * smallest > size - 4) return;
    check_limit(a.options, KEGKIT_LIMIT_ENTRIES, n, label + ": " + std::to_string(n) + " entries");
}

// The layout, the table and the names, as kegkit extract finds them.
void open_walk(kegkit_archive &a, const std::string &label, ReadAt read_at, uint64_t size) {
    // This must come first, because check_entry_count reads through a.walk.read_at before anything
    // else is set.
    a.walk.read_at = read_at;
    check_entry_count(a, label, size);
    // A revision given in the options skips the search over layouts.
    const ArchiveLayout *layout = a.options.layout;
    if (!layout) {
        const LayoutChoice choice = choose_archive_layout(read_at, size);
        if (!choice.layout)
            fail(choice.best.size() > 1 ? KEGKIT_ERROR_AMBIGUOUS : KEGKIT_ERROR_FORMAT,
                 layout_choice_refusal(label, choice));
        layout = choice.layout;
    }
    if (open_archive_walk(std::move(read_at), size, *layout, a.walk) != WALK_OPENED)
        fail(KEGKIT_ERROR_FORMAT, label + ": truncated entry table");
    // The stored bytes of each name are kept apart from the decoded names, for kegkit_entry's
    // raw_name.
    a.stored = stored_entry_names(a.walk);
    NameReading reading;
    // reading.failed is the index of the first name the code page cannot read, and its stored
    // bytes go into the message.
    if (!read_names(a.stored, a.options.names, system_raw_spelling(), reading))
        fail(KEGKIT_ERROR_NAME,
             label + ": " + unreadable_name_message("entry", a.stored[reading.failed], a.options.names));
    // When every name is ASCII, the encoding is reported as utf-8 whatever code page was tried.
    a.names_word = reading.all_ascii ? "utf-8" : name_encoding_word(reading.encoding);
    a.walk.names = std::move(reading.names);
}

// A new handle for `open`, which fills it: the handle is handed out even
// when the opening fails, for its message.
template <typename Open>
kegkit_status open_archive(const kegkit_options *options, kegkit_archive **archive, Open open) {
    // With no place to put a handle, no handle is made and ARGUMENT is returned.
    if (!archive) return KEGKIT_ERROR_ARGUMENT;
    *archive = new (std::nothrow) kegkit_archive;
    if (!*archive) return KEGKIT_ERROR_MEMORY;
    kegkit_archive &a = **archive;
    if (options) a.options = *options;
    // guarded runs open and records any failure's text in a.message. *archive stays set either
    // way, so the caller can read that message and must still close the handle.
    return guarded(&a.message, [&] { open(a); });
}

// This is the CORRUPT test: the decoded length must be one the packed bytes could give.
bool readable(const ArchiveLayout &layout, const EntryFraming &framing) {
    return decoded_length_plausible(framing.flags & layout.length_mask, framing.packed_size);
}

// Valid indices run from 0 to count - 1, so index == count is out of range.
void check_index(const kegkit_archive &a, uint32_t index) {
    if (index >= a.walk.count)
        fail(KEGKIT_ERROR_RANGE, "entry " + std::to_string(index) + " of " + std::to_string(a.walk.count));
}

// What decoding entry `index` allocates, against the limits: its packed
// and decoded bytes, its mask's, and the composed picture.
void check_entry_limits(kegkit_archive &a, uint32_t index) {
    const ArchiveLayout &layout = *a.walk.layout;
    const auto check = [&](uint32_t i) {
        const ArchiveEntry e = parse_archive_entry(a.walk.table.data(), i, layout);
        EntryFraming f;
        // Unreadable flags mean the entry reads as truncated, nothing gets allocated for it, and
        // so there is nothing to check.
        if (!read_entry_flags(a.walk, e, f)) return;  // read as truncated, nothing allocated
        const uint64_t decoded = f.flags & layout.length_mask;
        const std::string what = a.walk.names[i];
        // The packed bytes and the trailer are counted together as one block against the
        // allocation limit.
        check_limit(a.options, KEGKIT_LIMIT_ALLOCATION, uint64_t{f.packed_size} + f.trailer_size, what);
        check_limit(a.options, KEGKIT_LIMIT_PICTURE_BYTES, decoded, what);
        // The decoded length is checked twice, once as picture bytes and once as a single
        // allocation.
        check_limit(a.options, KEGKIT_LIMIT_ALLOCATION, decoded, what);
    };
    check(index);
    uint32_t mask;
    EntryFraming framing;
    // A picture under a mask also decodes that mask, so the mask's sizes count against the limits
    // too.
    if (mask_under(a.walk, index, mask, framing)) check(mask);
}

// Entry `index` decoded into a.picture, and checked against its mask (not
// yet composed); the failure says what kegsplit would say of it.
void finish_entry(kegkit_archive &a, uint32_t index) {
    check_index(a, index);
    // Clears the cached index before anything can fail, since the view points into a.picture or
    // a.plain, which this call replaces.
    a.pixels_index = UINT32_MAX;
    // The limits are checked before walk_item_at or decode_picture allocate anything for the
    // entry.
    check_entry_limits(a, index);
    WalkItem item;
    walk_item_at(a.walk, index, item);
    const std::string &name = item.entry.name;
    switch (item.kind) {
        // The cases have no break, and each relies on fail leaving the call, as do the checks
        // after the switch.
        case WALK_TRUNCATED:
            fail(KEGKIT_ERROR_SKIPPED, name + ": truncated entry (skipped)");
        case WALK_CORRUPT:
            fail(KEGKIT_ERROR_SKIPPED, name + ": corrupt entry (skipped)");
        case WALK_UNSAFE_NAME:
            fail(KEGKIT_ERROR_SKIPPED, name + ": unsafe entry name (skipped)");
        case WALK_MASK:
            fail(KEGKIT_ERROR_ARGUMENT, name + ": a mask, not a picture");
        case WALK_PICTURE:
            break;
    }
    if (item.mask) {
        // A composed picture holds 4 bytes for each 3 of its rows, which lie
        // inside the decoded bytes: no more than 4/3 of them.
        const uint64_t composed = (uint64_t{item.chunk.flags & a.walk.layout->length_mask} / 3 + 1) * 4;
        check_limit(a.options, KEGKIT_LIMIT_PICTURE_BYTES, composed, name);
        check_limit(a.options, KEGKIT_LIMIT_ALLOCATION, composed, name);
    }
    decode_picture(item, *a.walk.layout, a.picture);
    // A new entry makes any composition from the last entry stale, so composed_buffer must rebuild
    // it.
    a.composed_made = false;
    const std::string output = a.picture.output_stem + ".bmp";
    // These failures carry the file name the extractor would have written and its skip line.
    if (a.picture.kind == FINISHED_BOGUS) fail(KEGKIT_ERROR_SKIPPED, output + ": bogus image (skipped)");
    if (a.picture.kind == FINISHED_BAD) fail(KEGKIT_ERROR_SKIPPED, output + ": bad image (skipped)");
}

// The kept entry's composition in the kit's layout, made once.
const PixelBuffer &composed_buffer(kegkit_archive &a) {
    // Composes lazily, at most once per finished entry, because finish_entry clears composed_made.
    if (!a.composed_made) compose_finished(a.picture);
    a.composed_made = true;
    return a.picture.composed;
}

// Entry `index` as pixels: the decoded BMP file read as kegkit extract --png
// reads it, or for a composed picture its size alone (its pixels are
// composed where they are asked for).
// The last one is kept, so that asking its size and then its pixels decodes
// it once.
const PixelView &picture_of(kegkit_archive &a, uint32_t index) {
    // Asking for the size and then the pixels of one index decodes it only once.
    if (a.pixels_index == index) return a.view;
    finish_entry(a, index);
    // A composed picture reports only its size here; its pixels are made when
    // kegkit_archive_pixels asks for them.
    if (a.picture.kind == FINISHED_COMPOSED) {
        a.view = PixelView();
        a.view.width = a.picture.width;
        a.view.height = a.picture.height;
        a.view.bytes_per_pixel = 4;
    } else {
        // Read where the decoded file holds the pixels; a top-down file is
        // turned over first.
        std::string reason;
        bool top_down = false;
        // The view points into a.picture.decoded, so it stays valid until the next finish_entry.
        if (!view_bmp_image(a.picture.decoded.get(), a.picture.decoded_size, a.view, top_down, reason))
            fail(KEGKIT_ERROR_FORMAT, a.picture.output_stem + ".bmp: not a picture kegkit reads (" + reason + ")");
        if (top_down) {
            // A top-down file is decoded whole into a.plain, and the view then reads from there.
            decode_bmp_image(a.picture.decoded.get(), a.picture.decoded_size, a.plain, reason);
            a.view = picture_view(a.plain);
        }
    }
    a.pixels_index = index;
    return a.view;
}

}  // namespace

extern "C" {

kegkit_status kegkit_archive_open_path(const char *path, const kegkit_options *options, kegkit_archive **archive) {
    if (!path) return KEGKIT_ERROR_ARGUMENT;
    return open_archive(options, archive, [&](kegkit_archive &a) {
        const std::string p = path;
        a.walk.fd = platform_open(p, OPEN_READ_FLAGS, 0);
        if (a.walk.fd == -1) fail(KEGKIT_ERROR_IO, "cannot open " + p + " (" + platform_error_text(errno) + ")");
        const int64_t size = platform_file_size(a.walk.fd);
        // A negative size from platform_file_size is reported as not a file.
        if (size < 0) fail(KEGKIT_ERROR_IO, p + ": not a file");
        open_walk(a, p, read_from_file(a.walk.fd), static_cast<uint64_t>(size));
    });
}

kegkit_status kegkit_archive_open_memory(const void *data, size_t size, const kegkit_options *options,
                                         kegkit_archive **archive) {
    // A null pointer is accepted only with a size of 0.
    if (!data && size) return KEGKIT_ERROR_ARGUMENT;
    return open_archive(options, archive, [&](kegkit_archive &a) {
        const auto *bytes = static_cast<const uint8_t *>(data);
        // Reads are clipped at the end of the buffer. For example, with size 100, position 90 and
        // n 20, it copies 10 bytes, and a position at or past the end copies none.
        ReadAt read_at = [bytes, size](uint64_t position, void *buffer, size_t n) -> size_t {
            if (position >= size || n == 0) return 0;
            const size_t got = size - position < n ? static_cast<size_t>(size - position) : n;
            std::memcpy(buffer, bytes + position, got);
            return got;
        };
        open_walk(a, MEMORY_LABEL, std::move(read_at), size);
    });
}

kegkit_status kegkit_archive_open_callbacks(kegkit_read_function read, void *user, uint64_t size,
                                            const kegkit_options *options, kegkit_archive **archive) {
    if (!read) return KEGKIT_ERROR_ARGUMENT;
    return open_archive(options, archive, [&](kegkit_archive &a) {
        // The callback and its user pointer are kept on the handle, which lives as long as the
        // walk that calls them.
        a.read = read;
        a.user = user;
        // A reader that says more than it was asked for, or fails, reads nothing.
        ReadAt read_at = [read, user](uint64_t position, void *buffer, size_t n) -> size_t {
            size_t done = 0;
            while (done < n) {
                const int64_t got = read(user, position + done, static_cast<uint8_t *>(buffer) + done, n - done);
                if (got <= 0 || static_cast<uint64_t>(got) > n - done) break;
                done += static_cast<size_t>(got);
            }
            return done;
        };
        open_walk(a, MEMORY_LABEL, std::move(read_at), size);
    });
}

// The handle owns everything it hands out, so its strings die with it.
void kegkit_archive_close(kegkit_archive *archive) { delete archive; }

// These accessors accept null and return "" or 0, so they are usable on a handle whose opening
// failed.
const char *kegkit_archive_message(const kegkit_archive *archive) { return archive ? archive->message.c_str() : ""; }

const char *kegkit_archive_revision(const kegkit_archive *archive) {
    // The layout stays unset when opening failed before the walk opened, and then the revision is
    // "".
    return archive && archive->walk.layout ? archive->walk.layout->revision : "";
}

const char *kegkit_archive_names(const kegkit_archive *archive) { return archive ? archive->names_word.c_str() : ""; }

uint32_t kegkit_archive_count(const kegkit_archive *archive) {
    return archive && archive->walk.layout ? archive->walk.count : 0;
}

kegkit_status kegkit_archive_entry(kegkit_archive *archive, uint32_t index, kegkit_entry *entry) {
    // struct_size must at least cover the struct_size field itself. A handle whose opening failed
    // has no layout and is refused.
    if (!archive || !entry || entry->struct_size < sizeof(size_t) || !archive->walk.layout)
        return KEGKIT_ERROR_ARGUMENT;
    kegkit_archive &a = *archive;
    return guarded(&a.message, [&] {
        check_index(a, index);
        const ArchiveLayout &layout = *a.walk.layout;
        const ArchiveEntry e = parse_archive_entry(a.walk.table.data(), index, layout);
        kegkit_entry info;
        // Zeroing first leaves sizes and placement at 0 where they are not set, as for a truncated
        // entry.
        std::memset(&info, 0, sizeof info);
        info.struct_size = entry->struct_size;
        // The strings are kept on the handle, so the returned pointers stay valid until its next
        // call.
        a.entry_name = a.walk.names[index];
        a.entry_raw = a.stored[index];
        info.name = a.entry_name.c_str();
        info.raw_name = a.entry_raw.c_str();
        info.raw_name_size = a.entry_raw.size();
        info.is_mask = e.is_mask;
        info.position = e.position;
        EntryFraming f;
        if (!read_entry_flags(a.walk, e, f)) {
            // The mode stays 0, which is KEGKIT_MODE_LZSS, and the sizes stay 0.
            info.state = KEGKIT_ENTRY_TRUNCATED;
        } else {
            info.packed_size = f.packed_size;
            info.decoded_size = f.flags & layout.length_mask;
            info.mode = (f.flags & layout.stored_bit) ? KEGKIT_MODE_STORED
                        : (f.flags & CHUNK_RLE_BIT)   ? KEGKIT_MODE_RLE
                                                      : KEGKIT_MODE_LZSS;
            // The corrupt test comes before the name test, and masks are never marked unsafe.
            info.state = !readable(layout, f)                                ? KEGKIT_ENTRY_CORRUPT
                         : (!e.is_mask && !is_safe_entry_name(a.entry_name)) ? KEGKIT_ENTRY_UNSAFE
                                                                             : KEGKIT_ENTRY_READABLE;
        }
        std::string stem = get_file_stem(a.entry_name, false);
        // Backslashes in the stem become '/', the separator kegkit_entry's file_name uses between
        // folders.
        for (char &c : stem)
            if (c == '\\') c = '/';
        // A mask keeps this empty, so its file_name is "".
        a.entry_file.clear();
        if (e.is_mask) {
            info.placed = 1;
            info.x = f.placement.x;
            info.y = f.placement.y;
        } else {
            uint32_t mask;
            EntryFraming mf;
            if (mask_under(a.walk, index, mask, mf)) {
                info.placed = 1;
                info.x = mf.placement.x;
                info.y = mf.placement.y;
                // For a picture under a mask, the mask's placement is added to its file name, as
                // in the header's "ev01+x0y0.bmp".
                stem += placement_suffix(mf.placement.x, mf.placement.y);
            }
            a.entry_file = stem + ".bmp";
        }
        info.file_name = a.entry_file.c_str();
        // Copies only what the caller's struct holds, so a caller with a shorter record gets its
        // prefix.
        std::memcpy(entry, &info, std::min(entry->struct_size, sizeof info));
    });
}

kegkit_status kegkit_archive_bmp(kegkit_archive *archive, uint32_t index, void *buffer, size_t capacity, size_t *size) {
    if (!archive || !size || !archive->walk.layout) return KEGKIT_ERROR_ARGUMENT;
    kegkit_archive &a = *archive;
    kegkit_status status = KEGKIT_OK;
    const kegkit_status done = guarded(&a.message, [&] {
        finish_entry(a, index);
        const FinishedPicture &p = a.picture;
        BmpFileParts parts;
        const uint8_t *head = p.decoded.get();
        size_t head_size = p.decoded_size;
        const uint8_t *body = nullptr;
        size_t body_size = 0;
        // A composed entry gets a new 32-bit BMP head plus pixels; any other entry is returned as
        // its decoded bytes as they stand.
        if (p.kind == FINISHED_COMPOSED) {
            const PixelBuffer &c = composed_buffer(a);
            build_bmp_file(c.pixels.get(), c.size, c.width, c.height, 4, 0, nullptr, 0, parts);
            head = parts.head;
            head_size = parts.head_size;
            body = parts.pixels;
            body_size = parts.pixels_size;
        }
        *size = head_size + body_size;
        // *size is set in both cases. A null buffer is a size query and returns OK, while a buffer
        // that is too small returns BUFFER.
        if (!buffer || capacity < *size) {
            status = buffer ? KEGKIT_ERROR_BUFFER : KEGKIT_OK;
            return;
        }
        if (head_size) std::memcpy(buffer, head, head_size);
        if (body_size) std::memcpy(static_cast<uint8_t *>(buffer) + head_size, body, body_size);
    });
    // A failure inside guarded takes precedence over the buffer status.
    return done != KEGKIT_OK ? done : status;
}

kegkit_status kegkit_archive_picture_size(kegkit_archive *archive, uint32_t index, uint32_t *width, uint32_t *height,
                                          int *has_alpha) {
    if (!archive || !archive->walk.layout) return KEGKIT_ERROR_ARGUMENT;
    kegkit_archive &a = *archive;
    return guarded(&a.message, [&] {
        const PixelView &view = picture_of(a, index);
        // Each output pointer is optional, and a null one is skipped.
        if (width) *width = view.width;
        if (height) *height = view.height;
        if (has_alpha) *has_alpha = view.bytes_per_pixel == 4;
    });
}

kegkit_status kegkit_archive_pixels(kegkit_archive *archive, uint32_t index, kegkit_pixel_format format, void *buffer,
                                    size_t capacity) {
    if (!archive || !archive->walk.layout || (format != KEGKIT_RGBA8 && format != KEGKIT_RGB8))
        return KEGKIT_ERROR_ARGUMENT;
    kegkit_archive &a = *archive;
    return guarded(&a.message, [&] {
        const PixelView &view = picture_of(a, index);
        const uint32_t channels = format == KEGKIT_RGBA8 ? 4 : 3;
        const uint64_t needed = uint64_t{view.width} * view.height * channels;
        // For example, 7 by 5 in RGBA needs 140 bytes. A null buffer is accepted only when the
        // picture is empty.
        if (capacity < needed || (!buffer && needed > 0))
            fail(KEGKIT_ERROR_BUFFER,
                 "the picture needs " + std::to_string(needed) + " bytes, not " + std::to_string(capacity));
        auto *pixels = static_cast<uint8_t *>(buffer);
        const size_t stride = size_t{view.width} * channels;
        // There are three routes. A plain picture is copied from its view. A composed picture in
        // RGBA is written straight into the caller's rows. A composed picture in RGB goes through
        // the kit's own composition, with its alpha dropped.
        if (a.picture.kind != FINISHED_COMPOSED) {
            copy_to_image(view, pixels, stride, channels);
        } else if (channels == 4) {
            // Straight into the caller's rows, with no pass over the kit's.
            ComposeTarget target;
            target.pixels = pixels;
            target.stride = stride;
            target.top_down = true;
            target.order = COMPOSED_RGBA;
            compose_picture(a.picture, target);
        } else {
            // composed_buffer builds the composition once, and a second RGB request for this entry
            // reuses it.
            copy_to_image(buffer_view(composed_buffer(a)), pixels, stride, channels);
        }
    });
}

}  // extern "C"
