// kegkit_images.cpp: the C API's statuses, options and pictures in memory:
// the blend, PNG and BMP files written and read, through the same code as
// the programs.
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "bmp_image.h"
#include "composite.h"
#include "library_internal.h"
#include "packing.h"
#include "png_image.h"

// Throws rather than returning, so a caller's remaining steps are skipped at the first failure.
void fail(kegkit_status status, const std::string &message) { throw LibraryFailure{status, message}; }

// A size equal to the limit passes. NAMES follows the limit values in order, from picture bytes to
// entries, and is indexed by the limit itself.
void check_limit(const kegkit_options &options, kegkit_limit limit, uint64_t size, const std::string &what) {
    const uint64_t most = options.limits[limit];
    if (size <= most) return;
    static const char *const NAMES[] = {"picture", "allocation", "entries"};
    fail(KEGKIT_ERROR_LIMIT,
         what + ": " + std::to_string(size) + " over the " + NAMES[limit] + " limit of " + std::to_string(most));
}

namespace {

// One row from the kit's layout (BGR or BGRA, or indices into a colour
// table) to RGB or RGBA: a loop for each form, and byte shuffles where the
// processor has them.
template <uint32_t FROM, uint32_t TO>
void convert_row_scalar(const uint8_t *src, uint8_t *dst, uint32_t width, uint32_t x) {
    // Conversion starts at pixel x, so this loop finishes whatever the SSSE3 loop left. Bytes 0
    // and 2 are swapped. When both forms have four bytes, alpha is copied; when the source has
    // three, alpha is set to 255.
    for (src += size_t{FROM} * x, dst += size_t{TO} * x; x < width; ++x, src += FROM, dst += TO) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        if constexpr (TO == 4) dst[3] = FROM == 4 ? src[3] : 255;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Each step loads 16 bytes and stores 16, of which the pixels it holds
// whole are kept (5 of 3 bytes, 4 of 4); the next step writes over the
// rest. Steps stop where a load or store would pass the row's last byte.
template <uint32_t FROM, uint32_t TO>
__attribute__((target("ssse3"))) uint32_t convert_row_ssse3(const uint8_t *src, uint8_t *dst, uint32_t width) {
    // 16 bytes hold 5 whole 3-byte pixels (15 bytes), and 4 pixels in every other form.
    constexpr uint32_t STEP = FROM == 3 && TO == 3 ? 5 : 4;
    __m128i order;
    // In the shuffle, -1 zeroes a byte. For 3 to 4, each pixel's zeroed fourth byte is then set to
    // 255 by the OR with `opaque`. For 4 to 3, the last four stored bytes are zero, and the next
    // step or the scalar loop overwrites them.
    if constexpr (FROM == 3 && TO == 3)
        order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    else if constexpr (FROM == 3)
        order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    else if constexpr (TO == 4)
        order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    else
        order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m128i opaque = FROM == 3 && TO == 4 ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
    uint32_t x = 0;
    // One extra step of room is kept at the end. For a 3-to-3 row 11 pixels wide (33 bytes), x = 0
    // passes (5*3+16 = 31) and x = 5 fails (10*3+16 = 46), so 5 pixels are returned. A row 10
    // pixels wide gets no vector step at all.
    for (; (uint64_t{x} + STEP) * FROM + 16 <= uint64_t{width} * FROM &&
           (uint64_t{x} + STEP) * TO + 16 <= uint64_t{width} * TO;
         x += STEP) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + size_t{FROM} * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + size_t{TO} * x),
                         _mm_or_si128(_mm_shuffle_epi8(in, order), opaque));
    }
    // x is the first pixel not yet converted, which is where convert_row_scalar starts.
    return x;
}
#endif

template <uint32_t FROM, uint32_t TO>
void convert_row(const uint8_t *src, uint8_t *dst, uint32_t width) {
    uint32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
    // The processor is queried once, on the first call to each instantiation.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) x = convert_row_ssse3<FROM, TO>(src, dst, width);
#endif
    convert_row_scalar<FROM, TO>(src, dst, width, x);
}

// Palette entries are 4 bytes each, stored blue first. An index at or past `count` gives black
// without reading the table, because the entry is dereferenced only when the index is inside.
template <uint32_t TO>
void palette_row(const uint8_t *src, uint8_t *dst, uint32_t width, const uint8_t *palette, uint32_t count) {
    for (uint32_t x = 0; x < width; ++x, dst += TO) {
        const bool inside = src[x] < count;
        const uint8_t *entry = palette + 4 * size_t{inside ? src[x] : 0u};
        dst[0] = inside ? entry[2] : 0;
        dst[1] = inside ? entry[1] : 0;
        dst[2] = inside ? entry[0] : 0;
        if constexpr (TO == 4) dst[3] = 255;
    }
}

}  // namespace

// The stored rows run bottom-up, so image row y comes from stored row height-1-y; with a height of
// 3, row 0 is copied from stored row 2. A bytes_per_pixel of 1 uses the palette, 3 uses three-byte
// pixels, and any other value is treated as four bytes.
void copy_to_image(const PixelView &view, uint8_t *pixels, size_t stride, uint32_t channels) {
    // A picture may be stored 0 pixels wide and a billion rows high.
    if (view.width == 0) return;
    for (uint32_t y = 0; y < view.height; ++y) {
        const uint8_t *src = view.pixels + size_t{view.height - 1 - y} * view.stride;
        uint8_t *dst = pixels + size_t{y} * stride;
        const uint32_t w = view.width;
        const bool rgba = channels == 4;
        switch (view.bytes_per_pixel) {
            case 1:
                rgba ? palette_row<4>(src, dst, w, view.palette, view.palette_count)
                     : palette_row<3>(src, dst, w, view.palette, view.palette_count);
                break;
            case 3:
                rgba ? convert_row<3, 4>(src, dst, w) : convert_row<3, 3>(src, dst, w);
                break;
            default:
                rgba ? convert_row<4, 4>(src, dst, w) : convert_row<4, 3>(src, dst, w);
                break;
        }
    }
}

// The second check bounds the image as a BMP would store it, with each row padded to 4 bytes. Five
// 3-channel pixels make 15 bytes, which pad to 16, and height times that must not exceed
// BMP_MAX_BUFFER.
void check_image(const kegkit_image *image) {
    if (!image || !image->pixels || (image->channels != 3 && image->channels != 4) ||
        image->stride < uint64_t{image->width} * image->channels)
        fail(KEGKIT_ERROR_ARGUMENT, "an image needs its pixels, 3 or 4 channels and rows that do not overlap");
    if (uint64_t{image->width} * image->channels + 3 > uint64_t(BMP_MAX_BUFFER) ||
        ((uint64_t{image->width} * image->channels + 3) & ~uint64_t{3}) * image->height > uint64_t(BMP_MAX_BUFFER))
        fail(KEGKIT_ERROR_LIMIT, "the image is larger than a BMP file holds");
}

// This is the reverse of copy_to_image. Top-down RGB or RGBA rows become bottom-up BGR or BGRA
// rows, padded to 4 bytes. The buffer is zero-filled with one byte past its size, so the padding
// bytes are zero. The int32 casts rely on check_image having bounded the size first.
void copy_from_image(const kegkit_image &image, Picture &picture) {
    const uint32_t bpp = image.channels;
    PixelBuffer &b = picture.buffer;
    b.width = image.width;
    b.height = image.height;
    b.bytes_per_pixel = static_cast<int32_t>(bpp);
    b.stride = static_cast<int32_t>((uint64_t{image.width} * bpp + 3) & ~uint64_t{3});
    b.size = static_cast<int32_t>(int64_t{b.stride} * image.height);
    b.pixels.reset(new uint8_t[static_cast<size_t>(b.size) + 1]());
    picture.kind = bpp == 4 ? PICTURE_RGBA : PICTURE_RGB;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t *src = image.pixels + size_t{y} * image.stride;
        uint8_t *dst = b.pixels.get() + size_t{image.height - 1 - y} * static_cast<size_t>(b.stride);
        for (uint32_t x = 0; x < image.width; ++x, src += bpp, dst += bpp) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            if (bpp == 4) dst[3] = src[3];
        }
    }
}

// The buffer comes from malloc, so kegkit_free releases it. A size of 0 still allocates one byte,
// so the caller never gets a null buffer on success. A failed allocation throws std::bad_alloc.
void *handed_out(const void *data, size_t size) {
    void *copy = std::malloc(size ? size : 1);
    if (!copy) throw std::bad_alloc();
    if (size) std::memcpy(copy, data, size);
    return copy;
}

// The copy includes the terminating NUL.
char *handed_out_text(const std::string &text) {
    return static_cast<char *>(handed_out(text.c_str(), text.size() + 1));
}

namespace {

// A picture file decoded as kegkit reads one: PNG or BMP.
void decode_file(const void *file, size_t size, Picture &picture) {
    // A null file is accepted only with a zero size, which then decodes as an empty file.
    if (!file && size) fail(KEGKIT_ERROR_ARGUMENT, "no file");
    const auto *bytes = static_cast<const uint8_t *>(file);
    const std::vector<uint8_t> copy(bytes, bytes + size);
    BmpForm form;
    bool png;
    // The file is given an empty label, and the message keeps only the text after the first ": "
    // of the reader's error.
    std::string error;
    // The fourth bytes of a 32-bit BMP are its alpha, as kegkit merge reads a
    // delta, even where all of them are 0.
    if (read_picture_bytes("", copy, BMP_ALPHA_KEPT, picture, form, png, error) != READ_PICTURE)
        fail(KEGKIT_ERROR_FORMAT, error.substr(error.find(": ") + 2));
}

}  // namespace

extern "C" {

// Any value not listed here, such as one cast from an integer, falls through to "an unknown
// status".
const char *kegkit_status_text(kegkit_status status) {
    switch (status) {
        case KEGKIT_OK:
            return "no error";
        case KEGKIT_ERROR_ARGUMENT:
            return "a null handle or pointer, or a value the call does not take";
        case KEGKIT_ERROR_IO:
            return "a file could not be opened, read or written";
        case KEGKIT_ERROR_FORMAT:
            return "the bytes are not what they should be";
        case KEGKIT_ERROR_AMBIGUOUS:
            return "several revisions read the archive equally well";
        case KEGKIT_ERROR_LIMIT:
            return "over a limit";
        case KEGKIT_ERROR_MEMORY:
            return "out of memory";
        case KEGKIT_ERROR_BUFFER:
            return "the caller's buffer is too small";
        case KEGKIT_ERROR_NAME:
            return "a name the code page cannot read or hold";
        case KEGKIT_ERROR_SKIPPED:
            return "an entry the extractor skips";
        case KEGKIT_ERROR_RANGE:
            return "an index past the last one";
        case KEGKIT_ERROR_NOT_FOUND:
            return "no picture of that name";
        case KEGKIT_ERROR_NO_FIT:
            return "the delta does not lie inside the base";
        case KEGKIT_ERROR_FAILED:
            return "the command failed";
    }
    return "an unknown status";
}

const char *kegkit_version(void) { return "1.0"; }

// This releases the buffers returned by the encode functions and by kegkit_decode_message.
void kegkit_free(void *buffer) { std::free(buffer); }

// The new options hold the defaults that kegkit_options's constructor gives, which are the same
// values a null options pointer stands for elsewhere.
kegkit_status kegkit_options_new(kegkit_options **options) {
    if (!options) return KEGKIT_ERROR_ARGUMENT;
    *options = new (std::nothrow) kegkit_options;
    return *options ? KEGKIT_OK : KEGKIT_ERROR_MEMORY;
}

void kegkit_options_free(kegkit_options *options) { delete options; }

// A null or empty revision clears any revision already set. An unknown revision returns an
// argument error and leaves the earlier setting in place.
kegkit_status kegkit_options_set_revision(kegkit_options *options, const char *revision) {
    if (!options) return KEGKIT_ERROR_ARGUMENT;
    if (!revision || !*revision) {
        options->layout = nullptr;
        return KEGKIT_OK;
    }
    const ArchiveLayout *layout = layout_for_revision(revision);
    if (!layout) return KEGKIT_ERROR_ARGUMENT;
    options->layout = layout;
    return KEGKIT_OK;
}

kegkit_status kegkit_options_set_names(kegkit_options *options, const char *encoding) {
    if (!options || !encoding) return KEGKIT_ERROR_ARGUMENT;
    return parse_name_encoding(encoding, options->names) ? KEGKIT_OK : KEGKIT_ERROR_ARGUMENT;
}

kegkit_status kegkit_options_set_limit(kegkit_options *options, kegkit_limit limit, uint64_t value) {
    // Values outside the enum's range are refused before they are used as an index.
    if (!options || limit < KEGKIT_LIMIT_PICTURE_BYTES || limit > KEGKIT_LIMIT_ENTRIES) return KEGKIT_ERROR_ARGUMENT;
    options->limits[limit] = value;
    return KEGKIT_OK;
}

uint64_t kegkit_options_limit(const kegkit_options *options, kegkit_limit limit) {
    // A null options pointer reports the default limit. A limit value out of range reports 0.
    const kegkit_options defaults;
    if (limit < KEGKIT_LIMIT_PICTURE_BYTES || limit > KEGKIT_LIMIT_ENTRIES) return 0;
    return (options ? *options : defaults).limits[limit];
}

// Both images are checked before anything is drawn, and the base is changed in place. Any result
// from composite_rows other than an applied one is reported as no fit.
kegkit_status kegkit_blend(kegkit_image *base, const kegkit_image *delta, int64_t dx, int64_t dy) {
    return guarded(nullptr, [&] {
        check_image(base);
        check_image(delta);
        const auto rows = [](const kegkit_image &i) {
            RowsView v;
            v.top = i.pixels;
            v.step = static_cast<ptrdiff_t>(i.stride);
            v.width = i.width;
            v.height = i.height;
            v.bytes_per_pixel = static_cast<int32_t>(i.channels);
            return v;
        };
        if (composite_rows(rows(*base), rows(*delta), dx, dy) != COMPOSITE_APPLIED)
            fail(KEGKIT_ERROR_NO_FIT, "the delta does not lie inside the base");
    });
}

kegkit_status kegkit_encode_png(const kegkit_image *image, int level, void **file, size_t *size) {
    if (!file || !size) return KEGKIT_ERROR_ARGUMENT;
    return guarded(nullptr, [&] {
        check_image(image);
        // A level of -1 keeps PngOptions's default level.
        if (level < -1 || level > PNG_LEVEL_MAX) fail(KEGKIT_ERROR_ARGUMENT, "a level from 0 to 12");
        Picture picture;
        copy_from_image(*image, picture);
        PngOptions options;
        if (level >= 0) options.level = level;
        std::vector<uint8_t> png;
        std::string reason;
        // The output pointers are written only after encoding succeeds, so a failure leaves *file
        // and *size untouched.
        if (!encode_png(picture_view(picture), options, png, reason)) fail(KEGKIT_ERROR_FORMAT, reason);
        *file = handed_out(png.data(), png.size());
        *size = png.size();
    });
}

kegkit_status kegkit_encode_bmp(const kegkit_image *image, void **file, size_t *size) {
    if (!file || !size) return KEGKIT_ERROR_ARGUMENT;
    return guarded(nullptr, [&] {
        check_image(image);
        Picture picture;
        copy_from_image(*image, picture);
        std::vector<uint8_t> bmp;
        encode_bmp_image(picture, bmp);
        *file = handed_out(bmp.data(), bmp.size());
        *size = bmp.size();
    });
}

// The whole file is decoded just to learn its size. Any null output pointer is skipped. The
// channel count is 4 only for an RGBA picture, and 3 otherwise.
kegkit_status kegkit_decode_size(const void *file, size_t size, uint32_t *width, uint32_t *height, uint32_t *channels) {
    return guarded(nullptr, [&] {
        Picture picture;
        decode_file(file, size, picture);
        if (width) *width = picture.buffer.width;
        if (height) *height = picture.buffer.height;
        if (channels) *channels = picture.kind == PICTURE_RGBA ? 4 : 3;
    });
}

// Returns null when the file decodes. Otherwise it returns the reason in a buffer to release with
// kegkit_free. It also returns null if that buffer cannot be allocated.
char *kegkit_decode_message(const void *file, size_t size) {
    std::string message;
    if (guarded(&message, [&] {
            Picture picture;
            decode_file(file, size, picture);
        }) == KEGKIT_OK)
        return nullptr;
    try {
        return handed_out_text(message);
    } catch (...) {
        return nullptr;
    }
}

// The file is decoded before the image is checked, so an undecodable file reports a format error
// even when the image is null. The channel count may differ from the file's: a 3-channel image
// drops alpha, and a 4-channel image from a 3-byte picture gets alpha 255.
kegkit_status kegkit_decode(const void *file, size_t size, kegkit_image *image) {
    return guarded(nullptr, [&] {
        Picture picture;
        decode_file(file, size, picture);
        if (!image || !image->pixels || (image->channels != 3 && image->channels != 4) ||
            image->width != picture.buffer.width || image->height != picture.buffer.height ||
            image->stride < uint64_t{image->width} * image->channels)
            fail(KEGKIT_ERROR_ARGUMENT, "the image must be of the picture's size");
        copy_to_image(picture_view(picture), image->pixels, image->stride, image->channels);
    });
}

}  // extern "C"
