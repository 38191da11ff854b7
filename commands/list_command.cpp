// list_command.cpp: kegkit list: which revisions each archive fits, and its
// entries.
#include <cerrno>
#include <cstdio>

#include "archive_fit.h"
#include "cli.h"
#include "commands.h"
#include "file_util.h"
#include "platform.h"

const CommandHelp &list_help() {
    static const CommandHelp help = {
        "usage: kegkit list [-r " + revision_choices() +
            "] [--names ENCODING] [-v] [--json] ARCHIVE...\n"
            "\n"
            "Says which revisions' layouts each archive fits (every entry inside the file and\n"
            "decoding to a BMP file) and lists its entries as the first revision that fits reads\n"
            "them, or as the revision given with -r. With several archives each listing starts\n"
            "with a line naming its archive.\n"
            "\n",
        {revision_option({"the revision to list the entries as"}),
         names_option({"the code page of the entry names (default auto: the",
                       "first of utf-8, cp932 and gbk that reads them all)"}),
         {"-v",
          "--verbose",
          "",
          {"say which code page was taken, and show the stored", "bytes of every name that is not ASCII"}},
         {nullptr, "--json", "", {"one JSON document for all the archives (see README.md)"}},
         help_option()},
        33};
    return help;
}

int run_list_command(const std::vector<std::string> &words) {
    std::vector<ParsedOption> options;
    std::vector<std::string> archives;
    std::string error;
    // parse_options splits the words into options, checked against list_help's table, and the
    // remaining archive paths. A word it cannot place is a usage error.
    if (!parse_options(words, list_help().options, options, archives, error)) return usage_error(error, "list");
    // Stays null unless -r is given, in which case read_listing is handed no revision.
    const ArchiveLayout *layout = nullptr;
    ListNames names;
    bool as_json = false;
    names.encoding = NAMES_AUTO;
    names.spelling = system_raw_spelling();
    // Options are acted on in the order they were given. A bad -r or --names before --help ends
    // the run with a usage error, while one after --help is never reached. With -r given twice,
    // the last one wins.
    for (const ParsedOption &o : options) {
        if (o.name == "--help") {
            write_output_text(help_text(list_help()));
            return STATUS_OK;
        }
        // The layout is assigned inside the condition: a revision name with no layout leaves it
        // null and gives a usage error.
        if (o.name == "--revision" && !(layout = layout_for_revision(o.value)))
            return revision_usage_error(o.value, "list");
        if (o.name == "--names" && !parse_name_encoding(o.value, names.encoding))
            return names_usage_error(o.value, "list");
        if (o.name == "--verbose") names.show_bytes = true;
        if (o.name == "--json") as_json = true;
    }
    if (archives.empty()) return usage_error("list needs an archive", "list");
    int status = STATUS_OK;
    Progress progress;  // never shown: only for the lines about names
    std::string json;
    // Each archive is handled on its own. A failure sets the fault status and moves on to the
    // next, so the remaining archives are still listed.
    for (size_t i = 0; i < archives.size(); ++i) {
        const std::string &path = archives[i];
        // Separator for the JSON array: a newline before the first element and a comma plus
        // newline before each later one. Two archives give "[\n{...},\n{...}\n]".
        const std::string item = i == 0 ? "\n" : ",\n";
        // Prints the message, marks the run as a fault, and adds an error object so the JSON keeps
        // one element per archive, in order. Without --json, that text is built but never written.
        const auto refuse = [&](const std::string &message) {
            print_error(message);
            status = STATUS_FAULT;
            json += item + "{\"path\": " + json_string(path) + ", \"error\": " + json_string(message) + "}";
        };
        const int fd = platform_open(path, OPEN_READ_FLAGS, 0);
        if (fd == -1) {
            refuse("cannot open " + path + " (" + platform_error_text(errno) + ")");
            continue;
        }
        // Closes the descriptor whenever this iteration ends, including the continue paths below.
        const ScopedFile file(fd);
        // A negative size is refused as "not a file" before the cast to uint64_t on the next call.
        const int64_t size = platform_file_size(fd);
        ArchiveListing listing;
        if (size < 0) {
            refuse(path + ": not a file");
            continue;
        }
        if (!read_listing(read_from_file(fd), static_cast<uint64_t>(size), layout, names, listing, error)) {
            refuse(path + ": " + error);
            continue;
        }
        // The code page lines go out before the listing or its JSON.
        report_names(path, listing.reading, names.show_bytes, progress);
        if (as_json) {
            json += item + listing_json(listing, path);
            continue;
        }
        // The header only appears with more than one archive. Every header after the first is
        // preceded by a blank line, so the second archive prints "\nb.cgf:\n".
        if (archives.size() > 1) write_output_text((i == 0 ? "" : "\n") + path + ":\n");
        write_output_text(listing_text(listing, names));
    }
    // One document is written after every archive has been read. Even when every archive failed,
    // it still holds an array of error objects.
    if (as_json) write_output_text("{\"archives\": [" + json + "\n]}\n");
    return status;
}
