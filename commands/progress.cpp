// progress.cpp: the progress line, redrawn in place on a terminal.
#include "progress.h"

#include <chrono>
#include <cstdio>

#include "cli.h"
#include "name_encoding.h"
#include "platform.h"

namespace {

uint64_t now_ms() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Enough to cover the longest progress line shown.
constexpr int PROGRESS_WIDTH = 79;

}  // namespace

Progress make_progress() {
    Progress p;
    p.shown_allowed = !text_capture().errors && platform_is_terminal(2);
    p.started_ms = now_ms();
    return p;
}

void erase_progress(Progress &progress) {
    if (!progress.shown) return;
    std::fprintf(stderr, "\r%*s\r", PROGRESS_WIDTH, "");
    progress.shown = false;
}

void say(Progress &progress, const std::string &line) {
    if (progress.deferred) {
        progress.deferred->push_back(line);
        return;
    }
    erase_progress(progress);
    write_error_text(line + "\n");
}

void show_progress(Progress &progress, const std::string &label, uint64_t done, uint64_t total, uint64_t bytes) {
    if (!progress.shown_allowed) return;
    const uint64_t now = now_ms();
    if (progress.shown && now - progress.last_ms < 100 && done < total) return;
    progress.last_ms = now;
    const double seconds = static_cast<double>(now - progress.started_ms) / 1000.0;
    const double rate = seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
    char counts[PROGRESS_WIDTH + 1];
    std::snprintf(counts, sizeof counts, ": %llu/%llu entries, %.1f MB/s", static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total), rate);
    // Padded by the columns the label takes, not its bytes (a kanji is three
    // bytes in UTF-8 and two columns on the screen); cut when it is longer.
    std::string line = label + counts;
    size_t width = display_width(line);
    while (width > PROGRESS_WIDTH && !line.empty()) {
        while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
        if (!line.empty()) line.pop_back();  // the character's first byte
        width = display_width(line);
    }
    write_error_text("\r" + line + std::string(PROGRESS_WIDTH - width, ' '));
    std::fflush(stderr);
    progress.shown = true;
}
