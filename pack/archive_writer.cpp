// archive_writer.cpp: the archive layouts written: count, entry table, then
// each entry's data (mask header, chunk framing, packed bytes) in order.
#include <cerrno>
#include <sstream>

#include "byte_order.h"
#include "encoders.h"
#include "file_util.h"
#include "output_file.h"
#include "packing.h"
#include "platform.h"

namespace {

// Appends the four bytes that write_le32 makes for v, so each call grows the vector by exactly 4
// bytes; build_cgf uses it for everything after the zero-filled entry table.
void append_le32(std::vector<uint8_t> &out, uint32_t v) {
    uint8_t b[4];
    write_le32(b, v);
    out.insert(out.end(), b, b + 4);
}

// The packed bytes and the mode bits of one entry.
void pack_entry(const PackEntry &e, const ArchiveLayout &layout, std::vector<uint8_t> &packed, uint32_t &mode_bits) {
    // For MODE_SMALLEST both encoders run and the shorter output is kept. The raw bytes are kept
    // instead when the layout has a stored bit and they are no longer than the packed ones. For
    // example, 100 data bytes packed to 100 or more become a stored entry.
    PackMode mode = e.mode;
    if (mode == MODE_SMALLEST) {
        std::vector<uint8_t> lzss = encode_lzss(e.data.data(), e.data.size());
        std::vector<uint8_t> rle = encode_rle(e.data.data(), e.data.size());
        // The comparison is strict, so when RLE and LZSS give the same size, LZSS is chosen.
        mode = rle.size() < lzss.size() ? MODE_RLE : MODE_LZSS;
        packed = mode == MODE_RLE ? std::move(rle) : std::move(lzss);
        // The test is less than or equal, so data that packs to exactly its own size is stored.
        if (layout.stored_bit && e.data.size() <= packed.size()) mode = MODE_STORED;
    }
    // Explicit modes are encoded here. The e.mode != MODE_SMALLEST tests keep the output already
    // chosen above from being encoded a second time.
    if (mode == MODE_STORED) packed = e.data;
    if (mode == MODE_LZSS && e.mode != MODE_SMALLEST) packed = encode_lzss(e.data.data(), e.data.size());
    if (mode == MODE_RLE && e.mode != MODE_SMALLEST) packed = encode_rle(e.data.data(), e.data.size());
    // RLE gets CHUNK_RLE_BIT, stored gets layout.stored_bit, and LZSS gets no bits. build_cgf ORs
    // these bits with the decoded size to make the flags word.
    mode_bits = mode == MODE_RLE ? CHUNK_RLE_BIT : mode == MODE_STORED ? layout.stored_bit : 0;
}

}  // namespace

// Only these exact words match. On any other word `mode` is left as it was and false is returned.
bool parse_pack_mode(const std::string &word, PackMode &mode) {
    if (word == "lzss")
        mode = MODE_LZSS;
    else if (word == "rle")
        mode = MODE_RLE;
    else if (word == "stored")
        mode = MODE_STORED;
    else if (word == "smallest")
        mode = MODE_SMALLEST;
    else
        return false;
    return true;
}

// All names are encoded together by write_names. On failure, writing.failed is the index of the
// entry to report.
bool encode_entry_names(std::vector<PackEntry> &entries, const ArchiveLayout &layout, NameEncoding encoding,
                        NameWriting &writing, std::string &error) {
    std::vector<std::string> names;
    for (const PackEntry &e : entries) names.push_back(e.name);
    // The message prefix is "SOURCE: ", or nothing for an entry made here.
    const auto where = [](const PackEntry &e) { return e.source.empty() ? std::string() : e.source + ": "; };
    if (!write_names(names, encoding, system_raw_spelling(), writing)) {
        const PackEntry &e = entries[writing.failed];
        error = where(e) + "entry name \"" + printable_name(e.name) + "\" cannot be written in " +
                name_encoding_word(writing.encoding);
        return false;
    }
    // One byte of the field is left for the terminating zero. For example, a name_size of 16
    // allows encoded names of 1 to 15 bytes.
    const size_t most = layout.name_size - 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string &stored = writing.bytes[i];
        // An encoded name that comes out empty is refused as well as one that is too long.
        if (!stored.empty() && stored.size() <= most) continue;
        const PackEntry &e = entries[i];
        error = where(e) + "entry name \"" + printable_name(e.name) + "\" does not fit revision " + layout.revision +
                " (1 to " + std::to_string(most);
        // A name that is stored as it is written counts in characters, as it always has.
        error += stored == e.name && is_ascii_name(e.name)
                     ? std::string(" characters)")
                     : " bytes; " + std::to_string(stored.size()) + " in " + name_encoding_word(writing.encoding) + ")";
        return false;
    }
    // Names are replaced only after every name has passed, so a failure leaves all entries with
    // their names as written.
    for (size_t i = 0; i < entries.size(); ++i) entries[i].name = std::move(writing.bytes[i]);
    return true;
}

// Every entry is checked before the archive is touched. The archive is then a 4-byte count, a
// zero-filled table of entry_size records, and each entry's data appended in order. Each record's
// offset field holds the archive size at the moment its data begins.
bool build_cgf(const ArchiveLayout &layout, const std::vector<PackEntry> &entries, std::vector<uint8_t> &archive,
               std::string &error) {
    const char *revision = layout.revision;
    for (const PackEntry &e : entries) {
        const std::string where = e.source.empty() ? "" : e.source + ": ";
        // Names are checked as stored bytes, so they are expected to have been encoded already. A
        // NUL inside a name is refused because the zero after the name ends it in the field.
        if (e.name.empty() || e.name.size() >= layout.name_size || e.name.find('\0') != std::string::npos) {
            error = where + "entry name \"" + e.name + "\" does not fit revision " + revision + " (1 to " +
                    std::to_string(layout.name_size - 1) + " characters)";
            return false;
        }
        // MODE_SMALLEST never reaches stored without a stored bit (pack_entry checks it), so only
        // an explicit stored request is refused here.
        if (e.mode == MODE_STORED && !layout.stored_bit) {
            error = where + "entry \"" + e.name + "\": revision " + revision + " has no stored mode";
            return false;
        }
        // The decoded size is ORed into the flags word, so it must fit within length_mask.
        if (e.data.size() > layout.length_mask) {
            error = where + "entry \"" + e.name + "\" is too large for revision " + revision;
            return false;
        }
    }
    // For example, 3 entries with an entry_size of 24 make 4 + 72 = 76 table bytes, so the first
    // entry's data begins at offset 76.
    archive.assign(4 + entries.size() * layout.entry_size, 0);
    write_le32(archive.data(), static_cast<uint32_t>(entries.size()));
    for (size_t n = 0; n < entries.size(); ++n) {
        const PackEntry &e = entries[n];
        // The offset is checked before it goes into a word that ENTRY_MASK_FLAG shares. On failure
        // the archive is left partly built.
        if (archive.size() > ENTRY_POSITION_BITS) {
            error = "the archive grows past 2 GiB, beyond what an entry's position can hold";
            return false;
        }
        // The pointer is taken fresh each time because the appends below may reallocate the
        // archive. It is used only before this entry's appends.
        uint8_t *record = archive.data() + 4 + n * layout.entry_size;
        // No terminator is copied: the zero fill of the table ends the name.
        std::copy(e.name.begin(), e.name.end(), record);
        write_le32(record + layout.offset_field,
                   static_cast<uint32_t>(archive.size()) | (e.mask ? ENTRY_MASK_FLAG : 0));
        // A mask entry's data opens with a 16-byte header: x, y, then two zero words.
        if (e.mask) {
            append_le32(archive, static_cast<uint32_t>(e.x));
            append_le32(archive, static_cast<uint32_t>(e.y));
            append_le32(archive, 0);
            append_le32(archive, 0);
        }
        std::vector<uint8_t> packed;
        uint32_t mode_bits = 0;
        pack_entry(e, layout, packed, mode_bits);
        const uint32_t flags = mode_bits | static_cast<uint32_t>(e.data.size());
        // With trailer framing, an entry appends 1 + 4 + packed + 16 + 4 bytes, for example 35 for
        // 10 packed bytes. Otherwise it appends 4 + 4 + packed bytes, for example 18.
        if (layout.framing == FRAMING_TRAILER) {
            archive.push_back(0);
            append_le32(archive, static_cast<uint32_t>(packed.size()));
            archive.insert(archive.end(), packed.begin(), packed.end());
            archive.insert(archive.end(), 16, 0);
            append_le32(archive, flags);
        } else {
            append_le32(archive, static_cast<uint32_t>(packed.size()));
            append_le32(archive, flags);
            archive.insert(archive.end(), packed.begin(), packed.end());
        }
    }
    return true;
}

// Only the message is built here; the writing and the reason text come from write_file_atomically
// and output_error_text.
bool write_whole_file(const std::string &path, const std::vector<uint8_t> &data, std::string &error) {
    OutputError failure;
    if (write_file_atomically(path, data.data(), data.size(), failure)) return true;
    error = "cannot write " + path + " (" + output_error_text(failure) + ")";
    return false;
}

// Line numbers count every line, including blank and comment-only ones, so messages point at real
// file lines. An entry is pushed only once it has fully loaded. On an error, the entries pushed
// before it remain in `entries`.
bool read_manifest(const std::string &path, const ArchiveLayout &layout, PackMode mode, std::vector<PackEntry> &entries,
                   std::vector<std::string> &notes, std::string &error) {
    std::vector<uint8_t> bytes;
    if (!read_whole_file(path, bytes, error)) return false;
    // The folder is everything up to and including the last '/' or '\\'. For example,
    // "art/list.txt" with FILE "a.bmp" gives "art/a.bmp". With no separator, FILE is used as
    // written.
    const std::string folder =
        path.find_last_of("/\\") == std::string::npos ? "" : path.substr(0, path.find_last_of("/\\") + 1);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    // The raw bytes are freed once they are copied into the stream.
    bytes = std::vector<uint8_t>();
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::vector<std::string> w = words_of_line(line);
        if (w.empty()) continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        PackEntry e;
        e.mode = mode;
        e.source = path + ":" + std::to_string(number);
        size_t mode_at;
        // The word count chooses the kind and where the optional mode sits. For example, "mask m
        // m.bmp 10 -4 rle" has 6 words, so x=10, y=-4 and the mode word is w[5].
        if (w[0] == "picture" && (w.size() == 3 || w.size() == 4)) {
            mode_at = 3;
        } else if (w[0] == "mask" && (w.size() == 5 || w.size() == 6)) {
            e.mask = true;
            try {
                size_t used_x = 0, used_y = 0;
                e.x = std::stoi(w[3], &used_x);
                e.y = std::stoi(w[4], &used_y);
                // std::stoi skips leading spaces and stops at the first stray character. The
                // used-length check refuses text like "10px", and the catch also takes stoi's
                // out-of-range throws.
                if (used_x != w[3].size() || used_y != w[4].size()) throw std::invalid_argument("placement");
            } catch (const std::exception &) {
                error = where + "the placement must be two whole numbers";
                return false;
            }
            mode_at = 5;
        } else {
            error = where + "expected \"picture NAME FILE [MODE]\" or \"mask NAME FILE X Y [MODE]\"";
            return false;
        }
        // There is a mode word only when the line has more words than mode_at.
        if (w.size() > mode_at && !parse_pack_mode(w[mode_at], e.mode)) {
            error = where + "unknown packing mode \"" + w[mode_at] + "\"";
            return false;
        }
        e.name = w[1];
        const std::string file = folder + w[2];
        // A file named as a BMP is refused unread when no entry could hold it.
        if (!load_picture_file(file, layout, !has_extension(file, ".png"), e.data, error)) {
            error = where + error;
            return false;
        }
        // The note is taken from the bytes as loaded, before file_to_entry rewrites them.
        const std::string note = picture_file_note(file, e.data);
        if (!note.empty()) notes.push_back(note);
        // e.data is converted in place into the entry's bytes, as a mask or a picture according to
        // e.mask.
        if (!file_to_entry(file, e.data, layout, e.mask, error)) {
            error = where + error;
            return false;
        }
        entries.push_back(std::move(e));
    }
    return true;
}
