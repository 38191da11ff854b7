// options.h: a command's options in one table: each option's spellings,
// the value it takes and its help text. The parser takes the options of
// the table and nothing else, --help prints the table, and the manual pages
// and the shell completion are made from --help: what the parser takes and
// what users read cannot drift apart.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct OptionSpec {
    const char *short_name;         // "-o", or nullptr
    const char *long_name;          // "--output"
    std::string value;              // what it takes, as help shows it ("DIR"); empty: a flag
    std::vector<std::string> help;  // its help text, line by line
};

// A command's --help: `head` (the usage lines and what the command does,
// ending in an empty line), then "options:" and the table, each option's
// text starting at `column`.
struct CommandHelp {
    std::string head;
    std::vector<OptionSpec> options;
    size_t column = 0;
};

std::string help_text(const CommandHelp &help);

// The words of a command line after the command, split into options and
// the rest. An option takes its value from the next word; "--" ends the
// options; "-" alone is an argument. Each option is named by its long name.
struct ParsedOption {
    std::string name;
    std::string value;
};
// False with `error` set for an option not in the table or a missing value.
bool parse_options(const std::vector<std::string> &words, const std::vector<OptionSpec> &table,
                   std::vector<ParsedOption> &options, std::vector<std::string> &arguments, std::string &error);

// Options that several commands take, with their help lines.
OptionSpec help_option();
OptionSpec jobs_option();
// --png-level; `narrow` wraps its text for a table whose texts start far in.
OptionSpec png_level_option(bool narrow = false);
OptionSpec overwrite_option();
OptionSpec revision_option(std::vector<std::string> help);
// --names, reading (`what`: "entry", "the table's") or writing names.
OptionSpec names_option(std::vector<std::string> help);

// A usage error: the line, and where to look; returns STATUS_USAGE.
int usage_error(const std::string &message, const std::string &command);
// The usage error for a value of --names that is none of the encodings.
int names_usage_error(const std::string &value, const std::string &command);
// The usage error for a word that is no revision.
int revision_usage_error(const std::string &value, const std::string &command);

// "-j N": a whole number of threads from 1 to 256.
bool parse_jobs(const std::string &text, unsigned &jobs);
unsigned default_jobs();

// "--png-level N": a compression level from PNG_LEVEL_MIN to PNG_LEVEL_MAX.
bool parse_png_level(const std::string &text, int &level);
// The usage error for a level out of range.
std::string png_level_range_text();
