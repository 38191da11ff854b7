// repack.cpp: a folder of extracted pictures back into entries. Every .bmp
// and .png file of the folder and its subfolders is a picture, named after
// its path with '\' between the parts, as kegsplit reads entry names (the
// names are checked against the revision once they are encoded). Files are
// read as what they hold, PNG or BMP, and the fourth byte of a 32-bit BMP is
// alpha, as extraction wrote it. A composed picture, "STEM+xXyY" with alpha,
// becomes a 24-bit picture and an 8-bit mask (grey palette, alpha = 255 -
// index); any other BMP file that the classic programs read as it is is
// written back exactly as stored, and so is one whose headers read but whose
// pixels do not (an entry that extraction could not read as a picture either);
// any other picture becomes the BMP file of its pixels.
#include <algorithm>
#include <cerrno>
#include <map>

#include "byte_order.h"
#include "file_util.h"
#include "output_tree.h"
#include "packing.h"
#include "placement.h"
#include "platform.h"

namespace {

// A picture file found in the folder.
struct FoundFile {
    std::string relative;  // its path below the folder, parts joined by '\'
    std::string path;      // the path to open and to name in messages
    bool png = false;
};

struct Placement {
    std::string stem;
    int32_t x = 0, y = 0;
};

std::vector<uint8_t> bmp_headers(uint32_t w, uint32_t h, uint32_t bytes_per_pixel, uint32_t palette, uint64_t image) {
    std::vector<uint8_t> b(BMP_HEADER_SIZE + palette, 0);
    write_bmp_headers(b.data(), palette, static_cast<uint32_t>(image), w, h, bytes_per_pixel);
    // A picture of no pixels must not read as a bogus image (file size 54).
    if (read_le32(b.data() + 2) == BMP_HEADER_SIZE) write_le32(b.data() + 2, 0);
    return b;
}

// The entry name whose stem is `stem`: the stem alone, or with ".bmp" when
// its last part is empty or holds a dot of its own.
std::string entry_name_for(const std::string &stem) {
    const std::string last =
        stem.substr(stem.find_last_of('\\') == std::string::npos ? 0 : stem.find_last_of('\\') + 1);
    return last.empty() || last.find('.') != std::string::npos ? stem + ".bmp" : stem;
}

// Adds every .bmp and .png file below `folder` (`relative` below the
// top folder, "" for the top itself) to `found`. Links to folders are not
// followed: a link back up would never end.
bool find_pictures_below(const std::string &folder, const std::string &relative, std::vector<FoundFile> &found,
                         std::string &error) {
    std::vector<FolderEntry> entries;
    if (!platform_list_folder(folder, entries)) {
        error = "cannot list " + folder + " (" + platform_error_text(errno) + ")";
        return false;
    }
    for (const FolderEntry &e : entries) {
        const std::string path = join_path(folder, e.name);
        const std::string below = relative.empty() ? e.name : relative + "\\" + e.name;
        if (e.kind == PATH_FOLDER && !find_pictures_below(path, below, found, error)) return false;
        if (e.kind != PATH_FILE) continue;
        FoundFile f;
        f.relative = below;
        f.png = has_extension(f.relative, ".png");
        if (!f.png && !has_extension(f.relative, ".bmp")) continue;
        f.path = path;
        found.push_back(std::move(f));
    }
    return true;
}

// Every .bmp and .png file below `folder`, in the byte order of their
// relative names.
bool find_pictures(const std::string &folder, std::vector<FoundFile> &found, std::string &error) {
    if (!find_pictures_below(folder, "", found, error)) return false;
    std::sort(found.begin(), found.end(),
              [](const FoundFile &a, const FoundFile &b) { return a.relative < b.relative; });
    return true;
}

struct Repack {
    const ArchiveLayout *layout = nullptr;
    PackMode mode = MODE_SMALLEST;
    std::vector<PackEntry> plain;
    // Groups of composed pictures, each its mask and then its pictures, in
    // the order they first appear; and the groups at each placement.
    std::vector<std::vector<PackEntry>> groups;
    std::map<std::pair<int32_t, int32_t>, std::vector<size_t>> groups_at;
    std::vector<std::string> notes;
};

// A composed picture of bottom-up rows of width x 4 bytes (blue, green,
// red, alpha) as a 24-bit picture in the group of its placement and mask.
bool add_composed(Repack &r, const FoundFile &f, const Placement &p, const uint8_t *pixels, uint32_t w, uint32_t h,
                  std::string &error) {
    const std::string name = entry_name_for(p.stem);
    const uint64_t stride = (3 * uint64_t{w} + 3) & ~uint64_t{3}, mask_stride = (uint64_t{w} + 3) & ~uint64_t{3};
    const uint64_t picture_size = BMP_HEADER_SIZE + stride * h, mask_size = BMP_HEADER_SIZE + 1024 + mask_stride * h;
    if (!check_entry_size(f.path, picture_size, *r.layout, error) ||
        !check_entry_size(f.path, mask_size, *r.layout, error))
        return false;
    PackEntry picture{name, false, 0, 0, bmp_headers(w, h, 3, 0, stride * h), r.mode, f.path};
    picture.data.resize(static_cast<size_t>(picture_size), 0);
    std::vector<uint8_t> mask = bmp_headers(w, h, 1, 1024, mask_stride * h);
    fill_grey_ramp(mask.data() + BMP_HEADER_SIZE, BMP_PALETTE_ENTRIES);
    mask.resize(static_cast<size_t>(mask_size), 0);
    for (uint32_t row = 0; row < h; ++row) {
        uint8_t *to = picture.data.data() + BMP_HEADER_SIZE + row * stride;
        uint8_t *alpha = mask.data() + BMP_HEADER_SIZE + 1024 + row * mask_stride;
        const uint8_t *px = pixels + size_t{row} * w * 4;
        for (uint32_t col = 0; col < w; ++col, px += 4) {
            std::copy(px, px + 3, to + 3 * col);
            alpha[col] = static_cast<uint8_t>(255 - px[3]);
        }
    }
    std::vector<size_t> &here = r.groups_at[{p.x, p.y}];
    auto same = std::find_if(here.begin(), here.end(), [&](size_t g) { return r.groups[g][0].data == mask; });
    size_t group;
    if (same != here.end()) {
        group = *same;
    } else {
        group = r.groups.size();
        here.push_back(group);
        std::string mask_name = "m";
        mask_name += std::to_string(group + 1);
        PackEntry m{mask_name, true, p.x, p.y, std::move(mask), r.mode, f.path};
        r.groups.push_back({std::move(m)});
    }
    r.groups[group].push_back(std::move(picture));
    return true;
}

bool add_file(Repack &r, const FoundFile &f, std::string &error) {
    const std::string key = f.relative.substr(0, f.relative.size() - 4);
    Placement placement;
    const bool placed = split_placement(key, placement.stem, placement.x, placement.y);
    std::vector<uint8_t> bytes;
    // Only a composed picture or a PNG file may shrink on its way into entries.
    if (!load_picture_file(f.path, *r.layout, !f.png && !placed, bytes, error)) return false;
    PackEntry plain{entry_name_for(key), false, 0, 0, {}, r.mode, f.path};
    Picture picture;
    BmpForm form;
    bool png;
    const PictureRead read = read_picture_bytes(f.path, bytes, BMP_ALPHA_KEPT, picture, form, png, error);
    if (read == READ_REFUSED) return false;
    const std::string note = picture_file_note(f.path, bytes);
    if (!note.empty()) r.notes.push_back(note);
    if (read == READ_UNREADABLE_BMP) r.notes.push_back(error + " (stored as it is)");
    if (read == READ_PICTURE && placed && picture.kind == PICTURE_RGBA) {
        bytes = std::vector<uint8_t>();
        const PixelBuffer &b = picture.buffer;
        return add_composed(r, f, placement, b.pixels.get(), b.width, b.height, error);
    }
    if (read == READ_UNREADABLE_BMP || (!png && form.plain)) {
        if (!check_entry_size(f.path, bytes.size(), *r.layout, error)) return false;
        plain.data = std::move(bytes);
    } else {
        bytes = std::vector<uint8_t>();
        if (!picture_to_bmp(f.path, picture, *r.layout, plain.data, error)) return false;
    }
    error.clear();
    r.plain.push_back(std::move(plain));
    return true;
}

}  // namespace

bool repack_folder(const std::string &folder, const ArchiveLayout &layout, PackMode mode,
                   std::vector<PackEntry> &entries, size_t &split, std::vector<std::string> &notes,
                   std::string &error) {
    std::vector<FoundFile> found;
    if (!find_pictures(folder, found, error)) return false;
    if (found.empty()) {
        error = folder + " holds no pictures (.bmp or .png files)";
        return false;
    }
    // Two files of one name but for the extension would extract to one file.
    std::map<std::string, const FoundFile *> by_key;
    for (const FoundFile &f : found) {
        const auto [at, fresh] = by_key.emplace(f.relative.substr(0, f.relative.size() - 4), &f);
        if (!fresh) {
            error = at->second->path + " and " + f.path + " are one picture in an archive (keep one of them)";
            return false;
        }
    }
    Repack r;
    r.layout = &layout;
    r.mode = mode;
    for (const FoundFile &f : found)
        if (!add_file(r, f, error)) return false;
    notes = std::move(r.notes);
    split = 0;
    for (const auto &[placement, groups] : r.groups_at) split += groups.size() > 1 ? 1 : 0;
    for (PackEntry &e : r.plain) entries.push_back(std::move(e));
    for (std::vector<PackEntry> &g : r.groups)
        for (PackEntry &e : g) entries.push_back(std::move(e));
    return true;
}
