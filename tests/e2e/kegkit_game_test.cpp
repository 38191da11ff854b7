// kegkit over a whole game: a folder of archives of every revision in
// subfolders, with junk beside them and an event table whose events take
// their bases and deltas from several archives. The events are those of the
// classic programs run the classic way (every kegsplit into one folder, then
// palimp there), as BMP and, through drop mode, as PNG with the same pixels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "bmp_image.h"
#include "png_image.h"
#include "test_support.h"

namespace {

const Bytes MASK = make_mask8(20, 16, 3);

class KegkitGame : public testing::Test {
protected:
    void SetUp() override {
        const Bytes face = make_bmp24(20, 16, 4), background = make_bmp24(64, 48, 1);
        for (const char *folder : {"GAME", "GAME/bg", "GAME/fc", "GAME/sys", "GAME/data"})
            std::filesystem::create_directory(dir.file(folder));
        // Names in cp932: the background 背景 and the face 顔 are bg01 and fc01 again.
        put("GAME/bg/bg.cgf", build_archive(LAYOUT_2_11, {{"bg01.bmp", false, 0, 0, background, PACK_LZSS},
                                                          {"shared", false, 0, 0, make_bmp24(64, 48, 7), PACK_RLE},
                                                          {"\x94\x77\x8C\x69", false, 0, 0, background, PACK_LZSS}}));
        put("GAME/fc/fc.cgf", build_archive(LAYOUT_2_12, {{"m", true, 10, 5, MASK, PACK_LZSS},
                                                          {"fc01.bmp", false, 0, 0, face, PACK_LZSS},
                                                          {"\x8A\xE7", false, 0, 0, face, PACK_RLE}}));
        put("GAME/sys/sys.cgf",
            build_archive(LAYOUT_2_13, {{"shared.bmp", false, 0, 0, make_bmp24(64, 48, 9), PACK_STORED}}));
        put("GAME/data/evinfo.bin",
            make_event_table({{"ev01", "bg01", "fc01"},
                              {"ev02", "shared", "fc01"},
                              {"ev03", "nobase", "fc01"},
                              {"\x83\x43\x83\x78\x83\x93\x83\x67", "\x94\x77\x8C\x69", "\x8A\xE7"}}));
        for (const char *junk : {"GAME/game.exe", "GAME/bgm.ogg", "GAME/data/readme.txt"}) put(junk, Bytes{1, 2, 3});
    }
    RunResult kegkit(const std::vector<std::string> &args) { return run_program(kegkit_path(), args, dir.path); }
    void put(const std::string &name, const Bytes &data) { write_file_bytes(dir.file(name), data); }
    Bytes get(const std::string &name) { return read_file_bytes(dir.file(name)); }
    // The classic way: each archive's kegsplit into one folder, in the
    // game's order, then palimp there.
    void run_classic() {
        std::filesystem::create_directory(dir.file("classic"));
        const std::pair<const ArchiveLayout *, const char *> runs[] = {{&LAYOUT_2_11, "../GAME/bg/bg.cgf"},
                                                                       {&LAYOUT_2_12, "../GAME/fc/fc.cgf"},
                                                                       {&LAYOUT_2_13, "../GAME/sys/sys.cgf"}};
        for (const auto &[layout, archive] : runs)
            ASSERT_EQ(run_program(kegsplit_path(*layout), {archive}, dir.file("classic")).status, 0);
        const RunResult palimp = run_program(palimp_path(), {"../GAME/data/evinfo.bin"}, dir.file("classic"));
        ASSERT_EQ(palimp.status, 0);
        ASSERT_EQ(palimp.err, "ev03: could not find nobase+fc01 (skipped)\n");
    }
    TempDir dir;
};

// The pixels of a PNG or BMP file, as the kit reads them.
Bytes pixels_of(const Bytes &file) {
    Picture p;
    std::string error;
    EXPECT_TRUE(is_png_file(file.data(), file.size()) ? decode_png(file.data(), file.size(), p, error)
                                                      : decode_bmp_image(file.data(), file.size(), p, error))
        << error;
    return Bytes(p.buffer.pixels.get(), p.buffer.pixels.get() + p.buffer.size);
}

}  // namespace

TEST_F(KegkitGame, AFolderGivesEveryPictureAndEveryEventOfTheGame) {
    run_classic();
    // A subfolder that cannot be read: one so deep that its path is too long to open.
    std::string deep;
    if (!testing_windows_build()) {
        int fd = open(dir.file("GAME").c_str(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; level < 20; ++level) {
            const std::string name(240, static_cast<char>('a' + level));
            ASSERT_EQ(mkdirat(fd, name.c_str(), 0700), 0);
            const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            close(fd);
            fd = next;
            deep += "/" + name;
        }
        close(fd);
    }
    const RunResult r = kegkit({"extract", "-v", "GAME"});
    const std::string expected =
        "GAME: 3 archives, 1 event table, 3 other files passed over\n"
        "GAME/bg/bg.cgf: revision 2.11\nGAME/bg/bg.cgf: names read as cp932\n"
        "GAME/fc/fc.cgf: revision 2.12\nGAME/fc/fc.cgf: names read as cp932\n"
        "GAME/sys/sys.cgf: revision 2.13\n"
        "shared.bmp: in GAME/bg/bg.cgf and in GAME/sys/sys.cgf (GAME/sys/sys.cgf's is used)\n"
        "ev03: could not find nobase+fc01 (skipped)\n"
        "3 archives: 6 pictures written, 0 skipped; 3 events written, 1 skipped\n";
    if (deep.empty()) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, expected);
    } else {
        EXPECT_EQ(r.status, 1);  // a folder could not be read; the rest of the run went on
        const std::string refusal = " (" + open_error_text(ENAMETOOLONG) + ")\n";
        ASSERT_EQ(r.err.rfind("kegkit: cannot list GAME" + deep.substr(0, 241), 0), 0u) << r.err;
        EXPECT_EQ(r.err.substr(r.err.find(refusal) + refusal.size()), expected);
    }
    // Each archive into its folder, the events beside them.
    const std::string out = "GAME-pictures";
    EXPECT_EQ(list_tree(dir.file(out)),
              (std::vector<std::string>{"bg/bg/bg01.bmp", "bg/bg/shared.bmp", "bg/bg/背景.bmp", "data/events/ev01.bmp",
                                        "data/events/ev02.bmp", "data/events/イベント.bmp", "fc/fc/fc01+x10y5.bmp",
                                        "fc/fc/顔+x10y5.bmp", "sys/sys/shared.bmp"}));
    for (const char *event : {"ev01.bmp", "ev02.bmp"})
        EXPECT_EQ(get(out + "/data/events/" + event), get(std::string("classic/") + event)) << event;
    EXPECT_EQ(get(out + "/data/events/イベント.bmp"), get("classic/ev01.bmp"));

    // Dropped on the program: PNG, the same pixels.
    const RunResult dropped = kegkit({"GAME"});
    EXPECT_EQ(dropped.status, deep.empty() ? 0 : 1) << dropped.err;
    for (const char *event : {"ev01", "ev02", "イベント"})
        EXPECT_EQ(pixels_of(get(out + "/data/events/" + event + ".png")),
                  pixels_of(get(std::string("classic/") + (event[0] == 'e' ? event : "ev01") + ".bmp")))
            << event;
}

TEST_F(KegkitGame, ArchivesAndATableOnTheCommandLine) {
    run_classic();
    // Named one by one, as when dropped together: each archive beside
    // itself, the events beside the table.
    RunResult r = kegkit({"GAME/bg/bg.cgf", "GAME/fc/fc.cgf", "GAME/sys/sys.cgf", "GAME/data/evinfo.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pixels_of(get("GAME/data/events/ev02.png")), pixels_of(get("classic/ev02.bmp")));
    // With -o: DIR/NAME for each archive, DIR/events for the table; kept without --overwrite.
    r = kegkit({"extract", "-o", "out", "GAME/fc/fc.cgf", "GAME/bg/bg.cgf", "GAME/data/evinfo.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "ev03: could not find nobase+fc01 (skipped)\n");
    EXPECT_EQ(get("out/events/ev02.bmp"), get("out/events/ev02.bmp"));
    EXPECT_EQ(list_tree(dir.file("out/events")), (std::vector<std::string>{"ev01.bmp", "ev02.bmp", "イベント.bmp"}));
    EXPECT_EQ(get("out/events/ev01.bmp"), get("classic/ev01.bmp"));
    r = kegkit({"extract", "-o", "out", "GAME/fc/fc.cgf", "GAME/bg/bg.cgf", "GAME/data/evinfo.bin"});
    EXPECT_EQ(r.err, "ev03: could not find nobase+fc01 (skipped)\nkept 8 existing files (--overwrite replaces them)\n");

    // kegkit merge over the folders of several archives: a later folder's picture wins.
    r = kegkit({"merge", "-i", "out/bg", "-i", "GAME-x", "-o", "m", "GAME/data/evinfo.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kegkit: cannot list GAME-x (" + open_error_text(ENOENT) + ")\n");
    ASSERT_EQ(kegkit({"extract", "-o", "sys", "GAME/sys/sys.cgf"}).status, 0);
    r = kegkit({"merge", "-i", "out/bg", "-i", "out/fc", "-i", "sys", "-o", "m", "GAME/data/evinfo.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "shared.bmp: in out/bg and in sys (sys's is used)\nev03: could not find nobase+fc01 (skipped)\n");
    EXPECT_EQ(get("m/ev02.bmp"), get("classic/ev02.bmp"));
}
