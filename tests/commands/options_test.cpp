// options_test.cpp: each command's option table, its --help and kegkit's
// list of commands hold together: what the help shows, the parser takes.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "commands.h"

namespace {

std::set<std::string> options_named_in(const std::string &text) {
    std::set<std::string> found;
    static const std::regex option(R"((^|[\s\[|])(--?[a-zA-Z][a-z-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        found.insert((*it)[2]);
    return found;
}

}  // namespace

TEST(Options, HelpAndParserAgree) {
    for (const KegkitCommand &c : kegkit_commands()) {
        SCOPED_TRACE(c.name);
        const CommandHelp &help = c.help();
        std::set<std::string> spellings;
        for (const OptionSpec &o : help.options) {
            if (o.short_name) spellings.insert(o.short_name);
            spellings.insert(o.long_name);
            // The parser takes each spelling, with its value where it has one.
            for (const char *word : {o.short_name, o.long_name}) {
                if (!word) continue;
                std::vector<std::string> words = {word};
                if (!o.value.empty()) words.push_back("v");
                std::vector<ParsedOption> parsed;
                std::vector<std::string> arguments;
                std::string error;
                EXPECT_TRUE(parse_options(words, help.options, parsed, arguments, error)) << word << ": " << error;
                EXPECT_TRUE(arguments.empty()) << word;
            }
        }
        // The help's table shows every option; its usage lines and kegkit's
        // own line for the command name none that the parser does not take.
        const std::string text = help_text(help);
        const std::string table = text.substr(text.find("\noptions:\n"));
        EXPECT_EQ(options_named_in(table), spellings);
        const std::string usage = help.head.substr(0, help.head.find("\n\n"));
        for (const std::string &o : options_named_in(usage + " " + c.synopsis))
            EXPECT_TRUE(spellings.count(o)) << o << " is shown but not taken";
        std::vector<ParsedOption> parsed;
        std::vector<std::string> arguments;
        std::string error;
        EXPECT_FALSE(parse_options({"--no-such-option"}, help.options, parsed, arguments, error));
        EXPECT_EQ(error, "unknown option --no-such-option");
    }
}
