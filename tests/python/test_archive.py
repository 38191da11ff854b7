"""kegkit.open and its entries against the programs: the classic extractor's
files, kegkit extract --png's pixels, its messages; every kind of source;
hostile bytes."""

import filecmp
import io
import os

import numpy as np
import pytest
from conftest import MASK_XY, REVISIONS, run

import kegkit


def tree(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file())


@pytest.mark.parametrize("revision", REVISIONS)
def test_entries_are_the_programs_files(revision, archives, tmp_path):
    path = archives[revision]
    classic = tmp_path / "classic"
    (classic / "cg").mkdir(parents=True)  # kegsplit creates no folders
    run(f"kegsplit-{revision}", path, cwd=classic)
    png = tmp_path / "png"
    run("kegkit", "extract", "--png", "-o", png, path)

    with kegkit.open(path) as arc:
        assert (arc.revision, len(arc), arc.names) == (revision, 6, "cp932")
        pictures = [e for e in arc if not e.is_mask]
        assert [e.file_name for e in pictures] == [
            "bg01.bmp",
            "pal.bmp",
            "rgba.bmp",
            "cg/ev01+x5y-3.bmp",
            "背景+x5y-3.bmp",
        ]
        mask = arc[3]
        assert (mask.is_mask, mask.name, mask.file_name, mask.placement) == (True, "fig", "", MASK_XY)
        assert arc["背景+x5y-3.bmp"].raw_name == "背景".encode("cp932")
        assert arc["cg/ev01+x5y-3.bmp"].name == "cg\\ev01"
        assert [e.placement for e in pictures] == [None, None, None, MASK_XY, MASK_XY]
        for entry in pictures:
            kegsplit_name = os.fsdecode(entry.raw_name.replace(b"\\", b"/")) + entry.file_name[len(entry.name) :]
            assert entry.bmp() == (classic / kegsplit_name).read_bytes(), entry.file_name
            expected = kegkit.decode(png / (entry.file_name[:-4] + ".png"))
            pixels = entry.pixels()
            assert pixels.dtype == np.uint8 and pixels.flags.c_contiguous
            np.testing.assert_array_equal(pixels, expected, err_msg=entry.file_name)
        shapes = [e.pixels().shape for e in pictures]
        assert shapes == [(23, 37, 3), (9, 13, 3), (7, 6, 4), (12, 10, 4), (12, 10, 4)]

        # extract() writes what the program writes, from a path and from bytes.
        arc.extract(tmp_path / "mine", png=True)
    with kegkit.open(path.read_bytes()) as arc:
        assert arc.extract(tmp_path / "mine-bytes", png=True, jobs=1) == []
    for mine in ("mine", "mine-bytes"):
        assert tree(tmp_path / mine) == tree(png)
        match, mismatch, errors = filecmp.cmpfiles(png, tmp_path / mine, tree(png), shallow=False)
        assert (mismatch, errors) == ([], [])


class Unseekable(io.RawIOBase):
    """A stream that cannot seek, such as a pipe."""

    def __init__(self, data):
        self._data = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        return self._data.readinto(buffer)


class ReadOnly:
    """A file object with read and seek but no readinto."""

    def __init__(self, data):
        self._data = io.BytesIO(data)

    def read(self, n=-1):
        return self._data.read(n)

    def seek(self, position, whence=0):
        return self._data.seek(position, whence)

    def tell(self):
        return self._data.tell()

    def seekable(self):
        return True


def test_every_source_reads_alike(archives, tmp_path):
    path = archives["2.13"]
    data = path.read_bytes()
    with kegkit.open(path) as arc:
        expected = [(e.file_name, e.bmp(), e.pixels()) for e in arc if not e.is_mask]
    at_offset = io.BytesIO(b"junk before" + data)
    at_offset.seek(len(b"junk before"))
    sources = [
        str(path),
        data,
        bytearray(data),
        memoryview(data),
        np.frombuffer(data, np.uint8),
        io.BytesIO(data),
        at_offset,
        path.open("rb"),
        Unseekable(data),
        ReadOnly(data),
    ]
    for source in sources:
        with kegkit.open(source) as arc:
            got = [(e.file_name, e.bmp(), e.pixels()) for e in arc if not e.is_mask]
            assert [g[:2] for g in got] == [e[:2] for e in expected], type(source)
            assert all(np.array_equal(g[2], e[2]) for g, e in zip(got, expected))
            assert arc[-1].file_name == "背景+x5y-3.bmp" and "bg01.bmp" in arc and "fig" not in arc
            with pytest.raises(KeyError):
                arc["bg01.png"]
            with pytest.raises(IndexError):
                arc[6]
        with pytest.raises(ValueError, match="closed archive"):
            arc[0].pixels()
    # A bytearray cannot be resized while an archive reads it.
    held = bytearray(data)
    arc = kegkit.open(held)
    with pytest.raises(BufferError):
        held.extend(b"x")
    arc.close()
    held.extend(b"x")


def test_failures_say_what_kegkit_says(archives, tmp_path):
    # A missing file, and bytes that no revision reads.
    missing = tmp_path / "missing.cgf"
    with pytest.raises(FileNotFoundError) as e:
        kegkit.open(missing)
    _, _, said = run("kegkit", "extract", "-o", tmp_path / "x", missing, check=False)
    assert e.value.strerror == said.strip().removeprefix("kegkit: ")

    junk = tmp_path / "junk.cgf"
    junk.write_bytes(b"\x03\x00\x00\x00" + bytes(range(256)) * 3)
    with pytest.raises(kegkit.Error) as e:
        kegkit.open(junk)
    status, _, said = run("kegkit", "extract", "-o", tmp_path / "x", junk, check=False)
    assert status == 1 and e.value.status == kegkit.Status.FORMAT
    assert str(e.value) == said.strip().removeprefix("kegkit: ")

    # An archive cut short: kegkit's skip lines, word for word.
    data = archives["2.13"].read_bytes()
    cut = tmp_path / "cut.cgf"
    cut.write_bytes(data[: len(data) * 2 // 3])
    _, _, said = run("kegkit", "extract", "-r", "2.13", "-o", tmp_path / "cut", cut)
    skipped = []
    with kegkit.open(cut, revision="2.13") as arc:
        for entry in arc:
            try:
                entry.bmp()
            except kegkit.Error as error:
                if error.status == kegkit.Status.SKIPPED:
                    skipped.append(str(error))
                else:  # a mask that reads, which kegkit passes over silently
                    assert entry.is_mask and error.status == kegkit.Status.ARGUMENT
    assert len(skipped) > 1 and skipped == said.splitlines()

    with kegkit.open(data) as arc:
        with pytest.raises(kegkit.Error, match="fig: a mask, not a picture"):
            arc[3].bmp()
    with kegkit.open(data, max_picture_bytes=100) as arc:
        with pytest.raises(kegkit.Error, match="over the picture limit of 100") as e:
            arc[0].pixels()
        assert e.value.status == kegkit.Status.LIMIT
    with pytest.raises(ValueError, match="revision"):
        kegkit.open(data, revision="2.14")


class Failing(io.BytesIO):
    def readinto(self, buffer):
        if self.tell() > 100:
            raise ConnectionError("the network went away")
        return super().readinto(buffer)


def test_hostile_bytes_raise_kegkit_error(archives):
    data = archives["2.13"].read_bytes()
    rng = np.random.RandomState(29)
    cases = [b"", b"\x01", bytes(64), b"\xff" * 64, rng.bytes(4096)]
    cases += [data[:n] for n in range(0, len(data), 97)]
    # Counts, offsets, framing and flags written over, byte by byte.
    for position in list(range(0, 160)) + list(rng.randint(0, len(data), 300)):
        for value in (0x00, 0x7F, 0x80, 0xFF):
            cases.append(data[:position] + bytes([value]) + data[position + 1 :])
    seen = set()
    for case in cases:
        try:
            arc = kegkit.open(case)
        except kegkit.Error as e:
            seen.add(e.status)
            continue
        for entry in arc:
            for read in (entry.bmp, entry.pixels):
                try:
                    read()
                except kegkit.Error as e:
                    seen.add(e.status)
        arc.close()
    assert {kegkit.Status.FORMAT, kegkit.Status.SKIPPED} <= seen

    # A file object's own failure comes out as it is.
    with pytest.raises(ConnectionError, match="network"):
        with kegkit.open(Failing(data)) as arc:
            [e.pixels() for e in arc if not e.is_mask]
