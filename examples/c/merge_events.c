/* merge_events.c: extracts a .cgf archive into a folder and merges the
 * events of an event table there, through libkegkit: each event's delta
 * picture blended onto its base and written as PNG, as kegkit merge --png
 * writes it.
 *   cc merge_events.c $(pkg-config --cflags --libs kegkit) -o merge_events
 *   ./merge_events game.cgf evinfo.bin game */
#include <kegkit.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A whole file into memory; NULL where it cannot be read. */
static void *read_file(const char *path, size_t *size) {
    FILE *in = fopen(path, "rb");
    if (!in) return NULL;
    void *data = NULL;
    long length = -1;
    if (fseek(in, 0, SEEK_END) == 0 && (length = ftell(in)) >= 0 && fseek(in, 0, SEEK_SET) == 0)
        data = malloc(length > 0 ? (size_t)length : 1);
    if (data && fread(data, 1, (size_t)length, in) != (size_t)length) {
        free(data);
        data = NULL;
    }
    fclose(in);
    *size = (size_t)length;
    return data;
}

/* A PNG or BMP file's pixels, in an image whose pixels the caller frees. */
static int load(const char *path, kegkit_image *image) {
    size_t size = 0;
    void *file = read_file(path, &size);
    int ok = file && kegkit_decode_size(file, size, &image->width, &image->height, &image->channels) == KEGKIT_OK;
    if (ok) {
        image->stride = (size_t)image->width * image->channels;
        image->pixels = malloc(image->stride * image->height + 1);
        ok = image->pixels && kegkit_decode(file, size, image) == KEGKIT_OK;
    }
    free(file);
    return ok;
}

/* One record: its base and delta found in `folder`, blended, and written
 * there as EVENT.png (with the base's placement, as kegkit names it). */
static int merge_one(kegkit_events *events, uint32_t index, const char *folder) {
    const char *base_path, *delta_path, *event_file;
    int64_t dx, dy;
    if (kegkit_events_find(events, index, &folder, 1, &base_path, &delta_path, &dx, &dy, &event_file) != KEGKIT_OK) {
        fprintf(stderr, "%s\n", kegkit_events_message(events));
        return 0;
    }
    kegkit_image base = {0}, delta = {0};
    void *png = NULL;
    size_t png_size = 0;
    int ok = load(base_path, &base) && load(delta_path, &delta) && kegkit_blend(&base, &delta, dx, dy) == KEGKIT_OK &&
             kegkit_encode_png(&base, -1, &png, &png_size) == KEGKIT_OK;
    if (ok) {
        /* event_file ends in ".bmp": the same name, as PNG. */
        char path[4096];
        snprintf(path, sizeof path, "%s/%.*s.png", folder, (int)(strlen(event_file) - 4), event_file);
        FILE *out = fopen(path, "wb");
        ok = out && fwrite(png, 1, png_size, out) == png_size;
        if (out && fclose(out) != 0) ok = 0;
        if (ok) printf("%s\n", path);
    }
    if (!ok) fprintf(stderr, "%s: not merged\n", event_file);
    kegkit_free(png);
    free(base.pixels);
    free(delta.pixels);
    return ok;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s ARCHIVE EVINFO FOLDER\n", argv[0]);
        return 2;
    }
    /* The archive's pictures, as kegkit extract --png -o FOLDER writes them. */
    const char *extract[] = {"extract", "--png", "-o", argv[3], argv[1]};
    int status = 0;
    char *errors = NULL;
    if (kegkit_run(5, extract, &status, NULL, &errors) != KEGKIT_OK || status != 0) {
        fprintf(stderr, "%s", errors ? errors : "kegkit extract failed\n");
        kegkit_free(errors);
        return 1;
    }
    kegkit_free(errors);

    kegkit_events *events = NULL;
    if (kegkit_events_open_path(argv[2], NULL, &events) != KEGKIT_OK) {
        fprintf(stderr, "%s\n", kegkit_events_message(events));
        kegkit_events_close(events);
        return 1;
    }
    int failed = 0;
    for (uint32_t i = 0; i < kegkit_events_count(events); ++i)
        if (!merge_one(events, i, argv[3])) failed = 1;
    kegkit_events_close(events);
    return failed;
}
