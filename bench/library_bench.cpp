// library_bench.cpp: libkegkit's C API against the functions it calls, on
// the benchmark pictures: every picture of an archive decoded into pixels
// (kegkit_archive_pixels, RGBA or RGB, rows top-down, a picture under a mask
// composed straight into the caller's RGBA rows, against the walk, the
// composition and the BMP reader that kegkit extract --png runs, which
// leave the pixels in the kit's own layout), and the blend of a figure
// onto a background (kegkit_blend against composite_delta). The C API is
// to reach at least 0.95 of the internal throughput; bench/README.md has
// the figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "archive_walk.h"
#include "bench_data.h"
#include "bmp_image.h"
#include "composite.h"
#include "kegkit.h"
#include "packing.h"

namespace {

// The pictures as plain entries, then the large ones again under a figure
// mask, as a game's archive holds backgrounds and figures.
const std::vector<uint8_t> &bench_archive() {
    static const std::vector<uint8_t> archive = [] {
        std::vector<PackEntry> entries;
        const std::vector<BenchPicture> set = load_picture_set();
        for (const BenchPicture &p : set)
            entries.push_back(
                {p.name.substr(0, 12) + std::to_string(entries.size()), false, 0, 0, p.file, MODE_LZSS, ""});
        entries.push_back({"mask", true, 0, 0, make_figure_mask(1920, 1080, 7), MODE_LZSS, ""});
        for (const BenchPicture &p : set)
            if (p.width == 1920)
                entries.push_back({"fig" + std::to_string(entries.size()), false, 0, 0, p.file, MODE_LZSS, ""});
        std::vector<uint8_t> bytes;
        std::string error;
        if (!build_cgf(LAYOUT_2_13, entries, bytes, error)) {
            std::fprintf(stderr, "library_bench: %s\n", error.c_str());
            std::exit(1);
        }
        return bytes;
    }();
    return archive;
}

void decode_internal(benchmark::State &state) {
    const std::vector<uint8_t> &bytes = bench_archive();
    ArchiveWalk walk;
    open_archive_walk(read_from_memory(bytes), bytes.size(), LAYOUT_2_13, walk);
    FinishedPicture picture;
    uint64_t pixels = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < walk.count; ++i) {
            WalkItem item;
            walk_item_at(walk, i, item);
            if (item.kind != WALK_PICTURE) continue;
            finish_picture(item, LAYOUT_2_13, picture);
            if (picture.kind == FINISHED_COMPOSED) {
                benchmark::DoNotOptimize(picture.composed.pixels.get());
                pixels += uint64_t{picture.composed.width} * picture.composed.height;
                continue;
            }
            Picture plain;
            std::string reason;
            decode_bmp_image(picture.decoded.get(), picture.decoded_size, plain, reason);
            benchmark::DoNotOptimize(plain.buffer.pixels.get());
            pixels += uint64_t{plain.buffer.width} * plain.buffer.height;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(pixels));
}

void decode_c_api(benchmark::State &state) {
    const std::vector<uint8_t> &bytes = bench_archive();
    kegkit_archive *a = nullptr;
    kegkit_archive_open_memory(bytes.data(), bytes.size(), nullptr, &a);
    std::vector<uint8_t> buffer;
    uint64_t pixels = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kegkit_archive_count(a); ++i) {
            uint32_t w = 0, h = 0;
            int alpha = 0;
            if (kegkit_archive_picture_size(a, i, &w, &h, &alpha) != KEGKIT_OK) continue;
            const size_t size = size_t{w} * h * (alpha ? 4 : 3);
            if (buffer.size() < size) buffer.resize(size);
            kegkit_archive_pixels(a, i, alpha ? KEGKIT_RGBA8 : KEGKIT_RGB8, buffer.data(), size);
            benchmark::DoNotOptimize(buffer.data());
            pixels += uint64_t{w} * h;
        }
    }
    kegkit_archive_close(a);
    state.SetItemsProcessed(static_cast<int64_t>(pixels));
}

// A 1920x1080 background and a 960x720 figure with alpha.
struct BlendCase {
    PixelBuffer base, delta;
};

const BlendCase &blend_case() {
    static const BlendCase c = [] {
        BlendCase b;
        for (const BenchPicture &p : load_picture_set()) {
            if (p.width != 1920) continue;
            if (!b.base.pixels)
                b.base = pixels_from_bmp(p.file, 3, true, 0);
            else if (!b.delta.pixels)
                b.delta = pixels_from_bmp(p.file, 4, false, 5, 960, 720);
        }
        return b;
    }();
    return c;
}

void blend_internal(benchmark::State &state) {
    const BlendCase &c = blend_case();
    PixelBuffer base;
    base.pixels.reset(new uint8_t[static_cast<size_t>(c.base.size)]);
    std::memcpy(base.pixels.get(), c.base.pixels.get(), static_cast<size_t>(c.base.size));
    base.size = c.base.size, base.width = c.base.width, base.height = c.base.height;
    base.bytes_per_pixel = c.base.bytes_per_pixel, base.stride = c.base.stride;
    for (auto _ : state) benchmark::DoNotOptimize(composite_delta(base, c.delta, 400, 200));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * c.delta.width * c.delta.height);
}

void blend_c_api(benchmark::State &state) {
    const BlendCase &c = blend_case();
    // The same pixels in the C API's layout: rows top-down.
    const auto top_down = [](const PixelBuffer &p) {
        std::vector<uint8_t> rows(static_cast<size_t>(p.size));
        for (uint32_t y = 0; y < p.height; ++y)
            std::memcpy(rows.data() + size_t{y} * static_cast<size_t>(p.stride),
                        p.pixels.get() + size_t{p.height - 1 - y} * static_cast<size_t>(p.stride),
                        static_cast<size_t>(p.stride));
        return rows;
    };
    std::vector<uint8_t> base = top_down(c.base), delta = top_down(c.delta);
    kegkit_image b{base.data(), c.base.width, c.base.height, 3, static_cast<size_t>(c.base.stride)};
    kegkit_image d{delta.data(), c.delta.width, c.delta.height, 4, static_cast<size_t>(c.delta.stride)};
    for (auto _ : state) benchmark::DoNotOptimize(kegkit_blend(&b, &d, 400, 200));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * c.delta.width * c.delta.height);
}

}  // namespace

BENCHMARK(decode_internal)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_c_api)->Unit(benchmark::kMillisecond);
BENCHMARK(blend_internal)->Unit(benchmark::kMillisecond);
BENCHMARK(blend_c_api)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
