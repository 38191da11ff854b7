// kegkit.cpp: the kegkit program. Its commands live in commands/.
#include "kegkit.h"

#include <new>

#include "cli.h"
#include "platform.h"

int main(int argc, char **argv) {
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
