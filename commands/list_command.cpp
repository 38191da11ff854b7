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
            "] [--names ENCODING] [-v] ARCHIVE...\n"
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
         help_option()},
        33};
    return help;
}

int run_list_command(const std::vector<std::string> &words) {
    std::vector<ParsedOption> options;
    std::vector<std::string> archives;
    std::string error;
    if (!parse_options(words, list_help().options, options, archives, error)) return usage_error(error, "list");
    const ArchiveLayout *layout = nullptr;
    ListNames names;
    names.encoding = NAMES_AUTO;
    names.spelling = system_raw_spelling();
    for (const ParsedOption &o : options) {
        if (o.name == "--help") {
            write_output_text(help_text(list_help()));
            return STATUS_OK;
        }
        if (o.name == "--revision" && !(layout = layout_for_revision(o.value)))
            return revision_usage_error(o.value, "list");
        if (o.name == "--names" && !parse_name_encoding(o.value, names.encoding))
            return names_usage_error(o.value, "list");
        if (o.name == "--verbose") names.show_bytes = true;
    }
    if (archives.empty()) return usage_error("list needs an archive", "list");
    int status = STATUS_OK;
    Progress progress;  // never shown: only for the lines about names
    for (size_t i = 0; i < archives.size(); ++i) {
        const std::string &path = archives[i];
        const int fd = platform_open(path, OPEN_READ_FLAGS, 0);
        if (fd == -1) {
            print_error("cannot open " + path + " (" + platform_error_text(errno) + ")");
            status = STATUS_FAULT;
            continue;
        }
        const ScopedFile file(fd);
        const int64_t size = platform_file_size(fd);
        std::string text;
        NameReading reading;
        if (size < 0 ||
            !list_cgf(read_from_file(fd), static_cast<uint64_t>(size), layout, names, reading, text, error)) {
            print_error(path + ": " + (size < 0 ? std::string("not a file") : error));
            status = STATUS_FAULT;
            continue;
        }
        report_names(path, reading, names.show_bytes, progress);
        if (archives.size() > 1) write_output_text((i == 0 ? "" : "\n") + path + ":\n");
        write_output_text(text);
    }
    return status;
}
