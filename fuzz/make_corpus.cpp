// make_corpus.cpp: writes the seed corpora under fuzz/corpus/<harness>/:
// valid archives of each revision, BMPs of each depth, event tables with
// pictures, packed streams. Run it from the source tree's top folder.
#include <cstring>
#include <filesystem>
#include <string>

#include "decoders.h"
#include "png_image.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The seed goes to fuzz/corpus/<harness>/<name>, and the folder is made first. The path is
// relative, so the program must be run from the tree's top folder.
void seed(const std::string &harness, const std::string &name, const Bytes &data) {
    const fs::path dir = fs::path("fuzz/corpus") / harness;
    fs::create_directories(dir);
    write_file_bytes((dir / name).string(), data);
}

// Copies the prefix bytes and then appends rest after them. With an empty rest, the result is the
// prefix alone.
Bytes with_prefix(std::initializer_list<uint8_t> prefix, const Bytes &rest) {
    Bytes b(prefix);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// Puts two bytes, high byte first, ahead of the stream for the harness to read. Only the low 16
// bits survive: 600 gives 0x02, 0x58, and 65536 would give 0, 0.
Bytes capacity_prefix(size_t capacity, const Bytes &rest) {
    return with_prefix({static_cast<uint8_t>(capacity >> 8), static_cast<uint8_t>(capacity)}, rest);
}

// Uses the same byte order as capacity_prefix, high byte first, which is how merge_record_fuzzer
// reads its split from bytes 96 and 97.
Bytes le16(size_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

}  // namespace

int main() {
    // Most harnesses below share this picture and mask, so their seeds describe one image.
    const Bytes pic = make_bmp24(7, 5, 1), mask = make_mask8(7, 5, 2);
    Bytes text(600);
    // Builds 600 bytes that cycle through the 20-character phrase thirty times, so the encoder has
    // long repeats to match.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("the quick brown fox "[i % 20]);

    seed("lzss_decode", "pic", capacity_prefix(pic.size(), encode_lzss_simple(pic)));
    seed("lzss_decode", "text", capacity_prefix(text.size(), encode_lzss_simple(text)));
    // The doc-vectors seeds are fixed byte sequences with their own capacities, 64 and 7, rather
    // than encoder output.
    seed("lzss_decode", "doc-vectors", capacity_prefix(64, {0x01, 0x41, 0xEE, 0xF2, 0x00, 0x00, 0x00}));
    seed("rle_decode", "pic", capacity_prefix(pic.size(), encode_rle_simple(pic)));
    seed("rle_decode", "doc-vectors", capacity_prefix(7, {0x03, 0x41, 0x00, 0x02, 0x42, 0x43, 0x00, 0x00, 0x02, 0x44}));

    // names[i] and layouts[i] go together, and i also becomes the first byte of the
    // archive_extract seed.
    const ArchiveLayout *layouts[] = {&LAYOUT_2_11, &LAYOUT_2_12, &LAYOUT_2_13};
    const char *names[] = {"v211", "v212", "v213"};
    for (int i = 0; i < 3; ++i) {
        std::vector<TestEntry> entries = {{"bg01.bmp", false, 0, 0, pic, PACK_LZSS},
                                          {"m", true, -3, 4, mask, PACK_RLE},
                                          {"ev01.bmp", false, 0, 0, pic, PACK_LZSS},
                                          {"ev02.bmp", false, 0, 0, make_bmp24(3, -2, 3), PACK_RLE}};
        // Only the 2.13 layout gets a stored entry, because KEGKIT_MODE_STORED is allowed in 2.13
        // alone.
        if (i == 2) entries.push_back({"ev03.bmp", false, 0, 0, pic, PACK_STORED});
        seed("archive_extract", names[i], with_prefix({static_cast<uint8_t>(i)}, build_archive(*layouts[i], entries)));
    }

    // The first two bytes are pic's size, high byte first. mask_compose_fuzzer cuts its input at
    // that point, so this seed splits exactly between the picture file and the mask file.
    seed("mask_compose", "pic-mask",
         with_prefix({static_cast<uint8_t>(pic.size() >> 8), static_cast<uint8_t>(pic.size())}, [&] {
             // The lambda runs at once and yields pic followed by mask.
             Bytes b = pic;
             b.insert(b.end(), mask.begin(), mask.end());
             return b;
         }()));

    seed("bmp_read", "24", with_prefix({0}, pic));
    seed("bmp_read", "32", with_prefix({0}, make_bmp32(5, 4, 1)));
    seed("bmp_read", "8", with_prefix({0}, mask));
    seed("bmp_read", "8-expand", with_prefix({0x10}, mask));
    Bytes sixteen = make_bmp24(4, 2, 0);
    // Byte 28 of a BMP file is the low byte of the bits-per-pixel field. This relabels the 24-bit
    // file as 16-bit and leaves its pixel bytes as they are.
    sixteen[28] = 16;
    seed("bmp_read", "16", with_prefix({0}, sixteen));
    seed("bmp_read", "top-down", with_prefix({0}, make_bmp24(3, -3, 4)));
    // The forms image editors write, each under both alpha rules' bits.
    const Bytes four = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
    // Each form is a name and a whole BMP file built by make_bmp_file from a header description, a
    // size, a colour table and pixel bytes.
    const struct {
        const char *name;
        Bytes file;
    } forms[] = {
        {"1", make_bmp_file({40, 1}, 9, 2, Bytes(four.begin(), four.begin() + 8), Bytes(8, 0xA5))},
        {"2", make_bmp_file({40, 2}, 5, 2, four, {0x1B, 0x00, 0, 0, 0xE4, 0x40, 0, 0})},
        {"4", make_bmp_file({40, 4}, 5, 2, four, {0x01, 0x23, 0x00, 0, 0x32, 0x10, 0x10, 0})},
        {"rle8", make_bmp_file({40, 8, 1}, 5, 3, four, {2, 1, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 3, 0, 1})},
        {"rle4", make_bmp_file({40, 4, 2}, 5, 2, four, {5, 0x01, 0, 0, 0, 3, 0x23, 0x00, 0, 2, 1, 0, 1, 0x11, 0, 1})},
        {"565", make_bmp_file({40, 16, 3, {0xF800, 0x07E0, 0x1F, 0}}, 3, 2, {}, Bytes(16, 0x5A))},
        {"555", make_bmp_file({40, 16}, 3, 2, {}, Bytes(16, 0x3C))},
        {"v5-rgba", make_bmp_file({124, 32, 3, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}}, 2, 2, {}, Bytes(16, 0x81))},
        {"4444", make_bmp_file({124, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}}, 2, 2, {}, Bytes(8, 0x96))},
        {"alphabitfields",
         make_bmp_file({40, 32, 6, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}}, 2, 1, {}, Bytes(8, 0xC3))},
        {"os2-core", make_bmp_file({12, 8}, 3, 2, Bytes(four.begin(), four.begin() + 12), Bytes(8, 2))},
        {"os2-v2", make_bmp_file({16, 24}, 2, 2, {}, Bytes(16, 0x77))},
        {"zero-alpha", make_bmp_file({40, 32}, 2, -2, {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1, 0})},
    };
    // Each form is seeded twice, with first byte 0 and with first byte 1, the second under a -kept
    // name.
    for (const auto &f : forms) {
        seed("bmp_image", f.name, with_prefix({0}, f.file));
        seed("bmp_image", std::string(f.name) + "-kept", with_prefix({1}, f.file));
    }

    seed("encode_round_trip", "text", text);
    seed("encode_round_trip", "pic", pic);
    // The archive_list seeds use i + 1 as their first byte, not i as the archive_extract seeds do.
    for (int i = 0; i < 3; ++i)
        seed("archive_list", names[i],
             with_prefix({static_cast<uint8_t>(i + 1)},
                         build_archive(*layouts[i], {{"bg01.bmp", false, 0, 0, pic, PACK_LZSS},
                                                     {"m", true, 1, 2, mask, PACK_RLE}})));

    const Bytes base = make_bmp24(12, 10, 5), delta = make_bmp32(4, 3, 6);
    Bytes record = make_event_table({{"ev01", "bg01", "fc01"}});
    // Two 16-bit little-endian values per file, as merge_record_fuzzer reads them: the base at x
    // 0, y 0 and the delta at x 3, y 2.
    record.insert(record.end(), {0, 0, 0, 0, 3, 0, 2, 0});  // base at (0, 0), delta at (3, 2)
    // The split written at bytes 96 and 97 is base's size, so the fuzzer cuts the pictures exactly
    // between base and delta.
    const Bytes split = le16(base.size());
    record.insert(record.end(), split.begin(), split.end());
    record.insert(record.end(), base.begin(), base.end());
    record.insert(record.end(), delta.begin(), delta.end());
    // With these placements the fuzzer writes bg01.bmp and fc01+x3y2.bmp; a zero placement drops
    // the suffix.
    seed("merge_record", "ev01", record);

    // PNG files of each kind from our encoder: stored (level 0), so that
    // mutations of the pixels keep the stream whole, and compressed.
    const auto png_seed = [](const std::string &name, PictureKind kind, uint32_t w, uint32_t h, uint32_t bpp,
                             const PngOptions &options) {
        Picture p;
        p.kind = kind;
        p.buffer.width = w;
        p.buffer.height = h;
        p.buffer.bytes_per_pixel = static_cast<int32_t>(bpp);
        // Rows are padded to a multiple of 4 bytes: 7 pixels of 3 bytes is 21, rounded up to 24,
        // so 7 by 5 takes 120 bytes.
        p.buffer.stride = static_cast<int32_t>((w * bpp + 3) & ~3u);
        p.buffer.size = p.buffer.stride * static_cast<int32_t>(h);
        // The trailing () zero-fills the array before the pattern is written over it.
        p.buffer.pixels.reset(new uint8_t[static_cast<size_t>(p.buffer.size)]());
        // Fills every byte, padding included, with the values 0 to 4 in a fixed pattern, so each
        // seed's pixels vary.
        for (int32_t i = 0; i < p.buffer.size; ++i) p.buffer.pixels[i] = static_cast<uint8_t>(i * 7 % 5);
        p.palette_count = 3;
        std::memcpy(p.palette, "\10\20\30\0\200\0\0\0\0\0\377\0", 12);
        Bytes png;
        std::string error;
        // A failed encode stops the program, rather than leaving a seed missing without notice.
        if (!encode_png(picture_view(p), options, png, error)) std::abort();
        seed("png_read", name, png);
    };
    // The options are a level and a filter choice: level 0 with no filter for the stored seeds,
    // defaults for the others.
    png_seed("rgb-stored", PICTURE_RGB, 7, 5, 3, {0, PNG_FILTER_NONE});
    png_seed("rgb", PICTURE_RGB, 7, 5, 3, {});
    png_seed("rgba-stored", PICTURE_RGBA, 6, 4, 4, {0, PNG_FILTER_NONE});
    png_seed("rgba-filters", PICTURE_RGBA, 6, 4, 4, {12, PNG_FILTER_ALL});
    png_seed("indexed-stored", PICTURE_INDEXED, 5, 3, 1, {0, PNG_FILTER_NONE});
    png_seed("one-pixel", PICTURE_RGB, 1, 1, 3, {});
    // libkegkit's API: archives of each revision, read as found (first byte 3).
    for (const ArchiveLayout *l : {&LAYOUT_2_11, &LAYOUT_2_12, &LAYOUT_2_13})
        seed("library_api", std::string("found-") + l->revision,
             with_prefix({3}, build_archive(*l, {{"bg.bmp", false, 0, 0, pic, PACK_LZSS},
                                                 {"m", true, 1, 2, mask, PACK_RLE},
                                                 {"fc.bmp", false, 0, 0, pic, PACK_LZSS}})));
    // Every seed was written without error, or the program would already have aborted.
    return 0;
}
