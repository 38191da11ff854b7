// merge_step.cpp: find, read, blend. Pictures are read as palimp reads
// them: a BMP file without any check of its depth (the blend refuses what
// it cannot take), a PNG file with exactly the pixels it holds.
#include "merge_step.h"

#include <cerrno>
#include <vector>

#include "composite.h"
#include "file_search.h"
#include "file_util.h"
#include "png_image.h"

namespace {

bool load_picture(const std::string &path, PixelBuffer &picture, ReadFailure &failure) {
    failure.file = path;
    if (!has_extension(path, ".png")) {
        failure.bmp_status = load_bmp(path, picture, 0, failure.detail);
        return failure.bmp_status == BMP_LOADED;
    }
    std::vector<uint8_t> bytes;
    if (!load_file_bytes(path, bytes, PICTURE_FILE_LIMIT)) {
        failure.bmp_status = BMP_CANNOT_OPEN;
        failure.detail = errno;
        return false;
    }
    Picture decoded;
    if (!decode_png(bytes.data(), bytes.size(), decoded, failure.png_reason)) return false;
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
    if (!load_picture(base_path(pool, files), base, failure) || !load_picture(delta_path(pool, files), delta, failure))
        return BLEND_READ_FAILED;
    const CompositeResult result = composite_delta(base, delta, dx, dy);
    delta.pixels.reset();
    if (result == COMPOSITE_APPLIED) return BLEND_APPLIED;
    base.pixels.reset();
    return result == COMPOSITE_NO_FIT ? BLEND_NO_FIT : BLEND_BAD_DEPTH;
}
