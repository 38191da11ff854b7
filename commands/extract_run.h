// extract_run.h: what the files of kegkit extract share: the state of a
// run, and the work done for one picture on a worker.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "archive_walk.h"
#include "extract_options.h"
#include "ordered_pool.h"
#include "progress.h"

struct ExtractRun {
    const ExtractOptions *options = nullptr;
    std::set<std::string> written;  // final paths this run has put in place (name keys)
    uint64_t kept = 0;
    std::vector<bool> only_matched;  // for each --only pattern: whether an entry matched it
    Progress progress;
};

// One archive's counts, for its summary line.
struct ArchiveCounts {
    std::string label;
    uint64_t total = 0, done = 0, written = 0, skipped = 0, kept = 0, bytes = 0;
};

// Decodes, composes, encodes and writes one picture under a temporary name
// (on a worker); the commit puts it in place and counts it. `expected` is
// the output's name as looked for before (relative to `folder`).
Commit finish_entry(WalkItem &item, const ArchiveLayout &layout, const std::string &folder, bool png, int level,
                    const std::string &expected, ExtractRun &run, ArchiveCounts &counts);
