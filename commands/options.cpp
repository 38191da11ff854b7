// options.cpp: option tables parsed and printed.
#include "options.h"

#include <thread>

#include "archive_format.h"
#include "cli.h"
#include "png_image.h"

// Each option's spelling is padded out to `column` and followed by its first help line, and its
// later help lines start at `column` too. For "  -o, --output FILE" (19 characters) and a column
// of 22, 19 + 2 is not over 22, so the help shares the line. A spelling that would leave fewer
// than two spaces before the column goes on a line of its own.
std::string help_text(const CommandHelp &help) {
    std::string text = help.head + "options:\n";
    for (const OptionSpec &o : help.options) {
        // Four spaces take the place of a missing short name, so long names line up under those
        // that follow "-o, ".
        std::string spelled = std::string("  ") + (o.short_name ? std::string(o.short_name) + ", " : "    ") +
                              o.long_name + (o.value.empty() ? "" : " " + o.value);
        const std::string indent(help.column, ' ');
        if (spelled.size() + 2 > help.column) {
            text += spelled + "\n";  // too long to share a line with its text
            spelled = indent;
        } else {
            spelled.resize(help.column, ' ');
        }
        for (size_t i = 0; i < o.help.size(); ++i) text += (i == 0 ? spelled : indent) + o.help[i] + "\n";
    }
    return text;
}

// A word is an argument when it is "-" alone, does not start with '-', or comes after "--". Any
// other word must spell an option of the table, or parsing stops with `error` set. Options keep
// the order they were given in, so callers that loop over them see a repeat after the earlier one.
bool parse_options(const std::vector<std::string> &words, const std::vector<OptionSpec> &table,
                   std::vector<ParsedOption> &options, std::vector<std::string> &arguments, std::string &error) {
    bool options_done = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &w = words[i];
        if (options_done || w.size() < 2 || w[0] != '-') {
            arguments.push_back(w);
            continue;
        }
        if (w == "--") {
            options_done = true;
            continue;
        }
        const OptionSpec *match = nullptr;
        for (const OptionSpec &o : table)
            if ((o.short_name && w == o.short_name) || w == o.long_name) match = &o;
        if (!match) {
            error = "unknown option " + w;
            return false;
        }
        ParsedOption option{match->long_name, ""};
        if (!match->value.empty()) {
            if (i + 1 >= words.size()) {
                error = w + " needs a value";
                return false;
            }
            // The next word is taken as the value even when it starts with '-': "-o --help" sets
            // the value to "--help".
            option.value = words[++i];
        }
        options.push_back(option);
    }
    return true;
}

OptionSpec help_option() { return {"-h", "--help", "", {"this text"}}; }

OptionSpec jobs_option() { return {"-j", "--jobs", "N", {"threads (default: one for each core)"}}; }

OptionSpec png_level_option(bool narrow) {
    const std::string range = "PNG compression, from 1 (fastest) to " + std::to_string(PNG_LEVEL_MAX) + " (smallest);";
    const std::string rest =
        std::to_string(PNG_LEVEL_MIN) + " stores (default: " + std::to_string(PNG_LEVEL_DEFAULT) + ")";
    if (narrow) return {nullptr, "--png-level", "N", {range, rest}};
    // The wide form puts the range and the "MIN stores" part on the first line and "(default: D)"
    // on the second. The narrow form keeps the two pieces as they were built, for tables whose
    // help column leaves less room.
    return {nullptr, "--png-level", "N", {range + " " + rest.substr(0, rest.find(" (")), rest.substr(rest.find("("))}};
}

OptionSpec overwrite_option() {
    return {nullptr, "--overwrite", "", {"replace existing files (they are kept otherwise)"}};
}

OptionSpec revision_option(std::vector<std::string> help) {
    return {"-r", "--revision", revision_choices(), std::move(help)};
}

OptionSpec names_option(std::vector<std::string> help) {
    return {nullptr, "--names", "auto|cp932|gbk|utf-8|raw", std::move(help)};
}

int usage_error(const std::string &message, const std::string &command) {
    // With no command the hint is "(see kegkit --help)"; otherwise it names the command's own
    // --help.
    print_error(message + " (see kegkit " + (command.empty() ? "" : command + " ") + "--help)");
    return STATUS_USAGE;
}

int names_usage_error(const std::string &value, const std::string &command) {
    return usage_error("unknown name encoding \"" + value + "\" (auto, cp932, gbk, utf-8 or raw)", command);
}

int revision_usage_error(const std::string &value, const std::string &command) {
    return usage_error("unknown revision \"" + value + "\" (" + revision_list("or") + ")", command);
}

bool parse_jobs(const std::string &text, unsigned &jobs) {
    // Three digits at most, and digits only, so stoul never sees a sign or a space and cannot
    // overflow. 0 and anything above 256 are refused next.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned n = static_cast<unsigned>(std::stoul(text));
    if (n < 1 || n > 256) return false;
    jobs = n;
    return true;
}

unsigned default_jobs() {
    // hardware_concurrency gives 0 when the count is unknown, which becomes 1 thread; more than 64
    // cores still gives 64.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 1 ? 1 : cores > 64 ? 64 : cores;
}

bool parse_png_level(const std::string &text, int &level) {
    // Two digits at most, checked before stoi, so stoi cannot throw; the range test then uses the
    // PNG level bounds.
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const int n = std::stoi(text);
    if (n < PNG_LEVEL_MIN || n > PNG_LEVEL_MAX) return false;
    level = n;
    return true;
}

std::string png_level_range_text() {
    return "--png-level takes a level from " + std::to_string(PNG_LEVEL_MIN) + " to " + std::to_string(PNG_LEVEL_MAX);
}
