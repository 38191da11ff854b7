// progress.h: the lines a command writes on standard error while it runs.
// On a terminal a progress line may stand at the bottom; a message first
// erases it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Progress {
    bool shown_allowed = false;  // standard error is a terminal
    bool shown = false;
    uint64_t started_ms = 0;
    uint64_t last_ms = 0;
    // While set, say() keeps its lines here instead of writing them, for a
    // caller that writes them later in their place among other lines.
    std::vector<std::string> *deferred = nullptr;
};
Progress make_progress();

// A line of its own (the newline is added), erasing the progress line first.
void say(Progress &progress, const std::string &line);
// Shows "LABEL: DONE/TOTAL entries, X MB/s" at most ten times a second.
void show_progress(Progress &progress, const std::string &label, uint64_t done, uint64_t total, uint64_t bytes);
void erase_progress(Progress &progress);
