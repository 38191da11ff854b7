"""A Pillow plugin for .cgf archives: `import kegkit.pillow`, then

    from PIL import Image, ImageSequence
    with Image.open("game.cgf") as im:          # a path or a binary file object
        print(im.n_frames)                        # one frame for each picture
        for frame in ImageSequence.Iterator(im):
            print(frame.info["name"], frame.mode, frame.size)   # "cg/ev01+x120y40.bmp" RGBA ...

Frames are the archive's pictures in archive order: the entries that are not
masks and that kegsplit does not skip for their framing (truncated, corrupt
or unsafe). A picture under a mask is composed with it and its frame is
"RGBA" with that alpha; other frames are "RGB" ("RGBA" for a 32-bit picture),
8-bit pictures through their colour table: the pixels of `kegkit extract
--png`'s files. info["name"] is the file kegkit extract writes for the frame,
info["placement"] its (x, y) where it has one. A frame that kegkit cannot read
as a picture (a bogus or bad composed picture, junk, a 16-bit BMP) raises
kegkit.Error when it is sought, with kegkit's own message.

The plugin does not write archives: Pillow has no .cgf writer, so
`im.save("x.cgf")` raises Pillow's "unknown file extension" before any file
is opened (a writer that refused would only be called after Pillow had
emptied an existing file of that name). Build archives with kegkit.create();
a frame saves as any other format (`im.save("frame.png")`).
"""

from __future__ import annotations

from typing import Any, List, Optional

import numpy as np
from PIL import Image, ImageFile

import kegkit

FORMAT = "CGF"


def _accept(prefix: bytes) -> bool:
    # An archive opens with its entry count and the first entry's name; the
    # rest is for kegkit.open to judge.
    if len(prefix) < 5:
        return False
    count = int.from_bytes(prefix[:4], "little")
    return 0 < count <= 1000000 and prefix[4] != 0


def _set_mode(image: Image.Image, mode: str) -> None:
    # Pillow 10.1 made `mode` a read-only property over `_mode`.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode  # type: ignore[attr-defined]
    else:
        image.mode = mode  # type: ignore[misc]


class KegkitImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "kegkit .cgf picture archive"
    _close_exclusive_fp_after_loading = False

    def _open(self) -> None:
        # Pillow hands over its file at the archive's start; the archive reads
        # it through its own calls, so keep it here too (ImageFile.load would
        # drop self.fp).
        self._fp = self.fp
        try:
            self._archive = kegkit.open(self.fp)
        except kegkit.Error as e:
            if e.status == kegkit.Status.FORMAT:
                raise SyntaxError(str(e)) from e
            raise
        self._frames: List[int] = [
            e.index for e in self._archive if not e.is_mask and e.state == "readable"
        ]
        if not self._frames:
            raise SyntaxError("the archive holds no picture")
        self._frame = -1
        self._pixels: Optional[np.ndarray] = None
        self._select(0)

    def _select(self, frame: int) -> None:
        entry = self._archive[self._frames[frame]]
        pixels = entry.pixels()
        height, width, channels = pixels.shape
        self._frame = frame
        self._pixels = pixels
        self._size = (width, height)
        _set_mode(self, "RGBA" if channels == 4 else "RGB")
        self.info = {"name": entry.file_name}
        if entry.placement is not None:
            self.info["placement"] = entry.placement
        self.tile = []
        self.im = None

    @property
    def n_frames(self) -> int:
        return len(self._frames)

    @property
    def is_animated(self) -> bool:
        return len(self._frames) > 1

    def seek(self, frame: int) -> None:
        if not self._seek_check(frame):
            return
        self._select(frame)

    def tell(self) -> int:
        return self._frame

    def load(self) -> Any:
        if self.im is None:
            if self._pixels is None:
                self._select(self._frame)
            self.im = Image.frombuffer(self.mode, self.size, self._pixels, "raw", self.mode, 0, 1).im.copy()
            self._pixels = None
            self.readonly = 0
        return Image.Image.load(self)

    def close(self) -> None:
        self._archive.close()
        super().close()

    def __exit__(self, *args: Any) -> None:
        self._archive.close()
        super().__exit__(*args)


Image.register_open(FORMAT, KegkitImageFile, _accept)
