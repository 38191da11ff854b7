// archive_fit.cpp: which layouts an archive fits, and how well.
#include "archive_fit.h"

#include <cstring>

#include "byte_order.h"
#include "decoders.h"
#include "platform.h"

namespace {

// True only when `read_at` delivers all `size` bytes. A zero size succeeds without calling
// `read_at`, so a zero-byte trailer (FRAMING_HEADER layouts) costs no read.
bool read_exactly(const ReadAt &read_at, uint64_t position, void *buffer, size_t size) {
    return size == 0 || read_at(position, buffer, size) == size;
}

// The first two decoded bytes; no stream needs more than 8 packed bytes
// for them (a flag byte and two references, or a literal packet's head).
bool starts_with_bm(const ReadAt &read_at, uint64_t packed_at, const ListedEntry &l, const ArchiveLayout &layout) {
    // The decoded length is `flags & length_mask`, and fewer than two decoded bytes cannot hold
    // "BM", so such an entry is unreadable without reading its packed bytes.
    if ((l.flags & layout.length_mask) < 2) return false;
    uint8_t packed[8] = {};
    // `have` is min(packed_size, 8): a 3-byte packed stream reads 3 bytes and leaves the other 5
    // zero.
    const size_t have = l.packed_size < sizeof packed ? l.packed_size : sizeof packed;
    if (!read_exactly(read_at, packed_at, packed, have)) return false;
    uint8_t start[2] = {0, 0};
    // Where `stored_bit` is 0 (2.11, 2.12) this test never passes, so those entries go to the RLE
    // or LZSS decoder.
    if (l.flags & layout.stored_bit) {
        if (have < 2) return false;
        start[0] = packed[0];
        start[1] = packed[1];
    } else if (l.flags & CHUNK_RLE_BIT) {
        // `start` begins zeroed, so a decoder that writes fewer than two bytes leaves a zero that
        // fails the "BM" test.
        decode_rle(start, 2, packed, have);
    } else {
        decode_lzss(start, 2, packed, have);
    }
    return start[0] == 'B' && start[1] == 'M';
}

// Entry `i` as the table and its framing give it; true when it is readable.
bool read_listed_entry(const ReadAt &read_at, uint64_t file_size, const ArchiveLayout &layout,
                       const std::vector<uint8_t> &table, uint32_t i, ListedEntry &l) {
    // `i` must be below the count read with the same layout, or the record lies past the end of
    // `table`.
    l.entry = parse_archive_entry(table.data(), i, layout);
    EntryFraming framing;
    if (!read_entry_framing(read_at, file_size, layout, l.entry, framing)) return false;
    l.x = framing.placement.x;
    l.y = framing.placement.y;
    l.packed_size = framing.packed_size;
    l.flags = framing.flags;
    // Under FRAMING_TRAILER the flags follow the packed bytes. `read_entry_framing` checked that
    // the trailer lies inside the file, but a short read still makes the entry unreadable.
    if (!framing.flags_read) {
        uint8_t trailer[CHUNK_TRAILER_SIZE];
        if (!read_exactly(read_at, framing.packed_at + framing.packed_size, trailer, framing.trailer_size))
            return false;
        l.flags = trailer_flags(trailer);
    }
    return starts_with_bm(read_at, framing.packed_at, l, layout);
}

}  // namespace

// Stops at the first unreadable entry. On false, `entries` keeps those read before it. An empty
// table fits, leaving `entries` empty.
bool archive_fits(const ReadAt &read_at, uint64_t file_size, const ArchiveLayout &layout,
                  std::vector<ListedEntry> *entries) {
    uint32_t count = 0;
    std::vector<uint8_t> table;
    if (!read_entry_table(read_at, file_size, layout, count, table)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        ListedEntry l;
        if (!read_listed_entry(read_at, file_size, layout, table, i, l)) return false;
        if (entries) entries->push_back(l);
    }
    return true;
}

LayoutFit measure_layout_fit(const ReadAt &read_at, uint64_t file_size, const ArchiveLayout &layout, uint32_t needed) {
    LayoutFit fit;
    fit.layout = &layout;
    std::vector<uint8_t> table;
    fit.table_inside = read_entry_table(read_at, file_size, layout, fit.count, table);
    if (!fit.table_inside) return fit;
    // The loop stops once the readable count plus the entries left cannot reach `needed`. With
    // count 10 and needed 8, two unreadable entries at i=0 and 1 stop it at i=3 (0 + 7 < 8). With
    // needed 0 it counts all.
    for (uint32_t i = 0; i < fit.count && fit.readable + (fit.count - i) >= needed; ++i) {
        ListedEntry l;
        if (read_listed_entry(read_at, file_size, layout, table, i, l)) ++fit.readable;
    }
    return fit;
}

LayoutChoice choose_archive_layout(const ReadAt &read_at, uint64_t file_size) {
    LayoutChoice choice;
    std::vector<LayoutFit> fits;
    // The best readable count so far. It is passed as `needed`, so a layout that stops early
    // always ends below it and is skipped.
    uint32_t most = 0;
    for (const ArchiveLayout *layout : all_layouts()) {
        // A layout that cannot reach the best so far is not counted to the end.
        const LayoutFit fit = measure_layout_fit(read_at, file_size, *layout, most);
        // Layouts kept here can be beaten by a later one, so `fits` is filtered again against the
        // final `most`.
        if (!fit.table_inside || (fit.readable == 0 && fit.count > 0) || fit.readable < most) continue;
        most = fit.readable;
        fits.push_back(fit);
    }
    for (const LayoutFit &fit : fits)
        if (fit.readable == most) {
            // `choice.fit` ends as the last tied layout's fit. Its `count` is the same for every
            // layout, since the count word is read at offset 0 whatever the layout.
            choice.best.push_back(fit.layout);
            choice.fit = fit;
        }
    if (choice.best.size() == 1) choice.layout = choice.best[0];
    return choice;
}

std::string layout_choice_refusal(const std::string &archive, const LayoutChoice &choice) {
    const LayoutFit &fit = choice.fit;
    if (choice.best.empty())
        return archive + " fits none of the revisions " + revision_list("and") + "; give one with -r";
    // All tied layouts read every entry, so each one fits the archive.
    if (fit.readable == fit.count)
        return archive + " fits revisions " + revision_list(choice.best, "and") + "; choose one with -r";
    return archive + ": revisions " + revision_list(choice.best, "and") + " each read " + std::to_string(fit.readable) +
           " of its " + std::to_string(fit.count) + " entries; choose one with -r";
}
