// kegsplit.cpp: one kegsplit program; KEGSPLIT_REVISION ("2.13") names the
// archive revision it is built for.
#include <new>

#include "archive_format.h"
#include "extract.h"
#include "fatal.h"
#include "platform.h"

int main(int argc, char **argv) {
    const ArchiveLayout &layout = *layout_for_revision(KEGSPLIT_REVISION);
    if (argc != 2) return print_usage(argc > 0 ? argv[0] : "kegsplit", layout);
    platform_reuse_large_blocks();
    try {
        return extract_archive(argv[1], layout);
    } catch (const std::bad_alloc &) {
        fatal_out_of_memory();
    }
}
