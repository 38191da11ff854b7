// convert_command.cpp: kegkit convert: BMP files to PNG under the rules of
// extract --png, PNG files to the BMP files the kit writes.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "bmp.h"
#include "cli.h"
#include "commands.h"
#include "file_util.h"
#include "output_file.h"
#include "output_tree.h"
#include "platform.h"
#include "png_image.h"

// Built once on first use; parse_options takes its option list and --help prints its text, so
// adding an option here makes it both accepted and listed.
const CommandHelp &convert_help() {
    static const CommandHelp help = {
        "usage: kegkit convert [OPTIONS] FILE...\n"
        "\n"
        "Converts BMP files to PNG (1- to 8-bit and run-length to indexed, 16- and 24-bit to\n"
        "RGB, 32-bit to RGBA with its alpha; bit fields and OS/2 headers too) and PNG files to\n"
        "BMP (RGB and grey to 24-bit, RGBA and grey with alpha to 32-bit, indexed to 8-bit;\n"
        "16 bits a channel rounded to 8), keeping every pixel. A 32-bit BMP whose fourth bytes\n"
        "are all 0 is opaque. Each file is read as what it holds, whatever its name says.\n"
        "NAME.bmp becomes NAME.png beside it, and the other way round.\n"
        "\n",
        {{nullptr, "--to", "png|bmp", {"convert only to this format; files in it already are passed over"}},
         {"-o", "--output", "DIR", {"write into this folder instead"}},
         png_level_option(),
         overwrite_option(),
         help_option()},
        21};
    return help;
}

int run_convert_command(const std::vector<std::string> &words) {
    std::vector<ParsedOption> options;
    std::vector<std::string> files;
    std::string error;
    // Recognised options go to `options` and every other word to `files`; a bad word ends the
    // command with a usage status.
    if (!parse_options(words, convert_help().options, options, files, error)) return usage_error(error, "convert");
    std::string to, output;
    bool overwrite = false, level_given = false;
    PngOptions png_options;
    for (const ParsedOption &o : options) {
        // Options are handled in command-line order, so a bad --to or --png-level before --help
        // returns its usage error first.
        if (o.name == "--help") {
            write_output_text(help_text(convert_help()));
            return STATUS_OK;
        }
        if (o.name == "--to") {
            if (o.value != "png" && o.value != "bmp") return usage_error("--to takes png or bmp", "convert");
            to = o.value;
        }
        if (o.name == "--output") output = o.value;
        if (o.name == "--overwrite") overwrite = true;
        if (o.name == "--png-level") {
            if (!parse_png_level(o.value, png_options.level)) return usage_error(png_level_range_text(), "convert");
            level_given = true;
        }
    }
    // Checked after the loop so that the order of --png-level and --to on the command line does
    // not matter.
    if (level_given && to == "bmp") return usage_error("--png-level is for PNG files, not --to bmp", "convert");
    if (files.empty()) return usage_error("convert needs a file", "convert");
    // The output folder is made before any file is read, so failing to create it ends the run
    // before anything is converted.
    if (!make_folders(output)) {
        print_error("cannot create folder " + output + " (" + platform_error_text(errno) + ")");
        return STATUS_FAULT;
    }

    int status = STATUS_OK;
    uint64_t kept = 0;
    // Keyed by platform_file_name_key, so two targets the file system takes as one name collide
    // here.
    std::map<std::string, std::string> written;  // target (name key) -> the file it was made from
    for (const std::string &file : files) {
        std::vector<uint8_t> bytes;
        // From here on, a failing input sets STATUS_FAULT and the loop goes on with the next file.
        if (!read_whole_file(file, bytes, error, PICTURE_FILE_LIMIT)) {
            print_error(error);
            status = STATUS_FAULT;
            continue;
        }
        // The format is judged from the bytes alone (the PNG signature or a leading "BM"), never
        // from the file's name.
        const bool is_png = is_png_file(bytes.data(), bytes.size());
        const bool is_bmp = bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
        if (!is_png && !is_bmp) {
            print_error(file + ": " + (bytes.empty() ? "empty file" : "neither a PNG nor a BMP file") +
                        " (not converted)");
            status = STATUS_FAULT;
            continue;
        }
        // Read whole even when it is passed over: only a picture this kit
        // reads is "already" in the target format.
        Picture picture;
        BmpForm form;
        std::string reason;
        const bool decoded =
            is_png ? decode_png(bytes.data(), bytes.size(), picture, reason)
                   : read_bmp_picture(bytes.data(), bytes.size(), BMP_ZERO_ALPHA_OPAQUE, picture, form, reason);
        // The 16-bit note is decided now, while the PNG bytes are still held, but printed only if
        // the file is actually written.
        const bool reduced = decoded && is_png && png_has_16_bit_channels(bytes.data(), bytes.size());
        // Assigning an empty vector releases the input bytes, so only the decoded picture and its
        // output are held from here on.
        bytes = std::vector<uint8_t>();
        if (!decoded) {
            print_error(file + ": " + reason + " (not converted)");
            status = STATUS_FAULT;
            continue;
        }
        // Each format converts to the other; with --to png and a PNG input, the target is "bmp",
        // which differs from --to, so the file is passed over with a note and no fault.
        const std::string target_format = is_png ? "bmp" : "png";
        if (!to.empty() && to != target_format) {
            write_error_text(file + ": a " + (is_png ? "PNG" : "BMP") + " file already (passed over)\n");
            continue;
        }
        std::vector<uint8_t> converted;
        if (is_png)
            encode_bmp_image(picture, converted);
        else if (!encode_png(picture_view(picture), png_options, converted, reason))
            reason = "cannot encode: " + reason;
        // Only the PNG encoding reports failure; a BMP input whose encoding failed leaves
        // `converted` empty with `reason` set.
        if (!is_png && converted.empty()) {
            print_error(file + ": " + reason + " (not converted)");
            status = STATUS_FAULT;
            continue;
        }
        // Without -o the new file goes beside its input, NAME.bmp becoming NAME.png in the same
        // folder.
        const std::string folder = output.empty() ? folder_of(file) : output;
        const std::string target = join_path(folder, get_file_stem(file_name_of(file), false) + "." + target_format);
        // Two inputs of one name into one folder: the first one's file stays.
        const auto earlier = written.find(platform_file_name_key(target));
        // The second input of a name is the one refused and counted as a fault; the file already
        // written stays.
        if (earlier != written.end()) {
            print_error(file + ": " + target + " is made from " + earlier->second + " in this run (not converted)");
            status = STATUS_FAULT;
            continue;
        }
        // An existing target is kept, without a fault, and counted for the single note at the end.
        if (!overwrite && platform_path_kind(target) != PATH_NONE) {
            ++kept;
            continue;
        }
        if (reduced) write_error_text(file + ": 16-bit channels rounded to 8 bits\n");
        OutputError failure;
        // A failed write ends the whole run at once, unlike a failure to read or decode one input.
        if (!write_file_atomically(target, converted.data(), converted.size(), failure)) {
            print_error("cannot write " + target + " (" + output_error_text(failure) + ")");
            return STATUS_FAULT;
        }
        // Recorded only after a successful write, so an input that was refused or kept blocks no
        // later input of the same name.
        written.emplace(platform_file_name_key(target), file);
    }
    if (kept > 0)
        write_error_text("kept " + std::to_string(kept) + " existing file" + (kept == 1 ? "" : "s") +
                         " (--overwrite replaces them)\n");
    return status;
}
