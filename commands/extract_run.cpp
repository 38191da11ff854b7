// extract_run.cpp: kegkit extract over its inputs: archives, event tables
// and game folders (walked for both). Each archive is walked on this thread
// in table order, one after another; each picture is decoded, composed,
// encoded and written under a temporary name on a worker of one pool for
// the whole run; its file is put in place, and its messages printed, in the
// order of the archives and their tables. An existing file is kept unless
// the user asks for it to be replaced. Entry names are read in the
// archive's code page; outputs whose names the file system takes as one
// (on Windows, names that differ only in case) are one file, the later
// entry's. Then the event tables are merged against the pictures of every
// archive, as if the archives had been extracted into one folder in this
// order and palimp run there.
#include "extract_run.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <set>

#include "archive_fit.h"
#include "cli.h"
#include "file_util.h"
#include "merge_events.h"
#include "name_glob.h"
#include "output_tree.h"
#include "platform.h"

namespace {

std::string error_text(int error) { return platform_error_text(error); }

// The archive's layout: the one given, the only one it fits, or for a
// damaged archive the one under which strictly the most entries are
// readable (the others then get their skip lines from the walk).
const ArchiveLayout *choose_layout(const std::string &path, const ExtractOptions &o, Progress &progress) {
    if (o.layout) return o.layout;
    const auto chosen = o.revisions.find(path);
    if (chosen != o.revisions.end()) return chosen->second;
    const int fd = platform_open(path, OPEN_READ_FLAGS, 0);
    if (fd == -1) throw InputFailure("cannot open " + path + " (" + error_text(errno) + ")");
    const ScopedFile file(fd);
    const int64_t size = platform_file_size(fd);
    LayoutChoice choice;
    if (size >= 0) choice = choose_archive_layout(read_from_file(fd), static_cast<uint64_t>(size));
    const LayoutFit &fit = choice.fit;
    const bool whole = fit.readable == fit.count;
    if (choice.layout) {
        if (o.verbose)
            say(progress, path + ": revision " + choice.layout->revision +
                              (whole ? ""
                                     : " (" + std::to_string(fit.readable) + " of its " + std::to_string(fit.count) +
                                           " entries readable)"));
        return choice.layout;
    }
    if (o.undecided) o.undecided->push_back(path);
    throw InputFailure(layout_choice_refusal(path, choice));
}

bool selected(ExtractRun &run, const std::string &stored_name) {
    const std::vector<std::string> &only = run.options->only;
    if (only.empty()) return true;
    std::string name = stored_name;
    for (char &c : name)
        if (c == '\\') c = '/';
    bool any = false;
    for (size_t i = 0; i < only.size(); ++i)
        if (glob_match(only[i], name)) any = run.only_matched[i] = true;
    return any;
}

// The inputs of a run, in the order they are handled.
struct TableInput {
    std::string path;
    std::string events;  // the folder its events go into
};
struct RunInputs {
    std::deque<ArchiveState> archives;  // stable: commits refer to them
    std::vector<TableInput> tables;
};

bool is_event_table(const std::string &path) { return ascii_lowercase(file_name_of(path)) == "evinfo.bin"; }

// What a game folder holds, below `relative` ("" at its top).
struct FolderFinds {
    std::vector<std::string> archives, tables;  // relative paths, '/' between the parts
    uint64_t others = 0;
};

void walk_game_folder(const std::string &top, const std::string &relative, FolderFinds &finds, ExtractRun &run,
                      int &status) {
    const std::string path = relative.empty() ? top : join_path(top, relative);
    std::vector<FolderEntry> entries;
    if (!platform_list_folder(path, entries)) {
        say(run.progress, "kegkit: cannot list " + path + " (" + error_text(errno) + ")");
        status = STATUS_FAULT;
        return;
    }
    for (const FolderEntry &e : entries) {
        const std::string below = relative.empty() ? e.name : relative + "/" + e.name;
        if (e.kind == PATH_FOLDER)
            walk_game_folder(top, below, finds, run, status);
        else if (e.kind == PATH_FILE && has_extension(e.name, ".cgf"))
            finds.archives.push_back(below);
        else if (e.kind == PATH_FILE && is_event_table(e.name))
            finds.tables.push_back(below);
        else
            ++finds.others;
    }
}

// A game folder's archives and tables, each archive REL/NAME.cgf into
// OUT/REL/NAME/, each table REL/evinfo.bin's events into OUT/REL/events/;
// both in the byte order of their paths within the folder.
void add_game_folder(const std::string &folder, const std::string &out, RunInputs &inputs, ExtractRun &run,
                     int &status) {
    FolderFinds finds;
    walk_game_folder(folder, "", finds, run, status);
    std::sort(finds.archives.begin(), finds.archives.end());
    std::sort(finds.tables.begin(), finds.tables.end());
    for (const std::string &a : finds.archives)
        inputs.archives.push_back(
            {join_path(folder, a), join_path(out, join_path(folder_of(a), archive_folder_name(a))), {}});
    for (const std::string &t : finds.tables)
        inputs.tables.push_back({join_path(folder, t), join_path(out, join_path(folder_of(t), "events"))});
    if (run.options->verbose) {
        const auto count = [](size_t n, const char *one, const char *many) {
            return std::to_string(n) + " " + (n == 1 ? one : many);
        };
        say(run.progress, folder + ": " + count(finds.archives.size(), "archive", "archives") + ", " +
                              count(finds.tables.size(), "event table", "event tables") + ", " +
                              count(finds.others, "other file", "other files") + " passed over");
    }
}

// The default folder for a game folder's pictures: GAME-pictures beside it.
std::string game_pictures_folder(const std::string &folder) {
    std::string path = folder;
    while (path.size() > 1 && is_path_separator(path.back())) path.pop_back();
    const std::string name = file_name_of(path);
    if (name.empty() || name == "." || name == ".." || name.back() == ':')
        throw InputFailure(folder + ": give the folder for its pictures with -o");
    return folder_of(path) + name + "-pictures";
}

RunInputs collect_inputs(const ExtractOptions &o, ExtractRun &run, int &status) {
    RunInputs inputs;
    const bool several = o.inputs.size() > 1;
    for (const std::string &path : o.inputs) {
        if (platform_path_kind(path) == PATH_FOLDER) {
            try {
                const std::string out = !o.output.empty() ? o.output : game_pictures_folder(path);
                add_game_folder(path, out, inputs, run, status);
            } catch (const InputFailure &failure) {
                say(run.progress, std::string("kegkit: ") + failure.what());
                status = STATUS_FAULT;
            }
            continue;
        }
        if (is_event_table(path)) {
            inputs.tables.push_back({path, join_path(o.beside_archive ? folder_of(path) : o.output, "events")});
            continue;
        }
        std::string folder;
        if (o.beside_archive)
            folder = join_path(folder_of(path), archive_folder_name(path));
        else if (o.output.empty())
            folder = archive_folder_name(path);
        else
            folder = several ? join_path(o.output, archive_folder_name(path)) : o.output;
        inputs.archives.push_back({path, folder, {}});
    }
    return inputs;
}

// Opens an archive for its walk: its layout, its table, its names, its folder.
const ArchiveLayout *open_archive(ArchiveState &archive, ExtractRun &run, ArchiveWalk &walk) {
    const ExtractOptions &o = *run.options;
    const std::string &path = archive.path;
    if (opens_as_no_file(path)) throw InputFailure(path + ": not a file");
    const ArchiveLayout *layout = choose_layout(path, o, run.progress);
    const WalkOpenStatus opened = open_archive_walk(path, *layout, walk);
    if (opened == WALK_CANNOT_OPEN) throw InputFailure("cannot open " + path + " (" + error_text(errno) + ")");
    if (opened == WALK_TRUNCATED_TABLE) throw InputFailure(path + ": truncated entry table");
    walk.names = read_table_names(path, "entry", stored_entry_names(walk), o.names, o.verbose, run.progress);
    if (!make_folders(archive.folder))
        throw RunFailure("cannot create folder " + archive.folder + " (" + error_text(errno) + ")");
    return layout;
}

// Walks one archive and gives its entries to the run's pool. What it says
// takes its place among the commits of the archives before it. False when
// the archive cannot be read.
bool extract_one(ArchiveState &archive, ExtractRun &run, OrderedPool &pool) {
    const ExtractOptions &o = *run.options;
    const std::string &folder = archive.folder;
    std::vector<std::string> lines;
    const auto say_lines = [&run](std::vector<std::string> said) {
        return [said = std::move(said), &run] {
            for (const std::string &line : said) say(run.progress, line);
        };
    };
    ArchiveWalk walk;
    const ArchiveLayout *layout = nullptr;
    run.progress.deferred = &lines;
    try {
        layout = open_archive(archive, run, walk);
    } catch (const InputFailure &failure) {
        run.progress.deferred = nullptr;
        lines.push_back(std::string("kegkit: ") + failure.what());
        give_commit(pool, say_lines(std::move(lines)));
        return false;
    } catch (const RunFailure &failure) {
        run.progress.deferred = nullptr;
        give_commit(pool, say_lines(std::move(lines)));
        const std::string message = failure.what();
        give_commit(pool, [message] { throw RunFailure(message); });
        return false;
    }
    run.progress.deferred = nullptr;
    if (!lines.empty()) give_commit(pool, say_lines(std::move(lines)));

    const uint32_t count = walk.count;
    give_commit(pool, [&run, count] { run.total += count; });
    const std::string ext = o.png ? ".png" : ".bmp";
    auto skip = [&](const std::string &line) {
        give_commit(pool, [line, &run] {
            say(run.progress, line);
            ++run.skipped;
            ++run.done;
        });
    };
    auto pass = [&] { give_commit(pool, [&run] { ++run.done; }); };

    WalkItem item;
    while (next_walk_item(walk, item)) {
        const std::string &name = item.entry.name;
        if (item.kind == WALK_MASK) {
            pass();
            continue;
        }
        if (!item.entry.is_mask && !selected(run, name)) {
            pass();
            continue;
        }
        if (item.kind == WALK_TRUNCATED) {
            skip(name + ": truncated entry (skipped)");
            continue;
        }
        if (item.kind == WALK_CORRUPT) {
            skip(name + ": corrupt entry (skipped)");
            continue;
        }
        if (item.kind == WALK_UNSAFE_NAME) {
            skip(name + ": unsafe entry name (skipped)");
            continue;
        }

        const std::string expected = picture_output_stem(item) + ext;
        const std::string target = platform_file_name_key(join_path(folder, expected));
        if (!o.overwrite && !run.scheduled.count(target) && !run.written.count(target) &&
            platform_path_kind(join_path(folder, expected)) != PATH_NONE) {
            give_commit(pool, [&run, &archive, expected] {
                ++run.kept;
                ++run.done;
                picture_in_place(run, archive, expected);
            });
            continue;
        }
        run.scheduled.insert(target);
        auto job = std::make_shared<WalkItem>(std::move(item));
        give_work(pool, [job, layout, &archive, png = o.png, level = o.png_level, expected, &run, &pool]() {
            return finish_entry(*job, *layout, archive, png, level, expected, run, run.pictures[worker_slot(pool)]);
        });
        item = WalkItem();
    }
    return true;
}

// The pictures of every archive as one pool, in the order of the archives,
// with the note for each name that a later archive holds too.
PicturePool archives_pool(const RunInputs &inputs, Progress &progress) {
    PicturePool pool;
    pool.accept_png = true;
    std::vector<std::vector<std::string>> names;
    std::vector<std::string> sources;
    for (const ArchiveState &a : inputs.archives) {
        FolderIndex layer;
        layer.folder = a.folder;
        layer.listed_only = true;
        for (const std::string &name : a.pictures) platform_index_add(layer, name);
        pool.layers.push_back(std::move(layer));
        names.push_back(a.pictures);
        sources.push_back(a.path);
    }
    say_replaced_pictures(names, sources, progress);
    return pool;
}

void merge_tables(const RunInputs &inputs, ExtractRun &run, OrderedPool &threads, EventCounts &counts, int &status) {
    const ExtractOptions &o = *run.options;
    PicturePool pool = archives_pool(inputs, run.progress);
    for (const TableInput &t : inputs.tables) {
        EventList list;
        try {
            list = read_event_list(t.path, o.names, run.progress);
        } catch (const InputFailure &failure) {
            say(run.progress, std::string("kegkit: ") + failure.what());
            status = STATUS_FAULT;
            continue;
        }
        // The events join the pool, as they would join the one folder.
        FolderIndex events;
        events.folder = t.events;
        events.listed_only = true;
        pool.layers.push_back(std::move(events));
        EventsOptions e;
        e.output = t.events;
        e.png = o.png;
        e.png_level = o.png_level;
        e.names = o.names;
        e.keep_existing = !o.overwrite;
        merge_event_list(list, e, pool, pool.layers.size() - 1, threads, run.progress, counts);
    }
}

std::string counted(uint64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string archive_folder_name(const std::string &path) {
    const std::string stem = get_file_stem(path, true);
    return stem.empty() || stem == file_name_of(path) ? stem + "_files" : stem;
}

int run_extract(const ExtractOptions &o) {
    ExtractRun run;
    run.options = &o;
    run.only_matched.assign(o.only.size(), false);
    run.progress = make_progress();
    int status = STATUS_OK;
    RunInputs inputs = collect_inputs(o, run, status);
    run.note_pictures = !inputs.tables.empty();
    run.label = inputs.archives.size() == 1 ? file_name_of(inputs.archives[0].path)
                                            : counted(inputs.archives.size(), "archive", "archives");
    EventCounts events;
    try {
        OrderedPool pool(o.jobs);
        run.pictures.resize(pool.thread_count + 1);
        for (ArchiveState &archive : inputs.archives)
            if (!extract_one(archive, run, pool)) status = STATUS_FAULT;
        commit_all(pool);
        if (!inputs.tables.empty()) merge_tables(inputs, run, pool, events, status);
    } catch (const RunFailure &failure) {
        say(run.progress, std::string("kegkit: ") + failure.what());
        status = STATUS_FAULT;
    }
    run.kept += events.kept;
    if (run.progress.shown_allowed || o.verbose) {
        std::string summary = run.label + ": " + counted(run.written_count, "picture", "pictures") + " written, " +
                              std::to_string(run.skipped) + " skipped";
        if (!inputs.tables.empty())
            summary += "; " + counted(events.written, "event", "events") + " written, " +
                       std::to_string(events.skipped) + " skipped";
        say(run.progress, summary);
    }
    erase_progress(run.progress);
    if (run.kept > 0)
        write_error_text("kept " + std::to_string(run.kept) + " existing file" + (run.kept == 1 ? "" : "s") +
                         " (--overwrite replaces them)\n");
    // A pattern that no entry of the archives matched is most likely
    // mistyped (said only after a run that read every archive).
    const bool read_all = status == STATUS_OK;
    for (size_t i = 0; i < o.only.size(); ++i) {
        if (!read_all || run.only_matched[i]) continue;
        write_error_text("kegkit: --only " + o.only[i] + " matched no entry\n");
        status = STATUS_FAULT;
    }
    return status;
}
