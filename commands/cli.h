// cli.h: what every kegkit command shares: its exit statuses, its one-line
// errors, its text on standard output and standard error, and the reading
// of a table's names. Options are options.h's, the progress line
// progress.h's.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "name_encoding.h"
#include "options.h"
#include "progress.h"

constexpr int STATUS_OK = 0;     // the run reached its end (skipped entries included)
constexpr int STATUS_FAULT = 1;  // a fault ended it, or an input could not be read
constexpr int STATUS_USAGE = 2;  // the command line is wrong

// A fault that ends the run: the command prints "kegkit: " and the message.
struct RunFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An input that cannot be read: the command says so and goes on with the
// next input, and the run ends with STATUS_FAULT.
struct InputFailure : RunFailure {
    using RunFailure::RunFailure;
};

// Text on standard error or standard output, as the system shows UTF-8
// (a Windows console as wide characters).
void write_error_text(const std::string &text);
void write_output_text(const std::string &text);

// Where the commands run on this thread write their text instead of the
// standard streams, while a caller that runs them in its own process keeps
// it (libkegkit's kegkit_run): null for the stream itself.
struct TextCapture {
    std::string *output = nullptr;
    std::string *errors = nullptr;
};
TextCapture &text_capture();

// Prints "kegkit: MESSAGE" as one line on standard error.
void print_error(const std::string &message);

// Whether `path` opens but is no file: a folder, a pipe or a device, which
// has no size to read an archive or a table by. (A path that does not open
// is for the reading itself to report.)
bool opens_as_no_file(const std::string &path);

// The names of an archive's entries or an event table's records (`what`:
// "entry" or "event"), read in `encoding` for a command. When auto finds no
// encoding that reads them all, a note says so; with `verbose`, a line says
// which encoding it took. Throws InputFailure naming the first name that an
// encoding given by the user cannot read.
std::vector<std::string> read_table_names(const std::string &table, const char *what,
                                          const std::vector<std::string> &stored, NameEncoding encoding, bool verbose,
                                          Progress &progress);
// The note and the line of read_table_names for names read otherwise.
void report_names(const std::string &table, const NameReading &reading, bool verbose, Progress &progress);
