"""kegkit.pillow: archives as multi-frame images in Pillow."""

import io

import numpy as np
import pytest

import kegkit

Image = pytest.importorskip("PIL.Image")
ImageSequence = pytest.importorskip("PIL.ImageSequence")
import kegkit.pillow  # noqa: E402,F401  (registers the plugin)


def test_frames_are_the_pictures(archives):
    path = archives["2.12"]
    with kegkit.open(path) as arc:
        pictures = [e for e in arc if not e.is_mask]
        expected = [(e.file_name, e.pixels()) for e in pictures]
    for source in (str(path), io.BytesIO(path.read_bytes())):
        with Image.open(source) as im:
            assert (im.format, im.n_frames, im.is_animated) == ("CGF", len(expected), True)
            frames = [
                (f.info["name"], f.info.get("placement"), f.mode, np.asarray(f)) for f in ImageSequence.Iterator(im)
            ]
            assert [f[0] for f in frames] == [e[0] for e in expected]
            assert [f[2] for f in frames] == ["RGB", "RGB", "RGBA", "RGBA", "RGBA"]
            assert [f[1] for f in frames] == [None, None, None, (5, -3), (5, -3)]
            for (name, _, _, got), (_, want) in zip(frames, expected):
                np.testing.assert_array_equal(got, want, err_msg=name)
            im.seek(1)
            assert (im.tell(), im.size, im.info["name"]) == (1, (13, 9), "pal.bmp")
            with pytest.raises(EOFError):
                im.seek(len(expected))
            # A frame saves as any other format.
            out = io.BytesIO()
            im.seek(3)
            im.save(out, "PNG")
            np.testing.assert_array_equal(np.asarray(Image.open(out)), expected[3][1])


def test_saving_as_cgf_leaves_files_alone(archives, tmp_path):
    target = tmp_path / "keep.cgf"
    target.write_bytes(archives["2.13"].read_bytes())
    with Image.open(target) as im:
        with pytest.raises(ValueError, match="unknown file extension: .cgf"):
            im.save(target)
        with pytest.raises(KeyError):
            im.save(tmp_path / "x.bin", "CGF")
    assert target.read_bytes() == archives["2.13"].read_bytes()
    assert not (tmp_path / "x.bin").exists()


def test_other_files_are_left_to_pillow(archives, tmp_path):
    png = tmp_path / "x.png"
    png.write_bytes(kegkit.encode_png(np.zeros((2, 3, 3), np.uint8)))
    assert Image.open(png).format == "PNG"
    # Bytes that look like an archive's start but are none.
    junk = tmp_path / "junk.cgf"
    junk.write_bytes(b"\x02\x00\x00\x00name" + bytes(100))
    with pytest.raises(Image.UnidentifiedImageError):
        Image.open(junk)
    # A picture cut short is no frame.
    data = archives["2.13"].read_bytes()
    with kegkit.open(data) as arc:
        last = arc[5]
        cut = data[: last.position + 10]
    with Image.open(io.BytesIO(cut)) as im:
        assert im.n_frames == 4
