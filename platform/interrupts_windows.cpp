// interrupts_windows.cpp: the temporary files of this process removed when
// the console is interrupted (Ctrl-C, Ctrl-Break) or closed.
#include <cerrno>

#include "files.h"
#include "interrupts.h"
#include "temporary_registry.h"
#include "windows_system.h"

unsigned long platform_process_id() { return GetCurrentProcessId(); }

int platform_create_temporary(const std::string &path, int &slot) {
    if (!temporary_registry::begin_creating()) Sleep(INFINITE);  // the run is ending
    return temporary_registry::track_and_create(path, slot, platform_create_new);
}

void platform_untrack_temporary(int slot) { temporary_registry::untrack(slot); }

namespace {

// Runs on a thread of its own when the console is interrupted or closed;
// returning FALSE lets the default handler end the process.
BOOL WINAPI remove_temporaries(DWORD) {
    temporary_registry::remove_all(
        [](const char *path) {
            // No allocation here: the handler may run while another thread
            // holds the heap. The name is converted as to_system_name does.
            static wchar_t name[temporary_registry::PATH_BYTES];
            if (MultiByteToWideChar(system_name_code_page(), 0, path, -1, name,
                                    static_cast<int>(temporary_registry::PATH_BYTES)) > 0)
                DeleteFileW(name);
        },
        [] { Sleep(1); });
    return FALSE;
}

}  // namespace

void platform_remove_temporaries_on_interrupt() { SetConsoleCtrlHandler(remove_temporaries, TRUE); }
