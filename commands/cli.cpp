// cli.cpp: messages, text out, and names read for a command.
#include "cli.h"

#include "file_util.h"
#include "platform.h"

// The capture is per thread, so a caller that redirects text on one thread leaves commands on
// other threads writing to the real streams; both pointers start null.
TextCapture &text_capture() {
    thread_local TextCapture capture;
    return capture;
}

// Text goes into the capture's error string when one is set and to standard error otherwise; no
// newline is added, so each caller ends its own lines.
void write_error_text(const std::string &text) {
    if (std::string *errors = text_capture().errors)
        *errors += text;
    else
        platform_write_text(stderr, text);
}

void write_output_text(const std::string &text) {
    if (std::string *output = text_capture().output)
        *output += text;
    else
        platform_write_text(stdout, text);
}

void print_error(const std::string &message) { write_error_text("kegkit: " + message + "\n"); }

// A path that cannot be opened gives false, leaving that failure for the later read to report; a
// negative size from an opened path marks it as no file, and ScopedFile closes the descriptor on
// every return.
bool opens_as_no_file(const std::string &path) {
    const int fd = platform_open(path, OPEN_READ_FLAGS, 0);
    if (fd == -1) return false;
    const ScopedFile file(fd);
    return platform_file_size(fd) < 0;
}

std::vector<std::string> read_table_names(const std::string &table, const char *what,
                                          const std::vector<std::string> &stored, NameEncoding encoding, bool verbose,
                                          Progress &progress) {
    NameReading reading;
    // On failure, reading.failed indexes the name in `stored` that the given encoding could not
    // read.
    if (!read_names(stored, encoding, system_raw_spelling(), reading))
        throw InputFailure(table + ": " + unreadable_name_message(what, stored[reading.failed], encoding));
    report_names(table, reading, verbose, progress);
    return std::move(reading.names);
}

void report_names(const std::string &table, const NameReading &reading, bool verbose, Progress &progress) {
    // The raw fallback is always said, but the chosen encoding only with verbose and only when
    // some name is not plain ASCII.
    if (reading.fell_to_raw)
        say(progress, table + ": names read as none of utf-8, cp932 and gbk (kept raw)");
    else if (verbose && !reading.all_ascii)
        say(progress, table + ": names read as " + name_encoding_word(reading.encoding));
}
