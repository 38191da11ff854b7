// The public test-picture suites through kegkit: PngSuite (from Debian's libstb
// source package) and bmpsuite (from pillow's), in the folder that
// $KEGKIT_SUITE_DIR names (run_picture_suite.sh fetches it). Every valid file
// converts to the pixels of the reference decoder, ImageMagick, and comes back
// with them from `create` and `extract --png`; every corrupt one is refused
// with one line naming it, and nothing is written for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "bmp_image.h"
#include "png_image.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// How a valid file's pixels are held against the reference decoder's.
struct Reference {
    std::string file;        // the file ImageMagick reads ("" for the file itself)
    int field_bits[4]{};     // red, green, blue, alpha bits of a bit-field BMP; 0 0 0 0: every byte exact
    std::string exact = "";  // the suite's own picture of the file, which the kit's pixels match exactly
};

std::string suite_dir() {
    const char *dir = std::getenv("KEGKIT_SUITE_DIR");
    return dir ? dir : "";
}

std::vector<std::string> files_in(const std::string &folder, const std::string &extension) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(suite_dir() + "/" + folder))
        if (e.path().extension() == extension) names.push_back(folder + "/" + e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Top-down red, green, blue, alpha, as ImageMagick's rgba: dump writes them.
Bytes rgba_of(const Picture &p) {
    Bytes rgba;
    const PixelBuffer &b = p.buffer;
    for (uint32_t row = b.height; row-- > 0;) {
        const uint8_t *px = b.pixels.get() + size_t{row} * static_cast<size_t>(b.stride);
        for (uint32_t x = 0; x < b.width; ++x) {
            const uint8_t *c =
                p.kind == PICTURE_INDEXED ? p.palette + 4 * px[x] : px + x * (p.kind == PICTURE_RGB ? 3 : 4);
            rgba.insert(rgba.end(), {c[2], c[1], c[0], p.kind == PICTURE_RGBA ? c[3] : uint8_t{255}});
        }
    }
    return rgba;
}

// A file the kit wrote (PNG, or the BMP forms of its own writer), decoded.
Bytes kit_rgba(const std::string &path) {
    const Bytes file = read_file_bytes(path);
    Picture p;
    std::string error;
    const bool read = is_png_file(file.data(), file.size()) ? decode_png(file.data(), file.size(), p, error)
                                                            : decode_bmp_image(file.data(), file.size(), p, error);
    EXPECT_TRUE(read) << path << ": " << error;
    return read ? rgba_of(p) : Bytes{};
}

// ImageMagick's pixels. A PNG file of 16 bits a channel is read at 16 bits
// and rounded here as the kit rounds, (v x 255 + 32767) / 65535: ImageMagick
// itself cuts them. Its colour space is taken as it is, with no conversion.
Bytes reference_rgba(const std::string &path, const std::string &scratch) {
    const Bytes file = read_file_bytes(path);
    const bool wide = png_has_16_bit_channels(file.data(), file.size());
    const std::string command = "/usr/bin/convert '" + path + "' -set colorspace sRGB -depth " + (wide ? "16" : "8") +
                                " -endian MSB 'rgba:" + scratch + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    Bytes raw = read_file_bytes(scratch);
    if (!wide) return raw;
    Bytes narrow(raw.size() / 2);
    for (size_t i = 0; i < narrow.size(); ++i)
        narrow[i] = static_cast<uint8_t>(((raw[2 * i] << 8 | raw[2 * i + 1]) * 255u + 32767) / 65535);
    return narrow;
}

// The kit's 8-bit channel against the reference's at the precision of the
// file's bit field: ImageMagick widens a field of n bits by shifting (and
// repeating) its bits, the kit by round(v x 255 / (2^n - 1)); over 8 bits
// both keep about 8 and may differ by 1.
bool same_field(uint8_t kit, uint8_t reference, int bits) {
    if (bits == 0) return kit == 255 && reference == 255;
    if (bits > 8) return std::abs(kit - reference) <= 1;
    const unsigned max = (1u << bits) - 1;
    return (kit * max + 127) / 255 == unsigned(reference) >> (8 - bits);
}

void expect_reference_pixels(const Bytes &got, const Bytes &want, const Reference &r, const std::string &name) {
    if (r.field_bits[0] == 0) {
        EXPECT_TRUE(got == want) << name << ": not the reference decoder's pixels";
        return;
    }
    ASSERT_EQ(got.size(), want.size()) << name;
    size_t differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += same_field(got[i], want[i], r.field_bits[i % 4]) ? 0 : 1;
    EXPECT_EQ(differ, 0u) << name << ": channels unlike the reference decoder's";
}

// Runs a whole suite. `valid` maps the valid files to their references;
// `corrupt` are the files that must be refused.
void run_suite(const std::map<std::string, Reference> &valid, const std::set<std::string> &corrupt,
               const std::vector<std::string> &folders) {
    const std::string dir = suite_dir();
    ASSERT_FALSE(dir.empty()) << "KEGKIT_SUITE_DIR is not set: run this through tests/pictures/run_picture_suite.sh";
    TempDir work;

    // convert: every folder's files in one run.
    std::set<std::string> seen;
    for (const std::string &folder : folders) {
        std::vector<std::string> args = {"convert", "-o", work.file("c/" + folder)};
        std::string expected_err;
        for (const std::string &name :
             files_in(folder, folder == "g" || folder == "q" || folder == "b" ? ".bmp" : ".png")) {
            seen.insert(name);
            ASSERT_TRUE(valid.count(name) || corrupt.count(name)) << name << " is in neither list";
            args.push_back(dir + "/" + name);
        }
        const RunResult r = run_program(kegkit_path(), args, work.path);
        // One line for each refused file, in order, naming it; none for the others.
        std::vector<std::string> refused_lines;
        for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
            refused_lines.push_back(r.err.substr(at, end - at));
        size_t line = 0;
        bool any_refused = false;
        for (size_t i = 3; i < args.size(); ++i) {
            const std::string name = args[i].substr(dir.size() + 1);
            const std::string stem = fs::path(name).stem().string();
            const std::string out = work.file("c/" + folder + "/" + stem +
                                              (folder == "g" || folder == "q" || folder == "b" ? ".png" : ".bmp"));
            if (corrupt.count(name)) {
                any_refused = true;
                ASSERT_LT(line, refused_lines.size()) << name << " was not refused\n" << r.err;
                const std::string &l = refused_lines[line++];
                EXPECT_EQ(l.rfind("kegkit: " + args[i] + ": ", 0), 0u) << l;
                EXPECT_EQ(l.size() - l.rfind(" (not converted)"), 16u) << l;
                EXPECT_FALSE(file_exists(out)) << name;
                continue;
            }
            if (!file_exists(out)) {
                ADD_FAILURE() << name << " was not converted\n" << r.err;
                continue;
            }
            const Reference &ref = valid.at(name);
            const Bytes want = reference_rgba(dir + "/" + (ref.file.empty() ? name : ref.file), work.file("ref.rgba"));
            ASSERT_FALSE(want.empty()) << name << ": ImageMagick does not read the reference";
            const Bytes got = kit_rgba(out);
            expect_reference_pixels(got, want, ref, name);
            if (!ref.exact.empty()) {
                EXPECT_TRUE(got == reference_rgba(dir + "/" + ref.exact, work.file("ref.rgba")))
                    << name << " against " << ref.exact;
            }
        }
        // A 16-bit PNG file also gets its note.
        for (; line < refused_lines.size(); ++line)
            EXPECT_NE(refused_lines[line].find(": 16-bit channels rounded to 8 bits"), std::string::npos)
                << refused_lines[line];
        EXPECT_EQ(r.status, any_refused ? 1 : 0) << folder;
    }
    for (const auto &[name, ref] : valid) EXPECT_TRUE(seen.count(name)) << name << " is not in the suite";

    // create, then extract --png: every valid file in one archive.
    std::string manifest;
    std::map<std::string, std::string> entries;  // entry name -> file
    for (const auto &[name, ref] : valid) {
        const std::string entry = "p" + std::to_string(entries.size());
        entries[entry] = name;
        manifest += "picture " + entry + " " + fs::relative(dir + "/" + name, work.path).string() + "\n";
    }
    write_file_bytes(work.file("all.list"), Bytes(manifest.begin(), manifest.end()));
    RunResult r = run_program(kegkit_path(), {"create", "-m", "stored", "-o", "all.cgf", "all.list"}, work.path);
    ASSERT_EQ(r.status, 0) << r.err;
    // Nothing but the 16-bit files' notes.
    std::istringstream notes(r.err);
    for (std::string note; std::getline(notes, note);)
        EXPECT_NE(note.find(": 16-bit channels rounded to 8 bits"), std::string::npos) << note;
    r = run_program(kegkit_path(), {"extract", "--png", "-o", "x", "all.cgf"}, work.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "every entry is a picture that extract writes as PNG";
    for (const auto &[entry, name] : entries) {
        const Reference &ref = valid.at(name);
        const Bytes want = reference_rgba(dir + "/" + (ref.file.empty() ? name : ref.file), work.file("ref.rgba"));
        expect_reference_pixels(kit_rgba(work.file("x/" + entry + ".png")), want, ref, name + " from the archive");
    }

    // create refuses each corrupt file with one line, and writes nothing.
    for (const std::string &name : corrupt) {
        const std::string line = "picture c " + fs::relative(dir + "/" + name, work.path).string() + "\n";
        write_file_bytes(work.file("one.list"), Bytes(line.begin(), line.end()));
        r = run_program(kegkit_path(), {"create", "-o", "one.cgf", "one.list"}, work.path);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err.rfind("kegkit: one.list:1: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(file_exists(work.file("one.cgf"))) << name;
    }
}

TEST(PictureSuite, pngsuite) {
    std::map<std::string, Reference> valid;
    for (const char *folder : {"primary", "16bit", "unused"})
        for (const std::string &name : files_in(folder, ".png")) valid[name] = {};
    std::set<std::string> corrupt;
    for (const char *folder : {"corrupt", "iphone"})
        for (const std::string &name : files_in(folder, ".png")) corrupt.insert(name);
    EXPECT_EQ(valid.size(), 160u);
    EXPECT_EQ(corrupt.size(), 21u);
    run_suite(valid, corrupt, {"primary", "16bit", "unused", "corrupt", "iphone"});
}

TEST(PictureSuite, bmpsuite) {
    std::map<std::string, Reference> valid;
    for (const std::string &name : files_in("g", ".bmp")) valid[name] = {};
    // 16-bit fields: ImageMagick widens them by their bits, the kit by exact
    // scaling; compared at the fields' own precision.
    // The suite's own pictures of them show the kit's scaling exactly.
    valid["g/rgb16.bmp"] = {"", {5, 5, 5, 0}, "html/rgb16.png"};
    valid["g/rgb16-565.bmp"] = {"", {5, 6, 5, 0}, "html/rgb16-565.png"};
    valid["g/rgb16-565pal.bmp"] = {"", {5, 6, 5, 0}, "html/rgb16-565.png"};
    // The questionable ones the kit reads, each against a reference that
    // ImageMagick reads right: the file itself, the same picture in a plain
    // form, or the suite's own picture of it.
    const std::map<std::string, Reference> questionable = {
        {"q/pal1p1.bmp", {}},                                           // a table of one colour
        {"q/pal2.bmp", {"html/pal2.png", {}}},                          // 2 bits a pixel (Windows CE)
        {"q/pal4rletrns.bmp", {}},                                      // skipped pixels: index 0
        {"q/pal8rletrns.bmp", {}},                                      // (ImageMagick does the same)
        {"q/pal8offs.bmp", {}},                                         // unused bytes before the pixels
        {"q/pal8os2sp.bmp", {}},                                        // OS/2 1.x, a short table
        {"q/pal8os2v2.bmp", {"g/pal8.bmp", {}}},                        // OS/2 2.x, 64-byte header
        {"q/pal8os2v2-16.bmp", {}},                                     // OS/2 2.x, 16-byte header
        {"q/pal8oversizepal.bmp", {"g/pal8.bmp", {}}},                  // 300 colours: the first 256 count
        {"q/rgb16-231.bmp", {"", {2, 3, 1, 0}, "html/rgb16-231.png"}},  // 2-3-1 bit fields
        {"q/rgb24largepal.bmp", {}},                                    // a table of 300 colours, unused
        {"q/rgb24lprof.bmp", {}},                                       // linked colour profile
        {"q/rgb24prof.bmp", {}},                                        // embedded colour profile
        {"q/rgb32-111110.bmp", {"", {11, 11, 10, 0}}},                  // fields wider than 8 bits
        {"q/rgb32bf-xbgr.bmp", {}},                                     //
        {"q/rgb32fakealpha.bmp", {}},                                   // fourth bytes not all 0: alpha
        {"q/rgba16-4444.bmp", {"", {4, 4, 4, 4}}},                      // 16-bit with alpha
        {"q/rgba32.bmp", {}},                                           // V5 bit fields with alpha
        {"q/rgba32abf.bmp", {"q/rgba32.bmp", {}}},                      // BI_ALPHABITFIELDS
        // Damaged only in fields that say nothing of the pixels.
        {"b/badbitssize.bmp", {}},                  // biSizeImage
        {"b/baddens1.bmp", {}},                     // pixels per metre
        {"b/baddens2.bmp", {}},                     //
        {"b/badfilesize.bmp", {"g/pal1.bmp", {}}},  // bfSize
    };
    valid.insert(questionable.begin(), questionable.end());
    std::set<std::string> corrupt = {"q/rgb24jpeg.bmp", "q/rgb24png.bmp"};  // JPEG and PNG inside: for printers
    for (const std::string &name : files_in("b", ".bmp"))
        if (!valid.count(name)) corrupt.insert(name);
    EXPECT_EQ(valid.size(), 23u + 19 + 4);
    EXPECT_EQ(corrupt.size(), 2u + 10);
    run_suite(valid, corrupt, {"g", "q", "b"});
}

}  // namespace
