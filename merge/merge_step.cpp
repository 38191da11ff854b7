// merge_step.cpp: find, read, blend. Pictures are read as palimp reads
// them: a BMP file without any check of its depth (the blend refuses what
// it cannot take), a PNG file with exactly the pixels it holds. kegkit merge
// (which takes PNG files too) reads the BMP files that palimp would misread
// with the kit's own reader instead.
#include "merge_step.h"

#include <cerrno>
#include <vector>

#include "bmp_image.h"
#include "byte_order.h"
#include "composite.h"
#include "file_search.h"
#include "file_util.h"
#include "platform.h"
#include "png_image.h"

namespace {

// Whether read_bmp would take the file's bytes for other pixels than they
// are: an OS/2 1.x header (its sizes lie elsewhere), 16-bit pixels, or 24 and
// 32 bits in any form but BI_RGB. Indexed pictures stay with read_bmp: the
// blend refuses them in any form.
bool misread_by_palimp(const std::string &path) {
    const int fd = platform_open(path, OPEN_READ_FLAGS, 0);
    if (fd == -1) return false;  // read_bmp says why
    const ScopedFile file(fd);
    uint8_t head[34] = {};
    if (platform_read(fd, head, sizeof head) < 16 || head[0] != 'B' || head[1] != 'M') return false;
    const uint32_t info_size = read_le32(head + 14);
    if (info_size == 12) return true;
    const uint16_t bits = read_le16(head + 28);
    const uint32_t compression = info_size >= 20 ? read_le32(head + 30) : 0;
    return bits == 16 || ((bits == 24 || bits == 32) && compression != 0);
}

bool load_file(const std::string &path, std::vector<uint8_t> &bytes, ReadFailure &failure) {
    if (load_file_bytes(path, bytes, PICTURE_FILE_LIMIT)) return true;
    failure.bmp_status = BMP_CANNOT_OPEN;
    failure.detail = errno;
    return false;
}

bool load_picture(const std::string &path, bool kit_forms, PixelBuffer &picture, ReadFailure &failure) {
    failure.file = path;
    std::vector<uint8_t> bytes;
    Picture decoded;
    if (!has_extension(path, ".png")) {
        if (!kit_forms || !misread_by_palimp(path)) {
            failure.bmp_status = load_bmp(path, picture, 0, failure.detail);
            return failure.bmp_status == BMP_LOADED;
        }
        // The fourth byte of a 32-bit BMP is alpha here, as palimp takes it.
        BmpForm form;
        if (!load_file(path, bytes, failure) ||
            !read_bmp_picture(bytes.data(), bytes.size(), BMP_ALPHA_KEPT, decoded, form, failure.png_reason))
            return false;
        picture = std::move(decoded.buffer);
        return true;
    }
    if (!load_file(path, bytes, failure) || !decode_png(bytes.data(), bytes.size(), decoded, failure.png_reason))
        return false;
    if (png_has_16_bit_channels(bytes.data(), bytes.size()))
        failure.notes.push_back(path + ": 16-bit channels rounded to 8 bits");
    picture = std::move(decoded.buffer);
    return true;
}

}  // namespace

PicturePool open_picture_folder(const std::string &folder, bool accept_png) {
    PicturePool pool;
    pool.layers.push_back(platform_index_folder(folder));
    pool.accept_png = accept_png;
    return pool;
}

std::string base_path(const PicturePool &pool, const RecordFiles &files) {
    return join_path(pool.layers[files.base_layer].folder, files.base_file);
}

std::string delta_path(const PicturePool &pool, const RecordFiles &files) {
    return join_path(pool.layers[files.delta_layer].folder, files.delta_file);
}

bool is_safe_event_name(const std::string &name) {
    return name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}

FindStatus find_record_files(const EventRecord &record, const PicturePool &pool, RecordFiles &files) {
    if (!is_safe_event_name(record.event_name)) return FIND_UNSAFE_EVENT;
    // The delta is looked for only when the base is there.
    if (!find_picture_in_layers(pool.layers, record.base_name, pool.accept_png, files.base_layer, files.base_file,
                                files.bx, files.by) ||
        !find_picture_in_layers(pool.layers, record.delta_name, pool.accept_png, files.delta_layer, files.delta_file,
                                files.qx, files.qy))
        return FIND_MISSING;
    return FIND_FOUND;
}

std::string event_output_stem(const EventRecord &record, const RecordFiles &files) {
    if (files.bx == 0 && files.by == 0) return record.event_name;
    return record.event_name + placement_suffix(files.bx, files.by);
}

BlendStatus blend_record_files(const PicturePool &pool, const RecordFiles &files, PixelBuffer &base,
                               ReadFailure &failure) {
    // Exact offsets: a difference of two 32-bit values needs 33 bits.
    const int64_t dx = int64_t{files.qx} - files.bx;
    const int64_t dy = int64_t{files.qy} - files.by;
    PixelBuffer delta;
    if (!load_picture(base_path(pool, files), pool.accept_png, base, failure) ||
        !load_picture(delta_path(pool, files), pool.accept_png, delta, failure))
        return BLEND_READ_FAILED;
    const CompositeResult result = composite_delta(base, delta, dx, dy);
    delta.pixels.reset();
    if (result == COMPOSITE_APPLIED) return BLEND_APPLIED;
    base.pixels.reset();
    return result == COMPOSITE_NO_FIT ? BLEND_NO_FIT : BLEND_BAD_DEPTH;
}
