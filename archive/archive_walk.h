// archive_walk.h: one walk over an archive's entries in table order. Each
// entry is framed and checked; a mask entry becomes the held mask; a picture
// entry is handed out with its packed bytes and the mask it falls under, to
// be decoded and composed by finish_picture, at once or on another thread.
// Nothing here prints or ends the run: callers say what went wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive_format.h"
#include "mask_compose.h"
#include "platform.h"

// Buffers for packed bytes that went back after decoding, for the next
// entries to read into: fresh pages cost a fault each, and the walk and
// the threads that decode would otherwise keep asking for them.
struct PackedBuffers {
    std::mutex lock;
    std::vector<std::pair<LargeBuffer, size_t>> free;  // buffer, capacity
    size_t largest = 0;                                // the largest entry's packed bytes so far
};

// One entry's framing and packed bytes, read and bounds-checked.
struct Chunk {
    MaskHeader placement;
    LargeBuffer packed;  // the packed bytes (2.13: followed by the trailer), not cleared first
    size_t packed_capacity = 0;
    uint32_t packed_size = 0;
    uint32_t flags = 0;
    std::shared_ptr<PackedBuffers> recycle;  // where the buffer goes when it is done with
};

// The mask that pictures are composed with. It is decoded when a picture
// first needs it, so a mask that no picture uses costs no decoding.
struct HeldMask {
    MaskHeader placement;
    Chunk chunk;
    const ArchiveLayout *layout = nullptr;
    std::once_flag decoded_once;
    LargeBuffer pixels;  // the decoded BMP file image
    size_t size = 0;
};

enum WalkOpenStatus {
    WALK_OPENED,
    WALK_CANNOT_OPEN,      // errno tells why
    WALK_TRUNCATED_TABLE,  // shorter than its count and table
};

struct ArchiveWalk {
    ArchiveWalk() = default;
    ~ArchiveWalk();
    ArchiveWalk(const ArchiveWalk &) = delete;
    ArchiveWalk &operator=(const ArchiveWalk &) = delete;

    const ArchiveLayout *layout = nullptr;
    int fd = -1;  // the archive's file, when the walk opened it
    ReadAt read_at;
    int64_t file_size = 0;
    uint32_t count = 0;
    std::vector<uint8_t> table;
    uint32_t next = 0;
    // The names handed out, one for each entry, where they are not the stored
    // bytes (decoded from the archive's code page); set after opening.
    std::vector<std::string> names;
    std::shared_ptr<HeldMask> mask;    // null until the first mask entry
    uint32_t mask_index = UINT32_MAX;  // the entry it came from
    std::shared_ptr<PackedBuffers> packed_buffers = std::make_shared<PackedBuffers>();
    // For each entry, the mask entry it falls under (UINT32_MAX: none),
    // worked out the first time an entry is asked for out of turn.
    std::vector<uint32_t> masks_under;
};

WalkOpenStatus open_archive_walk(const std::string &path, const ArchiveLayout &layout, ArchiveWalk &walk);
// The same over bytes read through `read_at` (an archive in memory, or one
// a caller's function reads), `size` bytes long.
WalkOpenStatus open_archive_walk(ReadAt read_at, uint64_t size, const ArchiveLayout &layout, ArchiveWalk &walk);

// The stored name of every entry of an opened walk, in table order.
std::vector<std::string> stored_entry_names(const ArchiveWalk &walk);

enum WalkItemKind {
    WALK_TRUNCATED,    // the entry's data does not lie wholly inside the archive
    WALK_CORRUPT,      // it claims more decoded bytes than its packed size can hold
    WALK_MASK,         // now the held mask
    WALK_UNSAFE_NAME,  // a picture whose name would leave the output folder
    WALK_PICTURE,
};

struct WalkItem {
    WalkItemKind kind = WALK_TRUNCATED;
    uint32_t index = 0;
    ArchiveEntry entry;
    Chunk chunk;                     // WALK_PICTURE
    std::shared_ptr<HeldMask> mask;  // WALK_PICTURE: the mask it falls under, or null
};

// The next entry; false after the last.
bool next_walk_item(ArchiveWalk &walk, WalkItem &item);

// Entry `index` (below the count) as the walk gives it, out of turn: framed,
// checked, and under the mask it falls under in table order (the last
// readable mask entry before it). The walk's held mask becomes that one.
void walk_item_at(ArchiveWalk &walk, uint32_t index, WalkItem &item);

// The mask entry that entry `index` falls under in table order, as
// walk_item_at takes it; false where there is none. Its framing in `framing`.
bool mask_under(ArchiveWalk &walk, uint32_t index, uint32_t &mask, EntryFraming &framing);

// An entry's framing with its flags word (read from the trailer where the
// layout keeps it there); false when its data does not lie inside the
// archive.
bool read_entry_flags(const ArchiveWalk &walk, const ArchiveEntry &entry, EntryFraming &framing);

// Whether a chunk's decoded length is one its packed bytes can give: no real
// stream expands a byte more than 256 times.
bool decoded_length_plausible(uint64_t decoded, uint64_t packed);

// Whether an entry name stays inside the output folder: not absolute, no
// drive letter, no ".." component (either separator counts).
bool is_safe_entry_name(const std::string &name);

// Decodes a chunk by its mode bits; bytes a short stream leaves are zero.
LargeBuffer decode_chunk(const Chunk &chunk, const ArchiveLayout &layout, size_t &decoded_size);

// The same into `buffer`, which is replaced only when it holds fewer than
// the decoded length (its `capacity`); returns the decoded length. Reused
// from entry to entry, it spares fresh pages and their clearing.
size_t decode_chunk_into(const Chunk &chunk, const ArchiveLayout &layout, LargeBuffer &buffer, size_t &capacity);

enum FinishedKind {
    FINISHED_PLAIN,     // no mask held: the decoded file image, written as it is
    FINISHED_COMPOSED,  // under a mask: a 32-bit picture with the mask's alpha
    FINISHED_BOGUS,     // under a mask, and its file size field says 54 (2.12, 2.13)
    FINISHED_BAD,       // under a mask, and its headers describe more than it holds
};

// One thread keeps one of these from picture to picture: its buffers are
// reused while they are large enough.
struct FinishedPicture {
    FinishedKind kind = FINISHED_PLAIN;
    // The output name without its extension: the entry's stem as a path of
    // this system, and under a mask the placement suffix "+xXyY".
    std::string output_stem;
    LargeBuffer decoded;  // FINISHED_PLAIN: the first decoded_size bytes
    size_t decoded_size = 0;
    size_t decoded_capacity = 0;
    // FINISHED_COMPOSED: the mask and the composed picture's size, known
    // before it is composed.
    std::shared_ptr<HeldMask> mask;
    uint32_t width = 0, height = 0;
    PixelBuffer composed;  // FINISHED_COMPOSED, once composed: 4 bytes per pixel
};

// The output stem of a picture item, before any decoding.
std::string picture_output_stem(const WalkItem &item);

// Decodes a picture item (releasing its packed bytes as soon as they are
// decoded) and composes it with its mask into picture.composed (blue first,
// bottom row first). Safe to run on several threads at once, also for items
// that share a mask.
void finish_picture(WalkItem &item, const ArchiveLayout &layout, FinishedPicture &picture);

// finish_picture short of composing: a picture under a mask is decoded and
// checked, and one that composes is left FINISHED_COMPOSED with its mask,
// width and height, for one of the two below.
void decode_picture(WalkItem &item, const ArchiveLayout &layout, FinishedPicture &picture);
// Its composition into `target`, which holds width x height pixels.
void compose_picture(const FinishedPicture &picture, const ComposeTarget &target);
// Its composition into picture.composed, as finish_picture leaves it.
void compose_finished(FinishedPicture &picture);
