#!/usr/bin/env python3
"""A contact sheet of a .cgf archive, made with Pillow: every picture as a
thumbnail on a checkerboard (which shows where a picture is transparent),
with the name of the file `kegkit extract` writes for it.

    python3 examples/contact_sheet.py game.cgf sheet.png [THUMBNAIL_SIZE] [COLUMNS]
"""

import sys

from PIL import Image, ImageDraw, ImageFont

import kegkit

LABEL = 14  # pixels below each thumbnail for its name


def checkerboard(size, square=8):
    board = Image.new("RGB", size, (255, 255, 255))
    draw = ImageDraw.Draw(board)
    for y in range(0, size[1], square):
        for x in range((y // square % 2) * square, size[0], 2 * square):
            draw.rectangle((x, y, x + square - 1, y + square - 1), fill=(204, 204, 204))
    return board


def label_writer():
    """Draws a file name: with DejaVu Sans where it is installed (Debian:
    fonts-dejavu-core), else with Pillow's own font, which has Latin-1 alone."""
    try:
        font = ImageFont.truetype("DejaVuSans.ttf", 10)
        return lambda draw, xy, text: draw.text(xy, text, fill=(0, 0, 0), font=font)
    except OSError:
        font = ImageFont.load_default()
        latin1 = lambda text: text.encode("latin-1", "replace").decode("latin-1")  # noqa: E731
        return lambda draw, xy, text: draw.text(xy, latin1(text), fill=(0, 0, 0), font=font)


def contact_sheet(path, size=160, columns=6):
    write_label = label_writer()
    with kegkit.open(path) as arc:
        pictures = [entry for entry in arc if not entry.is_mask]
        rows = max(1, -(-len(pictures) // columns))
        sheet = Image.new("RGB", (columns * size, rows * (size + LABEL)), (255, 255, 255))
        draw = ImageDraw.Draw(sheet)
        for n, entry in enumerate(pictures):
            x, y = n % columns * size, n // columns * (size + LABEL)
            try:
                picture = entry.image().convert("RGBA")
            except kegkit.Error as e:
                draw.text((x + 4, y + size // 2), "unreadable", fill=(200, 0, 0))
                print(f"{path}: {e}", file=sys.stderr)
            else:
                picture.thumbnail((size - 8, size - 8))
                cell = checkerboard(picture.size)
                cell.paste(picture, (0, 0), picture)
                sheet.paste(cell, (x + (size - cell.width) // 2, y + (size - cell.height) // 2))
            write_label(draw, (x + 4, y + size), entry.file_name[: size // 6])
    return sheet


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4, 5):
        sys.exit(__doc__)
    contact_sheet(sys.argv[1], *map(int, sys.argv[3:])).save(sys.argv[2])
