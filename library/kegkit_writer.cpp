// kegkit_writer.cpp: the C API's archive writer, what kegkit create does
// with a manifest: pictures and masks stored as the BMP files the classic
// programs read, names in their code page, each entry packed.
#include <cstring>
#include <functional>

#include "bmp.h"
#include "file_util.h"
#include "library_internal.h"
#include "png_image.h"

namespace {

// A null writer returns KEGKIT_ERROR_ARGUMENT with no message. Otherwise guarded stores any
// failure's text in writer->message and clears it on success.
kegkit_status with_writer(kegkit_writer *writer, const std::function<void(kegkit_writer &)> &body) {
    if (!writer) return KEGKIT_ERROR_ARGUMENT;
    return guarded(&writer->message, [&] { body(*writer); });
}

void add(kegkit_writer &w, const char *name, bool mask, int32_t x, int32_t y, std::vector<uint8_t> data) {
    // Runs after any conversion, so a missing name is reported only after the file or pixels were
    // accepted.
    if (!name || !*name) fail(KEGKIT_ERROR_ARGUMENT, "an entry needs a name");
    PackEntry e;
    e.name = name;
    e.mask = mask;
    e.x = x;
    e.y = y;
    e.data = std::move(data);
    // The mode is taken at add time, so kegkit_writer_set_mode affects only entries added after
    // it.
    e.mode = w.mode;
    w.entries.push_back(std::move(e));
}

// A picture or mask file, as kegkit create takes a manifest's.
void add_file(kegkit_writer &w, const char *name, const void *file, size_t size, bool mask, int32_t x, int32_t y) {
    // A null file with size 0 is allowed and yields an empty entry for file_to_entry to judge.
    if (!file && size) fail(KEGKIT_ERROR_ARGUMENT, "no file");
    const auto *bytes = static_cast<const uint8_t *>(file);
    std::vector<uint8_t> data(bytes, bytes + size);
    std::string error;
    // A rejected file becomes KEGKIT_ERROR_FORMAT, carrying file_to_entry's own text. The entry is
    // stored only if it is accepted.
    if (!file_to_entry(name ? name : "", data, *w.layout, mask, error)) fail(KEGKIT_ERROR_FORMAT, error);
    add(w, name, mask, x, y, std::move(data));
}

// The archive's bytes, names stored in their code page.
std::vector<uint8_t> build(kegkit_writer &w) {
    // Name encoding works on a copy. The writer's entries keep the names as added, so the archive
    // can be built again, to a path and then to memory.
    std::vector<PackEntry> entries = w.entries;
    NameWriting writing;
    std::string error;
    std::vector<uint8_t> archive;
    // Name problems and layout problems get distinct statuses: NAME, then FORMAT.
    if (!encode_entry_names(entries, *w.layout, w.names, writing, error)) fail(KEGKIT_ERROR_NAME, error);
    if (!build_cgf(*w.layout, entries, archive, error)) fail(KEGKIT_ERROR_FORMAT, error);
    return archive;
}

}  // namespace

extern "C" {

// A null or empty revision picks the newest layout. An unknown revision, or a names word that does
// not parse, returns ARGUMENT with *writer left null.
kegkit_status kegkit_writer_new(const char *revision, const char *names, kegkit_writer **writer) {
    if (!writer) return KEGKIT_ERROR_ARGUMENT;
    *writer = nullptr;
    const ArchiveLayout *layout = revision && *revision ? layout_for_revision(revision) : &newest_layout();
    NameEncoding encoding = NAMES_AUTO;
    if (!layout || (names && !parse_name_encoding(names, encoding))) return KEGKIT_ERROR_ARGUMENT;
    *writer = new (std::nothrow) kegkit_writer;
    if (!*writer) return KEGKIT_ERROR_MEMORY;
    (*writer)->layout = layout;
    (*writer)->names = encoding;
    return KEGKIT_OK;
}

void kegkit_writer_free(kegkit_writer *writer) { delete writer; }

kegkit_status kegkit_writer_set_mode(kegkit_writer *writer, int mode) {
    if (!writer) return KEGKIT_ERROR_ARGUMENT;
    return guarded(&writer->message, [&] {
        switch (mode) {
            // -1 picks MODE_SMALLEST, the default for a new writer.
            case -1:
                writer->mode = MODE_SMALLEST;
                break;
            case KEGKIT_MODE_LZSS:
                writer->mode = MODE_LZSS;
                break;
            case KEGKIT_MODE_RLE:
                writer->mode = MODE_RLE;
                break;
            case KEGKIT_MODE_STORED:
                // Layouts without a stored bit refuse this mode and keep the previous one.
                if (!writer->layout->stored_bit)
                    fail(KEGKIT_ERROR_ARGUMENT,
                         std::string("revision ") + writer->layout->revision + " has no stored mode");
                writer->mode = MODE_STORED;
                break;
            default:
                fail(KEGKIT_ERROR_ARGUMENT, "no packing mode " + std::to_string(mode));
        }
    });
}

// A null writer gives an empty string. The pointer stays valid only until the writer's next call
// rewrites its message.
const char *kegkit_writer_message(const kegkit_writer *writer) { return writer ? writer->message.c_str() : ""; }

kegkit_status kegkit_writer_add_file(kegkit_writer *writer, const char *name, const void *file, size_t size) {
    return with_writer(writer, [&](kegkit_writer &w) { add_file(w, name, file, size, false, 0, 0); });
}

kegkit_status kegkit_writer_add_image(kegkit_writer *writer, const char *name, const kegkit_image *image) {
    return with_writer(writer, [&](kegkit_writer &w) {
        // Checked before dereferencing image, so a bad image fails here and adds nothing.
        check_image(image);
        Picture picture;
        copy_from_image(*image, picture);
        std::vector<uint8_t> data;
        std::string error;
        if (!picture_to_bmp(name ? name : "", picture, *w.layout, data, error)) fail(KEGKIT_ERROR_LIMIT, error);
        add(w, name, false, 0, 0, std::move(data));
    });
}

kegkit_status kegkit_writer_add_mask_file(kegkit_writer *writer, const char *name, const void *file, size_t size,
                                          int32_t x, int32_t y) {
    return with_writer(writer, [&](kegkit_writer &w) { add_file(w, name, file, size, true, x, y); });
}

kegkit_status kegkit_writer_add_mask_alpha(kegkit_writer *writer, const char *name, const uint8_t *alpha,
                                           uint32_t width, uint32_t height, int32_t x, int32_t y) {
    return with_writer(writer, [&](kegkit_writer &w) {
        // A null alpha is allowed only for an empty mask, meaning a width or height of zero.
        if (!alpha && width != 0 && height != 0) fail(KEGKIT_ERROR_ARGUMENT, "no alpha");
        // A mask is an 8-bit picture of the grey ramp: index k is alpha 255 - k.
        Picture mask;
        mask.kind = PICTURE_INDEXED;
        mask.palette_count = BMP_PALETTE_ENTRIES;
        fill_grey_ramp(mask.palette, BMP_PALETTE_ENTRIES);
        PixelBuffer &b = mask.buffer;
        b.width = width;
        b.height = height;
        b.bytes_per_pixel = 1;
        // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives a stride of 8. The
        // value is computed in 64 bits so a huge width cannot wrap.
        const uint64_t stride = (uint64_t{width} + 3) & ~uint64_t{3};
        // The limit is checked before the int32 casts below, so they cannot overflow.
        if (stride * height > uint64_t(BMP_MAX_BUFFER)) fail(KEGKIT_ERROR_LIMIT, "the mask is larger than a BMP holds");
        b.stride = static_cast<int32_t>(stride);
        b.size = static_cast<int32_t>(stride * height);
        // Zero-filled, so row padding is 0. One spare byte is allocated past b.size.
        b.pixels.reset(new uint8_t[static_cast<size_t>(b.size) + 1]());
        for (uint32_t row = 0; row < height; ++row) {
            const uint8_t *from = alpha + size_t{row} * width;
            // The caller's rows run top-down and the buffer is stored bottom-up. Alpha row 0 lands
            // in the last stored row.
            uint8_t *to = b.pixels.get() + size_t{height - 1 - row} * stride;
            // Inverts per the grey ramp: alpha 255 becomes index 0, and alpha 0 becomes index 255.
            for (uint32_t c = 0; c < width; ++c) to[c] = static_cast<uint8_t>(255 - from[c]);
        }
        std::vector<uint8_t> data;
        std::string error;
        if (!picture_to_bmp(name ? name : "", mask, *w.layout, data, error)) fail(KEGKIT_ERROR_LIMIT, error);
        add(w, name, true, x, y, std::move(data));
    });
}

kegkit_status kegkit_writer_to_path(kegkit_writer *writer, const char *path) {
    return with_writer(writer, [&](kegkit_writer &w) {
        if (!path) fail(KEGKIT_ERROR_ARGUMENT, "no path");
        // The archive is built entirely first, so a name or format failure writes nothing to the
        // path.
        const std::vector<uint8_t> archive = build(w);
        std::string error;
        if (!write_whole_file(path, archive, error)) fail(KEGKIT_ERROR_IO, error);
    });
}

// *data and *size are set only on success. The buffer is released with kegkit_free.
kegkit_status kegkit_writer_to_memory(kegkit_writer *writer, void **data, size_t *size) {
    return with_writer(writer, [&](kegkit_writer &w) {
        if (!data || !size) fail(KEGKIT_ERROR_ARGUMENT, "no buffer");
        const std::vector<uint8_t> archive = build(w);
        *data = handed_out(archive.data(), archive.size());
        *size = archive.size();
    });
}

}  // extern "C"
