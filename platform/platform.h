// platform.h: the only code that knows which system it runs on lies in this
// folder; everything else includes this header (or one of the five it
// gathers) and calls platform_* functions.
//   files.h       files by descriptor, what a path names
//   folders.h     listings, the search for a picture's file, name keys
//   console.h     arguments, text out, the console
//   interrupts.h  temporary files removed when a run is interrupted
//   buffers.h     large buffers, threads
// Each has one implementation file for POSIX (Linux and the browser) and one
// for Windows: files_posix.cpp, files_windows.cpp, and so on.
#pragma once

#include "buffers.h"
#include "console.h"
#include "files.h"
#include "folders.h"
#include "interrupts.h"
