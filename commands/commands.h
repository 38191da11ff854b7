// commands.h: the commands of kegkit, each taking the words of the command
// line after its name and returning the exit status (cli.h), and the table
// of them that kegkit's --help lists and its dispatch goes by.
#pragma once

#include <string>
#include <vector>

#include "options.h"

int run_extract_command(const std::vector<std::string> &words);
int run_merge_command(const std::vector<std::string> &words);
int run_list_command(const std::vector<std::string> &words);
int run_convert_command(const std::vector<std::string> &words);
int run_create_command(const std::vector<std::string> &words);
int run_repack_command(const std::vector<std::string> &words);
int run_events_command(const std::vector<std::string> &words);

// Archives, event tables and game folders dropped on the program: each
// extracted as PNG beside itself (extract --png, the folders beside their
// inputs).
int run_dropped_archives(const std::vector<std::string> &inputs);

// Each command's --help.
const CommandHelp &extract_help();
const CommandHelp &merge_help();
const CommandHelp &list_help();
const CommandHelp &convert_help();
const CommandHelp &create_help();
const CommandHelp &repack_help();
const CommandHelp &events_help();

struct KegkitCommand {
    const char *name;
    const char *synopsis;  // its options and arguments in kegkit's --help
    const char *summary;   // what it does, the line below
    int (*run)(const std::vector<std::string> &words);
    const CommandHelp &(*help)();
};
const std::vector<KegkitCommand> &kegkit_commands();

// kegkit's --help.
std::string kegkit_help_text();

// The whole of kegkit: a command and its words, or archives as if dropped on
// the program. `version_line` is what --version prints.
int run_kegkit(const std::vector<std::string> &words, const char *version_line);
