// interrupts.h: temporary files that an interrupted run (Ctrl-C, a kill
// signal, a closed console) removes before it ends.
#pragma once

#include <string>

// The process's identifier, for names that other processes must not share.
unsigned long platform_process_id();

// Creates a new file as platform_create_new does and tracks it; `slot` is
// for untracking, -1 when every slot is taken (the file is then only
// removed normally). A thread that would create one while an interrupt's
// clean-up runs waits for the end instead.
int platform_create_temporary(const std::string &path, int &slot);
void platform_untrack_temporary(int slot);

// Installs the handler that removes the tracked files; once, at the start.
void platform_remove_temporaries_on_interrupt();
