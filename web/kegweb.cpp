// kegweb.cpp: the page's way into kegkit. Its worker (web/worker.js) calls
// these functions, which run kegkit's own extract with kegkit's own options
// over the files the user opened (archives, event tables, a game's folder),
// so that the page's files and lines are kegkit's by construction: the files
// go where the command puts them (the worker takes each as it is put in
// place), and the lines go to standard error.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "archive_fit.h"
#include "cli.h"
#include "extract_options.h"
#include "file_util.h"
#include "platform.h"

namespace {

ExtractOptions g_next;                 // the inputs of the next run, and the revisions chosen
std::vector<std::string> g_undecided;  // the archives of the last run kegkit asked a revision for

// The revisions worth offering for an archive whose revision kegkit asked
// for: those that read equally many entries of it, or, where none reads
// any, those whose entry table lies inside the file.
std::string revision_choices(const std::string &archive) {
    std::string choices;
    const int fd = platform_open(archive, OPEN_READ_FLAGS, 0);
    if (fd == -1) return choices;
    const ScopedFile file(fd);
    const int64_t size = platform_file_size(fd);
    if (size < 0) return choices;
    const ReadAt read_at = read_from_file(fd);
    const LayoutChoice choice = choose_archive_layout(read_at, static_cast<uint64_t>(size));
    std::vector<const ArchiveLayout *> offered = choice.best;
    if (offered.empty())
        for (const ArchiveLayout *layout : all_layouts())
            if (measure_layout_fit(read_at, static_cast<uint64_t>(size), *layout, UINT32_MAX).table_inside)
                offered.push_back(layout);
    for (const ArchiveLayout *layout : offered) choices += std::string(choices.empty() ? "" : " ") + layout->revision;
    return choices;
}

}  // namespace

extern "C" {

// An input of the next run: an archive, an event table or a folder.
void kegweb_add_input(const char *path) { g_next.inputs.push_back(path); }

// The revision the user chose for an archive of the next run.
void kegweb_choose_revision(const char *archive, const char *revision) {
    if (const ArchiveLayout *layout = layout_for_revision(revision)) g_next.revisions[archive] = layout;
}

// kegkit extract --png -j 1 -o OUTPUT over the inputs added, as one run:
// every archive, then every event table's events merged from the pictures
// of all of them. Forgets the inputs and the revisions afterwards.
int kegweb_run(const char *output) {
    ExtractOptions o = std::move(g_next);
    g_next = ExtractOptions();
    o.output = output;
    o.png = true;
    o.jobs = 1;
    g_undecided.clear();
    o.undecided = &g_undecided;
    int status;
    try {
        status = run_extract(o);
    } catch (const std::bad_alloc &) {
        print_error("out of memory");
        status = STATUS_FAULT;
    }
    std::fflush(stderr);
    return status;
}

// The archives of the last run whose revision kegkit asked for, a line
// each: the archive, a tab, and the revisions worth offering,
// space-separated (none where no revision can read it).
const char *kegweb_undecided() {
    static std::string lines;
    lines.clear();
    for (const std::string &archive : g_undecided) lines += archive + "\t" + revision_choices(archive) + "\n";
    return lines.c_str();
}

}  // extern "C"
