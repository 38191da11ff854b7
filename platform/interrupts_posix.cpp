// interrupts_posix.cpp: the temporary files of this process removed on
// SIGINT, SIGTERM, SIGHUP and SIGQUIT, after which the signal ends the run
// as it would have. The browser has no signals: nothing is tracked there.
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "files.h"
#include "interrupts.h"
#include "temporary_registry.h"

unsigned long platform_process_id() { return static_cast<unsigned long>(::getpid()); }

#if defined(__EMSCRIPTEN__)
int platform_create_temporary(const std::string &path, int &slot) {
    slot = -1;
    return platform_create_new(path);
}

void platform_untrack_temporary(int) {}

void platform_remove_temporaries_on_interrupt() {}
#else
namespace {

constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void remove_temporaries_and_end(int signal_number) {
    temporary_registry::remove_all([](const char *path) { ::unlink(path); },
                                   [] {
                                       const timespec millisecond = {0, 1000000};
                                       nanosleep(&millisecond, nullptr);
                                   });
    // End as the signal would have ended the run, so callers see why.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

int platform_create_temporary(const std::string &path, int &slot) {
    // The interrupts wait while this thread creates and tracks the file, so
    // that the clean-up never runs here in the middle of it.
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    for (int s : INTERRUPTS) sigaddset(&interrupts, s);
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    if (!temporary_registry::begin_creating()) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        for (;;) pause();  // the run is ending
    }
    const int fd = temporary_registry::track_and_create(path, slot, platform_create_new);
    const int reason = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = reason;
    return fd;
}

void platform_untrack_temporary(int slot) { temporary_registry::untrack(slot); }

void platform_remove_temporaries_on_interrupt() {
    for (int s : INTERRUPTS) {
        struct sigaction action = {};
        action.sa_handler = remove_temporaries_and_end;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}
#endif
