// archive_format.cpp: the table of revisions, and the one reader of the
// entry table and of an entry's framing that every reading of an archive
// goes through.
#include "archive_format.h"

#include <cstring>

#include "byte_order.h"
#include "platform.h"

// Each revision: its name, kegsplit's banner, the entry size R, the name
// field's size, where the offset word lies, the chunk framing, the decoded
// length bits, the stored bit, and whether composed pictures of bfSize 54
// are skipped.
const ArchiveLayout LAYOUT_2_11 = {
    "2.11", "kegsplit, v2.11 by varnholt\n\n", 20, 16, 16, FRAMING_HEADER, 0x7FFFFFFFu, 0, false};
// Positional fields, in ArchiveLayout's order. 2.12 differs from 2.11 only in its 32-byte records,
// its name and offset at 28, and the bogus-image test.
const ArchiveLayout LAYOUT_2_12 = {
    "2.12", "kegsplit, v2.12 by varnholt\n\n", 32, 28, 28, FRAMING_HEADER, 0x7FFFFFFFu, 0, true};
// A length mask of 0x3FFFFFFF frees bit 30 for the stored bit and bit 31 for CHUNK_RLE_BIT.
const ArchiveLayout LAYOUT_2_13 = {
    "2.13", "kegsplit, v2.13 by varnholt\n\n", 20, 16, 16, FRAMING_TRAILER, 0x3FFFFFFFu, 0x40000000u, true};

const std::vector<const ArchiveLayout *> &all_layouts() {
    // Built once, on the first call. The order is oldest first, and callers that take the first
    // fitting layout rely on it.
    static const std::vector<const ArchiveLayout *> layouts = {&LAYOUT_2_11, &LAYOUT_2_12, &LAYOUT_2_13};
    return layouts;
}

const ArchiveLayout &newest_layout() { return *all_layouts().back(); }

const ArchiveLayout *layout_for_revision(const std::string &word) {
    for (const ArchiveLayout *layout : all_layouts())
        if (word == layout->revision) return layout;
    return nullptr;
}

// {2.11, 2.12, 2.13} with "and" gives "2.11, 2.12 and 2.13". One layout gives just its name, and
// none gives "".
std::string revision_list(const std::vector<const ArchiveLayout *> &layouts, const char *last_joiner) {
    std::string names;
    for (size_t i = 0; i < layouts.size(); ++i) {
        // `i + 1 == size` picks out the last name, which takes the joiner instead of a comma.
        if (i > 0) names += i + 1 == layouts.size() ? std::string(" ") + last_joiner + " " : ", ";
        names += layouts[i]->revision;
    }
    return names;
}

std::string revision_list(const char *last_joiner) { return revision_list(all_layouts(), last_joiner); }

std::string revision_choices() {
    std::string choices;
    for (const ArchiveLayout *layout : all_layouts()) {
        if (!choices.empty()) choices += '|';
        choices += layout->revision;
    }
    return choices;
}

// Only layouts with a nonzero `stored_bit` count; in this table that is 2.13 alone.
std::string stored_mode_revisions() {
    std::vector<const ArchiveLayout *> stored;
    for (const ArchiveLayout *layout : all_layouts())
        if (layout->stored_bit) stored.push_back(layout);
    return revision_list(stored, "and");
}

uint32_t chunk_header_size(const ArchiveLayout &layout) {
    return layout.framing == FRAMING_TRAILER ? CHUNK_HEADER_SIZE_5 : CHUNK_HEADER_SIZE_8;
}

uint32_t chunk_trailer_size(const ArchiveLayout &layout) {
    return layout.framing == FRAMING_TRAILER ? CHUNK_TRAILER_SIZE : 0;
}

ArchiveEntry parse_archive_entry(const uint8_t *table, uint32_t index, const ArchiveLayout &layout) {
    // The offset is computed in size_t. The caller keeps `index` below the table's count.
    const uint8_t *record = table + static_cast<size_t>(index) * layout.entry_size;
    const auto *name = reinterpret_cast<const char *>(record);
    // The NUL search is bounded by `name_size`, so a field with no NUL gives the whole field, 16
    // bytes under 2.11.
    const void *nul = std::memchr(name, 0, layout.name_size);
    const size_t name_length = nul ? static_cast<size_t>(static_cast<const char *>(nul) - name) : layout.name_size;
    const uint32_t offset = read_le32(record + layout.offset_field);
    return ArchiveEntry{std::string(name, name_length), (offset & ENTRY_MASK_FLAG) != 0, offset & ENTRY_POSITION_BITS};
}

ReadAt read_from_memory(const std::vector<uint8_t> &bytes) {
    // The lambda holds `bytes` by reference, so the vector must outlive it. Reads are clamped at
    // the end: with 100 bytes, position 96 and size 8, it returns 4. At or past the end it returns
    // 0.
    return [&bytes](uint64_t position, void *buffer, size_t size) -> size_t {
        if (position >= bytes.size() || size == 0) return 0;
        const size_t n = bytes.size() - position < size ? static_cast<size_t>(bytes.size() - position) : size;
        std::memcpy(buffer, bytes.data() + position, n);
        return n;
    };
}

ReadAt read_from_file(int fd) {
    return [fd](uint64_t position, void *buffer, size_t size) -> size_t {
        // A failed seek returns 0, which callers count as a short read.
        return platform_seek(fd, position) ? platform_read(fd, buffer, size) : 0;
    };
}

namespace {

bool read_exactly(const ReadAt &read_at, uint64_t position, void *buffer, size_t size) {
    return size == 0 || read_at(position, buffer, size) == size;
}

}  // namespace

bool read_entry_table(const ReadAt &read_at, uint64_t file_size, const ArchiveLayout &layout, uint32_t &count,
                      std::vector<uint8_t> &table) {
    uint8_t count_bytes[4];
    // Fewer than 4 bytes cannot hold the count word.
    if (file_size < 4 || !read_exactly(read_at, 0, count_bytes, 4)) return false;
    count = read_le32(count_bytes);
    // The product is taken in 64 bits: 0xFFFFFFFF records of 32 bytes would overflow 32 bits.
    const uint64_t table_size = uint64_t{count} * layout.entry_size;
    // `file_size - 4` cannot wrap, since `file_size >= 4` was checked.
    if (table_size > file_size - 4) return false;
    table.resize(static_cast<size_t>(table_size));
    return read_exactly(read_at, 4, table.data(), table.size());
}

bool read_entry_framing(const ReadAt &read_at, uint64_t file_size, const ArchiveLayout &layout,
                        const ArchiveEntry &entry, EntryFraming &framing) {
    // `head_size` is 5, 8, 21 or 24 bytes, and the `head` array is 24, the largest.
    const uint64_t mask_bytes = entry.is_mask ? MASK_HEADER_SIZE : 0;
    const uint64_t head_size = mask_bytes + chunk_header_size(layout);
    const uint64_t framing_end = uint64_t{entry.position} + head_size;
    if (framing_end > file_size) return false;
    // A short read counts as truncation too: the archive may change under
    // us (an entry can even be written over the archive itself).
    uint8_t head[MASK_HEADER_SIZE + CHUNK_HEADER_SIZE_8] = {};
    if (!read_exactly(read_at, entry.position, head, static_cast<size_t>(head_size))) return false;
    if (entry.is_mask) {
        framing.placement.x = read_le32s(head);
        framing.placement.y = read_le32s(head + 4);
    }
    const uint8_t *frame = head + mask_bytes;
    const bool trailer = layout.framing == FRAMING_TRAILER;
    // Under FRAMING_TRAILER, packed_size lies at byte 1 of the 5-byte header; byte 0 is not read.
    framing.packed_size = read_le32(frame + (trailer ? 1 : 0));
    framing.trailer_size = chunk_trailer_size(layout);
    framing.packed_at = framing_end;
    framing.flags_read = !trailer;
    // Trailer flags are left 0 with `flags_read` false; callers read the trailer themselves.
    framing.flags = trailer ? 0 : read_le32(frame + 4);
    // `framing_end <= file_size` was checked above, so the subtraction cannot wrap. The packed
    // bytes and the trailer must both fit in what remains.
    return uint64_t{framing.packed_size} + framing.trailer_size <= file_size - framing_end;
}

// The caller passes at least CHUNK_TRAILER_SIZE bytes.
uint32_t trailer_flags(const uint8_t *trailer) { return read_le32(trailer + CHUNK_TRAILER_FLAGS_AT); }
