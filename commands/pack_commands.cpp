// pack_commands.cpp: kegkit create, repack and events: archives built from
// a manifest or from an extracted folder, and event tables. Every input is
// read and checked before anything is written; an archive or a table is
// written under a temporary name and renamed into place when whole. Names
// are stored in the code page asked for (by default the first of cp932, gbk
// and utf-8 that holds them all), and a run that stores a name that is not
// ASCII says which it used.
#include <cstdio>

#include "archive_fit.h"
#include "cli.h"
#include "commands.h"
#include "packing.h"

// The options of create and repack; `mode_help` is -m's text.
static std::vector<OptionSpec> pack_options(std::vector<std::string> mode_help) {
    // Create and repack take the same five options, and only -m's text differs. The default
    // revision named here comes from newest_layout(), which is also PackOptions' default layout,
    // so the help and the behaviour name the same revision.
    return {revision_option({"archive revision (default " + std::string(newest_layout().revision) + ")"}),
            {"-m", "--mode", "lzss|rle|stored|smallest", std::move(mode_help)},
            {"-o", "--output", "FILE", {"the archive to write"}},
            names_option({"the code page to store the names in (default",
                          "auto: the first of cp932, gbk and utf-8 that", "holds them all)"}),
            help_option()};
}

// Built on the first call and kept for the rest of the run. 39 is the column where help texts
// start, so a spelling of up to 37 characters shares a line with its text.
const CommandHelp &create_help() {
    static const CommandHelp help = {
        "usage: kegkit create [-r REVISION] [-m MODE] -o OUT.cgf MANIFEST\n"
        "\n"
        "Builds an archive from a manifest that names one entry a line (\"#\" starts a comment):\n"
        "  picture NAME FILE [MODE]\n"
        "  mask NAME FILE X Y [MODE]\n"
        "FILE is relative to the manifest's folder: a BMP or PNG file, read as what it holds. A\n"
        "BMP file that the classic programs read (8, 24 or 32 bits, uncompressed) is stored as\n"
        "it is; any other picture as the BMP file of its pixels (RGB 24-bit, RGBA 32-bit,\n"
        "indexed 8-bit). A mask is an indexed picture, or a grey PNG without alpha (index =\n"
        "grey value).\n"
        "\n",
        pack_options({"packing of every entry without a MODE of its own",
                      "(default smallest; stored only in " + stored_mode_revisions() + ")"}),
        39};
    return help;
}

const CommandHelp &repack_help() {
    static const CommandHelp help = {
        "usage: kegkit repack [-r REVISION] [-m MODE] -o OUT.cgf FOLDER\n"
        "\n"
        "Builds an archive whose extraction gives back the pictures of FOLDER and its\n"
        "subfolders, as kegsplit or kegkit extract (with or without --png) wrote them: a\n"
        "subfolder becomes a '\\' in the entry name. BMP files come back byte for byte, PNG\n"
        "files pixel for pixel. A picture with alpha named STEM+xXyY (a 32-bit BMP file as\n"
        "kegsplit writes it, or an RGBA PNG file) becomes a 24-bit picture under a mask at that\n"
        "placement; pictures of one placement whose alpha channels differ get masks of their\n"
        "own, and repack says how many such groups it split.\n"
        "\n",
        pack_options({"packing of every entry (default smallest;", "stored only in " + stored_mode_revisions() + ")"}),
        39};
    return help;
}

// A column of 22 leaves room for "  -o, --output FILE" (19 characters). "--names" with its list of
// encodings is 38 characters, so it gets a line of its own and its text starts at the column below
// it.
const CommandHelp &events_help() {
    static const CommandHelp help = {
        "usage: kegkit events write [--names ENCODING] -o evinfo.bin LIST\n"
        "       kegkit events print [--names ENCODING] TABLE\n"
        "\n"
        "write builds an event table from a list of lines \"EVENT BASE DELTA\" (\"#\" starts a\n"
        "comment; names of up to 15 bytes as stored); print prints a table as such lines.\n"
        "\n",
        {{"-o", "--output", "FILE", {"the table to write"}},
         names_option({"the code page of the names (default auto: write prints",
                       "the first of cp932, gbk and utf-8 that holds them all,",
                       "print reads the first of utf-8, cp932 and gbk that reads", "them all)"}),
         help_option()},
        22};
    return help;
}

namespace {

// Prints the message and returns the status of a run that failed after its options were accepted,
// where usage_error returns STATUS_USAGE.
int fault(const std::string &message) {
    print_error(message);
    return STATUS_FAULT;
}

// The line a run that stored names other than ASCII ends with.
void say_names_written(const NameWriting &writing, NameEncoding asked) {
    // Nothing is said when every name is ASCII. The pointer to --names is added only when the code
    // page was chosen automatically.
    if (writing.all_ascii) return;
    print_error(std::string("names written in ") + name_encoding_word(writing.encoding) +
                (asked == NAMES_AUTO ? " (--names chooses another)" : ""));
}

// The options and the one argument of create and repack.
struct PackOptions {
    // The values a run gets without -r, -m or --names.
    const ArchiveLayout *layout = &newest_layout();
    PackMode mode = MODE_SMALLEST;
    NameEncoding names = NAMES_AUTO;
    std::string output, input;
};

// Sets `done` when the command ends here (help, a usage error) with the
// status returned.
int parse_pack_options(const std::vector<std::string> &words, const std::string &command, const CommandHelp &help,
                       const char *input_kind, PackOptions &o, bool &done) {
    std::vector<ParsedOption> options;
    std::vector<std::string> arguments;
    std::string error;
    // Set first so that every early return below, whether help or a usage error, ends the command.
    // It is cleared only at the end, once everything has checked out.
    done = true;
    if (!parse_options(words, help.options, options, arguments, error)) return usage_error(error, command);
    // --help is looked for before any other option is checked, so "create -m bad --help" prints
    // the help rather than an error.
    for (const ParsedOption &opt : options) {
        if (opt.name == "--help") {
            write_output_text(help_text(help));
            return STATUS_OK;
        }
    }
    // Options are applied in the order given. A repeated option overwrites the earlier value, and
    // the first bad value ends the run.
    for (const ParsedOption &opt : options) {
        // layout_for_revision yields null for a word that is no revision. Because the assignment
        // and the test happen together, o.layout is null only on the path that returns.
        if (opt.name == "--revision" && !(o.layout = layout_for_revision(opt.value)))
            return revision_usage_error(opt.value, command);
        if (opt.name == "--mode" && !parse_pack_mode(opt.value, o.mode))
            return usage_error("unknown packing mode \"" + opt.value + "\" (lzss, rle, stored, smallest)", command);
        if (opt.name == "--output") o.output = opt.value;
        if (opt.name == "--names" && !parse_name_encoding(opt.value, o.names))
            return names_usage_error(opt.value, command);
    }
    // Checked after the loop so the final revision and mode are compared whatever order -r and -m
    // came in. "-m stored -r X" and "-r X -m stored" fail alike when X has no stored bit.
    if (o.mode == MODE_STORED && !o.layout->stored_bit)
        return usage_error(std::string("revision ") + o.layout->revision + " has no stored mode", command);
    // Exactly one input is taken. Zero or two are refused before -o is checked, so a missing
    // argument is reported first.
    if (arguments.size() != 1) return usage_error(command + " takes one " + input_kind, command);
    if (o.output.empty()) return usage_error(command + " needs -o OUT.cgf", command);
    o.input = arguments[0];
    done = false;
    return STATUS_OK;
}

// The archive written, then the notes of the files that went into it.
int write_archive(const PackOptions &o, std::vector<PackEntry> &entries, const std::vector<std::string> &notes) {
    // The three steps run in order and stop at the first failure: the names are encoded into the
    // entries, the archive is built in memory, and only then is the file written. A name that the
    // chosen code page cannot hold therefore writes nothing.
    std::vector<uint8_t> archive;
    std::string error;
    NameWriting writing;
    if (!encode_entry_names(entries, *o.layout, o.names, writing, error) ||
        !build_cgf(*o.layout, entries, archive, error) || !write_whole_file(o.output, archive, error))
        return fault(error);
    // The notes gathered while reading the inputs are printed only once the archive is written,
    // one a line. The line about the code page follows them.
    for (const std::string &note : notes) write_error_text(note + "\n");
    say_names_written(writing, o.names);
    return STATUS_OK;
}

}  // namespace

int run_create_command(const std::vector<std::string> &words) {
    PackOptions o;
    bool done;
    const int status = parse_pack_options(words, "create", create_help(), "manifest", o, done);
    if (done) return status;
    std::vector<PackEntry> entries;
    std::vector<std::string> notes;
    std::string error;
    // o.mode goes to the entries that have no mode of their own. Any failure ends the run before
    // anything is written.
    if (!read_manifest(o.input, *o.layout, o.mode, entries, notes, error)) return fault(error);
    return write_archive(o, entries, notes);
}

int run_repack_command(const std::vector<std::string> &words) {
    PackOptions o;
    bool done;
    const int status = parse_pack_options(words, "repack", repack_help(), "folder", o, done);
    if (done) return status;
    std::vector<PackEntry> entries;
    std::string error;
    size_t split = 0;
    std::vector<std::string> notes;
    // `split` counts the groups of one placement whose alpha channels differed and so got masks of
    // their own.
    if (!repack_folder(o.input, *o.layout, o.mode, entries, split, notes, error)) return fault(error);
    // The split count is reported only after the archive and its notes, and only when the write
    // succeeded.
    if (write_archive(o, entries, notes) != STATUS_OK) return STATUS_FAULT;
    if (split == 1) print_error("1 group split: its pictures no longer share one alpha channel");
    if (split > 1)
        print_error(std::to_string(split) + " groups split: their pictures no longer share one alpha channel");
    return STATUS_OK;
}

int run_events_command(const std::vector<std::string> &words) {
    // The first word picks write or print. An empty command line gives an empty word, and with it
    // the usage error that asks for one of the two.
    const std::string what = words.empty() ? "" : words[0];
    // Help is recognised in the subcommand's place too, so "events --help" works without write or
    // print.
    if (what == "-h" || what == "--help") {
        write_output_text(help_text(events_help()));
        return STATUS_OK;
    }
    if (what != "write" && what != "print")
        return usage_error(what.empty() ? "events needs \"write\" or \"print\""
                                        : "events needs \"write\" or \"print\", not \"" + what + "\"",
                           "events");
    const bool write = what == "write";
    // print writes nothing: it has no -o.
    std::vector<OptionSpec> known;
    // print is parsed against the table without --output, so "-o" given to print is refused as an
    // unknown option rather than ignored.
    for (const OptionSpec &o : events_help().options)
        if (write || std::string(o.long_name) != "--output") known.push_back(o);
    std::vector<ParsedOption> options;
    std::vector<std::string> arguments;
    std::string error, output;
    NameEncoding names = NAMES_AUTO;
    // The subcommand word itself is left out of the words parsed.
    if (!parse_options(std::vector<std::string>(words.begin() + 1, words.end()), known, options, arguments, error))
        return usage_error(error, "events");
    for (const ParsedOption &opt : options) {
        if (opt.name == "--help") {
            write_output_text(help_text(events_help()));
            return STATUS_OK;
        }
        if (opt.name == "--output") output = opt.value;
        if (opt.name == "--names" && !parse_name_encoding(opt.value, names))
            return names_usage_error(opt.value, "events");
    }
    if (arguments.size() != 1)
        return usage_error("events " + what + " takes one " + (write ? "list" : "table"), "events");
    // The argument count is checked before -o, so "events write" with neither reports the missing
    // list first.
    if (write && output.empty()) return usage_error("events write needs -o evinfo.bin", "events");
    const std::string &input = arguments[0];
    std::vector<uint8_t> bytes;
    // The whole input is read before either action: list text for write, table bytes for print.
    if (!read_whole_file(input, bytes, error)) return fault(error);
    if (write) {
        std::vector<uint8_t> table;
        NameWriting writing;
        // The error is prefixed with the input's name, since it comes from the file's contents
        // rather than from opening it.
        if (!build_event_table(std::string(bytes.begin(), bytes.end()), names, table, writing, error))
            return fault(input + ": " + error);
        if (!write_whole_file(output, table, error)) return fault(error);
        say_names_written(writing, names);
        return STATUS_OK;
    }
    std::string text;
    NameReading reading;
    if (!print_event_table(bytes, names, text, reading, error)) return fault(input + ": " + error);
    Progress quiet;  // never shown: only for the note about names
    report_names(input, reading, false, quiet);
    // The table's lines go out after the note about names. Nothing reaches the output unless the
    // whole table was read.
    write_output_text(text);
    return STATUS_OK;
}
