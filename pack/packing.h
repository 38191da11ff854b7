// packing.h: building and repacking .cgf archives, and event tables.
// Every function returns false with a one-line reason in `error` on a fault;
// none prints or ends the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_fit.h"
#include "bmp_image.h"
#include "file_util.h"
#include "name_encoding.h"

enum PackMode { MODE_LZSS, MODE_RLE, MODE_STORED, MODE_SMALLEST };

// "lzss", "rle", "stored", "smallest"; false for another word.
bool parse_pack_mode(const std::string &word, PackMode &mode);

struct PackEntry {
    std::string name;  // as the user wrote it (UTF-8) until encode_entry_names stores it
    bool mask = false;
    int32_t x = 0, y = 0;       // placement, for a mask
    std::vector<uint8_t> data;  // the decoded bytes, a whole BMP file
    PackMode mode = MODE_SMALLEST;
    std::string source;  // where the entry comes from, for messages ("" when made here)
};

// The note a picture file's reading leaves: "FILE: 16-bit channels rounded
// to 8 bits" for a PNG of 16 bits a channel, else "".
std::string picture_file_note(const std::string &path, const std::vector<uint8_t> &bytes);

// Turns every entry's name into the bytes it is stored as, in `encoding`
// (write_names), and checks each against the revision's name field. False
// with one line naming the entry's source when a name has no spelling in the
// encoding, or does not fit the field once encoded; `writing` says which
// encoding was taken.
bool encode_entry_names(std::vector<PackEntry> &entries, const ArchiveLayout &layout, NameEncoding encoding,
                        NameWriting &writing, std::string &error);

// An archive of `layout` holding `entries` in this order.
bool build_cgf(const ArchiveLayout &layout, const std::vector<PackEntry> &entries, std::vector<uint8_t> &archive,
               std::string &error);

// Entries from a manifest, one entry a line ("#" starts a comment):
//   picture NAME FILE [MODE]
//   mask NAME FILE X Y [MODE]
// FILE is relative to the manifest's folder; MODE defaults to `mode`. Each
// FILE is stored as file_to_entry makes it.
// `notes` gets picture_file_note's lines.
bool read_manifest(const std::string &path, const ArchiveLayout &layout, PackMode mode, std::vector<PackEntry> &entries,
                   std::vector<std::string> &notes, std::string &error);

// Entries whose extraction gives back the pictures of `folder` and its
// subfolders (as kegsplit wrote them, or kegkit extract with --png): plain
// pictures first, then one mask per group of composed pictures with the
// same placement and alpha channel, each mask followed by its pictures.
// `split` counts the placements whose pictures needed more than one mask.
// `notes` gets picture_file_note's lines, and a line for each BMP file kept
// as it is because its pixels do not read.
bool repack_folder(const std::string &folder, const ArchiveLayout &layout, PackMode mode,
                   std::vector<PackEntry> &entries, size_t &split, std::vector<std::string> &notes, std::string &error);

// ---- picture files ----
// Picture files are read as what they hold, PNG or BMP, whatever their names
// say. A BMP file whose bytes the classic programs read as the kit reads them
// (BmpForm::plain) goes into an entry as it is; any other picture as the BMP
// file of its pixels that the kit's writer makes (picture_to_bmp).

// The bytes of a picture file. A file that may go into an entry `as_is` (a
// BMP file, by its name) is refused, unread, when it is larger than an entry
// of `layout` holds; any other when it is larger than any picture file the
// kit reads.
bool load_picture_file(const std::string &path, const ArchiveLayout &layout, bool as_is, std::vector<uint8_t> &bytes,
                       std::string &error);

// A picture file's bytes as an entry's, as create takes them: a 32-bit BI_RGB
// BMP whose fourth bytes are all 0 is opaque (stored with alpha 255). Refused,
// with one line naming `path`: an empty file, a file that is neither a PNG
// nor a BMP file, and one that does not read as a picture (a BMP whose pixels
// use a colour its table lacks among them), or is too large for `layout`.
bool picture_file_to_entry(const std::string &path, std::vector<uint8_t> &bytes, const ArchiveLayout &layout,
                           std::string &error);

// What a picture file holds. READ_UNREADABLE_BMP: a BMP file whose headers
// read but whose pixels do not (rows cut short, an unknown compression, ...),
// for repack to store as it is; `error` has the refusal all the same.
enum PictureRead { READ_PICTURE, READ_UNREADABLE_BMP, READ_REFUSED };
PictureRead read_picture_bytes(const std::string &path, const std::vector<uint8_t> &bytes, BmpAlphaRule alpha,
                               Picture &picture, BmpForm &form, bool &png, std::string &error);

// A PNG file image decoded; refused, naming `path`, with decode_png's reason.
bool decode_png_file(const std::string &path, const std::vector<uint8_t> &png, Picture &picture, std::string &error);

// A decoded picture as the BMP file that kegsplit would have written for
// its pixels: RGB 24-bit, RGBA 32-bit, indexed 8-bit with its palette.
// Refused, naming `path`, when the file would not fit an entry of `layout`.
bool picture_to_bmp(const std::string &path, const Picture &picture, const ArchiveLayout &layout,
                    std::vector<uint8_t> &bmp, std::string &error);

// A mask file's bytes as a mask entry's: an indexed PNG with its palette, or
// a grey PNG without alpha as the grey ramp (index = grey value); a BMP file
// must be indexed (1 to 8 bits): one that the classic programs read as it is
// goes in as its bytes, any other as an 8-bit one.
bool mask_file_to_entry(const std::string &path, const std::vector<uint8_t> &file, const ArchiveLayout &layout,
                        std::vector<uint8_t> &bmp, std::string &error);

// A picture or mask file's bytes as its entry's, as create takes them, by
// what the file holds whatever its name: picture_file_to_entry or
// mask_file_to_entry. Refused with one line naming `path`.
bool file_to_entry(const std::string &path, std::vector<uint8_t> &bytes, const ArchiveLayout &layout, bool mask,
                   std::string &error);

// Whether an entry of `layout` holds `size` decoded bytes; otherwise the
// refusal naming `path`.
bool check_entry_size(const std::string &path, uint64_t size, const ArchiveLayout &layout, std::string &error);

// ---- event tables ----
// evinfo.bin from lines "EVENT BASE DELTA", the names written in `encoding`
// (write_names; `writing` says which was taken), and back, the names read in
// `encoding` (read_names; `reading` says how).
bool build_event_table(const std::string &list_text, NameEncoding encoding, std::vector<uint8_t> &table,
                       NameWriting &writing, std::string &error);
bool print_event_table(const std::vector<uint8_t> &table, NameEncoding encoding, std::string &text,
                       NameReading &reading, std::string &error);

// The words of one line of a manifest or an event list; "#" starts a comment.
std::vector<std::string> words_of_line(const std::string &line);

// "cannot write PATH (REASON)" when the file cannot be written whole; it is
// written under a temporary name and renamed into place.
bool write_whole_file(const std::string &path, const std::vector<uint8_t> &data, std::string &error);
