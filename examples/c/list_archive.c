/* list_archive.c: lists a .cgf archive through libkegkit, and saves each
 * picture as the BMP file the classic extractor writes, beside the
 * current folder's files.
 *   cc list_archive.c $(pkg-config --cflags --libs kegkit) -o list_archive
 *   ./list_archive game.cgf [--save] */
#include <kegkit.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The size comes from a first kegkit_archive_bmp call with a null buffer and zero capacity; the
   second call fills a buffer of that size. The function returns 1 only when the file was opened,
   every byte written and the file closed without error, and 0 otherwise, which main reports as
   "not saved". */
static int save(kegkit_archive *archive, uint32_t index, const char *file_name) {
    size_t size = 0;
    if (kegkit_archive_bmp(archive, index, NULL, 0, &size) != KEGKIT_OK) return 0;
    void *bmp = malloc(size);
    if (!bmp || kegkit_archive_bmp(archive, index, bmp, size, &size) != KEGKIT_OK) {
        free(bmp);
        return 0;
    }
    /* Entries in folders keep their folder's name with '_' for '/'. */
    char name[512];
    /* The name is copied into the local buffer, cut to 511 bytes when longer, before '/' is
       replaced; "ev/a.bmp" is written as "ev_a.bmp" in the current folder. */
    snprintf(name, sizeof name, "%s", file_name);
    for (char *c = name; *c; ++c)
        if (*c == '/') *c = '_';
    FILE *out = fopen(name, "wb");
    /* The write result is taken before fclose, so a short write still gives 0 even when the close
       succeeds. */
    const int written = out && fwrite(bmp, 1, size, out) == size;
    if (out && fclose(out) != 0) return 0;
    free(bmp);
    return written;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s ARCHIVE [--save]\n", argv[0]);
        return 2;
    }
    kegkit_archive *archive = NULL;
    /* On failure the message is read from the archive handle before it is closed, and the close is
       made on this path too. */
    const kegkit_status status = kegkit_archive_open_path(argv[1], NULL, &archive);
    if (status != KEGKIT_OK) {
        fprintf(stderr, "%s: %s\n", kegkit_status_text(status), kegkit_archive_message(archive));
        kegkit_archive_close(archive);
        return 1;
    }
    /* Only an exact "--save" as the second argument turns saving on; any other extra argument is
       ignored. */
    const int saving = argc > 2 && strcmp(argv[2], "--save") == 0;
    printf("%s: revision %s, %u entries, names in %s\n", argv[1], kegkit_archive_revision(archive),
           kegkit_archive_count(archive), kegkit_archive_names(archive));
    for (uint32_t i = 0; i < kegkit_archive_count(archive); ++i) {
        kegkit_entry entry;
        /* The caller's struct size is set before each call that fills the entry. */
        entry.struct_size = sizeof entry;
        if (kegkit_archive_entry(archive, i, &entry) != KEGKIT_OK) continue;
        /* Masks are listed with their placement and never reach save(). */
        if (entry.is_mask) {
            printf("%4u  mask %s at %d, %d\n", i, entry.name, entry.x, entry.y);
            continue;
        }
        uint32_t width = 0, height = 0;
        int alpha = 0;
        /* When the size cannot be read, the library's message is printed in place of the size, and
           saving is still tried. */
        if (kegkit_archive_picture_size(archive, i, &width, &height, &alpha) == KEGKIT_OK)
            printf("%4u  %s  %ux%u%s\n", i, entry.file_name, width, height, alpha ? " with alpha" : "");
        else
            printf("%4u  %s  (%s)\n", i, entry.file_name, kegkit_archive_message(archive));
        if (saving && !save(archive, i, entry.file_name)) fprintf(stderr, "%s: not saved\n", entry.file_name);
    }
    kegkit_archive_close(archive);
    return 0;
}
