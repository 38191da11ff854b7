// kegkit_command.cpp: kegkit COMMAND ..., or kegkit ARCHIVE... with no
// command (the archives dropped on the program), and kegkit's --help.
#include <cstdio>

#include "cli.h"
#include "commands.h"
#include "platform.h"

// The commands in the order the help lists them. run_kegkit tests the first word against each name
// before any path check, so a file named like a command is never taken as an archive.
const std::vector<KegkitCommand> &kegkit_commands() {
    // A function-local static, built once on the first call and then shared by the help text and
    // the dispatch in run_kegkit.
    static const std::vector<KegkitCommand> commands = {
        {"extract",
         "[-r REV] [-o DIR] [--png] [--png-level N] [--overwrite] [-j N] [--only GLOB]... [-v] ARCHIVE|TABLE|FOLDER...",
         "extract the pictures of archives of any revision, and the events of their tables", run_extract_command,
         extract_help},
        {"merge", "[-i DIR] [-o DIR] [--png] [--png-level N] [--cleanup] [-j N] TABLE",
         "blend each event's delta picture onto its base, as palimp does", run_merge_command, merge_help},
        {"list", "[-r REV] ARCHIVE...", "say which revisions an archive fits and list its entries", run_list_command,
         list_help},
        {"convert", "[--to png|bmp] [-o DIR] [--png-level N] [--overwrite] FILE...",
         "convert pictures between BMP and PNG", run_convert_command, convert_help},
        {"create", "[-r REV] [-m MODE] -o OUT.cgf MANIFEST",
         "build an archive from a manifest of pictures and masks (BMP or PNG)", run_create_command, create_help},
        {"repack", "[-r REV] [-m MODE] -o OUT.cgf FOLDER",
         "build an archive that extracts to the pictures of FOLDER (BMP or PNG)", run_repack_command, repack_help},
        {"events", "write -o evinfo.bin LIST | events print TABLE",
         "write an event table from lines \"EVENT BASE DELTA\", or print one", run_events_command, events_help},
    };
    return commands;
}

std::string kegkit_help_text() {
    std::string text =
        "usage: kegkit COMMAND [OPTIONS] ARGUMENTS\n"
        "       kegkit ARCHIVE|TABLE|FOLDER...\n"
        "       kegkit --version\n"
        "\n"
        "Runs one of the commands below. Given archives instead of a command, extracts each\n"
        "as PNG into a folder named after it beside it, as when archives are dropped on the\n"
        "program; an event table's events go into a folder \"events\" beside it, and a game\n"
        "folder's pictures and events into FOLDER-pictures beside it.\n"
        "\n"
        "commands:\n";
    // Each command gives two help lines: "  name synopsis", then its summary indented six spaces.
    // For example, "  list [-r REV] ARCHIVE..." is followed by "      say which revisions an
    // archive fits...".
    for (const KegkitCommand &c : kegkit_commands())
        text += std::string("  ") + c.name + " " + c.synopsis + "\n      " + c.summary + "\n";
    text +=
        "\n"
        "Every command that reads or writes entry or event names takes --names auto|cp932|\n"
        "gbk|utf-8|raw, the code page they are stored in (default auto: found by itself).\n"
        "Each command has its own --help; --version (or -V) prints kegkit's version. Exit\n"
        "status: 0 when the run reached its end, 1 when a fault ended it or an input could\n"
        "not be read, 2 for a usage error.\n";
    return text;
}

int run_kegkit(const std::vector<std::string> &words, const char *version_line) {
    // With no words at all, the help goes to the error stream rather than the output, because the
    // run ends with the usage status.
    if (words.empty()) {
        write_error_text(kegkit_help_text());
        return STATUS_USAGE;
    }
    const std::string &command = words[0];
    // The command's own words, without its name; these are what each command's run function
    // parses.
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    // --help and --version are only recognised as the first word. Later on the line they belong to
    // a command's own options.
    if (command == "-h" || command == "--help" || command == "help") {
        write_output_text(kegkit_help_text());
        return STATUS_OK;
    }
    if (command == "-V" || command == "--version") {
        write_output_text(std::string(version_line) + "\n");
        return STATUS_OK;
    }
    // Command names are matched before the checks for "--" and a leading "-".
    for (const KegkitCommand &c : kegkit_commands())
        if (command == c.name) return c.run(rest);
    // "--" makes every later word an archive, even one that starts with "-", so "kegkit -- -a.cgf"
    // extracts "-a.cgf". With nothing after it, the result is a usage error.
    if (command == "--") return rest.empty() ? usage_error("no archive given", "") : run_dropped_archives(rest);
    if (command[0] == '-') return usage_error("unknown option " + command, "");
    // A word that names no file and looks like no file name is a mistyped command.
    if (command.find_first_of("./\\") == std::string::npos && platform_path_kind(command) == PATH_NONE)
        return usage_error("unknown command \"" + command + "\"", "");
    // Everything else goes to run_dropped_archives with the first word included. "kegkit data.cgf"
    // has a '.', so it is taken as an archive even if it is missing. "kegkit extrct" has no '.',
    // '/' or '\' and names no path, so it is rejected above as an unknown command.
    return run_dropped_archives(words);
}
