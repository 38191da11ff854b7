// buffers_windows.cpp: large buffers from the heap (large pages need a
// privilege that users do not have, and the runtime's heap keeps what it
// can by itself), and threads.
#include "buffers.h"

void platform_reuse_large_blocks() {}

void LargeBufferFree::operator()(uint8_t *block) const { delete[] block; }  // never mapped here

LargeBuffer platform_allocate_large_buffer(size_t size, size_t &capacity) {
    capacity = size;
    return LargeBuffer(new uint8_t[size ? size : 1]);
}

unsigned platform_max_threads() { return 256; }
