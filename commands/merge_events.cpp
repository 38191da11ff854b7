// merge_events.cpp: merge_event_table.
#include "merge_events.h"

#include <cerrno>
#include <list>
#include <map>
#include <memory>
#include <set>

#include "bmp.h"
#include "cli.h"
#include "event_table.h"
#include "output_file.h"
#include "output_tree.h"
#include "platform.h"

namespace {

// What the commits share, on the caller's thread.
struct MergeRun {
    // When a later record's base or delta has a key in this set, the run waits for all pending
    // commits before reading it.
    std::set<std::string> unwritten;  // outputs (path keys) given to workers, not yet in place
    // Stops --keep_existing from treating this run's own outputs as files that were already there,
    // and stops --cleanup from deleting them.
    std::set<std::string> written;    // outputs put in place (path keys)
    // Filled only with --cleanup, one path per committed event, in commit order.
    std::list<std::string> used_deltas;
};

// The PNG reason takes precedence. After that, a file that could not be opened shows the error
// text of its detail, and any other failure reads as "image too large".
std::string read_failure_text(const ReadFailure &f) {
    if (!f.png_reason.empty()) return f.file + ": " + f.png_reason;
    if (f.bmp_status == BMP_CANNOT_OPEN) return "cannot open " + f.file + " (" + platform_error_text(f.detail) + ")";
    return f.file + ": image too large";
}

// Encodes and writes one event picture under a temporary name; on a worker.
std::shared_ptr<OutputFile> write_event(const PixelBuffer &base, const std::string &path, bool png, int level,
                                        bool sync) {
    // Held by a shared_ptr so the file opened on the worker can travel into the commit closure,
    // which runs on the caller's thread.
    auto out = std::make_shared<OutputFile>();
    OutputError error;
    bool ok;
    if (png) {
        std::vector<uint8_t> bytes;
        std::string reason;
        PngOptions options;
        options.level = level;
        if (!encode_png(buffer_view(base), options, bytes, reason))
            throw RunFailure("cannot encode " + path + " (" + reason + ")");
        ok = open_temporary_output(*out, path, error) && write_output(*out, bytes.data(), bytes.size(), error);
    } else {
        BmpFileParts parts;
        // The BMP is built straight from the blended buffer's pixels, size, dimensions and depth.
        build_bmp_file(base.pixels.get(), base.size, base.width, base.height,
                       static_cast<uint32_t>(base.bytes_per_pixel), 0, nullptr, 0, parts);
        ok = open_temporary_output(*out, path, error) && write_bmp_parts(*out, parts, error);
    }
    // The sync argument is o.cleanup, so events are flushed to the disk whenever deltas are going
    // to be deleted afterwards.
    if (!ok || !close_output(*out, sync, error))
        throw RunFailure("cannot write " + path + " (" + output_error_text(error) + ")");
    // The file still has its temporary name here; commit_output in the commit puts it in place.
    return out;
}

}  // namespace

// Walks the layers in order and keeps, for each name key, the latest layer holding that name. When
// a later layer holds it too, one line is said. For example, a.bmp in layers 0 and 2 gives at
// layer 2 "a.bmp: in <0> and in <2> (<2>'s is used)", and the holder becomes 2. The said set
// limits this to one line per key per layer. A name found twice in the same layer says nothing.
void say_replaced_pictures(const std::vector<std::vector<std::string>> &names, const std::vector<std::string> &sources,
                           Progress &progress) {
    std::map<std::string, size_t> holder;  // name key -> the latest layer that holds it
    for (size_t l = 0; l < names.size(); ++l) {
        std::set<std::string> said;
        for (const std::string &name : names[l]) {
            const auto [at, fresh] = holder.emplace(platform_file_name_key(name), l);
            if (fresh) continue;
            if (at->second != l && said.insert(at->first).second)
                say(progress,
                    name + ": in " + sources[at->second] + " and in " + sources[l] + " (" + sources[l] + "'s is used)");
            at->second = l;
        }
    }
}

EventList read_event_list(const std::string &table, NameEncoding encoding, Progress &progress) {
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    // A path that opens as no file is refused before loading, with its own message.
    if (opens_as_no_file(table)) throw InputFailure(table + ": not a file");
    const EventTableStatus loaded = load_event_table(table, bytes, count);
    if (loaded == TABLE_CANNOT_OPEN)
        throw InputFailure("cannot open " + table + " (" + platform_error_text(errno) + ")");
    if (loaded == TABLE_TRUNCATED) throw InputFailure(table + ": truncated event table");
    std::vector<std::string> stored;
    // Three names per record, in the order event, base, delta. They are decoded together in one
    // code page, so names[3i], names[3i+1] and names[3i+2] belong to record i.
    for (uint32_t i = 0; i < count; ++i) {
        const EventRecord r = parse_event_record(bytes.data(), i);
        stored.insert(stored.end(), {r.event_name, r.base_name, r.delta_name});
    }
    return EventList{table, read_table_names(table, "event", stored, encoding, false, progress)};
}

void merge_event_list(const EventList &list, const EventsOptions &o, PicturePool &pool, size_t output_layer,
                      OrderedPool &threads, Progress &progress, EventCounts &counts) {
    const std::vector<std::string> &names = list.names;
    const size_t count = names.size() / 3;
    // The output folder is made before any record is read, even if every record is then skipped.
    if (!make_folders(o.output))
        throw RunFailure("cannot create folder " + o.output + " (" + platform_error_text(errno) + ")");
    const bool in_pool = output_layer != NO_OUTPUT_LAYER;
    // When the output is an input folder, paths are built from that layer's own folder string.
    const std::string &output_folder = in_pool ? pool.layers[output_layer].folder : o.output;
    // Shared with every worker and commit closure, which hold copies of this pointer.
    auto run = std::make_shared<MergeRun>();
    // The line and the count are queued as a commit rather than said at once, so skipped records
    // are reported in record order among the written ones.
    const auto skip = [&](const std::string &line) {
        give_commit(threads, [line, &progress, &counts] {
            say(progress, line);
            ++counts.skipped;
        });
    };

    for (size_t i = 0; i < count; ++i) {
        const EventRecord record{names[3 * i], names[3 * i + 1], names[3 * i + 2]};
        const std::string &event = record.event_name;
        const std::string pair = record.base_name + "+" + record.delta_name;
        RecordFiles files;
        const FindStatus found = find_record_files(record, pool, files);
        if (found == FIND_UNSAFE_EVENT) {
            skip(event + ": unsafe event name (skipped)");
            continue;
        }
        if (found == FIND_MISSING) {
            skip(event + ": could not find " + pair + " (skipped)");
            continue;
        }
        const std::string output = event_output_stem(record, files) + (o.png ? ".png" : ".bmp");
        const std::string path = join_path(output_folder, output);
        const std::string key = platform_file_name_key(path);
        // An existing output is kept only if this run has neither written nor scheduled it. If two
        // records give the same output, the second finds its key in unwritten and writes it again.
        // A kept file is added to the index so later records can use it.
        if (o.keep_existing && !run->written.count(key) && !run->unwritten.count(key) &&
            platform_path_kind(path) != PATH_NONE) {
            if (in_pool) platform_index_add(pool.layers[output_layer], output);
            give_commit(threads, [&counts] { ++counts.kept; });
            continue;
        }
        // Reading a file that is still under its temporary name would miss it, so every queued
        // commit is run first.
        if (in_pool && (run->unwritten.count(platform_file_name_key(base_path(pool, files))) ||
                        run->unwritten.count(platform_file_name_key(delta_path(pool, files)))))
            commit_all(threads);  // it reads an event an earlier record is still writing

        auto base = std::make_shared<PixelBuffer>();
        ReadFailure failure;
        const BlendStatus blended = blend_record_files(pool, files, *base, failure);
        // Notes are queued as commits, which keeps them in order with the other lines.
        for (const std::string &note : failure.notes) give_commit(threads, [note, &progress] { say(progress, note); });
        if (blended == BLEND_READ_FAILED) {
            const std::string message = read_failure_text(failure);
            // The failure becomes a commit that throws, queued after the commits already given,
            // and no later record is read.
            give_commit(threads, [message] { throw RunFailure(message); });
            break;
        }
        if (blended != BLEND_APPLIED) {
            // BLEND_NO_FIT means the delta does not fit within the base; any other status that is
            // not BLEND_APPLIED is reported as an unsupported colour depth.
            const char *what = blended == BLEND_NO_FIT ? ": base dimensions exceeded " : ": unsupported color depth ";
            skip(event + what + pair + " (skipped)");
            continue;
        }
        // Indexed before it is written, so later records can find the event. It is marked
        // unwritten so the check above makes them wait for it.
        if (in_pool) {
            platform_index_add(pool.layers[output_layer], output);
            run->unwritten.insert(key);
        }
        const std::string delta = delta_path(pool, files);
        const bool png = o.png, sync = o.cleanup, cleanup = o.cleanup;
        const int level = o.png_level;
        // Everything except counts is captured by value. counts is captured by reference, so it
        // has to outlive the commit_all below.
        give_work(threads, [base, path, png, level, sync, cleanup, key, delta, run, &counts]() -> Commit {
            std::shared_ptr<OutputFile> out = write_event(*base, path, png, level, sync);
            // The pixels are released once they are encoded, before the commit runs, so queued
            // commits do not keep whole pictures in memory.
            base->pixels.reset();
            return [out, path, key, delta, cleanup, run, &counts] {
                OutputError error;
                if (!commit_output(*out, error))
                    throw RunFailure("cannot write " + path + " (" + output_error_text(error) + ")");
                run->unwritten.erase(key);
                run->written.insert(key);
                ++counts.written;
                if (cleanup) run->used_deltas.push_back(delta);
            };
        });
    }
    // If a commit throws here, the deletion below is never reached, so no delta is removed after a
    // failed run.
    commit_all(threads);

    // Every event is in place and on the disk: the deltas may go now, but
    // never a file this run wrote.
    for (const std::string &delta : run->used_deltas)
        if (!run->written.count(platform_file_name_key(delta))) platform_delete_file(delta);
}
