// merge_events.h: an event table merged against a pool of pictures, the
// job of kegkit merge and of kegkit extract for the event tables of a game.
// The records are found, read and blended on the caller's thread in table
// order; the events are encoded and written on the pool's workers and put
// in place in table order. Outputs that go into a folder of the pool are
// found by later records, as in one folder; a record that reads an event an
// earlier record is still writing waits for it, so every result and message
// is that of a sequential run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "merge_step.h"
#include "name_encoding.h"
#include "ordered_pool.h"
#include "png_image.h"
#include "progress.h"

struct EventsOptions {
    std::string output;  // the folder for the events
    bool png = false;
    int png_level = PNG_LEVEL_DEFAULT;
    bool cleanup = false;  // delete the deltas used, once every event is in place and flushed
    NameEncoding names = NAMES_AUTO;
    bool keep_existing = false;  // an event file there before the run is kept, not replaced
};

constexpr size_t NO_OUTPUT_LAYER = SIZE_MAX;

struct EventCounts {
    uint64_t written = 0, skipped = 0, kept = 0;
};

// The note for each picture name that a later layer of a pool holds too,
// in layer order: "NAME: in A and in B (B's is used)", A and B the
// `sources` of the two layers. `names[l]` are layer l's picture files.
void say_replaced_pictures(const std::vector<std::vector<std::string>> &names, const std::vector<std::string> &sources,
                           Progress &progress);

// An event table's records, their names read in its code page (three a
// record: event, base, delta).
struct EventList {
    std::string table;
    std::vector<std::string> names;
};
// Throws InputFailure when the table cannot be read.
EventList read_event_list(const std::string &table, NameEncoding encoding, Progress &progress);

// Merges every record. `output_layer` is the layer of `pool` whose folder
// is the output folder (its outputs are added to it), or NO_OUTPUT_LAYER.
// Throws RunFailure when a picture cannot be read or an event not written
// (the run ends there; earlier events stay).
void merge_event_list(const EventList &list, const EventsOptions &o, PicturePool &pool, size_t output_layer,
                      OrderedPool &threads, Progress &progress, EventCounts &counts);
