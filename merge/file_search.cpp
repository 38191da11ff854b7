// file_search.cpp: find_bitmap, and the same search with PNG files.
#include "file_search.h"

#include <cstdint>
#include <vector>

#include "platform.h"

bool find_picture(const FolderIndex &folder, const std::string &name, bool accept_png, std::string &found, int32_t &x,
                  int32_t &y) {
    // The single-folder form has no use for which layer matched.
    size_t layer;
    return find_picture_in_layers(std::span<const FolderIndex>(&folder, 1), name, accept_png, layer, found, x, y);
}

bool find_picture_in_layers(std::span<const FolderIndex> layers, const std::string &name, bool accept_png,
                            size_t &layer, std::string &found, int32_t &x, int32_t &y) {
    static const std::vector<std::string> BMP = {".bmp"}, PNG = {".png"}, BOTH = {".bmp", ".png"};
    x = 0;
    y = 0;
    // Exact names come first: .bmp in every layer, then .png only if accepted, each searching from
    // the latest folder back.
    for (const std::vector<std::string> *extension : {&BMP, &PNG}) {
        if (extension == &PNG && !accept_png) break;
        // layer-- > 0 visits the last index down to 0 and leaves layer at the matching folder.
        for (layer = layers.size(); layer-- > 0;)
            if (platform_find_file(layers[layer], name, FIND_EXACT, *extension, &found)) return true;
    }
    // The lowest placed name of all; of one name in several folders, the later folder's.
    bool have = false;
    // Placed names are searched in ascending folder order, so a later folder's file with the same
    // key replaces the earlier pick. Otherwise the smaller name in byte order wins.
    for (size_t l = 0; l < layers.size(); ++l) {
        std::string candidate;
        if (!platform_find_file(layers[l], name, FIND_PLACED, accept_png ? BOTH : BMP, &candidate)) continue;
        const bool same = have && platform_file_name_key(candidate) == platform_file_name_key(found);
        if (!have || same || candidate < found) {
            found = candidate;
            layer = l;
            have = true;
        }
    }
    // If no placed name is found either, the search fails, and x and y stay at the 0 set above.
    if (!have) return false;
    // Only placed names carry an offset, so exact matches return early with (0, 0).
    parse_placement(found, name, x, y);
    return true;
}

// BMP only: PNG files are never considered.
bool find_bitmap(const FolderIndex &folder, const std::string &name, std::string &found, int32_t &x, int32_t &y) {
    return find_picture(folder, name, false, found, x, y);
}
