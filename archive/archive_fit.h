// archive_fit.h: which revisions' layouts an archive fits, for archives that
// carry no revision mark. An entry is readable under a layout when its
// framing lies inside the file and its decoded data starts with "BM", as
// every picture and mask does; an archive fits a layout when every entry is.
// A damaged archive (cut short, an entry written over) fits none, and is
// read with the layout under which the most entries are readable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_format.h"
#include "name_encoding.h"

// An entry as the fit test read it.
struct ListedEntry {
    ArchiveEntry entry;
    uint32_t packed_size = 0;
    uint32_t flags = 0;
    int32_t x = 0, y = 0;  // a mask's placement
};

// Whether an archive of `file_size` bytes read through `read_at` fits
// `layout`; fills `entries` (when given) with what it read.
bool archive_fits(const ReadAt &read_at, uint64_t file_size, const ArchiveLayout &layout,
                  std::vector<ListedEntry> *entries);

// How many entries of an archive are readable under a layout. The count is
// exact when it reaches `needed`; below that the count may stop early, once
// it can no longer reach it.
struct LayoutFit {
    const ArchiveLayout *layout = nullptr;
    bool table_inside = false;  // the count and the entry table lie inside the file
    uint32_t count = 0;         // entries in the table
    uint32_t readable = 0;
};
LayoutFit measure_layout_fit(const ReadAt &read_at, uint64_t file_size, const ArchiveLayout &layout,
                             uint32_t needed = 0);

// The layout to read an archive with: of the layouts whose table lies inside
// the file and that read at least one entry (or the table is empty), the one
// that reads the most entries, when it reads strictly more than every other.
// Otherwise `layout` is null and `best` holds the layouts that tie for the
// most, or nothing when none reads an entry. (Every layout counts the same
// entries, so layouts that tie either all fit or all do not.)
struct LayoutChoice {
    const ArchiveLayout *layout = nullptr;
    LayoutFit fit;  // the chosen layout's, or that of the best layouts when they tie
    std::vector<const ArchiveLayout *> best;
};
LayoutChoice choose_archive_layout(const ReadAt &read_at, uint64_t file_size);

// Why no layout was chosen, as kegkit says it: "ARCHIVE fits none of the
// revisions 2.11, 2.12 and 2.13; give one with -r", "ARCHIVE fits revisions
// 2.11 and 2.13; choose one with -r", or for a damaged archive "ARCHIVE:
// revisions 2.11 and 2.13 each read 3 of its 5 entries; choose one with -r".
std::string layout_choice_refusal(const std::string &archive, const LayoutChoice &choice);

// How a listing shows entry names: read in `encoding` (auto: decided for the
// archive); with `show_bytes`, the stored bytes in hex beside each name that
// is not ASCII. The default shows the stored bytes as they are.
struct ListNames {
    NameEncoding encoding = NAMES_RAW;
    RawSpelling spelling = RAW_AS_BYTES;
    bool show_bytes = false;
};

// The listing of an archive: which revisions' layouts it fits, and a table
// of its entries read with `layout` (or the first that fits, if null), with
// how their names were read in `reading`. False with a one-line reason in
// `error` when `layout` does not fit, or a name does not read as the
// encoding asked for.
// What an archive holds, for a listing: the revisions whose layouts it fits,
// and its entries as `layout` reads them (or as the first that fits reads
// them; null where none does), with their names read as `names` says.
// False with a one-line reason in `error` when `layout` does not fit, or a
// name does not read as the encoding asked for.
struct ArchiveListing {
    std::vector<const ArchiveLayout *> fits;
    const ArchiveLayout *layout = nullptr;
    std::vector<ListedEntry> entries;
    std::vector<std::string> stored;
    NameReading reading;
};
bool read_listing(const ReadAt &read_at, uint64_t size, const ArchiveLayout *layout, const ListNames &names,
                  ArchiveListing &listing, std::string &error);

// kegkit list's text of a listing.
std::string listing_text(const ArchiveListing &listing, const ListNames &names);

// kegkit list --json's object for an archive: {"path", "fits", "revision",
// "names", "entries": [{"index", "name", "raw_name" (its bytes in hex),
// "file_name" (as extract writes it), "mask", "placement" ([x, y] or
// null), "position", "packed_size", "mode", "decoded_size"}]}. Names that
// are no UTF-8 text are spelled "%XX".
std::string listing_json(const ArchiveListing &listing, const std::string &path);
// A JSON string of text.
std::string json_string(const std::string &text);

// "lzss", "rle" or "stored": how a chunk of these flags is packed.
const char *chunk_mode_word(uint32_t flags, const ArchiveLayout &layout);
