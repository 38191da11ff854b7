// kegkit_run.cpp: kegkit's commands through the C API, and the kegkit
// program's main, which the program itself is a thin shell around.
#include <cstring>
#include <new>

#include "cli.h"
#include "commands.h"
#include "kegkit.h"
#include "library_internal.h"
#include "platform.h"

#ifndef KEGKIT_VERSION_LINE
// Version line handed to run_kegkit when the build does not define its own.
#define KEGKIT_VERSION_LINE "kegkit 1.0"
#endif

extern "C" {

kegkit_status kegkit_run(int argc, const char *const *argv, int *exit_status, char **output, char **errors) {
    // argv may be null only when argc is 0, and exit_status is required. output and errors are
    // optional, and a null one means that stream is not captured.
    if (argc < 0 || (!argv && argc > 0) || !exit_status) return KEGKIT_ERROR_ARGUMENT;
    for (int i = 0; i < argc; ++i)
        if (!argv[i]) return KEGKIT_ERROR_ARGUMENT;
    // Both are cleared before any work, so a call that fails leaves them null rather than stale.
    if (output) *output = nullptr;
    if (errors) *errors = nullptr;
    std::string out_text, error_text;
    TextCapture &capture = text_capture();
    // The capture is shared by the whole process and is pointed at the locals below. It must be
    // put back at the end before those strings die, so any earlier routing is kept.
    const TextCapture before = capture;
    capture.output = output ? &out_text : nullptr;
    capture.errors = errors ? &error_text : nullptr;
    // No message string is given, so a failure inside reaches the caller only as the returned
    // status.
    const kegkit_status status = guarded(nullptr, [&] {
        platform_use_utf8_names();
        try {
            *exit_status = run_kegkit(std::vector<std::string>(argv, argv + argc), KEGKIT_VERSION_LINE);
        } catch (const std::bad_alloc &) {
            print_error("out of memory");
            *exit_status = STATUS_FAULT;
        }
        // Copies are handed out even when run_kegkit reported errors, so the caller can still read
        // what was printed.
        if (output) *output = handed_out_text(out_text);
        if (errors) *errors = handed_out_text(error_text);
    });
    capture = before;
    return status;
}

// Arguments come through platform_arguments, and nothing is captured. Text goes wherever
// print_error and the commands send it by default.
int kegkit_main(int argc, char **argv) {
    // Every name inside kegkit is UTF-8, whatever the system's language.
    platform_use_utf8_names();
    platform_remove_temporaries_on_interrupt();
    platform_reuse_large_blocks();
    try {
        return run_kegkit(platform_arguments(argc, argv), KEGKIT_VERSION_LINE);
    } catch (const std::bad_alloc &) {
        print_error("out of memory");
        return STATUS_FAULT;
    }
}

}  // extern "C"
