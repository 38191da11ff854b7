"""kegkit.blend against the classic merger, kegkit.events and kegkit.merge
against kegkit's own commands."""

import filecmp

import numpy as np
import pytest
from conftest import drawn, run

import kegkit


def translucent(height, width, seed):
    """RGBA pixels whose alpha takes every value, 0 and 255 included."""
    picture = drawn(height, width, 4, seed)
    picture[:, :, 3].flat[:256] = np.arange(256)[: height * width]
    return picture


# (base, delta, dx, dy): every pair of channel counts, at a corner and at the
# far edges.
CASES = [
    (drawn(30, 40, 3, 1), translucent(16, 16, 2), 7, 3),
    (translucent(30, 40, 3), translucent(16, 16, 4), 24, 14),
    (translucent(30, 40, 5), drawn(8, 10, 3, 6), 0, 0),
    (drawn(30, 40, 3, 7), drawn(30, 40, 3, 8), 0, 0),
]


@pytest.fixture(scope="module")
def events_folder(tmp_path_factory):
    """A folder of bases, deltas and their table, as palimp reads them."""
    folder = tmp_path_factory.mktemp("events")
    lines = []
    for n, (base, delta, dx, dy) in enumerate(CASES):
        (folder / f"b{n}.bmp").write_bytes(kegkit.encode_bmp(base))
        (folder / f"d{n}+x{dx}y{dy}.bmp").write_bytes(kegkit.encode_bmp(delta))
        lines.append(f"e{n} b{n} d{n}")
    lines.append("lost b0 nowhere")
    (folder / "events.txt").write_text("\n".join(lines) + "\n")
    run("kegkit", "events", "write", "-o", folder / "evinfo.bin", folder / "events.txt")
    return folder


def test_blend_is_the_classic_mergers(events_folder, tmp_path):
    classic = tmp_path / "classic"
    classic.mkdir()
    for file in events_folder.iterdir():
        (classic / file.name).write_bytes(file.read_bytes())
    run("palimp", "evinfo.bin", cwd=classic)
    for n, (base, delta, dx, dy) in enumerate(CASES):
        before = base.copy()
        merged = kegkit.blend(base, delta, dx, dy)
        np.testing.assert_array_equal(base, before)  # a new array; the base is left as it was
        assert merged.shape == base.shape
        assert kegkit.encode_bmp(merged) == (classic / f"e{n}.bmp").read_bytes(), n

    # A view of a larger picture blends as its copy does.
    base, delta, dx, dy = CASES[0]
    wide = np.zeros((30, 80, 3), np.uint8)
    wide[:, ::2] = base
    np.testing.assert_array_equal(kegkit.blend(wide[:, ::2], delta, dx, dy), kegkit.blend(base, delta, dx, dy))

    with pytest.raises(kegkit.Error, match="the delta does not lie inside the base") as e:
        kegkit.blend(base, delta, 25, 0)
    assert e.value.status == kegkit.Status.NO_FIT
    with pytest.raises(TypeError, match="uint8"):
        kegkit.blend(base.astype(np.float32), delta, 0, 0)
    with pytest.raises(ValueError, match="shape"):
        kegkit.blend(base[:, :, 0], delta, 0, 0)


def test_events_and_merge_are_kegkits(events_folder, tmp_path):
    table = events_folder / "evinfo.bin"
    _, printed, _ = run("kegkit", "events", "print", table)
    records = kegkit.events(table)
    assert [" ".join(r) for r in records] == printed.splitlines()
    assert records[0] == kegkit.Event("e0", "b0", "d0") and records[0].delta == "d0"
    assert kegkit.events(table.read_bytes()) == records
    with pytest.raises(kegkit.Error, match="truncated event table"):
        kegkit.events(table.read_bytes()[:-1])

    for png in (False, True):
        flag = ["--png"] if png else []
        theirs, mine = tmp_path / f"theirs{png}", tmp_path / f"mine{png}"
        _, _, said = run("kegkit", "merge", *flag, "-i", events_folder, "-o", theirs, table)
        lines = kegkit.merge(table, events_folder, mine, png=png)
        assert lines == said.splitlines() and any("could not find" in line for line in lines)
        names = sorted(p.name for p in theirs.iterdir())
        assert names == sorted(p.name for p in mine.iterdir()) and len(names) == len(CASES)
        assert filecmp.cmpfiles(theirs, mine, names, shallow=False)[1:] == ([], [])

    with pytest.raises(FileNotFoundError):
        kegkit.merge(tmp_path / "no-table.bin", events_folder, tmp_path / "x")
