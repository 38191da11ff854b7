// library_api_fuzzer.cpp: libkegkit's C API over any bytes. The first byte
// picks the revision (its low bits: 2.11, 2.12, 2.13 or found) and how names
// are read; the rest is an archive, opened from memory under small limits.
// Every entry is listed, asked for as a BMP file and as pixels, and every
// two pictures are blended; the same bytes are read as an event table too.
// A status other than KEGKIT_OK must come with a message.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "kegkit.h"

namespace {

constexpr uint64_t LIMIT = 8 << 20;

std::vector<uint8_t> rgba_of(kegkit_archive *a, uint32_t i, uint32_t &w, uint32_t &h) {
    std::vector<uint8_t> pixels;
    if (kegkit_archive_picture_size(a, i, &w, &h, nullptr) != KEGKIT_OK) {
        FUZZ_ASSERT(*kegkit_archive_message(a) != '\0');
        return pixels;
    }
    FUZZ_ASSERT(uint64_t{w} * h * 4 <= LIMIT * 2);
    pixels.resize(size_t{w} * h * 4);
    FUZZ_ASSERT(kegkit_archive_pixels(a, i, KEGKIT_RGBA8, pixels.data(), pixels.size()) == KEGKIT_OK);
    return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const char *revisions[] = {"2.11", "2.12", "2.13", ""};
    const char *names[] = {"auto", "cp932", "gbk", "utf-8", "raw"};
    kegkit_options *o = nullptr;
    FUZZ_ASSERT(kegkit_options_new(&o) == KEGKIT_OK);
    kegkit_options_set_revision(o, revisions[data[0] & 3]);
    kegkit_options_set_names(o, names[(data[0] >> 2) % 5]);
    kegkit_options_set_limit(o, KEGKIT_LIMIT_PICTURE_BYTES, LIMIT);
    kegkit_options_set_limit(o, KEGKIT_LIMIT_ALLOCATION, LIMIT);
    kegkit_options_set_limit(o, KEGKIT_LIMIT_ENTRIES, 4096);

    kegkit_archive *a = nullptr;
    if (kegkit_archive_open_memory(data + 1, size - 1, o, &a) != KEGKIT_OK) {
        FUZZ_ASSERT(*kegkit_archive_message(a) != '\0');
    } else {
        std::vector<uint8_t> last;
        uint32_t last_w = 0, last_h = 0;
        // Entries may share their bytes: a small input can hold many large
        // pictures. Past a budget of pixels the rest are only listed.
        uint64_t budget = 4 * LIMIT;
        for (uint32_t i = 0; i < kegkit_archive_count(a) && i < 64; ++i) {
            kegkit_entry e;
            e.struct_size = sizeof e;
            FUZZ_ASSERT(kegkit_archive_entry(a, i, &e) == KEGKIT_OK);
            FUZZ_ASSERT(std::strlen(e.raw_name) <= e.raw_name_size);
            if (budget == 0) continue;
            size_t bmp_size = 0;
            if (kegkit_archive_bmp(a, i, nullptr, 0, &bmp_size) == KEGKIT_OK && bmp_size <= LIMIT * 2) {
                std::vector<uint8_t> bmp(bmp_size);
                FUZZ_ASSERT(kegkit_archive_bmp(a, i, bmp.data(), bmp.size(), &bmp_size) == KEGKIT_OK);
            }
            uint32_t w = 0, h = 0;
            std::vector<uint8_t> pixels = rgba_of(a, i, w, h);
            budget -= std::min<uint64_t>(budget, pixels.size() + bmp_size);
            if (pixels.empty() && uint64_t{w} * h > 0) continue;
            if (!last.empty() || (last_w == 0 && last_h == 0 && i > 0)) {
                kegkit_image base{last.data(), last_w, last_h, 4, size_t{last_w} * 4};
                kegkit_image delta{pixels.data(), w, h, 4, size_t{w} * 4};
                if (base.pixels && delta.pixels) {
                    const kegkit_status s = kegkit_blend(&base, &delta, 0, 0);
                    FUZZ_ASSERT(s == KEGKIT_OK || s == KEGKIT_ERROR_NO_FIT);
                }
            }
            last = std::move(pixels);
            last_w = w;
            last_h = h;
        }
    }
    kegkit_archive_close(a);

    kegkit_events *t = nullptr;
    if (kegkit_events_open_memory(data + 1, size - 1, o, &t) == KEGKIT_OK) {
        for (uint32_t i = 0; i < kegkit_events_count(t) && i < 16; ++i) {
            const char *event, *base, *delta;
            FUZZ_ASSERT(kegkit_events_record(t, i, &event, &base, &delta) == KEGKIT_OK);
        }
    } else {
        FUZZ_ASSERT(*kegkit_events_message(t) != '\0');
    }
    kegkit_events_close(t);
    kegkit_options_free(o);
    return 0;
}
