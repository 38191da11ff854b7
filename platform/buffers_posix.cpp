// buffers_posix.cpp: large buffers on their own huge pages where the system
// has them (Linux), and threads, of which the browser build has none.
#include <sys/mman.h>

#include <cstdint>
#include <new>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "buffers.h"

void platform_reuse_large_blocks() {
#if defined(__GLIBC__)
    // Blocks up to 32 MiB (glibc's largest setting) come from the heap and
    // go back to it; the heap is trimmed only past 256 MiB of free space.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void LargeBufferFree::operator()(uint8_t *block) const {
    if (mapped == 0)
        delete[] block;
    else
        munmap(block, mapped);
}

// The address sanitizer watches heap blocks only: under it every buffer
// comes from the heap at its exact size, so that it sees overruns.
#if defined(__SANITIZE_ADDRESS__)
#define KIT_MAP_LARGE_BUFFERS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define KIT_MAP_LARGE_BUFFERS 0
#endif
#endif
#if !defined(KIT_MAP_LARGE_BUFFERS) && defined(MADV_HUGEPAGE) && !defined(__EMSCRIPTEN__)
#define KIT_MAP_LARGE_BUFFERS 1
#endif

LargeBuffer platform_allocate_large_buffer(size_t size, size_t &capacity) {
    capacity = size;
#if KIT_MAP_LARGE_BUFFERS
    constexpr size_t HUGE_PAGE = size_t{2} << 20;
    if (size >= HUGE_PAGE / 2 && size <= SIZE_MAX / 2 - HUGE_PAGE) {
        // Mapped one huge page larger than needed, then cut to whole huge pages.
        const size_t rounded = (size + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        void *mapping = mmap(nullptr, rounded + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) throw std::bad_alloc();
        const uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
        const uintptr_t aligned = (start + HUGE_PAGE - 1) & ~uintptr_t{HUGE_PAGE - 1};
        if (aligned > start) munmap(mapping, aligned - start);
        const uintptr_t end = start + rounded + HUGE_PAGE;
        if (end > aligned + rounded) munmap(reinterpret_cast<void *>(aligned + rounded), end - aligned - rounded);
        madvise(reinterpret_cast<void *>(aligned), rounded, MADV_HUGEPAGE);  // a hint only
        capacity = rounded;
        return LargeBuffer(reinterpret_cast<uint8_t *>(aligned), LargeBufferFree{rounded});
    }
#endif
    return LargeBuffer(new uint8_t[size ? size : 1]);
}

// The browser build runs on one thread inside its worker.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
unsigned platform_max_threads() { return 1; }
#else
unsigned platform_max_threads() { return 256; }
#endif
