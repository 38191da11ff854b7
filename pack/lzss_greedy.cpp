// lzss_greedy.cpp: encode_lzss_greedy, the greedy longest-match packer:
// absolute 12-bit window positions, write position 4078, flag bits least
// significant first, hash chains over the last 4096 bytes. It does not use
// the window's initial zeros.
#include "decoders.h"
#include "encoders.h"

// At each position the longest match is taken among at most max_chain hash-chain candidates inside
// the window. A match of at least MIN_MATCH bytes becomes a two-byte reference; anything shorter
// becomes a literal. A flag byte is reserved before each group of up to 8 items.
std::vector<uint8_t> encode_lzss_greedy(const uint8_t *data, size_t size, int max_chain) {
    constexpr size_t WINDOW = LZSS_WINDOW_SIZE, MIN_MATCH = LZSS_MIN_MATCH, MAX_MATCH = LZSS_MAX_MATCH;
    constexpr size_t HASH_SIZE = 1 << 15;
    std::vector<int64_t> head(HASH_SIZE, -1), prev(WINDOW, -1);
    // The hash reads three bytes from i. It is called only where MIN_MATCH bytes remain, by the
    // guard in insert and by the check on pos.
    auto hash = [&](size_t i) { return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & (HASH_SIZE - 1); };
    auto insert = [&](size_t i) {
        if (i + MIN_MATCH > size) return;
        const size_t h = hash(i);
        // prev is indexed modulo WINDOW, so a slot is reused after WINDOW positions. The next >=
        // cand test below stops a chain that has reached such a reused slot.
        prev[i % WINDOW] = head[h];
        head[h] = static_cast<int64_t>(i);
    };
    std::vector<uint8_t> out;
    out.reserve(size + size / 8 + 16);
    size_t pos = 0;
    while (pos < size) {
        const size_t flag_at = out.size();
        out.push_back(0);
        for (int bit = 0; bit < 8 && pos < size; ++bit) {
            size_t best_len = 0, best_from = 0;
            if (pos + MIN_MATCH <= size) {
                const size_t limit = size - pos < MAX_MATCH ? size - pos : MAX_MATCH;
                int64_t cand = head[hash(pos)];
                for (int chain = 0; cand >= 0 && chain < max_chain; ++chain) {
                    const size_t from = static_cast<size_t>(cand);
                    // A source at most WINDOW - 1 bytes back is accepted.
                    if (pos - from > WINDOW - 1) break;  // older than the window
                    size_t len = 0;
                    while (len < limit && data[from + len] == data[pos + len]) ++len;
                    if (len > best_len) {
                        best_len = len;
                        best_from = from;
                        if (len == limit) break;
                    }
                    const int64_t next = prev[from % WINDOW];
                    if (next >= cand) break;
                    cand = next;
                }
            }
            if (best_len >= MIN_MATCH) {
                // For example, position 0x123 with length MIN_MATCH + 2 gives the bytes 0x23 and
                // 0x12: the low 8 bits first, then the high 4 bits in the top nibble with the
                // length minus MIN_MATCH in the low one.
                const size_t position = (LZSS_START_POSITION + best_from) % WINDOW;
                out.push_back(static_cast<uint8_t>(position & 0xFF));
                out.push_back(static_cast<uint8_t>(((position >> 4) & 0xF0) | (best_len - MIN_MATCH)));
                // Every covered position is hashed so that later matches can start inside this
                // one.
                for (size_t k = 0; k < best_len; ++k) insert(pos + k);
                pos += best_len;
            } else {
                // A literal sets its item's flag bit; a reference leaves it 0.
                out[flag_at] |= static_cast<uint8_t>(1u << bit);
                out.push_back(data[pos]);
                insert(pos);
                ++pos;
            }
        }
    }
    return out;
}
