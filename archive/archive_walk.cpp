// archive_walk.cpp: framing, checks and decoding of the entries. Every check
// runs before the walk's state changes, so a skipped entry leaves the held
// mask and its placement as they were.
#include "archive_walk.h"

#include <cerrno>
#include <cstring>

#include "bmp.h"
#include "byte_order.h"
#include "decoders.h"
#include "file_util.h"
#include "placement.h"
#include "platform.h"

namespace {

enum ChunkStatus { CHUNK_OK, CHUNK_TRUNCATED, CHUNK_CORRUPT };

// Never more buffers kept than a run has entries in flight, give or take.
constexpr size_t KEPT_BUFFERS = 16;

// A buffer of at least `size` bytes: one that went back, or a new one. Every
// buffer is made as large as the largest entry so far, so that any buffer
// that comes back fits the entries after it.
void take_packed_buffer(PackedBuffers &buffers, size_t size, Chunk &chunk) {
    {
        const std::lock_guard<std::mutex> guard(buffers.lock);
        if (size > buffers.largest) buffers.largest = size;
        while (!buffers.free.empty()) {
            auto [buffer, capacity] = std::move(buffers.free.back());
            buffers.free.pop_back();
            if (capacity >= size) {
                chunk.packed = std::move(buffer);
                chunk.packed_capacity = capacity;
                return;
            }
        }
        size = buffers.largest;
    }
    chunk.packed = platform_allocate_large_buffer(size, chunk.packed_capacity);
}

void give_back_packed_buffer(Chunk &chunk) {
    if (!chunk.packed || !chunk.recycle) {
        chunk.packed.reset();
        return;
    }
    PackedBuffers &buffers = *chunk.recycle;
    const std::lock_guard<std::mutex> guard(buffers.lock);
    if (buffers.free.size() < KEPT_BUFFERS && chunk.packed_capacity >= buffers.largest)
        buffers.free.emplace_back(std::move(chunk.packed), chunk.packed_capacity);
    chunk.packed.reset();
    chunk.packed_capacity = 0;
}

ChunkStatus read_chunk(const ReadAt &read_at, uint64_t file_size, const ArchiveEntry &entry,
                       const ArchiveLayout &layout, PackedBuffers &buffers, Chunk &chunk) {
    EntryFraming framing;
    if (!read_entry_framing(read_at, file_size, layout, entry, framing)) return CHUNK_TRUNCATED;
    chunk.placement = framing.placement;
    chunk.packed_size = framing.packed_size;
    chunk.flags = framing.flags;
    if (framing.flags_read && !decoded_length_plausible(chunk.flags & layout.length_mask, chunk.packed_size))
        return CHUNK_CORRUPT;
    // The packed bytes and the trailer, in one read.
    const size_t packed_bytes = static_cast<size_t>(uint64_t{framing.packed_size} + framing.trailer_size);
    if (entry.is_mask) {
        // A mask keeps its packed bytes until a picture needs it decoded: no
        // larger buffer than it needs.
        chunk.packed = platform_allocate_large_buffer(packed_bytes, chunk.packed_capacity);
    } else {
        take_packed_buffer(buffers, packed_bytes, chunk);
    }
    if (packed_bytes != 0 && read_at(framing.packed_at, chunk.packed.get(), packed_bytes) != packed_bytes)
        return CHUNK_TRUNCATED;
    if (!framing.flags_read) {
        chunk.flags = trailer_flags(chunk.packed.get() + chunk.packed_size);
        if (!decoded_length_plausible(chunk.flags & layout.length_mask, chunk.packed_size)) return CHUNK_CORRUPT;
    }
    return CHUNK_OK;
}

const HeldMask *decoded_mask(const std::shared_ptr<HeldMask> &mask) {
    if (!mask) return nullptr;
    std::call_once(mask->decoded_once, [&] {
        mask->pixels = decode_chunk(mask->chunk, *mask->layout, mask->size);
        mask->chunk = Chunk();  // the packed bytes are no longer needed
    });
    return mask.get();
}

}  // namespace

ArchiveWalk::~ArchiveWalk() {
    if (fd != -1) platform_close(fd);
}

WalkOpenStatus open_archive_walk(const std::string &path, const ArchiveLayout &layout, ArchiveWalk &walk) {
    walk.layout = &layout;
    walk.fd = platform_open(path, OPEN_READ_FLAGS, 0);
    if (walk.fd == -1) return WALK_CANNOT_OPEN;
    walk.read_at = read_from_file(walk.fd);
    walk.file_size = platform_file_size(walk.fd);
    // A file without a size (a pipe, a device) holds no table.
    const bool read =
        walk.file_size >= 0 && read_entry_table(walk.read_at, uint64_t(walk.file_size), layout, walk.count, walk.table);
    return read ? WALK_OPENED : WALK_TRUNCATED_TABLE;
}

WalkOpenStatus open_archive_walk(ReadAt read_at, uint64_t size, const ArchiveLayout &layout, ArchiveWalk &walk) {
    walk.layout = &layout;
    walk.read_at = std::move(read_at);
    walk.file_size = static_cast<int64_t>(size);
    return read_entry_table(walk.read_at, size, layout, walk.count, walk.table) ? WALK_OPENED : WALK_TRUNCATED_TABLE;
}

std::vector<std::string> stored_entry_names(const ArchiveWalk &walk) {
    std::vector<std::string> names;
    names.reserve(walk.count);
    for (uint32_t i = 0; i < walk.count; ++i)
        names.push_back(parse_archive_entry(walk.table.data(), i, *walk.layout).name);
    return names;
}

bool next_walk_item(ArchiveWalk &walk, WalkItem &item) {
    if (walk.next >= walk.count) return false;
    item = WalkItem();
    item.index = walk.next++;
    item.entry = parse_archive_entry(walk.table.data(), item.index, *walk.layout);
    if (item.index < walk.names.size()) item.entry.name = walk.names[item.index];
    const ChunkStatus status = read_chunk(walk.read_at, static_cast<uint64_t>(walk.file_size), item.entry, *walk.layout,
                                          *walk.packed_buffers, item.chunk);
    item.chunk.recycle = walk.packed_buffers;
    if (status != CHUNK_OK) {
        item.kind = status == CHUNK_TRUNCATED ? WALK_TRUNCATED : WALK_CORRUPT;
        return true;
    }
    if (item.entry.is_mask) {
        walk.mask.reset();  // the old mask goes before the new one is decoded
        auto mask = std::make_shared<HeldMask>();
        mask->placement = item.chunk.placement;
        mask->chunk = std::move(item.chunk);
        mask->layout = walk.layout;
        walk.mask = std::move(mask);
        walk.mask_index = item.index;
        item.kind = WALK_MASK;
        return true;
    }
    if (!is_safe_entry_name(item.entry.name)) {
        item.kind = WALK_UNSAFE_NAME;
        return true;
    }
    item.kind = WALK_PICTURE;
    item.mask = walk.mask;
    return true;
}

// More would let a handful of bytes make a gigabyte file.
bool decoded_length_plausible(uint64_t decoded, uint64_t packed) { return decoded <= 256 * packed + 65536; }

bool read_entry_flags(const ArchiveWalk &walk, const ArchiveEntry &entry, EntryFraming &framing) {
    const uint64_t size = static_cast<uint64_t>(walk.file_size);
    if (!read_entry_framing(walk.read_at, size, *walk.layout, entry, framing)) return false;
    if (framing.flags_read) return true;
    uint8_t trailer[CHUNK_TRAILER_SIZE];
    if (walk.read_at(framing.packed_at + framing.packed_size, trailer, CHUNK_TRAILER_SIZE) != CHUNK_TRAILER_SIZE)
        return false;
    framing.flags = trailer_flags(trailer);
    framing.flags_read = true;
    return true;
}

bool mask_under(ArchiveWalk &walk, uint32_t index, uint32_t &mask, EntryFraming &framing) {
    // One pass over the table: a mask entry counts where its framing reads
    // and its length is plausible (a skipped mask leaves the one before it
    // held).
    if (walk.masks_under.size() != walk.count) {
        walk.masks_under.assign(walk.count, UINT32_MAX);
        uint32_t current = UINT32_MAX;
        for (uint32_t j = 0; j < walk.count; ++j) {
            walk.masks_under[j] = current;
            const ArchiveEntry e = parse_archive_entry(walk.table.data(), j, *walk.layout);
            EntryFraming f;
            if (e.is_mask && read_entry_flags(walk, e, f) &&
                decoded_length_plausible(f.flags & walk.layout->length_mask, f.packed_size))
                current = j;
        }
    }
    mask = walk.masks_under[index];
    if (mask == UINT32_MAX) return false;
    return read_entry_flags(walk, parse_archive_entry(walk.table.data(), mask, *walk.layout), framing);
}

void walk_item_at(ArchiveWalk &walk, uint32_t index, WalkItem &item) {
    uint32_t mask;
    EntryFraming framing;
    if (!mask_under(walk, index, mask, framing)) {
        walk.mask.reset();
        walk.mask_index = UINT32_MAX;
    } else if (mask != walk.mask_index || !walk.mask) {
        walk.next = mask;
        WalkItem held;
        next_walk_item(walk, held);
        // Its packed bytes did not read after all (a reader that fails):
        // no mask rather than a stale one.
        if (held.kind != WALK_MASK) {
            walk.mask.reset();
            walk.mask_index = UINT32_MAX;
        }
    }
    walk.next = index;
    next_walk_item(walk, item);
}

bool is_safe_entry_name(const std::string &name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
    const bool drive_letter = name.size() >= 2 && name[1] == ':' &&
                              ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    if (drive_letter) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

size_t decode_chunk_into(const Chunk &chunk, const ArchiveLayout &layout, LargeBuffer &buffer, size_t &capacity) {
    const size_t decoded_size = chunk.flags & layout.length_mask;
    if (capacity < decoded_size || !buffer) {
        buffer.reset();  // the old buffer goes before the new one comes
        buffer = platform_allocate_large_buffer(decoded_size, capacity);
    }
    uint8_t *out = buffer.get();
    const uint8_t *in = chunk.packed.get();
    size_t written;
    if (chunk.flags & layout.stored_bit) {
        written = decoded_size < chunk.packed_size ? decoded_size : chunk.packed_size;
        if (written) std::memcpy(out, in, written);
    } else if (chunk.flags & CHUNK_RLE_BIT) {
        written = decode_rle(out, decoded_size, in, chunk.packed_size);
    } else {
        written = decode_lzss(out, decoded_size, in, chunk.packed_size);
    }
    std::memset(out + written, 0, decoded_size - written);
    return decoded_size;
}

LargeBuffer decode_chunk(const Chunk &chunk, const ArchiveLayout &layout, size_t &decoded_size) {
    LargeBuffer out;
    size_t capacity = 0;
    decoded_size = decode_chunk_into(chunk, layout, out, capacity);
    return out;
}

std::string picture_output_stem(const WalkItem &item) {
    const std::string stem = platform_native_path(get_file_stem(item.entry.name, false));
    if (!item.mask) return stem;
    return stem + placement_suffix(item.mask->placement.x, item.mask->placement.y);
}

void decode_picture(WalkItem &item, const ArchiveLayout &layout, FinishedPicture &picture) {
    picture.output_stem = picture_output_stem(item);
    picture.mask.reset();
    picture.decoded_size = decode_chunk_into(item.chunk, layout, picture.decoded, picture.decoded_capacity);
    give_back_packed_buffer(item.chunk);
    if (!item.mask) {
        picture.kind = FINISHED_PLAIN;
        return;
    }
    if (layout.bogus_image_test && picture.decoded_size >= 6 &&
        read_le32(picture.decoded.get() + 2) == BMP_HEADER_SIZE) {
        picture.kind = FINISHED_BOGUS;
        return;
    }
    if (!composed_size(picture.decoded.get(), picture.decoded_size, picture.width, picture.height)) {
        picture.kind = FINISHED_BAD;
        return;
    }
    picture.kind = FINISHED_COMPOSED;
    picture.mask = item.mask;
}

// decode_picture has checked that the picture composes.
void compose_picture(const FinishedPicture &picture, const ComposeTarget &target) {
    const HeldMask *mask = decoded_mask(picture.mask);
    compose_mask_into(picture.decoded.get(), picture.decoded_size, mask->pixels.get(), mask->size, target);
}

void compose_finished(FinishedPicture &picture) {
    const HeldMask *mask = decoded_mask(picture.mask);
    compose_mask_pixels(picture.decoded.get(), picture.decoded_size, mask->pixels.get(), mask->size, picture.composed);
}

void finish_picture(WalkItem &item, const ArchiveLayout &layout, FinishedPicture &picture) {
    decode_picture(item, layout, picture);
    if (picture.kind != FINISHED_COMPOSED) return;
    compose_finished(picture);
    picture.mask.reset();  // a thread's picture does not keep the mask past its use
}
