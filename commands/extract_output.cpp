// extract_output.cpp: one picture of kegkit extract, from its packed bytes
// to its file under a temporary name: decoded, composed with its mask,
// encoded as PNG or BMP, written and closed on a worker; its commit, on the
// main thread in table order, puts the file in place.
#include <cerrno>
#include <memory>

#include "bmp.h"
#include "bmp_image.h"
#include "cli.h"
#include "extract_run.h"
#include "output_file.h"
#include "output_tree.h"
#include "platform.h"
#include "png_image.h"

namespace {

std::string error_text(int error) { return platform_error_text(error); }

// A picture's file, written under a temporary name and closed, with what
// its commit prints; `name` is relative to the archive's folder.
struct WrittenPicture {
    // Relative to the archive's folder; a PNG that falls back to BMP has its extension changed
    // here.
    std::string name;
    // Empty when the commit has nothing to say.
    std::string note;
    // Left written and closed under its temporary name until the commit puts it in place or
    // discards it.
    std::unique_ptr<OutputFile> out;
    // Added to the run's byte total only at commit.
    uint64_t bytes = 0;
};

// Writes head then body into a temporary file and closes it without committing; `body` may be null
// with size 0. Any failure throws RunFailure, which ends the run rather than skipping the entry.
void write_parts(const std::string &folder, WrittenPicture &w, const void *head, size_t head_size, const void *body,
                 size_t body_size) {
    std::string failed;
    if (!make_parent_folders(folder, w.name, failed))
        throw RunFailure("cannot create folder " + failed + " (" + error_text(errno) + ")");
    w.out = std::make_unique<OutputFile>();
    OutputError error;
    const std::string path = join_path(folder, w.name);
    if (!open_temporary_output(*w.out, path, error) || !write_output(*w.out, head, head_size, error) ||
        !write_output(*w.out, body, body_size, error) || !close_output(*w.out, false, error))
        throw RunFailure("cannot write " + path + " (" + output_error_text(error) + ")");
    // Counted only once every step has succeeded.
    w.bytes = head_size + body_size;
}

// A PNG encoding failure is treated as fatal to the run, not as a skipped picture.
void encode_and_write(const std::string &folder, const PixelView &view, int level, WrittenPicture &w) {
    std::vector<uint8_t> png;
    std::string reason;
    PngOptions options;
    options.level = level;
    if (!encode_png(view, options, png, reason)) throw RunFailure("cannot encode " + w.name + " (" + reason + ")");
    write_parts(folder, w, png.data(), png.size(), nullptr, 0);
}

}  // namespace

void picture_in_place(ExtractRun &run, ArchiveState &archive, const std::string &name) {
    // Only names with no '/' or '\\', meaning pictures at the top of the archive's folder, are
    // noted, and only when the run has event tables to merge.
    if (run.note_pictures && name.find_first_of("/\\") == std::string::npos) archive.pictures.push_back(name);
}

Commit finish_entry(WalkItem &item, const ArchiveLayout &layout, ArchiveState &archive, bool png, int level,
                    const std::string &expected, ExtractRun &run, FinishedPicture &picture) {
    // Runs on a worker and fills `picture`, which is that worker's own slot.
    finish_picture(item, layout, picture);
    const std::string ext = png ? ".png" : ".bmp";
    const std::string &folder = archive.folder;
    // Bogus and bad pictures write nothing; their commit prints the skip line and counts the entry
    // as both skipped and done.
    if (picture.kind == FINISHED_BOGUS || picture.kind == FINISHED_BAD) {
        const std::string line = picture.output_stem + ext +
                                 (picture.kind == FINISHED_BOGUS ? ": bogus image (skipped)" : ": bad image (skipped)");
        return [line, &run] {
            say(run.progress, line);
            ++run.skipped;
            ++run.done;
        };
    }
    auto w = std::make_shared<WrittenPicture>();
    w->name = picture.output_stem + ext;
    // A composed picture is encoded straight to PNG, or built into BMP head and pixel parts that
    // are written without joining them into one buffer.
    if (picture.kind == FINISHED_COMPOSED) {
        const PixelBuffer &c = picture.composed;
        if (png) {
            encode_and_write(folder, buffer_view(c), level, *w);
        } else {
            BmpFileParts parts;
            build_bmp_file(c.pixels.get(), c.size, c.width, c.height, 4, 0, nullptr, 0, parts);
            write_parts(folder, *w, parts.head, parts.head_size, parts.pixels, parts.pixels_size);
        }
    } else {
        Picture decoded;
        std::string reason;
        // Otherwise the decoded bytes are already a BMP file; for PNG output they are read back as
        // pixels, and if that fails the BMP bytes are written as-is, so for stem "a" the expected
        // "a.png" becomes "a.bmp" with a note giving the reason.
        if (png && decode_bmp_image(picture.decoded.get(), picture.decoded_size, decoded, reason)) {
            encode_and_write(folder, picture_view(decoded), level, *w);
        } else {
            if (png) {
                w->name = picture.output_stem + ".bmp";
                w->note = w->name + ": written as BMP, not PNG (" + reason + ")";
            }
            write_parts(folder, *w, picture.decoded.get(), picture.decoded_size, nullptr, 0);
        }
    }
    // Runs on the main thread in table order; `w` is shared so the temporary output stays alive
    // until then.
    return [w, expected, &archive, &run] {
        if (!w->note.empty()) say(run.progress, w->note);
        ++run.done;
        const std::string path = join_path(archive.folder, w->name);
        const std::string key = platform_file_name_key(path);
        // A file named otherwise than the entry's own output was not looked for before.
        if (w->name != expected && !run.options->overwrite && !run.written.count(key) &&
            platform_path_kind(path) != PATH_NONE) {
            discard_output(*w->out);
            ++run.kept;
            picture_in_place(run, archive, w->name);
            return;
        }
        OutputError error;
        // A failed commit ends the run.
        if (!commit_output(*w->out, error))
            throw RunFailure("cannot write " + path + " (" + output_error_text(error) + ")");
        run.written.insert(key);
        // Once any file for the entry is committed, its expected name is no longer pending.
        run.scheduled.erase(platform_file_name_key(join_path(archive.folder, expected)));
        ++run.written_count;
        run.bytes += w->bytes;
        picture_in_place(run, archive, w->name);
        show_progress(run.progress, run.label, run.done, run.total, run.bytes);
    };
}
