// archive_format.h: the .cgf archive, every revision of it in one table.
//
//   0      4      entry count N
//   4      N x R  entry table: name field, then a 32-bit offset whose bit 31
//                 marks a mask entry and whose bits 0-30 give the data position
//   at a position: [16-byte MaskHeader: x, y, 8 reserved] then the chunk
//
// A chunk is framed one of two ways: FRAMING_HEADER puts packed_size and
// flags in 8 bytes before the packed bytes; FRAMING_TRAILER puts packed_size
// at byte 1 of 5 bytes before them and flags at byte 16 of 20 bytes after
// them. The flags word holds the decoded length and the mode bits.
//
// The table of revisions (archive_format.cpp) is the one place that knows
// them: what reads archives, what writes them, help texts and messages all
// take the revisions from it. A revision is added there, and in the
// writer's case for its framing if it brings a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum ChunkFraming { FRAMING_HEADER, FRAMING_TRAILER };

struct ArchiveLayout {
    const char *revision;   // "2.13"
    const char *banner;     // kegsplit's, printed with its usage text
    uint32_t entry_size;    // R
    uint32_t name_size;     // name field at the start of the entry
    uint32_t offset_field;  // where the offset word lies in the entry
    ChunkFraming framing;
    uint32_t length_mask;   // decoded length bits of the flags word
    uint32_t stored_bit;    // 0 where the revision has no stored mode
    bool bogus_image_test;  // skip composed pictures whose bfSize is 54
};

extern const ArchiveLayout LAYOUT_2_11;
extern const ArchiveLayout LAYOUT_2_12;
extern const ArchiveLayout LAYOUT_2_13;

// Every revision, oldest first; the newest is what new archives are made in.
const std::vector<const ArchiveLayout *> &all_layouts();
const ArchiveLayout &newest_layout();
// The layout of "2.13" and the others; nullptr for another word.
const ArchiveLayout *layout_for_revision(const std::string &word);
// "2.11, 2.12 and 2.13" (with "and" or "or" before the last), of every
// revision or of those given.
std::string revision_list(const char *last_joiner);
std::string revision_list(const std::vector<const ArchiveLayout *> &layouts, const char *last_joiner);
// "2.11|2.12|2.13", for help texts.
std::string revision_choices();
// The revisions with a stored mode, as revision_list writes them.
std::string stored_mode_revisions();

constexpr uint32_t ENTRY_MASK_FLAG = 0x80000000u;
constexpr uint32_t ENTRY_POSITION_BITS = 0x7FFFFFFFu;
constexpr uint32_t CHUNK_RLE_BIT = 0x80000000u;
constexpr uint32_t MASK_HEADER_SIZE = 16;
constexpr uint32_t CHUNK_HEADER_SIZE_8 = 8;      // FRAMING_HEADER
constexpr uint32_t CHUNK_HEADER_SIZE_5 = 5;      // FRAMING_TRAILER
constexpr uint32_t CHUNK_TRAILER_SIZE = 20;      // FRAMING_TRAILER
constexpr uint32_t CHUNK_TRAILER_FLAGS_AT = 16;  // the flags word within the trailer

// The chunk's framing bytes before and after the packed bytes.
uint32_t chunk_header_size(const ArchiveLayout &layout);
uint32_t chunk_trailer_size(const ArchiveLayout &layout);

// One record of the entry table.
struct ArchiveEntry {
    std::string name;  // up to the first NUL, or the whole field
    bool is_mask;
    uint32_t position;
};

// Placement of the pictures that follow a mask.
struct MaskHeader {
    int32_t x = 0;
    int32_t y = 0;
};

// Decodes record `index` of a table read with `layout`.
ArchiveEntry parse_archive_entry(const uint8_t *table, uint32_t index, const ArchiveLayout &layout);

// Reads up to `size` bytes at `position`; returns how many it read.
using ReadAt = std::function<size_t(uint64_t position, void *buffer, size_t size)>;

// Reading from bytes in memory (kept by the caller), or from an open file.
ReadAt read_from_memory(const std::vector<uint8_t> &bytes);
ReadAt read_from_file(int fd);

// The count and the entry table of an archive of `file_size` bytes; false
// when they do not lie inside it.
bool read_entry_table(const ReadAt &read_at, uint64_t file_size, const ArchiveLayout &layout, uint32_t &count,
                      std::vector<uint8_t> &table);

// An entry's framing as read: a mask's placement, where its packed bytes
// lie and how many, and the flags word where it comes before them.
struct EntryFraming {
    MaskHeader placement;
    uint64_t packed_at = 0;
    uint32_t packed_size = 0;
    uint32_t trailer_size = 0;  // bytes of framing after the packed ones
    bool flags_read = false;    // false: the flags word lies in the trailer
    uint32_t flags = 0;
};

// Reads an entry's framing; false when the framing, the packed bytes or the
// trailer do not lie wholly inside the archive (or cannot be read).
bool read_entry_framing(const ReadAt &read_at, uint64_t file_size, const ArchiveLayout &layout,
                        const ArchiveEntry &entry, EntryFraming &framing);

// The flags word from a trailer's bytes.
uint32_t trailer_flags(const uint8_t *trailer);
