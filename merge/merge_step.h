// merge_step.h: one record of an event table, from its names to the blended
// picture: find the base and the delta among the pictures, read both, blend
// the delta in. palimp, kegkit merge and kegkit extract's events all take
// each record through it and differ only in what they print and how they
// write the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmp.h"
#include "event_table.h"
#include "platform.h"

// The folders the pictures are searched and read in, searched as one
// folder that holds the files of all of them, a later folder's file
// replacing an earlier one's of the same name.
struct PicturePool {
    std::vector<FolderIndex> layers;  // each kept true as outputs are added
    bool accept_png = false;          // kegkit: PNG files too (each after the BMP of the same name), and every BMP form
};
// A pool of one folder, listed.
PicturePool open_picture_folder(const std::string &folder, bool accept_png);

// The files found for a record, as their folders name them, with their
// placements and the folders (layers of the pool) they lie in.
struct RecordFiles {
    std::string base_file, delta_file;
    size_t base_layer = 0, delta_layer = 0;
    int32_t bx = 0, by = 0;  // base placement
    int32_t qx = 0, qy = 0;  // delta placement
};
// The paths of the two files.
std::string base_path(const PicturePool &pool, const RecordFiles &files);
std::string delta_path(const PicturePool &pool, const RecordFiles &files);

enum FindStatus {
    FIND_FOUND,
    FIND_UNSAFE_EVENT,  // the event's name would leave the folder
    FIND_MISSING,       // no file for the base, or for the delta
};
FindStatus find_record_files(const EventRecord &record, const PicturePool &pool, RecordFiles &files);

// The output's name without its extension: the event's name, with the
// base's placement suffix when the base has one.
std::string event_output_stem(const EventRecord &record, const RecordFiles &files);

enum BlendStatus {
    BLEND_APPLIED,     // `base` holds the merged picture
    BLEND_NO_FIT,      // the delta does not lie wholly inside the base
    BLEND_BAD_DEPTH,   // a picture is neither 24 nor 32 bits
    BLEND_READ_FAILED  // a file could not be read: see ReadFailure
};

struct ReadFailure {
    std::string file;  // the path that failed
    BmpLoadStatus bmp_status = BMP_LOADED;
    int detail = 0;          // as load_bmp sets it
    std::string png_reason;  // why the kit's own readers refused the file, when bmp_status is BMP_LOADED
    // What reading said of files it took, whether or not the blend then
    // failed: "FILE: 16-bit channels rounded to 8 bits".
    std::vector<std::string> notes;
};

// Reads the base, then the delta, and blends the delta in at its offset.
BlendStatus blend_record_files(const PicturePool &pool, const RecordFiles &files, PixelBuffer &base,
                               ReadFailure &failure);

// Whether an event name is a bare file name: no separator, not "." or "..".
bool is_safe_event_name(const std::string &name);
