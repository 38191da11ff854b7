"""kegkit.create against kegkit create: the same archive from the same files;
pictures as arrays and masks as alpha; refusals that write nothing."""

import io

import numpy as np
import pytest
from conftest import REVISIONS, run

import kegkit


def entries_of(sources):
    folder, entries, _ = sources
    return [
        (name, kegkit.Mask(folder / file, *xy[0]) if xy else folder / file) for name, file, *xy in entries
    ]


@pytest.mark.parametrize("revision", REVISIONS)
def test_create_is_kegkit_create(revision, sources, archives, tmp_path):
    made = tmp_path / "made.cgf"
    kegkit.create(made, entries_of(sources), revision=revision)
    assert made.read_bytes() == archives[revision].read_bytes()
    into = io.BytesIO()
    kegkit.create(into, entries_of(sources), revision=revision)
    assert into.getvalue() == archives[revision].read_bytes()


def test_arrays_and_alpha_give_the_same_pictures(sources, archives, tmp_path):
    folder, _, alpha = sources
    with kegkit.open(archives["2.13"]) as arc:
        pictures = {e.name: e.pixels() for e in arc if not e.is_mask}
        # The pictures under the mask as their own 24-bit pixels.
        under = {
            "cg\\ev01": kegkit.decode(folder / "ev01.png"),
            "背景": kegkit.decode(folder / "ev02.bmp"),
        }
    from_arrays = [
        ("bg01", pictures["bg01"]),
        ("pal", pictures["pal"]),
        ("rgba", pictures["rgba"]),
        ("fig", kegkit.Mask(alpha, 5, -3)),
        ("cg\\ev01", under["cg\\ev01"]),
        ("背景".encode("cp932"), (folder / "ev02.bmp").read_bytes()),
    ]
    kegkit.create(tmp_path / "arrays.cgf", from_arrays)
    with kegkit.open(tmp_path / "arrays.cgf") as arc:
        assert [e.name for e in arc] == ["bg01", "pal", "rgba", "fig", "cg\\ev01", "背景"]
        for entry in arc:
            if not entry.is_mask:
                np.testing.assert_array_equal(entry.pixels(), pictures[entry.name], err_msg=entry.name)


def test_refusals_write_nothing(sources, tmp_path):
    folder, _, _ = sources
    target = tmp_path / "never.cgf"
    (tmp_path / "bg01.bmp").write_bytes((folder / "bg01.bmp").read_bytes())
    (tmp_path / "junk.png").write_bytes(b"junk, not a picture")
    (tmp_path / "cut.png").write_bytes((folder / "rgba.png").read_bytes()[:40])
    manifest = tmp_path / "bad.manifest"
    for name, bad in (("a" * 16, "bg01.bmp"), ("ok", "junk.png"), ("ok", "cut.png")):
        manifest.write_text(f"picture bg01 bg01.bmp\npicture {name} {bad}\n")
        _, _, said = run("kegkit", "create", "-o", target, manifest, check=False)
        with pytest.raises(kegkit.Error) as e:
            kegkit.create(target, [("bg01", tmp_path / "bg01.bmp"), (name, tmp_path / bad)])
        assert said == f"kegkit: {manifest}:2: {e.value}\n"

    with pytest.raises(ValueError, match="kegkit.Mask"):
        kegkit.create(target, [("m", np.zeros((4, 4), np.uint8))])
    with pytest.raises(FileNotFoundError):
        kegkit.create(target, [("m", tmp_path / "missing.bmp")])
    assert not target.exists()


def test_packing_modes_are_kegkit_creates(sources, tmp_path):
    folder, entries, _ = sources
    lines = (folder / "test.manifest").read_text(encoding="utf-8").splitlines()
    # Every entry in run-length, the second picture stored, as -m and a line's MODE.
    lines[1] += " stored"
    manifest = folder / "modes.manifest"
    manifest.write_text("\n".join(lines) + "\n", encoding="utf-8")
    reference = tmp_path / "reference.cgf"
    run("kegkit", "create", "-m", "rle", "-o", reference, manifest)
    pairs = entries_of(sources)
    pairs[1] = (*pairs[1], "stored")
    kegkit.create(tmp_path / "made.cgf", pairs, mode="rle")
    assert (tmp_path / "made.cgf").read_bytes() == reference.read_bytes()
    with kegkit.open(reference) as arc:
        assert [e.mode for e in arc] == ["rle", "stored", "rle", "rle", "rle", "rle"]
    with pytest.raises(kegkit.Error, match="no stored mode"):
        kegkit.create(tmp_path / "old.cgf", pairs, revision="2.11")
