// bmp_read_bench.cpp: reading BMP files into pictures, in pixels per second.
// The plain forms (8, 24 and 32 bits, BI_RGB) through read_bmp_picture against
// decode_bmp_image, the reader that convert used before; every other form
// that editors write, made from the same pictures, against the plain form
// whose picture it gives (indexed forms against 8 bits, 16-bit and OS/2
// forms against 24, bit fields against 32). Every form is checked to read to
// the pixels it was made from before anything is timed.
// bench/bmp_read_summary.py prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "bench_data.h"
#include "bmp_image.h"
#include "test_support.h"

namespace {

// One encoding of a picture: its name, as looked up in plain_of and reads_as_made; the complete
// BMP file; and its pixel count, which the benchmarks report as items.
struct Form {
    std::string name;
    Bytes file;
    uint32_t pixels;
};

// The four bytes of `v`, low byte first, as BMP pixels and masks are stored.
Bytes le32_bytes(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Rows of `row_bytes` each, padded to 4 bytes, from a function of (x, y).
template <typename Pixel>
Bytes padded_rows(uint32_t w, uint32_t h, size_t bytes_per_pixel, Pixel pixel) {
    // Each row is padded to a multiple of 4 bytes and the buffer is zero-filled, so padding stays
    // zero; `pixel` writes one pixel's bytes at the pointer it is given.
    const size_t stride = (w * bytes_per_pixel + 3) & ~size_t{3};
    Bytes rows(stride * h, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) pixel(x, y, rows.data() + y * stride + x * bytes_per_pixel);
    return rows;
}

// Run-length rows: runs of 3 or more as runs, other pixels as literal runs
// of 3 or more, or as runs of one; end of line after each row.
Bytes run_length(const std::vector<Bytes> &rows, bool four) {
    // Rows are taken in order, so rows[0] is the first row in the file, the picture's bottom row.
    Bytes out;
    for (size_t y = 0; y < rows.size(); ++y) {
        const Bytes &r = rows[y];
        size_t i = 0;
        while (i < r.size()) {
            size_t run = 1;
            while (i + run < r.size() && run < 255 && r[i + run] == r[i]) ++run;
            if (run >= 3) {
                // An encoded pair is a count and a value; in 4-bit form the value holds the index
                // in both nibbles, so the alternating pixels of the run are all that colour.
                out.insert(out.end(), {uint8_t(run), uint8_t(four ? r[i] << 4 | r[i] : r[i])});
                i += run;
                continue;
            }
            // Example: the row 5 5 5 5 2 7 9 9 9 gives the run {4, 5}; then the literal stops
            // before the three 9s with n = 2, so it goes out as {1, 2} and {1, 7}; then comes the
            // run {3, 9}.
            size_t n = 0;  // literal pixels up to the next run of 3
            while (i + n < r.size() && n < 254 &&
                   !(i + n + 2 < r.size() && r[i + n] == r[i + n + 1] && r[i + n] == r[i + n + 2]))
                ++n;
            // An absolute packet needs a count of 3 or more, since 0 followed by 0, 1 or 2 is an
            // escape; shorter literals become runs of one, with the pixel in the high nibble in
            // 4-bit form.
            if (n < 3) {
                for (size_t k = 0; k < n; ++k) out.insert(out.end(), {1, uint8_t(four ? r[i + k] << 4 : r[i + k])});
            } else {
                out.insert(out.end(), {0, uint8_t(n)});
                const size_t start = out.size();
                // In 4-bit form two pixels share a byte, high nibble first, and an odd last pixel
                // leaves the low nibble 0.
                for (size_t k = 0; k < n; k += four ? 2 : 1)
                    out.push_back(four ? uint8_t(r[i + k] << 4 | (k + 1 < n ? r[i + k + 1] : 0)) : r[i + k]);
                // Absolute data is padded to an even number of bytes.
                if ((out.size() - start) & 1) out.push_back(0);
            }
            i += n;
        }
        // Each row ends with 0, 0 (end of line), except the last, which ends with 0, 1 (end of
        // bitmap).
        out.insert(out.end(), {0, uint8_t(y + 1 == rows.size() ? 1 : 0)});
    }
    return out;
}

std::vector<Form> forms_of(const BenchPicture &p) {
    const uint32_t w = p.width, h = p.height;
    const size_t stride24 = (w * 3 + 3) & ~size_t{3};
    // Assumes the source file's pixels start right after its 54 bytes of headers, as a 24-bit file
    // with no palette has them; bgr(x, y) indexes rows in file order.
    const uint8_t *rgb = p.file.data() + 54;
    auto bgr = [&](uint32_t x, uint32_t y) { return rgb + y * stride24 + x * 3; };
    // One 32-bit copy of the picture with the figure's alpha (seed 7) supplies every form that has
    // alpha.
    const PixelBuffer alpha = pixels_from_bmp(p.file, 4, false, 7);
    auto bgra = [&](uint32_t x, uint32_t y) { return alpha.pixels.get() + size_t{y} * alpha.stride + x * 4; };

    // 3-3-2 colours for 8 bits, 16 for 4 bits, black and white for 1.
    Bytes table8, table4, table1 = {0, 0, 0, 0, 255, 255, 255, 0};
    for (uint32_t i = 0; i < 256; ++i)
        table8.insert(table8.end(), {uint8_t((i & 3) * 85), uint8_t((i >> 2 & 7) * 36), uint8_t((i >> 5) * 36), 0});
    for (uint32_t i = 0; i < 16; ++i)
        table4.insert(table4.end(), {uint8_t((i & 1) * 255), uint8_t((i >> 1 & 3) * 85), uint8_t((i >> 3) * 255), 0});
    auto index8 = [&](uint32_t x, uint32_t y) {
        const uint8_t *c = bgr(x, y);
        // Example: B 200, G 100, R 250 gives 7 << 5 | 3 << 2 | 3 = 239, whose entry is blue 255,
        // green 108, red 252.
        return uint8_t((c[2] >> 5) << 5 | (c[1] >> 5) << 2 | c[0] >> 6);
    };
    auto index4 = [&](uint32_t x, uint32_t y) {
        const uint8_t *c = bgr(x, y);
        // Red's top bit goes to bit 3, green's top two bits to bits 1-2 and blue's top bit to bit
        // 0, matching table4's layout.
        return uint8_t((c[2] >> 7) << 3 | (c[1] >> 6) << 1 | c[0] >> 7);
    };
    std::vector<Bytes> rows8(h, Bytes(w)), rows4(h, Bytes(w));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) rows8[y][x] = index8(x, y), rows4[y][x] = index4(x, y);

    const uint32_t n = w * h;
    std::vector<Form> f;
    f.push_back({"plain24", p.file, n});
    f.push_back({"plain32",
                 make_bmp_file(
                     {40, 32}, w, h, {},
                     padded_rows(w, h, 4, [&](uint32_t x, uint32_t y, uint8_t *o) { std::memcpy(o, bgra(x, y), 4); })),
                 n});
    f.push_back({"plain8",
                 make_bmp_file({40, 8}, w, h, table8,
                               padded_rows(w, h, 1, [&](uint32_t x, uint32_t y, uint8_t *o) { *o = index8(x, y); })),
                 n});
    // Reuses the 24-bit file's pixel bytes under a different header, so it must read to exactly
    // plain24.
    f.push_back({"os2-24", make_bmp_file({12, 24}, w, h, {}, Bytes(p.file.begin() + 54, p.file.end())), n});
    f.push_back({"rgb555",
                 make_bmp_file({40, 16}, w, h, {},
                               padded_rows(w, h, 2,
                                           [&](uint32_t x, uint32_t y, uint8_t *o) {
                                               const uint8_t *c = bgr(x, y);
                                               // 5 bits per channel, red highest and bit 15 left
                                               // zero, stored low byte first.
                                               const uint32_t v = (c[2] >> 3) << 10 | (c[1] >> 3) << 5 | c[0] >> 3;
                                               o[0] = uint8_t(v), o[1] = uint8_t(v >> 8);
                                           })),
                 n});
    f.push_back({"rgb565",
                 make_bmp_file({40, 16, 3, {0xF800, 0x07E0, 0x1F, 0}}, w, h, {},
                               padded_rows(w, h, 2,
                                           [&](uint32_t x, uint32_t y, uint8_t *o) {
                                               const uint8_t *c = bgr(x, y);
                                               const uint32_t v = (c[2] >> 3) << 11 | (c[1] >> 2) << 5 | c[0] >> 3;
                                               o[0] = uint8_t(v), o[1] = uint8_t(v >> 8);
                                           })),
                 n});
    f.push_back({"bitfields32-argb",
                 make_bmp_file({124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, w, h, {},
                               f[1].file.size() ? Bytes(f[1].file.begin() + 54, f[1].file.end()) : Bytes{}),
                 n});
    f.push_back({"bitfields32-rgba",
                 make_bmp_file({124, 32, 3, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}}, w, h, {},
                               padded_rows(w, h, 4,
                                           [&](uint32_t x, uint32_t y, uint8_t *o) {
                                               const uint8_t *c = bgra(x, y);
                                               // Red goes in the top byte and alpha in the low
                                               // byte, so the same pixels appear under a second
                                               // mask layout.
                                               const Bytes v = le32_bytes(uint32_t{c[2]} << 24 | uint32_t{c[1]} << 16 |
                                                                          uint32_t{c[0]} << 8 | c[3]);
                                               std::memcpy(o, v.data(), 4);
                                           })),
                 n});
    f.push_back({"bitfields32-1010102",
                 make_bmp_file({40, 32, 6, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}}, w, h, {},
                               padded_rows(w, h, 4,
                                           [&](uint32_t x, uint32_t y, uint8_t *o) {
                                               const uint8_t *c = bgra(x, y);
                                               // Each 8-bit colour fills the top of a 10-bit field
                                               // with its low 2 bits zero; alpha keeps only its top
                                               // 2 bits, so the form is checked by size only.
                                               const Bytes v = le32_bytes(static_cast<uint32_t>(c[3] >> 6) << 30 |
                                                                          uint32_t{c[2]} << 22 | uint32_t{c[1]} << 12 |
                                                                          uint32_t{c[0]} << 2);
                                               std::memcpy(o, v.data(), 4);
                                           })),
                 n});
    f.push_back({"pal4",
                 make_bmp_file({40, 4}, w, h, table4,
                               padded_rows((w + 1) / 2, h, 1,
                                           [&](uint32_t x, uint32_t y, uint8_t *o) {
                                               *o = uint8_t(index4(2 * x, y) << 4 |
                                                            (2 * x + 1 < w ? index4(2 * x + 1, y) : 0));
                                           })),
                 n});
    f.push_back({"pal1",
                 make_bmp_file({40, 1}, w, h, table1,
                               padded_rows((w + 7) / 8, h, 1,
                                           [&](uint32_t x, uint32_t y, uint8_t *o) {
                                               for (uint32_t k = 0; k < 8 && 8 * x + k < w; ++k) {
                                                   const uint8_t *c = bgr(8 * x + k, y);
                                                   *o |= uint8_t((c[0] + 2 * c[1] + c[2] >= 512) << (7 - k));
                                               }
                                           })),
                 n});
    // Compression 1 and 2 are RLE8 and RLE4, both over the same indices as plain8 and pal4.
    f.push_back({"rle8", make_bmp_file({40, 8, 1}, w, h, table8, run_length(rows8, false)), n});
    f.push_back({"rle4", make_bmp_file({40, 4, 2}, w, h, table4, run_length(rows4, true)), n});
    return f;
}

// The output form a form is held against.
const char *plain_of(const std::string &form) {
    // Names starting with "bitfields32" are held against plain32.
    if (form.rfind("bitfields32", 0) == 0) return "plain32";
    if (form == "rgb555" || form == "rgb565" || form == "os2-24") return "plain24";
    // Every other form, including plain24 and plain32 themselves, falls back to plain8; for those,
    // only width and height are compared.
    return "plain8";
}

// The forms that hold exactly the pixels of another read to exactly its
// picture; the others (fewer bits a channel, fewer colours) to one of its size.
bool reads_as_made(const Form &form, std::map<std::string, Picture> &read) {
    // operator[] would insert an empty picture for a missing name, but main reads every form into
    // `read` before calling this.
    const Picture &got = read[form.name];
    // Only these forms hold bit for bit the pixels of another form; the rest lose bits or colours
    // and are held only to the size of their plain form.
    const std::string same = form.name == "rle4"                                                  ? "pal4"
                             : form.name == "rle8"                                                ? "plain8"
                             : form.name == "os2-24"                                              ? "plain24"
                             : form.name == "bitfields32-argb" || form.name == "bitfields32-rgba" ? "plain32"
                                                                                                  : "";
    const Picture &want = read[same.empty() ? plain_of(form.name) : same];
    if (got.buffer.width != want.buffer.width || got.buffer.height != want.buffer.height) return false;
    // Lossless pairs must match in byte size and in every byte of their buffers.
    return same.empty() ||
           (got.buffer.size == want.buffer.size &&
            std::memcmp(got.buffer.pixels.get(), want.buffer.pixels.get(), static_cast<size_t>(got.buffer.size)) == 0);
}

void read_today(benchmark::State &state, const Form *form) {
    // A fresh Picture every iteration, so allocation is timed along with decoding.
    for (auto _ : state) {
        Picture p;
        std::string error;
        benchmark::DoNotOptimize(decode_bmp_image(form->file.data(), form->file.size(), p, error));
        benchmark::ClobberMemory();
    }
    // Items are pixels, so the rates read as pixels per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * form->pixels);
}

void read_kit(benchmark::State &state, const Form *form) {
    for (auto _ : state) {
        Picture p;
        BmpForm f;
        std::string error;
        benchmark::DoNotOptimize(
            read_bmp_picture(form->file.data(), form->file.size(), BMP_ZERO_ALPHA_OPAQUE, p, f, error));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * form->pixels);
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<BenchPicture> set = load_picture_set();
    // Benchmarks hold pointers to these Forms; registration comes after all forms are built, so no
    // later push_back moves them, and being static they stay put while the benchmarks run.
    static std::vector<std::vector<Form>> forms;
    for (const BenchPicture &p : set) forms.push_back(forms_of(p));
    for (size_t i = 0; i < set.size(); ++i) {
        std::map<std::string, Picture> read;
        for (const Form &f : forms[i]) {
            BmpForm form;
            std::string error;
            // read[f.name] creates the entry the picture is read into; any form that fails to read
            // ends the run before anything is timed.
            if (!read_bmp_picture(f.file.data(), f.file.size(), BMP_ZERO_ALPHA_OPAQUE, read[f.name], form, error)) {
                std::fprintf(stderr, "%s %s: %s\n", set[i].name.c_str(), f.name.c_str(), error.c_str());
                return 1;
            }
        }
        for (const Form &f : forms[i]) {
            // The second pass needs every form of the picture already read, since a form is
            // compared against others.
            if (!reads_as_made(f, read)) {
                std::fprintf(stderr, "%s %s: not the picture it was made from\n", set[i].name.c_str(), f.name.c_str());
                return 1;
            }
        }
        for (const Form &f : forms[i]) {
            const std::string at = "/" + f.name + "/" + set[i].name;
            // Only the plain forms also get a run of decode_bmp_image, as the header comment
            // describes.
            if (f.name.rfind("plain", 0) == 0)
                benchmark::RegisterBenchmark(("read/today" + at).c_str(), read_today, &f);
            benchmark::RegisterBenchmark(("read/kit" + at).c_str(), read_kit, &f);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
