#!/usr/bin/env python3
"""Every picture of a folder of .cgf archives (and its subfolders) as numpy
arrays: one .npz file for each archive, its arrays named after the files
`kegkit extract` writes ("cg/ev01+x120y40.bmp"), uint8, (height, width, 3) or
(height, width, 4) with alpha.

    python3 examples/archives_to_numpy.py GAME_FOLDER OUT_FOLDER

Archives and pictures that kegkit cannot read are named on standard error
and passed over. To load them again: numpy.load("OUT_FOLDER/bg.npz")["bg01.bmp"].
"""

import pathlib
import sys

import numpy as np

import kegkit


def pictures(archive_path):
    """(file name, pixels) of every picture of an archive, in archive order."""
    with kegkit.open(archive_path) as arc:
        for entry in arc:
            if entry.is_mask:
                continue
            try:
                yield entry.file_name, entry.pixels()
            except kegkit.Error as e:  # a damaged entry: kegkit's own words
                print(f"{archive_path}: {e}", file=sys.stderr)


def main(folder, out):
    folder, out = pathlib.Path(folder), pathlib.Path(out)
    archives = sorted(p for p in folder.rglob("*") if p.suffix.lower() == ".cgf" and p.is_file())
    total = 0
    for path in archives:
        try:
            arrays = dict(pictures(path))
        except (kegkit.Error, OSError) as e:
            print(e, file=sys.stderr)  # names the archive
            continue
        target = out / path.relative_to(folder).with_suffix(".npz")
        target.parent.mkdir(parents=True, exist_ok=True)
        np.savez(target, **arrays)
        total += len(arrays)
        print(f"{target}: {len(arrays)} pictures, {sum(a.nbytes for a in arrays.values()) / 1e6:.1f} MB")
    print(f"{len(archives)} archives, {total} pictures")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
