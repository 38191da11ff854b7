/* kegkit.h: libkegkit, the kit's C API: .cgf picture archives of every
 * revision read (from a file, from memory or through the caller's own read
 * function), their entries as the exact BMP files the classic extractor
 * writes or as pixels, event tables, the exact blend of a delta onto its
 * base, PNG and BMP files written as kegkit writes them, archives built, and
 * kegkit's own commands. It gives the same bytes, pixels and blends as the
 * programs: they share one implementation.
 *
 * Plain C99; it compiles as C and as C++. Link with -lkegkit
 * (pkg-config --cflags --libs kegkit, or CMake's find_package(kegkit) and
 * the target kegkit::kegkit).
 *
 * Errors. Every call that can fail returns a kegkit_status, KEGKIT_OK (0)
 * or an error; kegkit_status_text gives a fixed text for each. A handle
 * (an archive, an event table, an archive writer) keeps a one-line message
 * for its last failure, in the words the kegkit program uses, read with
 * its *_message function. There is no global error state. The open
 * functions give a handle even when they fail (except for
 * KEGKIT_ERROR_MEMORY and KEGKIT_ERROR_ARGUMENT), so that its message can be
 * read; close it all the same.
 *
 * Limits. Reading is bounded by limits that the caller may set in a
 * kegkit_options (KEGKIT_LIMIT_*), checked before anything is allocated for
 * what a file claims: a hostile file gives a status, never a read or write
 * outside a buffer, an allocation over the limits or a crash.
 *
 * Threads. A handle may be used by one thread at a time; different handles
 * may be used on different threads at once. Functions without a handle
 * (kegkit_blend, kegkit_encode_png, ...) may run on any thread.
 *
 * Memory. Strings a handle hands out are the handle's and live until its
 * next call or its close. Buffers handed out by kegkit_encode_png,
 * kegkit_encode_bmp and kegkit_writer_to_memory are released with
 * kegkit_free. Pixels go into buffers the caller allocates, their size asked
 * first.
 *
 * Stability. The library's ABI is libkegkit.so.1: from here on it only
 * grows. Records that the library fills begin with `struct_size`, which the
 * caller sets to sizeof the record it knows; later versions add fields at
 * the end and fill only what the caller's size holds. */
#ifndef KEGKIT_H
#define KEGKIT_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define KEGKIT_API __attribute__((visibility("default")))
#else
#define KEGKIT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KEGKIT_VERSION_MAJOR 1
#define KEGKIT_VERSION_MINOR 0

typedef enum kegkit_status {
    KEGKIT_OK = 0,
    KEGKIT_ERROR_ARGUMENT = 1,   /* a null handle or pointer, or a value the call does not take */
    KEGKIT_ERROR_IO = 2,         /* a file could not be opened, read or written */
    KEGKIT_ERROR_FORMAT = 3,     /* the bytes are not what they should be (no revision reads the
                                    archive, a truncated table, a picture that cannot be read) */
    KEGKIT_ERROR_AMBIGUOUS = 4,  /* several revisions read the archive equally well: give one */
    KEGKIT_ERROR_LIMIT = 5,      /* over a limit the caller set */
    KEGKIT_ERROR_MEMORY = 6,     /* an allocation failed */
    KEGKIT_ERROR_BUFFER = 7,     /* the caller's buffer is too small for what was asked */
    KEGKIT_ERROR_NAME = 8,       /* a name that the code page asked for cannot read or hold */
    KEGKIT_ERROR_SKIPPED = 9,    /* an entry the extractor passes over with a line of its own */
    KEGKIT_ERROR_RANGE = 10,     /* an index past the last entry or record */
    KEGKIT_ERROR_NOT_FOUND = 11, /* no picture of that name */
    KEGKIT_ERROR_NO_FIT = 12,    /* the delta does not lie inside the base */
    KEGKIT_ERROR_FAILED = 13     /* a command ran and said why it failed (its message) */
} kegkit_status;

/* A fixed text for each status ("the caller's buffer is too small"). */
KEGKIT_API const char *kegkit_status_text(kegkit_status status);

/* The library's version, "1.0". */
KEGKIT_API const char *kegkit_version(void);

/* Releases a buffer the library handed out (NULL does nothing). */
KEGKIT_API void kegkit_free(void *buffer);

/* ---- options: what to read archives and tables as, and the limits ---- */

typedef struct kegkit_options kegkit_options;

typedef enum kegkit_limit {
    KEGKIT_LIMIT_PICTURE_BYTES = 0, /* the largest decoded picture or entry, in bytes (default 1 GiB) */
    KEGKIT_LIMIT_ALLOCATION = 1,    /* the largest block the library allocates (default 1 GiB) */
    KEGKIT_LIMIT_ENTRIES = 2        /* the most entries of an archive, records of a table (default 1,000,000) */
} kegkit_limit;

KEGKIT_API kegkit_status kegkit_options_new(kegkit_options **options);
KEGKIT_API void kegkit_options_free(kegkit_options *options);
/* "2.11", "2.12" or "2.13"; NULL or "" to find it, as kegkit extract does. */
KEGKIT_API kegkit_status kegkit_options_set_revision(kegkit_options *options, const char *revision);
/* "auto" (the default), "cp932", "gbk", "utf-8" or "raw": the code page of
 * the names, as kegkit's --names reads it. */
KEGKIT_API kegkit_status kegkit_options_set_names(kegkit_options *options, const char *encoding);
KEGKIT_API kegkit_status kegkit_options_set_limit(kegkit_options *options, kegkit_limit limit, uint64_t value);
KEGKIT_API uint64_t kegkit_options_limit(const kegkit_options *options, kegkit_limit limit);

/* ---- archives ---- */

typedef struct kegkit_archive kegkit_archive;

/* Reads up to `size` bytes at `position` into `buffer`; returns how many
 * it read (fewer at the end of the archive), or -1 on an error. */
typedef int64_t (*kegkit_read_function)(void *user, uint64_t position, void *buffer, size_t size);

/* Opens an archive: a file, bytes in memory (which must stay valid until
 * the archive is closed), or `size` bytes read through `read`. Its revision
 * is the one the options give, or the one found as kegkit extract finds it:
 * the only one it fits, or for a damaged archive the one that reads
 * strictly the most entries (KEGKIT_ERROR_AMBIGUOUS where several do alike,
 * KEGKIT_ERROR_FORMAT where none reads any). `options` may be NULL for the
 * defaults. */
KEGKIT_API kegkit_status kegkit_archive_open_path(const char *path, const kegkit_options *options,
                                                  kegkit_archive **archive);
KEGKIT_API kegkit_status kegkit_archive_open_memory(const void *data, size_t size, const kegkit_options *options,
                                                    kegkit_archive **archive);
KEGKIT_API kegkit_status kegkit_archive_open_callbacks(kegkit_read_function read, void *user, uint64_t size,
                                                       const kegkit_options *options, kegkit_archive **archive);
KEGKIT_API void kegkit_archive_close(kegkit_archive *archive);
/* The archive's last failure, in kegkit's words; "" when there is none. */
KEGKIT_API const char *kegkit_archive_message(const kegkit_archive *archive);
/* "2.11", "2.12" or "2.13". */
KEGKIT_API const char *kegkit_archive_revision(const kegkit_archive *archive);
/* The code page its names were read in: "utf-8", "cp932", "gbk" or "raw". */
KEGKIT_API const char *kegkit_archive_names(const kegkit_archive *archive);
KEGKIT_API uint32_t kegkit_archive_count(const kegkit_archive *archive);

typedef enum kegkit_chunk_mode { KEGKIT_MODE_LZSS = 0, KEGKIT_MODE_RLE = 1, KEGKIT_MODE_STORED = 2 } kegkit_chunk_mode;

typedef enum kegkit_entry_state {
    KEGKIT_ENTRY_READABLE = 0,
    KEGKIT_ENTRY_TRUNCATED = 1, /* its data does not lie inside the archive */
    KEGKIT_ENTRY_CORRUPT = 2,   /* it claims more decoded bytes than its packed bytes can give */
    KEGKIT_ENTRY_UNSAFE = 3     /* a picture whose name would leave the folder */
} kegkit_entry_state;

typedef struct kegkit_entry {
    size_t struct_size;   /* set by the caller: sizeof(kegkit_entry) */
    const char *name;     /* decoded, UTF-8 (raw names as kegkit spells them) */
    const char *raw_name; /* the bytes stored, raw_name_size of them (NUL-terminated too) */
    size_t raw_name_size;
    const char *file_name; /* the file kegkit extract writes for it, '/' between folders,
                              with ".bmp" and, under a mask, the placement suffix; "" for a mask */
    int is_mask;
    int placed; /* a mask, or a picture under one: x and y hold the placement */
    int32_t x, y;
    kegkit_chunk_mode mode;
    uint32_t position; /* where its data lies in the archive */
    uint32_t packed_size;
    uint32_t decoded_size;
    kegkit_entry_state state;
} kegkit_entry;

/* Entry `index` of the table. The strings are the archive's, valid until
 * its next call. */
KEGKIT_API kegkit_status kegkit_archive_entry(kegkit_archive *archive, uint32_t index, kegkit_entry *entry);

/* Entry `index` as the exact file the classic extractor writes for it: the
 * decoded bytes as they are, or under a mask the 32-bit picture composed
 * with it. With `buffer` NULL (or too small: KEGKIT_ERROR_BUFFER), sets
 * `size` to the bytes needed. KEGKIT_ERROR_SKIPPED for an entry the
 * extractor skips (the message says why: "ev01+x0y0.bmp: bogus image
 * (skipped)", ...); KEGKIT_ERROR_ARGUMENT for a mask. */
KEGKIT_API kegkit_status kegkit_archive_bmp(kegkit_archive *archive, uint32_t index, void *buffer, size_t capacity,
                                            size_t *size);

typedef enum kegkit_pixel_format {
    KEGKIT_RGBA8 = 0, /* red, green, blue, alpha (straight) */
    KEGKIT_RGB8 = 1   /* red, green, blue */
} kegkit_pixel_format;

/* The size of entry `index`'s picture, and whether it has alpha (a picture
 * under a mask, or a 32-bit one). KEGKIT_ERROR_FORMAT for an entry that is
 * no picture kegkit reads (kegkit extract --png writes it as BMP). */
KEGKIT_API kegkit_status kegkit_archive_picture_size(kegkit_archive *archive, uint32_t index, uint32_t *width,
                                                     uint32_t *height, int *has_alpha);
/* Its pixels, rows top-down, width x 4 (or 3) bytes each, packed; 8-bit
 * pictures through their colour table. `capacity` must be at least
 * width x height x 4 (or 3). In KEGKIT_RGB8 alpha is dropped. */
KEGKIT_API kegkit_status kegkit_archive_pixels(kegkit_archive *archive, uint32_t index, kegkit_pixel_format format,
                                               void *buffer, size_t capacity);

/* ---- pictures in memory, and the blend ---- */

/* Pixels the caller owns: rows top-down, `stride` bytes apart, each pixel
 * red, green, blue (channels 3) or red, green, blue, alpha (channels 4). */
typedef struct kegkit_image {
    uint8_t *pixels;
    uint32_t width;
    uint32_t height;
    uint32_t channels;
    size_t stride;
} kegkit_image;

/* Blends `delta` onto `base` in place, its top-left corner dx pixels right
 * of and dy pixels below the base's, exactly as the classic merger does
 * (source-over of straight alpha; a 3-channel picture counts as opaque and
 * stays 3 channels). KEGKIT_ERROR_NO_FIT, base untouched, where the delta
 * does not lie wholly inside the base. */
KEGKIT_API kegkit_status kegkit_blend(kegkit_image *base, const kegkit_image *delta, int64_t dx, int64_t dy);

/* The PNG file kegkit writes for the pixels (RGB or RGBA, `level` 0 to 12,
 * -1 for kegkit's default), and the BMP file (24 or 32 bits, bottom-up, as
 * the classic merger writes one). The file goes into a buffer the library
 * allocates: release it with kegkit_free. */
KEGKIT_API kegkit_status kegkit_encode_png(const kegkit_image *image, int level, void **file, size_t *size);
KEGKIT_API kegkit_status kegkit_encode_bmp(const kegkit_image *image, void **file, size_t *size);

/* The size and channels (3, or 4 with alpha) of a PNG or BMP file as kegkit
 * reads it (every form that kegkit convert reads; the fourth bytes of a
 * 32-bit BMP are its alpha, as kegkit merge reads them), then its pixels
 * into the caller's image (stride at least width x channels). */
KEGKIT_API kegkit_status kegkit_decode_size(const void *file, size_t size, uint32_t *width, uint32_t *height,
                                            uint32_t *channels);
KEGKIT_API kegkit_status kegkit_decode(const void *file, size_t size, kegkit_image *image);
/* Why those two refuse a file, in kegkit's words ("not a BMP file",
 * "compressed BMP", ...): a line to release with kegkit_free; NULL where the
 * file reads. */
KEGKIT_API char *kegkit_decode_message(const void *file, size_t size);

/* ---- event tables ---- */

typedef struct kegkit_events kegkit_events;

/* An evinfo.bin, its names read as the options say (NULL: auto). */
KEGKIT_API kegkit_status kegkit_events_open_path(const char *path, const kegkit_options *options,
                                                 kegkit_events **events);
KEGKIT_API kegkit_status kegkit_events_open_memory(const void *data, size_t size, const kegkit_options *options,
                                                   kegkit_events **events);
KEGKIT_API void kegkit_events_close(kegkit_events *events);
KEGKIT_API const char *kegkit_events_message(const kegkit_events *events);
KEGKIT_API uint32_t kegkit_events_count(const kegkit_events *events);
/* Record `index`: the event's, the base's and the delta's names (UTF-8). */
KEGKIT_API kegkit_status kegkit_events_record(kegkit_events *events, uint32_t index, const char **event,
                                              const char **base, const char **delta);

/* The files kegkit merge finds for record `index` among the pictures of
 * `folders` (searched as one folder, a later folder's picture replacing
 * the same name's): NAME.bmp, then NAME.png, then the placed names. Paths
 * and the offset of the delta on the base are set; the event's file name
 * (with the base's placement suffix, ".bmp") too. KEGKIT_ERROR_NOT_FOUND
 * where a picture is missing. The strings are the table's. */
KEGKIT_API kegkit_status kegkit_events_find(kegkit_events *events, uint32_t index, const char *const *folders,
                                            size_t folder_count, const char **base_path, const char **delta_path,
                                            int64_t *dx, int64_t *dy, const char **event_file);

/* ---- building archives ---- */

typedef struct kegkit_writer kegkit_writer;

/* An archive of `revision` ("2.11", "2.12", "2.13"; NULL for the newest),
 * names stored in `names` (NULL: auto, the first of cp932, gbk and utf-8
 * that holds them all), each entry packed the smallest way. */
KEGKIT_API kegkit_status kegkit_writer_new(const char *revision, const char *names, kegkit_writer **writer);
KEGKIT_API void kegkit_writer_free(kegkit_writer *writer);
KEGKIT_API const char *kegkit_writer_message(const kegkit_writer *writer);
/* How the entries added from here on are packed: a kegkit_chunk_mode, or -1
 * (the default) for the smallest of them. KEGKIT_MODE_STORED only in 2.13. */
KEGKIT_API kegkit_status kegkit_writer_set_mode(kegkit_writer *writer, int mode);
/* A picture entry from a BMP or PNG file's bytes, read by what they hold
 * and stored as kegkit create stores a manifest's file: a BMP that the
 * classic programs read as it is goes in as its bytes, any other picture as
 * the BMP file of its pixels; or from pixels. */
KEGKIT_API kegkit_status kegkit_writer_add_file(kegkit_writer *writer, const char *name, const void *file, size_t size);
KEGKIT_API kegkit_status kegkit_writer_add_image(kegkit_writer *writer, const char *name, const kegkit_image *image);
/* A mask entry at a placement, from its file (an indexed BMP of 1 to 8
 * bits, an indexed PNG or a grey one without alpha) or from an 8-bit alpha
 * channel (width x height bytes, rows top-down, 255 opaque): the pictures
 * added after it are composed with it on extraction. */
KEGKIT_API kegkit_status kegkit_writer_add_mask_file(kegkit_writer *writer, const char *name, const void *file,
                                                     size_t size, int32_t x, int32_t y);
KEGKIT_API kegkit_status kegkit_writer_add_mask_alpha(kegkit_writer *writer, const char *name, const uint8_t *alpha,
                                                      uint32_t width, uint32_t height, int32_t x, int32_t y);
/* The archive, written whole under a temporary name and renamed into
 * place, or into a buffer to release with kegkit_free. */
KEGKIT_API kegkit_status kegkit_writer_to_path(kegkit_writer *writer, const char *path);
KEGKIT_API kegkit_status kegkit_writer_to_memory(kegkit_writer *writer, void **data, size_t *size);

/* ---- kegkit's commands ---- */

/* Runs a kegkit command line in this process ("extract", "--png", "-o",
 * "out", "game.cgf": the words after the program's name), as the kegkit
 * program does: its files, and its exit status (0, 1 or 2) in
 * `exit_status`. What it prints goes to standard output and standard error,
 * or, where `output` or `errors` is not NULL, into a NUL-terminated buffer
 * to release with kegkit_free. KEGKIT_OK whenever the command ran, whatever
 * its status. */
KEGKIT_API kegkit_status kegkit_run(int argc, const char *const *argv, int *exit_status, char **output, char **errors);

/* The kegkit program: main's own arguments (the program's name first). */
KEGKIT_API int kegkit_main(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif /* KEGKIT_H */
