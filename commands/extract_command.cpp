// extract_command.cpp: kegkit extract's options and help, and archives
// dropped on the program.
#include <cstdio>

#include "archive_format.h"
#include "cli.h"
#include "commands.h"
#include "extract_options.h"
#include "platform.h"

// Built once on first use; its option list drives parse_options and its text is what --help
// prints.
const CommandHelp &extract_help() {
    static const CommandHelp help = {
        "usage: kegkit extract [OPTIONS] ARCHIVE|TABLE|FOLDER...\n"
        "\n"
        "Extracts every picture of each archive into a folder, as kegsplit would write it.\n"
        "An event table (a file named evinfo.bin) gets its events merged from the pictures\n"
        "of every archive of the run, as palimp merges them in one folder into which the\n"
        "archives were extracted in turn (a later archive's picture replacing the same\n"
        "name's). A folder is a game: its archives (*.cgf) and event tables, in its\n"
        "subfolders too, go into -o DIR (default: FOLDER-pictures beside it), REL/NAME.cgf\n"
        "into DIR/REL/NAME/ and the events of REL/evinfo.bin into DIR/REL/events/.\n"
        "\n",
        {revision_option({"the archive's revision (found by itself when it is",
                          "the only one the archive fits, or the one that reads",
                          "the most entries of a damaged archive)"}),
         {"-o",
          "--output",
          "DIR",
          {"the folder to write into (default: a folder named", "after the archive; with several inputs, DIR/NAME for",
           "each archive and DIR/events for a table)"}},
         {nullptr, "--png", "", {"write PNG files instead of BMP files"}},
         png_level_option(true),
         overwrite_option(),
         jobs_option(),
         {nullptr,
          "--only",
          "GLOB",
          {"only entries whose names match (repeatable; '/' for", "a stored '\\', '*' and '?' as in the shell)"}},
         names_option({"the code page of the entry names (default auto: the",
                       "first of utf-8, cp932 and gbk that reads them all)"}),
         {"-v",
          "--verbose",
          "",
          {"say which revision and code page each archive was", "read as, what a folder holds, and sum the run up"}},
         help_option()},
        33};
    return help;
}

int run_extract_command(const std::vector<std::string> &words) {
    std::vector<ParsedOption> options;
    ExtractOptions o;
    std::string error;
    // Every word that is not an option becomes an input, in command-line order.
    if (!parse_options(words, extract_help().options, options, o.inputs, error)) return usage_error(error, "extract");
    // Set before the loop so that a -j on the command line replaces it.
    o.jobs = default_jobs();
    bool level_given = false;
    for (const ParsedOption &opt : options) {
        if (opt.name == "--help") {
            write_output_text(help_text(extract_help()));
            return STATUS_OK;
        }
        // layout_for_revision's result is stored and tested in one step: a null layout means an
        // unknown revision and a usage error.
        if (opt.name == "--revision" && !(o.layout = layout_for_revision(opt.value)))
            return revision_usage_error(opt.value, "extract");
        if (opt.name == "--jobs" && !parse_jobs(opt.value, o.jobs))
            return usage_error("-j takes a number of threads from 1 to 256", "extract");
        if (opt.name == "--output") o.output = opt.value;
        if (opt.name == "--png") o.png = true;
        if (opt.name == "--png-level") {
            if (!parse_png_level(opt.value, o.png_level)) return usage_error(png_level_range_text(), "extract");
            level_given = true;
        }
        if (opt.name == "--overwrite") o.overwrite = true;
        // --only accumulates across repeats; each other option keeps the last value given.
        if (opt.name == "--only") o.only.push_back(opt.value);
        if (opt.name == "--verbose") o.verbose = true;
        if (opt.name == "--names" && !parse_name_encoding(opt.value, o.names))
            return names_usage_error(opt.value, "extract");
    }
    // Checked after the loop so that --png may come before or after --png-level.
    if (level_given && !o.png) return usage_error("--png-level is for PNG files: add --png", "extract");
    if (o.inputs.empty()) return usage_error("extract needs an archive", "extract");
    return run_extract(o);
}

// Dropped inputs skip option parsing: they are always written as PNG, each into a folder beside
// its own input, with the default number of threads.
int run_dropped_archives(const std::vector<std::string> &inputs) {
    ExtractOptions o;
    o.inputs = inputs;
    o.png = true;
    o.beside_archive = true;
    o.jobs = default_jobs();
    const int status = run_extract(o);
    // The wait happens only when the console window belongs to this process alone, so its messages
    // stay readable before the window closes.
    if (platform_console_is_ours_alone()) {
        write_error_text(status == STATUS_OK ? "Done. Press a key to close this window.\n"
                                             : "Press a key to close this window.\n");
        platform_wait_for_key();
    }
    return status;
}
