// composite_delta: the fit test and the blend, bit for bit.
#include "composite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "test_support.h"

namespace {

// Tests composite_delta, which blends a delta PixelBuffer into a base PixelBuffer at an offset and
// reports APPLIED, NO_FIT or BAD_DEPTH. picture builds a zero-filled buffer with rows padded to 4
// bytes, stride (w * bpp + 3) & ~3, so 13 pixels of 3 bytes give 39 and then a stride of 40, and
// can seed it from a byte list. blend_one blends a single pixel at 0,0. Buffers keep the bottom
// row first, so the delta's row j lands on base row height - delta height - dy + j. Results are
// checked against hand-picked pixels and against reference_blend from test_support.
PixelBuffer picture(uint32_t w, uint32_t h, int bpp, const Bytes &pixels = {}) {
    PixelBuffer p;
    p.width = w;
    p.height = h;
    p.bytes_per_pixel = bpp;
    p.stride = static_cast<int32_t>((w * bpp + 3) & ~3u);
    p.size = p.stride * static_cast<int32_t>(h);
    p.pixels.reset(new uint8_t[p.size]());
    if (!pixels.empty()) std::memcpy(p.pixels.get(), pixels.data(), std::min<size_t>(pixels.size(), p.size));
    return p;
}

// The delta's depth is the length of the given list, so three values make a 24-bit delta; only
// base_bpp bytes are returned.
Bytes blend_one(Bytes base_px, int base_bpp, Bytes delta_px) {
    PixelBuffer base = picture(1, 1, base_bpp, base_px);
    const PixelBuffer delta = picture(1, 1, static_cast<int>(delta_px.size()), delta_px);
    EXPECT_EQ(composite_delta(base, delta, 0, 0), COMPOSITE_APPLIED);
    return Bytes(base.pixels.get(), base.pixels.get() + base_bpp);
}

TEST(CompositeDelta, DocumentedPixels) {
    // A delta alpha of 0 leaves the base as it was, and 255 replaces colour and alpha alike.
    EXPECT_EQ(blend_one({40, 50, 60, 200}, 4, {1, 2, 3, 0}), (Bytes{40, 50, 60, 200}));
    EXPECT_EQ(blend_one({40, 50, 60, 37}, 4, {10, 20, 30, 255}), (Bytes{10, 20, 30, 255}));
    // A base with alpha 0 takes the delta's colour and alpha whole, even at a delta alpha of 128.
    EXPECT_EQ(blend_one({40, 50, 60, 0}, 4, {10, 20, 30, 128}), (Bytes{10, 20, 30, 128}));
    // A 24-bit base has no alpha to mix, so only three bytes come back.
    EXPECT_EQ(blend_one({0, 100, 200}, 3, {200, 100, 0, 128}), (Bytes{100, 100, 99}));
    // Two alphas of 128 combine to 191, more than either.
    EXPECT_EQ(blend_one({0, 100, 200, 128}, 4, {200, 100, 0, 128}), (Bytes{134, 100, 65, 191}));
    // At a delta alpha of 1 the colour still drops from 5 to 4.
    EXPECT_EQ(blend_one({5, 5, 5, 7}, 4, {5, 5, 5, 1}), (Bytes{4, 4, 4, 7}));
    EXPECT_EQ(blend_one({0, 0, 0, 255}, 4, {255, 255, 255, 64}), (Bytes{64, 64, 64, 255}));
    EXPECT_EQ(blend_one({9, 8, 7, 0}, 4, {1, 2, 3, 0}), (Bytes{9, 8, 7, 0}));
    // A 3-byte delta is opaque.
    EXPECT_EQ(blend_one({9, 8, 7, 3}, 4, {1, 2, 3}), (Bytes{1, 2, 3, 255}));
}

// Every (a, b) pair with colours that exercise the rounding, against the
// plain reference; the fast paths (a = 0, a = 255, opaque base) included.
TEST(CompositeDelta, EveryAlphaPairMatchesTheReference) {
    // Within each colour pair, row a carries the delta alpha and column b the base alpha, so the
    // 256 x 256 picture covers all 65,536 alpha pairs. Its third channel equals the alpha, and at
    // 1024 bytes a row the stride needs no padding.
    const uint8_t colours[][2] = {{5, 5}, {0, 255}, {255, 0}, {200, 0}, {128, 127}, {1, 254}, {77, 201}};
    for (const auto &cd : colours) {
        PixelBuffer base = picture(256, 256, 4);
        PixelBuffer delta = picture(256, 256, 4);
        Bytes expect(base.size);
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) {
                uint8_t *bp = base.pixels.get() + a * base.stride + b * 4;
                uint8_t *dp = delta.pixels.get() + a * delta.stride + b * 4;
                bp[0] = cd[1];
                bp[1] = static_cast<uint8_t>(cd[1] ^ 0x55);
                bp[2] = static_cast<uint8_t>(b);
                bp[3] = static_cast<uint8_t>(b);
                dp[0] = cd[0];
                dp[1] = static_cast<uint8_t>(cd[0] ^ 0x33);
                dp[2] = static_cast<uint8_t>(a);
                dp[3] = static_cast<uint8_t>(a);
                uint8_t *ep = expect.data() + a * base.stride + b * 4;
                std::memcpy(ep, bp, 4);
                reference_blend(ep, 4, dp, 4);
            }
        }
        // With equal sizes at 0,0 every base row meets the delta row of the same index, so the
        // bottom-first order does not change the expected bytes.
        ASSERT_EQ(composite_delta(base, delta, 0, 0), COMPOSITE_APPLIED);
        ASSERT_EQ(Bytes(base.pixels.get(), base.pixels.get() + base.size), expect) << int(cd[0]) << "," << int(cd[1]);
    }
}

TEST(CompositeDelta, RandomPicturesOnThreeAndFourByteBases) {
    // The fixed seed makes every run draw the same pixels.
    std::mt19937 rng(3);
    for (int base_bpp : {3, 4}) {
        for (int delta_bpp : {3, 4}) {
            PixelBuffer base = picture(13, 9, base_bpp);
            PixelBuffer delta = picture(7, 5, delta_bpp);
            for (int32_t i = 0; i < base.size; ++i) base.pixels[i] = static_cast<uint8_t>(rng());
            for (int32_t i = 0; i < delta.size; ++i)
                delta.pixels[i] = static_cast<uint8_t>(rng() % 3 ? rng() : (rng() & 1) * 255);
            Bytes expect(base.pixels.get(), base.pixels.get() + base.size);
            const int dx = 4, dy = 3;
            for (uint32_t j = 0; j < delta.height; ++j)
                for (uint32_t i = 0; i < delta.width; ++i) {
                    // With base height 9, delta height 5 and dy 3, delta row 0 lands on base row 1
                    // and delta row 4 on base row 5.
                    const uint32_t r = base.height - delta.height - dy + j;
                    reference_blend(expect.data() + r * base.stride + (i + dx) * base_bpp, base_bpp,
                                    delta.pixels.get() + j * delta.stride + i * delta_bpp, delta_bpp);
                }
            ASSERT_EQ(composite_delta(base, delta, dx, dy), COMPOSITE_APPLIED);
            EXPECT_EQ(Bytes(base.pixels.get(), base.pixels.get() + base.size), expect) << base_bpp << delta_bpp;
        }
    }
}

TEST(CompositeDelta, FitTestIsExact) {
    PixelBuffer base = picture(4, 3, 4);
    // Each refused call below must leave these bytes unchanged, which is checked once all of them
    // have run.
    const Bytes before(base.pixels.get(), base.pixels.get() + base.size);
    PixelBuffer full = picture(4, 3, 4, Bytes(48, 255));
    EXPECT_EQ(composite_delta(base, picture(5, 3, 4), 0, 0), COMPOSITE_NO_FIT);
    EXPECT_EQ(composite_delta(base, picture(4, 3, 4), 1, 0), COMPOSITE_NO_FIT);
    EXPECT_EQ(composite_delta(base, picture(4, 4, 4), 0, 0), COMPOSITE_NO_FIT);
    EXPECT_EQ(composite_delta(base, picture(4, 3, 4), 0, 1), COMPOSITE_NO_FIT);
    // Negative offsets that an unsigned sum would let through.
    EXPECT_EQ(composite_delta(base, picture(2, 2, 4), -1, 0), COMPOSITE_NO_FIT);
    EXPECT_EQ(composite_delta(base, picture(2, 2, 4), 0, -1), COMPOSITE_NO_FIT);
    // This offset is -4294967295; cut to 32 unsigned bits it would become 1, and 1 + 2 fits the
    // 4-wide base.
    EXPECT_EQ(composite_delta(base, picture(2, 2, 4), -4294967296LL + 1, 0), COMPOSITE_NO_FIT);
    EXPECT_EQ(Bytes(base.pixels.get(), base.pixels.get() + base.size), before);
    // Every delta byte of full is 255, so its alpha of 255 overwrites the base completely.
    EXPECT_EQ(composite_delta(base, full, 0, 0), COMPOSITE_APPLIED);
    EXPECT_EQ(base.pixels[0], 255);
}

TEST(CompositeDelta, TopRowIsTheLastBufferRow) {
    PixelBuffer base = picture(2, 3, 3);
    const PixelBuffer delta = picture(1, 1, 4, {9, 9, 9, 255});
    // A 2x3 base of 3 bytes per pixel has a stride of 8; a delta at the top row (dy = 0) and x = 1
    // must land in buffer row 2 at byte 3, and row 0 stays zero.
    ASSERT_EQ(composite_delta(base, delta, 1, 0), COMPOSITE_APPLIED);
    EXPECT_EQ(base.pixels[2 * base.stride + 3], 9);
    EXPECT_EQ(base.pixels[2 * base.stride + 0], 0);
    EXPECT_EQ(base.pixels[0 * base.stride + 3], 0);
}

TEST(CompositeDelta, OtherDepthsAreRefusedAfterTheFitTest) {
    PixelBuffer base = picture(4, 4, 4);
    EXPECT_EQ(composite_delta(base, picture(2, 2, 1), 0, 0), COMPOSITE_BAD_DEPTH);
    EXPECT_EQ(composite_delta(base, picture(2, 2, 2), 0, 0), COMPOSITE_BAD_DEPTH);
    // A 5-wide delta on a 4-wide base is reported as NO_FIT even though its depth is also refused,
    // so the fit test runs first.
    EXPECT_EQ(composite_delta(base, picture(5, 2, 1), 0, 0), COMPOSITE_NO_FIT);
    PixelBuffer grey = picture(4, 4, 1);
    // A 1-byte base is refused even under a 4-byte delta.
    EXPECT_EQ(composite_delta(grey, picture(2, 2, 4), 0, 0), COMPOSITE_BAD_DEPTH);
    // A picture of 0 bytes per pixel (a 1- or 4-bit file) has no buffer at all.
    PixelBuffer none;
    none.width = 3;
    none.height = 3;
    EXPECT_EQ(composite_delta(base, none, 0, 0), COMPOSITE_BAD_DEPTH);
}

TEST(CompositeDelta, EmptyDeltaChangesNothing) {
    PixelBuffer base = picture(2, 2, 4, Bytes(16, 7));
    PixelBuffer empty;
    empty.bytes_per_pixel = 4;
    // Width and height 0 at 2,2 on a 2x2 base still fit, since 2 + 0 reaches exactly 2, and the
    // blend then touches no byte.
    EXPECT_EQ(composite_delta(base, empty, 2, 2), COMPOSITE_APPLIED);
    EXPECT_EQ(Bytes(base.pixels.get(), base.pixels.get() + 16), Bytes(16, 7));
}

}  // namespace
