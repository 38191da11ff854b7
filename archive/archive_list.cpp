// archive_list.cpp: what an archive holds, and which revisions' layouts it
// fits: every entry's framing inside the file and its decoded data starting
// with "BM".
#include <cstdio>
#include <cstring>

#include "archive_fit.h"
#include "paths.h"
#include "placement.h"

namespace {

// `name` followed by spaces up to `columns` terminal columns.
std::string padded(const std::string &name, size_t columns) {
    // Width is in terminal columns, not bytes. A name already as wide as `columns` is returned
    // whole, never cut.
    const size_t width = display_width(name);
    return width >= columns ? name : name + std::string(columns - width, ' ');
}

}  // namespace

bool read_listing(const ReadAt &read_at, uint64_t size, const ArchiveLayout *layout, const ListNames &names,
                  ArchiveListing &listing, std::string &error) {
    // Reset first, so a reused listing keeps nothing from an earlier call.
    listing = ArchiveListing();
    listing.layout = layout;
    // Every layout is tested on the whole archive, in `all_layouts` order. With no layout given,
    // the first that fits is chosen and its entries are moved in. A given layout that fits takes
    // its entries from this same pass.
    for (const ArchiveLayout *l : all_layouts()) {
        std::vector<ListedEntry> e;
        if (!archive_fits(read_at, size, *l, &e)) continue;
        listing.fits.push_back(l);
        if (!listing.layout) listing.layout = l;
        if (listing.layout == l) listing.entries = std::move(e);
    }
    // A null layout here means none fit. The result is true with empty `fits` and `entries`, which
    // listing_text reports as "none of the ... revisions".
    if (!listing.layout) return true;
    // A given layout that did not fit is read once more, for the error. An empty table that fits
    // also comes here and passes with no entries.
    if (listing.entries.empty() && !archive_fits(read_at, size, *listing.layout, &listing.entries)) {
        error = std::string("the archive does not fit revision ") + listing.layout->revision;
        return false;
    }
    for (const ListedEntry &l : listing.entries) listing.stored.push_back(l.entry.name);
    if (!read_names(listing.stored, names.encoding, names.spelling, listing.reading)) {
        // On failure, `reading.failed` indexes the stored name that did not read.
        error = unreadable_name_message("entry", listing.stored[listing.reading.failed], names.encoding);
        return false;
    }
    return true;
}

std::string listing_text(const ArchiveListing &listing, const ListNames &names) {
    std::string fits;
    for (const ArchiveLayout *l : listing.fits) {
        if (!fits.empty()) fits += ", ";
        fits += "kegsplit-";
        fits += l->revision;
    }
    // Counts under ten are spelled out: three layouts give "none of the three revisions".
    static const char *const COUNTS[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    const size_t revisions = all_layouts().size();
    const std::string none =
        "none of the " + (revisions < 10 ? std::string(COUNTS[revisions]) : std::to_string(revisions)) + " revisions";
    std::string text = "fits: " + (fits.empty() ? none : fits) + "\n";
    const ArchiveLayout *chosen = listing.layout;
    if (!chosen) return text;
    text += std::string("entries as revision ") + chosen->revision + ":\n";
    char line[256];
    // `%-28s` would pad by bytes, so names are padded separately by `padded`, which counts columns
    // and so keeps multibyte names aligned.
    std::snprintf(line, sizeof line, "%5s  %-28s %-4s %10s %10s %-6s %10s  %s\n", "index", "name", "mask", "position",
                  "packed", "mode", "decoded", "placement");
    text += line;
    for (size_t i = 0; i < listing.entries.size(); ++i) {
        const ListedEntry &l = listing.entries[i];
        // Only mask rows show a placement here. With `show_bytes`, a non-ASCII name's stored bytes
        // follow in hex.
        std::string placement = l.entry.is_mask ? placement_suffix(l.x, l.y) : "";
        if (names.show_bytes && !is_ascii_name(listing.stored[i]))
            placement += "  [" + hex_bytes(listing.stored[i]) + "]";
        std::snprintf(line, sizeof line, "%5zu  ", i);
        text += line;
        text += padded(listing.reading.names[i], 28);
        // The decoded size is `flags & length_mask` of the chosen layout, so the same flags word
        // reads differently under 2.13.
        std::snprintf(line, sizeof line, " %-4s %10u %10u %-6s %10u  ", l.entry.is_mask ? "yes" : "", l.entry.position,
                      l.packed_size, chunk_mode_word(l.flags, *chosen), l.flags & chosen->length_mask);
        text += line + placement + "\n";
    }
    return text;
}

std::string json_string(const std::string &text) {
    static const char HEX[] = "0123456789abcdef";
    std::string json = "\"";
    for (char c : printable_name(text)) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (u < 0x20) {
            json += "\\u00";
            json += HEX[u >> 4];
            json += HEX[u & 15];
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string listing_json(const ArchiveListing &listing, const std::string &path) {
    std::string fits;
    for (const ArchiveLayout *l : listing.fits) {
        if (!fits.empty()) fits += ", ";
        fits += '"';
        fits += l->revision;
        fits += '"';
    }
    // Appended piece by piece: GCC 12 takes "text" + std::string for an overlap.
    std::string json = "{\"path\": ";
    json += json_string(path);
    json += ", \"fits\": [";
    json += fits;
    json += "], \"revision\": ";
    const ArchiveLayout *chosen = listing.layout;
    // With no layout chosen, the revision is null and the entries are empty.
    if (!chosen) return json + "null, \"entries\": []}";
    const NameReading &r = listing.reading;
    // Appends `, "name": value`. The value must already be JSON text.
    const auto field = [&json](const char *name, const std::string &value) {
        json += ", \"";
        json += name;
        json += "\": ";
        json += value;
    };
    json += json_string(chosen->revision);
    // All-ASCII names are reported as "utf-8", whatever encoding was asked for.
    field("names", json_string(r.all_ascii ? "utf-8" : name_encoding_word(r.encoding)));
    json += ", \"entries\": [";
    // The last mask seen. Each later picture takes its placement for both its file_name and its
    // placement field.
    const ListedEntry *mask = nullptr;
    for (size_t i = 0; i < listing.entries.size(); ++i) {
        const ListedEntry &l = listing.entries[i];
        if (l.entry.is_mask) mask = &l;
        const ListedEntry *placed = l.entry.is_mask ? &l : mask;
        std::string file;
        // Masks get an empty file_name. A picture's stem gets slashes for backslashes, then the
        // held mask's placement suffix, then ".bmp".
        if (!l.entry.is_mask) {
            file = get_file_stem(r.names[i], false);
            for (char &c : file)
                if (c == '\\') c = '/';
            if (placed) file += placement_suffix(placed->x, placed->y);
            file += ".bmp";
        }
        std::string placement = "null";
        if (placed) {
            placement = "[";
            placement += std::to_string(placed->x);
            placement += ", ";
            placement += std::to_string(placed->y);
            placement += "]";
        }
        // Only the first entry goes without a leading comma.
        json += i == 0 ? "\n  {\"index\": " : ",\n  {\"index\": ";
        json += std::to_string(i);
        field("name", json_string(r.names[i]));
        field("raw_name", json_string(hex_bytes(listing.stored[i])));
        field("file_name", json_string(file));
        field("mask", l.entry.is_mask ? "true" : "false");
        field("placement", placement);
        field("position", std::to_string(l.entry.position));
        field("packed_size", std::to_string(l.packed_size));
        field("mode", json_string(chunk_mode_word(l.flags, *chosen)));
        field("decoded_size", std::to_string(l.flags & chosen->length_mask));
        json += "}";
    }
    // The closing bracket gets its own line only when there are entries.
    return json + (listing.entries.empty() ? "]}" : "\n]}");
}

const char *chunk_mode_word(uint32_t flags, const ArchiveLayout &layout) {
    // The stored bit is tested first, so under 2.13 a flags word with bits 30 and 31 both set
    // reads "stored". A `stored_bit` of 0 never matches.
    return (flags & layout.stored_bit) ? "stored" : (flags & CHUNK_RLE_BIT) ? "rle" : "lzss";
}
