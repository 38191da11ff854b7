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

// What the whole run shares, touched on the main thread only (but for the
// pictures' buffers: one slot for each thread of the pool, worker_slot).
struct ExtractRun {
    const ExtractOptions *options = nullptr;
    std::set<std::string> written;    // final paths this run has put in place (name keys)
    std::set<std::string> scheduled;  // outputs on their way to a worker or a commit (name keys)
    std::vector<bool> only_matched;   // for each --only pattern: whether an entry matched it
    bool note_pictures = false;       // the run has event tables: each archive's pictures are noted
    Progress progress;
    std::string label;  // the progress line's
    uint64_t done = 0, total = 0, bytes = 0;
    uint64_t written_count = 0, skipped = 0, kept = 0;
    std::vector<FinishedPicture> pictures;  // kept from picture to picture
};

// One archive of the run.
struct ArchiveState {
    std::string path, folder;
    // The files in place at the top of its folder (a file in a subfolder is
    // no file of the one folder the classic programs work in): where the
    // events look for bases and deltas.
    std::vector<std::string> pictures;
};

// The commit's bookkeeping for a picture file `name` in place (written or
// kept) in the archive's folder.
void picture_in_place(ExtractRun &run, ArchiveState &archive, const std::string &name);

// Decodes, composes, encodes and writes one picture under a temporary name
// (on a worker); the commit puts it in place and counts it. `expected` is
// the output's name as looked for before (relative to the archive's folder).
// `picture` is the calling thread's buffers.
Commit finish_entry(WalkItem &item, const ArchiveLayout &layout, ArchiveState &archive, bool png, int level,
                    const std::string &expected, ExtractRun &run, FinishedPicture &picture);
