// buffers.h: memory for large buffers, and the threads a run may start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Lets the allocator keep large freed blocks for the next allocation
// instead of handing them back to the system at once, so that buffers of
// picture size do not cost fresh pages (and their faults) every time.
void platform_reuse_large_blocks();

// A buffer for megabytes of pixels or packed bytes, not cleared. Where the
// system has huge pages, one of 1 MiB or more is mapped on its own, on whole
// huge pages, and asks for them to be huge: filling it then costs one fault
// for 2 MiB instead of 512. (Taken from the heap, its first and last huge
// pages would share 4 KiB pages with small blocks and could never be huge.)
// `capacity` is set to the usable size, at least `size`. Throws
// std::bad_alloc.
struct LargeBufferFree {
    size_t mapped = 0;  // the size of its own mapping; 0: from the heap
    void operator()(uint8_t *block) const;
};
using LargeBuffer = std::unique_ptr<uint8_t[], LargeBufferFree>;
LargeBuffer platform_allocate_large_buffer(size_t size, size_t &capacity);

// The most threads a run may work on: 1 where the system has none (the
// browser build).
unsigned platform_max_threads();
