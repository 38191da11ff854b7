// picture_source.cpp: picture files as entry data. A BMP file that the
// classic programs read as it is goes in as its bytes; any other picture, PNG
// or BMP, as the BMP file the kit's writer makes of its pixels, so that
// kegsplit extracts exactly those pixels.
#include <cerrno>
#include <cstring>

#include "bmp.h"
#include "packing.h"
#include "png_image.h"

namespace {

// The PNG colour type in the IHDR chunk, which follows the signature.
constexpr size_t PNG_COLOUR_TYPE_AT = 25;
// PNG_COLOUR_TYPE_AT is 25 because the 8 signature bytes come first, then the IHDR chunk's 4-byte
// length, 4-byte type, 4-byte width, 4-byte height and 1-byte bit depth; colour type 0 is grey
// without alpha.
constexpr uint8_t PNG_COLOUR_GREY = 0;

// The size of the BMP file encode_bmp_image writes for `picture`.
uint64_t bmp_file_size(const Picture &picture) {
    // Computes the size from the picture alone, so callers can check it against the entry limit
    // before encoding or allocating anything.
    const PixelBuffer &b = picture.buffer;
    // For example, an RGB picture 5 wide and 2 high has rows of 15 bytes padded to 16, so its file
    // is 54 + 32 = 86 bytes.
    const uint64_t bytes_per_pixel = picture.kind == PICTURE_INDEXED ? 1 : picture.kind == PICTURE_RGB ? 3 : 4;
    uint64_t palette = 0;
    // Only indexed pictures carry a table; a count of 0 or one past BMP_PALETTE_ENTRIES is taken
    // as the full table, at 4 bytes an entry.
    if (picture.kind == PICTURE_INDEXED)
        palette = 4 * uint64_t{picture.palette_count == 0 || picture.palette_count > BMP_PALETTE_ENTRIES
                                   ? BMP_PALETTE_ENTRIES
                                   : picture.palette_count};
    const uint64_t stride = (uint64_t{b.width} * bytes_per_pixel + 3) & ~uint64_t{3};
    return BMP_HEADER_SIZE + palette + stride * b.height;
}

bool encode_checked(const std::string &path, const Picture &picture, const ArchiveLayout &layout,
                    std::vector<uint8_t> &bmp, std::string &error) {
    // The size check comes before encode_bmp_image, so an oversized picture is refused without
    // being built; this holds only while bmp_file_size matches what the encoder writes.
    if (!check_entry_size(path, bmp_file_size(picture), layout, error)) return false;
    encode_bmp_image(picture, bmp);
    return true;
}

}  // namespace

bool load_picture_file(const std::string &path, const ArchiveLayout &layout, bool as_is, std::vector<uint8_t> &bytes,
                       std::string &error) {
    // Bytes kept as they are must fit an entry, so length_mask caps the read; a picture that will
    // be re-encoded may shrink, so it gets the looser PICTURE_FILE_LIMIT.
    if (read_whole_file(path, bytes, error, as_is ? layout.length_mask : PICTURE_FILE_LIMIT)) return true;
    // For a file kept as it is, a read that fails with EFBIG is reported against the revision's
    // entry limit.
    if (as_is && errno == EFBIG)
        error = path + ": too large for revision " + layout.revision + " (more than the " +
                std::to_string(layout.length_mask) + " bytes an entry holds)";
    return false;
}

PictureRead read_picture_bytes(const std::string &path, const std::vector<uint8_t> &bytes, BmpAlphaRule alpha,
                               Picture &picture, BmpForm &form, bool &png, std::string &error) {
    png = is_png_file(bytes.data(), bytes.size());
    if (png) return decode_png_file(path, bytes, picture, error) ? READ_PICTURE : READ_REFUSED;
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
        error = path + (bytes.empty() ? ": empty file" : ": neither a PNG nor a BMP file");
        return READ_REFUSED;
    }
    std::string reason;
    if (read_bmp_picture(bytes.data(), bytes.size(), alpha, picture, form, reason)) return READ_PICTURE;
    error = path + ": " + reason;
    // A BMP whose headers read but whose pixels do not yields READ_UNREADABLE_BMP, which lets a
    // caller store the bytes unchanged; a pixel index past the colour table is always
    // READ_REFUSED.
    return !form.colour_missing && has_bmp_file_header(bytes.data(), bytes.size()) ? READ_UNREADABLE_BMP : READ_REFUSED;
}

bool picture_file_to_entry(const std::string &path, std::vector<uint8_t> &bytes, const ArchiveLayout &layout,
                           std::string &error) {
    Picture picture;
    BmpForm form;
    bool png;
    // Under BMP_ZERO_ALPHA_OPAQUE, a 32-bit BMP whose fourth bytes are all 0 reads as opaque and
    // is no longer plain, so it is re-encoded below.
    if (read_picture_bytes(path, bytes, BMP_ZERO_ALPHA_OPAQUE, picture, form, png, error) != READ_PICTURE) return false;
    // A plain BMP goes in byte for byte; only its size is checked.
    if (!png && form.plain) return check_entry_size(path, bytes.size(), layout, error);
    std::vector<uint8_t> bmp;
    if (!encode_checked(path, picture, layout, bmp, error)) return false;
    // `bytes` is replaced only on success, so a failure leaves the caller's file bytes untouched.
    bytes = std::move(bmp);
    return true;
}

bool check_entry_size(const std::string &path, uint64_t size, const ArchiveLayout &layout, std::string &error) {
    if (size <= layout.length_mask) return true;
    error = path + ": too large for revision " + layout.revision + " (" + std::to_string(size) +
            " bytes as BMP, more than the " + std::to_string(layout.length_mask) + " bytes an entry holds)";
    return false;
}

bool decode_png_file(const std::string &path, const std::vector<uint8_t> &png, Picture &picture, std::string &error) {
    std::string reason;
    if (decode_png(png.data(), png.size(), picture, reason)) return true;
    error = path + ": " + reason;
    return false;
}

bool picture_to_bmp(const std::string &path, const Picture &picture, const ArchiveLayout &layout,
                    std::vector<uint8_t> &bmp, std::string &error) {
    return encode_checked(path, picture, layout, bmp, error);
}

bool mask_file_to_entry(const std::string &path, const std::vector<uint8_t> &png, const ArchiveLayout &layout,
                        std::vector<uint8_t> &bmp, std::string &error) {
    Picture picture;
    BmpForm form;
    bool is_png;
    if (read_picture_bytes(path, png, BMP_ALPHA_KEPT, picture, form, is_png, error) != READ_PICTURE) return false;
    // Alpha is kept as read, so a mask's fourth bytes are never forced opaque; a plain indexed BMP
    // is copied unchanged.
    if (picture.kind == PICTURE_INDEXED && !is_png && form.plain) {
        bmp = png;
        return check_entry_size(path, bmp.size(), layout, error);
    }
    if (picture.kind == PICTURE_INDEXED) return encode_checked(path, picture, layout, bmp, error);
    if (!is_png) {
        error = path + ": a mask must be an indexed BMP (1, 2, 4 or 8 bits)";
        return false;
    }
    // A grey PNG decodes to equal blue, green and red; without alpha, to RGB.
    if (picture.kind != PICTURE_RGB || png[PNG_COLOUR_TYPE_AT] != PNG_COLOUR_GREY) {
        error = path + ": a mask must be an indexed PNG, or a grey one without alpha";
        return false;
    }
    const PixelBuffer &grey = picture.buffer;
    Picture mask;
    mask.kind = PICTURE_INDEXED;
    mask.palette_count = BMP_PALETTE_ENTRIES;
    fill_grey_ramp(mask.palette, BMP_PALETTE_ENTRIES);
    PixelBuffer &b = mask.buffer;
    b.width = grey.width;
    b.height = grey.height;
    b.bytes_per_pixel = 1;
    // Rows of one byte a pixel padded to 4: a width of 5 gives a stride of 8.
    b.stride = static_cast<int32_t>((uint64_t{grey.width} + 3) & ~uint64_t{3});
    b.size = static_cast<int32_t>(uint64_t{static_cast<uint32_t>(b.stride)} * grey.height);
    // Checked before the pixel buffer is allocated.
    if (!check_entry_size(path, bmp_file_size(mask), layout, error)) return false;
    // Value-initialised, so row padding is zero.
    b.pixels.reset(new uint8_t[static_cast<size_t>(b.size)]());
    for (uint32_t row = 0; row < grey.height; ++row) {
        const uint8_t *from = grey.pixels.get() + size_t{row} * static_cast<size_t>(grey.stride);
        uint8_t *to = b.pixels.get() + size_t{row} * static_cast<size_t>(b.stride);
        // Blue equals the grey level, and with the grey ramp palette index i is colour (i, i, i).
        for (uint32_t x = 0; x < grey.width; ++x) to[x] = from[3 * x];
    }
    encode_bmp_image(mask, bmp);
    return true;
}

std::string picture_file_note(const std::string &path, const std::vector<uint8_t> &bytes) {
    // An empty string means there is nothing to note.
    return is_png_file(bytes.data(), bytes.size()) && png_has_16_bit_channels(bytes.data(), bytes.size())
               ? path + ": 16-bit channels rounded to 8 bits"
               : "";
}

bool file_to_entry(const std::string &path, std::vector<uint8_t> &bytes, const ArchiveLayout &layout, bool mask,
                   std::string &error) {
    // The mask is built in a separate vector so that `bytes` changes only when conversion
    // succeeds.
    if (!mask) return picture_file_to_entry(path, bytes, layout, error);
    std::vector<uint8_t> entry;
    if (!mask_file_to_entry(path, bytes, layout, entry, error)) return false;
    bytes = std::move(entry);
    return true;
}
