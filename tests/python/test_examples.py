"""The Python examples of examples/, run as a user runs them."""

import subprocess
import sys

import numpy as np
import pytest
from conftest import SOURCE

import kegkit


def example(name, *args):
    done = subprocess.run([sys.executable, SOURCE / "examples" / name, *map(str, args)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done


def test_examples(archives, tmp_path):
    folder = archives["2.11"].parent
    (folder / "broken.cgf").write_bytes(b"\x01\x00\x00\x00x")
    done = example("archives_to_numpy.py", folder, tmp_path / "npz")
    assert done.stderr.startswith(f"{folder / 'broken.cgf'} fits none of the revisions")
    for revision, path in archives.items():
        saved = np.load(tmp_path / "npz" / f"test-{revision}.npz")
        with kegkit.open(path) as arc:
            pictures = {e.file_name: e.pixels() for e in arc if not e.is_mask}
        assert sorted(saved.files) == sorted(pictures)
        for name, pixels in pictures.items():
            np.testing.assert_array_equal(saved[name], pixels)

    Image = pytest.importorskip("PIL.Image")
    example("contact_sheet.py", archives["2.13"], tmp_path / "sheet.png", 100, 4)
    with Image.open(tmp_path / "sheet.png") as sheet:
        assert sheet.size == (400, 2 * (100 + 14))
