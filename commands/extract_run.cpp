// extract_run.cpp: kegkit extract over its archives. Each archive is walked
// on this thread in table order; each picture is decoded, composed, encoded
// and written under a temporary name on a worker; its file is put in place,
// and its messages printed, in table order. An existing file is kept unless
// the user asks for it to be replaced. Entry names are read in the
// archive's code page; outputs whose names the file system takes as one
// (on Windows, names that differ only in case) are one file, the later
// entry's.
#include "extract_run.h"

#include <cerrno>
#include <memory>
#include <set>

#include "archive_fit.h"
#include "cli.h"
#include "file_util.h"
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
    if (choice.best.empty())
        throw InputFailure(path + " fits none of the revisions " + revision_list("and") + "; give one with -r");
    if (whole)
        throw InputFailure(path + " fits revisions " + revision_list(choice.best, "and") + "; choose one with -r");
    throw InputFailure(path + ": revisions " + revision_list(choice.best, "and") + " each read " +
                       std::to_string(fit.readable) + " of its " + std::to_string(fit.count) +
                       " entries; choose one with -r");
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

void extract_one(const std::string &path, const std::string &folder, ExtractRun &run) {
    const ExtractOptions &o = *run.options;
    if (opens_as_no_file(path)) throw InputFailure(path + ": not a file");
    const ArchiveLayout *layout = choose_layout(path, o, run.progress);
    ArchiveWalk walk;
    const WalkOpenStatus opened = open_archive_walk(path, *layout, walk);
    if (opened == WALK_CANNOT_OPEN) throw InputFailure("cannot open " + path + " (" + error_text(errno) + ")");
    if (opened == WALK_TRUNCATED_TABLE) throw InputFailure(path + ": truncated entry table");
    walk.names = read_table_names(path, "entry", stored_entry_names(walk), o.names, o.verbose, run.progress);
    if (!make_folders(folder)) throw RunFailure("cannot create folder " + folder + " (" + error_text(errno) + ")");

    ArchiveCounts counts;
    counts.label = file_name_of(path);
    counts.total = walk.count;
    std::set<std::string> scheduled;  // outputs of this archive on their way (name keys)
    const std::string ext = o.png ? ".png" : ".bmp";
    OrderedPool pool(o.jobs);
    auto skip = [&](const std::string &line) {
        give_commit(pool, [line, &run, &counts] {
            say(run.progress, line);
            ++counts.skipped;
            ++counts.done;
        });
    };
    auto pass = [&] { give_commit(pool, [&counts] { ++counts.done; }); };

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
        if (!o.overwrite && !scheduled.count(target) && !run.written.count(target) &&
            platform_path_kind(join_path(folder, expected)) != PATH_NONE) {
            give_commit(pool, [&counts] {
                ++counts.kept;
                ++counts.done;
            });
            continue;
        }
        scheduled.insert(target);
        auto job = std::make_shared<WalkItem>(std::move(item));
        give_work(pool, [job, layout, folder, png = o.png, level = o.png_level, expected, &run, &counts]() {
            return finish_entry(*job, *layout, folder, png, level, expected, run, counts);
        });
        item = WalkItem();
    }
    commit_all(pool);
    run.kept += counts.kept;
    if (run.progress.shown_allowed) {
        say(run.progress, counts.label + ": " + std::to_string(counts.written) + " written, " +
                              std::to_string(counts.skipped) + " skipped, " + std::to_string(counts.kept) + " kept");
    }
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
    for (const std::string &path : o.archives) {
        std::string folder;
        if (o.beside_archive)
            folder = join_path(folder_of(path), archive_folder_name(path));
        else if (o.output.empty())
            folder = archive_folder_name(path);
        else
            folder = o.archives.size() > 1 ? join_path(o.output, archive_folder_name(path)) : o.output;
        try {
            extract_one(path, folder, run);
        } catch (const InputFailure &failure) {
            say(run.progress, std::string("kegkit: ") + failure.what());
            status = STATUS_FAULT;
        } catch (const RunFailure &failure) {
            say(run.progress, std::string("kegkit: ") + failure.what());
            status = STATUS_FAULT;
            break;
        }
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
