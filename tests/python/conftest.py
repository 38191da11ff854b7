"""Fixtures of the Python package's tests: the kit's programs of the build
(KEGKIT_BUILD_DIR, set by run_tests.sh), and archives of every revision made
by `kegkit create` from pictures drawn here."""

import os
import pathlib
import struct
import subprocess

import numpy as np
import pytest

import kegkit

BUILD = pathlib.Path(os.environ.get("KEGKIT_BUILD_DIR", "build")).resolve()
SOURCE = pathlib.Path(os.environ.get("KEGKIT_SOURCE_DIR", pathlib.Path(__file__).parents[2])).resolve()
REVISIONS = ["2.11", "2.12", "2.13"]


def run(program, *args, cwd=None, check=True):
    """A program of the build; its exit status, standard output and error."""
    done = subprocess.run([str(BUILD / program), *map(str, args)], cwd=cwd, capture_output=True)
    if check and done.returncode != 0:
        raise AssertionError(f"{program} {args}: {done.returncode} {done.stderr.decode(errors='replace')}")
    return done.returncode, done.stdout.decode("utf-8", "surrogateescape"), done.stderr.decode(
        "utf-8", "surrogateescape"
    )


def bmp8(indices, palette):
    """An 8-bit BMP file: `indices` rows top-down, `palette` (n, 3) RGB."""
    height, width = indices.shape
    stride = (width + 3) & ~3
    rows = b"".join(bytes(indices[y]) + bytes(stride - width) for y in range(height - 1, -1, -1))
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 54 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 2835, 2835, len(palette), 0)
    return header + info + table + rows


def drawn(height, width, channels, seed):
    return np.random.RandomState(seed).randint(0, 256, (height, width, channels)).astype(np.uint8)


# The entries of the test archive, as manifest lines: a 24-bit picture with
# odd rows, an 8-bit one of 16 colours, a 32-bit one,
# then a mask at a negative placement and two pictures under it, one in a
# folder and one with a cp932 name.
MASK_XY = (5, -3)


@pytest.fixture(scope="session")
def sources(tmp_path_factory):
    folder = tmp_path_factory.mktemp("sources")
    indices = np.random.RandomState(3).randint(0, 16, (9, 13)).astype(np.uint8)
    palette = np.random.RandomState(4).randint(0, 256, (16, 3))
    alpha = np.add.outer(np.arange(12) * 20, np.arange(10) * 3).clip(0, 255).astype(np.uint8)
    alpha[0, :3] = 0
    alpha[-1, -3:] = 255
    files = {
        "bg01.bmp": kegkit.encode_bmp(drawn(23, 37, 3, 1)),
        "pal.bmp": bmp8(indices, palette),
        "rgba.png": kegkit.encode_png(drawn(7, 6, 4, 2)),
        "ev01.png": kegkit.encode_png(drawn(12, 10, 3, 5)),
        "ev02.bmp": kegkit.encode_bmp(drawn(12, 10, 3, 6)),
    }
    for name, data in files.items():
        (folder / name).write_bytes(data)
    # A mask's index k is alpha 255 - k.
    (folder / "mask.bmp").write_bytes(bmp8(255 - alpha, [(i, i, i) for i in range(256)]))
    entries = [
        ("bg01", "bg01.bmp"),
        ("pal", "pal.bmp"),
        ("rgba", "rgba.png"),
        ("fig", "mask.bmp", MASK_XY),
        ("cg\\ev01", "ev01.png"),
        ("背景", "ev02.bmp"),
    ]
    lines = []
    for name, file, *xy in entries:
        if xy:
            lines.append(f"mask {name} {file} {xy[0][0]} {xy[0][1]}")
        else:
            lines.append(f"picture {name} {file}")
    (folder / "test.manifest").write_text("\n".join(lines) + "\n", encoding="utf-8")
    return folder, entries, alpha


@pytest.fixture(scope="session")
def archives(sources, tmp_path_factory):
    """{revision: path} of the test archive made by `kegkit create`."""
    folder, _, _ = sources
    out = tmp_path_factory.mktemp("archives")
    made = {}
    for revision in REVISIONS:
        path = out / f"test-{revision}.cgf"
        run("kegkit", "create", "-r", revision, "-o", path, folder / "test.manifest")
        made[revision] = path
    return made
