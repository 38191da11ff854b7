// python_pixels_baseline.cpp: the baseline of python_pixels_bench.py: every
// picture of an archive into a buffer of its own size, through libkegkit's
// C API as a C++ program calls it, and as kegkit's Entry.pixels() does:
// kegkit_archive_entry (to pass over masks), kegkit_archive_picture_size,
// kegkit_archive_pixels. The pixels go into one buffer kept from picture to
// picture (the kindest case for C++: Python allocates an array for each
// picture, and touches its pages afresh). A pass opens the archive, decodes
// every picture and closes it. Prints the best pass's seconds, the pixel
// bytes of a pass, and the seconds that the size calls alone took in it.
//   python_pixels_baseline ARCHIVE PASSES
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kegkit.h"

namespace {

struct Pass {
    double seconds = 0;
    double size_seconds = 0;
    unsigned long long bytes = 0;
};

bool run_pass(const char *path, std::vector<uint8_t> &pixels, Pass &pass) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    kegkit_archive *archive = nullptr;
    if (kegkit_archive_open_path(path, nullptr, &archive) != KEGKIT_OK) {
        std::fprintf(stderr, "%s\n", kegkit_archive_message(archive));
        kegkit_archive_close(archive);
        return false;
    }
    const uint32_t count = kegkit_archive_count(archive);
    for (uint32_t i = 0; i < count; ++i) {
        kegkit_entry entry{};
        entry.struct_size = sizeof entry;
        if (kegkit_archive_entry(archive, i, &entry) != KEGKIT_OK || entry.is_mask) continue;
        uint32_t width = 0, height = 0;
        int alpha = 0;
        const auto sized = Clock::now();
        if (kegkit_archive_picture_size(archive, i, &width, &height, &alpha) != KEGKIT_OK) continue;
        pass.size_seconds += std::chrono::duration<double>(Clock::now() - sized).count();
        const size_t size = size_t{width} * height * (alpha ? 4 : 3);
        if (pixels.size() < size + 1) pixels.resize(size + 1);
        if (kegkit_archive_pixels(archive, i, alpha ? KEGKIT_RGBA8 : KEGKIT_RGB8, pixels.data(), pixels.size()) !=
            KEGKIT_OK) {
            std::fprintf(stderr, "%s\n", kegkit_archive_message(archive));
            kegkit_archive_close(archive);
            return false;
        }
        pass.bytes += size;
    }
    kegkit_archive_close(archive);
    pass.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: python_pixels_baseline ARCHIVE PASSES\n");
        return 2;
    }
    const int passes = std::atoi(argv[2]);
    Pass best;
    best.seconds = 1e30;
    std::vector<uint8_t> pixels;
    for (int n = 0; n < passes; ++n) {
        Pass pass;
        if (!run_pass(argv[1], pixels, pass)) return 1;
        if (pass.seconds < best.seconds) best = pass;
    }
    std::printf("seconds %.6f\nbytes %llu\nsize_seconds %.6f\n", best.seconds, best.bytes, best.size_seconds);
    return 0;
}
