// kegkit_events.cpp: the C API's event tables and the search of a record's
// pictures, as kegkit merge reads and searches them.
#include <cerrno>
#include <cstring>

#include "event_table.h"
#include "file_util.h"
#include "library_internal.h"
#include "platform.h"

namespace {

// The records of a table's bytes (`label` names it in messages).
void read_table(kegkit_events &t, const uint8_t *bytes, size_t size, const std::string &label) {
    // A table starts with a 4-byte record count, so anything shorter cannot even say how many
    // records follow.
    if (size < 4) fail(KEGKIT_ERROR_FORMAT, label + ": truncated event table");
    // The count is little-endian: the bytes 03 00 00 00 give 3 records.
    const uint32_t count =
        uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    // The entries limit is checked before the size check below, so a count over the caller's limit
    // is reported as a limit status and not as a format status.
    check_limit(t.options, KEGKIT_LIMIT_ENTRIES, count, label + ": " + std::to_string(count) + " records");
    // The product is taken in 64 bits so a huge count cannot wrap. Bytes left over after the last
    // record are accepted. With 2 records, the check passes when size - 4 is at least 2 *
    // EVENT_RECORD_SIZE.
    if (count >= EVENT_COUNT_LIMIT || uint64_t{count} * EVENT_RECORD_SIZE > size - 4)
        fail(KEGKIT_ERROR_FORMAT, label + ": truncated event table");
    std::vector<std::string> stored;
    for (uint32_t i = 0; i < count; ++i) {
        // Record i is read from the area after the 4-byte header.
        const EventRecord r = parse_event_record(bytes + 4, i);
        // Each record adds exactly three names, in the order event, base, delta. Every other
        // function finds record i at 3 * i and counts records as names.size() / 3.
        stored.insert(stored.end(), {r.event_name, r.base_name, r.delta_name});
    }
    NameReading reading;
    // On failure, reading.failed is the index into stored of the name that could not be read, and
    // it is used to quote that name in the message.
    if (!read_names(stored, t.options.names, system_raw_spelling(), reading))
        fail(KEGKIT_ERROR_NAME,
             label + ": " + unreadable_name_message("event", stored[reading.failed], t.options.names));
    // The names are replaced only after every name has been read, because fail throws before this
    // line.
    t.names = std::move(reading.names);
}

// The handle is allocated and left in *events before `open` runs. A handle whose table failed to
// read still reaches the caller, with its message set, and still needs kegkit_events_close. A null
// options pointer leaves the handle's default options in place.
template <typename Open>
kegkit_status open_events(const kegkit_options *options, kegkit_events **events, Open open) {
    if (!events) return KEGKIT_ERROR_ARGUMENT;
    *events = new (std::nothrow) kegkit_events;
    if (!*events) return KEGKIT_ERROR_MEMORY;
    kegkit_events &t = **events;
    if (options) t.options = *options;
    return guarded(&t.message, [&] { open(t); });
}

}  // namespace

extern "C" {

kegkit_status kegkit_events_open_path(const char *path, const kegkit_options *options, kegkit_events **events) {
    if (!path) return KEGKIT_ERROR_ARGUMENT;
    return open_events(options, events, [&](kegkit_events &t) {
        std::vector<uint8_t> bytes;
        std::string error;
        // A table is 84 bytes a record: the limit on records bounds the file.
        const uint64_t most = 4 + EVENT_RECORD_SIZE * (t.options.limits[KEGKIT_LIMIT_ENTRIES] + 1);
        // The file is read whole and up to `most` bytes. If that read fails with errno EFBIG, the
        // status is a limit status; any other failure is an I/O status. The path is then used as
        // the table's label in messages.
        if (!read_whole_file(path, bytes, error, most))
            fail(errno == EFBIG ? KEGKIT_ERROR_LIMIT : KEGKIT_ERROR_IO, error);
        read_table(t, bytes.data(), bytes.size(), path);
    });
}

kegkit_status kegkit_events_open_memory(const void *data, size_t size, const kegkit_options *options,
                                        kegkit_events **events) {
    // A null pointer is accepted only with a zero size. That case reaches read_table with size 0,
    // which reports a truncated table.
    if (!data && size) return KEGKIT_ERROR_ARGUMENT;
    return open_events(options, events,
                       [&](kegkit_events &t) { read_table(t, static_cast<const uint8_t *>(data), size, "table"); });
}

void kegkit_events_close(kegkit_events *events) { delete events; }

// A null handle gives an empty string, never a null pointer.
const char *kegkit_events_message(const kegkit_events *events) { return events ? events->message.c_str() : ""; }

uint32_t kegkit_events_count(const kegkit_events *events) {
    // Three names make one record, so 6 names give a count of 2.
    return events ? static_cast<uint32_t>(events->names.size() / 3) : 0;
}

kegkit_status kegkit_events_record(kegkit_events *events, uint32_t index, const char **event, const char **base,
                                   const char **delta) {
    if (!events) return KEGKIT_ERROR_ARGUMENT;
    kegkit_events &t = *events;
    return guarded(&t.message, [&] {
        // Index 2 of a 2-record table fails with "record 2 of 2".
        if (index >= t.names.size() / 3)
            fail(KEGKIT_ERROR_RANGE, "record " + std::to_string(index) + " of " + std::to_string(t.names.size() / 3));
        // The pointers point into t.names, which only opening sets, so they stay valid until the
        // handle is closed. A null output pointer is skipped.
        if (event) *event = t.names[3 * size_t{index}].c_str();
        if (base) *base = t.names[3 * size_t{index} + 1].c_str();
        if (delta) *delta = t.names[3 * size_t{index} + 2].c_str();
    });
}

// The folder index is cached on the handle. It is rebuilt only when the folder list differs, in
// order and content, from the last one indexed. The returned path strings live on the handle and
// are overwritten by the next successful find.
kegkit_status kegkit_events_find(kegkit_events *events, uint32_t index, const char *const *folders, size_t folder_count,
                                 const char **base_path, const char **delta_path, int64_t *dx, int64_t *dy,
                                 const char **event_file) {
    if (!events || (!folders && folder_count)) return KEGKIT_ERROR_ARGUMENT;
    kegkit_events &t = *events;
    return guarded(&t.message, [&] {
        if (index >= t.names.size() / 3)
            fail(KEGKIT_ERROR_RANGE, "record " + std::to_string(index) + " of " + std::to_string(t.names.size() / 3));
        std::vector<std::string> wanted;
        // A null folder entry becomes the empty string, and an empty list is searched as a single
        // empty folder.
        for (size_t i = 0; i < folder_count; ++i) wanted.push_back(folders[i] ? folders[i] : "");
        if (wanted.empty()) wanted.push_back("");
        // The lists are compared in order, so {"a","b"} and {"b","a"} rebuild the index. An empty
        // pool also forces a rebuild, which covers a rebuild that failed earlier.
        if (wanted != t.folders || t.pool.layers.empty()) {
            t.pool = PicturePool();
            t.pool.accept_png = true;
            // The cached list is cleared before indexing. If indexing stops partway, the cache can
            // no longer match a later call's list.
            t.folders.clear();
            for (const std::string &folder : wanted) {
                // Each folder becomes one layer, in the caller's order.
                t.pool.layers.push_back(platform_index_folder(folder));
                const int error = t.pool.layers.back().error;
                if (error != 0) {
                    // The pool is emptied before throwing, so the next call indexes again rather
                    // than searching a partial pool.
                    t.pool = PicturePool();
                    fail(KEGKIT_ERROR_IO, "cannot list " + folder + " (" + platform_error_text(error) + ")");
                }
            }
            t.folders = wanted;
        }
        // The record is rebuilt from the three names read at open.
        const EventRecord record{t.names[3 * size_t{index}], t.names[3 * size_t{index} + 1],
                                 t.names[3 * size_t{index} + 2]};
        RecordFiles files;
        const FindStatus found = find_record_files(record, t.pool, files);
        if (found == FIND_UNSAFE_EVENT) fail(KEGKIT_ERROR_FORMAT, record.event_name + ": unsafe event name (skipped)");
        if (found == FIND_MISSING)
            fail(KEGKIT_ERROR_NOT_FOUND,
                 record.event_name + ": could not find " + record.base_name + "+" + record.delta_name + " (skipped)");
        // The results are stored on the handle first, so the pointers handed back outlive this
        // call.
        t.base_path = ::base_path(t.pool, files);
        t.delta_path = ::delta_path(t.pool, files);
        t.event_file = event_output_stem(record, files) + ".bmp";
        if (base_path) *base_path = t.base_path.c_str();
        if (delta_path) *delta_path = t.delta_path.c_str();
        // The offset is computed in 64 bits so the difference cannot overflow. For example, qx 10
        // and bx 4 give a dx of 6.
        if (dx) *dx = int64_t{files.qx} - files.bx;
        if (dy) *dy = int64_t{files.qy} - files.by;
        if (event_file) *event_file = t.event_file.c_str();
    });
}

}  // extern "C"
