// merge_command.cpp: kegkit merge, palimp's job between folders: the
// pictures of one folder or several (-i, repeated), the events into
// another (merge_events.cpp does the merging). The table's names are read in
// its code page, as extract reads an archive's.
#include <cerrno>

#include "cli.h"
#include "commands.h"
#include "merge_events.h"
#include "paths.h"
#include "platform.h"

const CommandHelp &merge_help() {
    static const CommandHelp help = {
        "usage: kegkit merge [OPTIONS] TABLE\n"
        "\n"
        "For each record of the event table, blends the delta picture onto the base picture\n"
        "at the delta's offset and writes the event picture, as palimp does. Pictures may be\n"
        "BMP or PNG files: NAME.bmp, then NAME.png, then NAME+xXyY.bmp or .png.\n"
        "\n",
        {{"-i",
          "--input",
          "DIR",
          {"a folder of the pictures (default: the current one); with",
           "several, a picture of a later one replaces the same name's", "of an earlier one"}},
         {"-o", "--output", "DIR", {"the folder for the events (default: the last input folder)"}},
         {nullptr, "--png", "", {"write the events as PNG files"}},
         png_level_option(),
         {nullptr,
          "--cleanup",
          "",
          {"afterwards delete the deltas used, once every event is written",
           "whole and flushed to the disk (never a file this run wrote)"}},
         jobs_option(),
         names_option({"the code page of the table's names (default auto: the first",
                       "of utf-8, cp932 and gbk that reads them all)"}),
         help_option()},
        21};
    return help;
}

namespace {

struct MergeOptions {
    std::vector<std::string> inputs;  // -i, in order; later folders' pictures win
    std::string table;
    EventsOptions events;
    unsigned jobs = 1;
};

void merge_table(const MergeOptions &o) {
    Progress progress;  // never shown: merge writes its lines as they come
    const EventList list = read_event_list(o.table, o.events.names, progress);
    // A folder that is not there (a mistyped -i) is a fault, not a run in
    // which every picture is missing; nor is an output folder made for it.
    PicturePool pool;
    pool.accept_png = true;
    std::vector<std::vector<std::string>> names;
    for (const std::string &input : o.inputs) {
        pool.layers.push_back(platform_index_folder(input));
        if (pool.layers.back().error != 0)
            throw RunFailure("cannot list " + input + " (" + platform_error_text(pool.layers.back().error) + ")");
        if (o.inputs.size() == 1) continue;
        std::vector<FolderEntry> entries;
        if (!platform_list_folder(input, entries))
            throw RunFailure("cannot list " + input + " (" + platform_error_text(errno) + ")");
        names.emplace_back();
        for (const FolderEntry &e : entries)
            if (e.kind == PATH_FILE && (has_extension(e.name, ".bmp") || has_extension(e.name, ".png")))
                names.back().push_back(e.name);
    }
    say_replaced_pictures(names, o.inputs, progress);
    // Outputs written into an input folder are found by later records, as palimp finds them.
    size_t output_layer = NO_OUTPUT_LAYER;
    const auto folder_name = [](const std::string &f) { return f.empty() ? std::string(".") : f; };
    for (size_t l = 0; l < o.inputs.size(); ++l)
        if (o.inputs[l] == o.events.output ||
            platform_same_file(folder_name(o.inputs[l]), folder_name(o.events.output)))
            output_layer = l;
    OrderedPool threads(o.jobs);
    EventCounts counts;
    merge_event_list(list, o.events, pool, output_layer, threads, progress, counts);
}

}  // namespace

int run_merge_command(const std::vector<std::string> &words) {
    std::vector<ParsedOption> options;
    std::vector<std::string> arguments;
    std::string error;
    if (!parse_options(words, merge_help().options, options, arguments, error)) return usage_error(error, "merge");
    MergeOptions o;
    EventsOptions &e = o.events;
    o.jobs = default_jobs();
    bool output_given = false, level_given = false;
    for (const ParsedOption &opt : options) {
        if (opt.name == "--help") {
            write_output_text(help_text(merge_help()));
            return STATUS_OK;
        }
        if (opt.name == "--jobs" && !parse_jobs(opt.value, o.jobs))
            return usage_error("-j takes a number of threads from 1 to 256", "merge");
        if (opt.name == "--input") o.inputs.push_back(opt.value);
        if (opt.name == "--output") e.output = opt.value, output_given = true;
        if (opt.name == "--png") e.png = true;
        if (opt.name == "--png-level") {
            if (!parse_png_level(opt.value, e.png_level)) return usage_error(png_level_range_text(), "merge");
            level_given = true;
        }
        if (opt.name == "--cleanup") e.cleanup = true;
        if (opt.name == "--names" && !parse_name_encoding(opt.value, e.names))
            return names_usage_error(opt.value, "merge");
    }
    if (level_given && !e.png) return usage_error("--png-level is for PNG files: add --png", "merge");
    if (arguments.size() != 1) return usage_error("merge takes one event table", "merge");
    o.table = arguments[0];
    if (o.inputs.empty()) o.inputs.push_back("");
    if (!output_given) e.output = o.inputs.back();
    try {
        merge_table(o);
    } catch (const RunFailure &failure) {
        print_error(failure.what());
        return STATUS_FAULT;
    }
    return STATUS_OK;
}
