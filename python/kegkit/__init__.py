"""kegkit: .cgf picture archives of every revision, read and built in Python.

    import kegkit

    with kegkit.open("game.cgf") as arc:          # a path, bytes or a binary file object
        print(arc.revision, len(arc))               # "2.13", 120
        for entry in arc:
            if not entry.is_mask:
                pixels = entry.pixels()             # numpy uint8, (height, width, 3 or 4)
        arc["cg/ev01+x120y40.bmp"].bmp()            # the classic extractor's file, byte for byte
        arc.extract("out", png=True)                # what `kegkit extract --png -o out` writes

    kegkit.events("evinfo.bin")                     # [Event(event, base, delta), ...]
    kegkit.blend(base, delta, dx, dy)               # a new array: the classic merger's blend
    kegkit.merge("evinfo.bin", ["bg", "fc"], "out") # what `kegkit merge` does
    kegkit.create("new.cgf", [("bg01", array), ("m1", kegkit.Mask(alpha, 120, 40)),
                              ("ev01", "ev01.png")])

Failures raise kegkit.Error (a bad archive, picture or table; str() is kegkit's own
message), OSError for files, MemoryError. `import kegkit.pillow` lets Pillow open
archives as multi-frame images.
"""

from __future__ import annotations

import enum
import errno
import io
import os
import re
import tempfile
from typing import IO, Any, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union, overload

import numpy as np

from . import _kegkit

__version__: str = _kegkit.version

__all__ = [
    "Archive",
    "Entry",
    "Error",
    "Event",
    "Mask",
    "Status",
    "blend",
    "create",
    "decode",
    "encode_bmp",
    "encode_png",
    "events",
    "merge",
    "open",
]

PathLike = Union[str, "os.PathLike[str]"]
Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, IO[bytes]]


class Status(enum.IntEnum):
    """The C API's statuses (kegkit_status), as Error.status."""

    OK = 0
    ARGUMENT = 1
    IO = 2
    FORMAT = 3
    AMBIGUOUS = 4
    LIMIT = 5
    MEMORY = 6
    BUFFER = 7
    NAME = 8
    SKIPPED = 9
    RANGE = 10
    NOT_FOUND = 11
    NO_FIT = 12
    FAILED = 13


class Error(Exception):
    """A bad archive, picture or event table, or a kegkit command that failed.

    str(error) is kegkit's own message ("bg01.bmp: truncated entry (skipped)");
    `status` says what kind of failure it is; `messages` holds every line a
    command printed, where one failed.
    """

    def __init__(self, message: str, status: int = Status.FAILED, messages: Optional[List[str]] = None) -> None:
        super().__init__(message)
        self.message = message
        self.status = Status(status)
        self.messages: List[str] = list(messages) if messages is not None else [message]


_errno_by_reason: Optional[dict] = None


def _errno_of(message: str) -> Optional[int]:
    """The errno of a kegkit message that ends with the system's words for it,
    "cannot open x.cgf (No such file or directory)", so that OSError becomes
    FileNotFoundError and the like."""
    global _errno_by_reason
    if not message.endswith(")") or "(" not in message:
        return None
    if _errno_by_reason is None:
        _errno_by_reason = {os.strerror(code): code for code in sorted(errno.errorcode, reverse=True)}
    return _errno_by_reason.get(message[message.rindex("(") + 1 : -1])


def _os_error(message: str) -> OSError:
    code = _errno_of(message)
    return OSError(code, message) if code is not None else OSError(message)


def _error_from_status(status: int, message: str) -> BaseException:
    if status == Status.IO:
        return _os_error(message)
    if status == Status.MEMORY:
        return MemoryError(message)
    return Error(message, status)


_kegkit._set_error_factory(_error_from_status)

_MODES = ("lzss", "rle", "stored")
_STATES = ("readable", "truncated", "corrupt", "unsafe")


class Entry:
    """One entry of an archive: a picture, or a mask whose placement the
    pictures after it take."""

    __slots__ = (
        "_archive",
        "index",
        "name",
        "raw_name",
        "file_name",
        "is_mask",
        "placement",
        "mode",
        "position",
        "packed_size",
        "decoded_size",
        "state",
    )

    #: its place in the archive's table, from 0
    index: int
    #: the decoded name ("cg\\ev01"), as kegkit reads it (see --names); bytes of a
    #: raw name that are not UTF-8 are kept as surrogates, as in os.fsdecode
    name: str
    #: the name's bytes as stored
    raw_name: bytes
    #: the file `kegkit extract` writes for it, "/" between folders, with ".bmp"
    #: and, under a mask, the placement suffix ("cg/ev01+x120y40.bmp"); "" for a mask
    file_name: str
    is_mask: bool
    #: (x, y) for a mask and for a picture under one, else None
    placement: Optional[Tuple[int, int]]
    #: "lzss", "rle" or "stored"
    mode: str
    position: int
    packed_size: int
    decoded_size: int
    #: "readable", "truncated", "corrupt" or "unsafe" (what kegsplit skips)
    state: str

    def __init__(self, archive: "Archive", index: int, info: tuple) -> None:
        (name, raw, file_name, is_mask, placed, x, y, mode, position, packed, decoded, state) = info
        self._archive = archive
        self.index = index
        self.name = name
        self.raw_name = raw
        self.file_name = file_name
        self.is_mask = is_mask
        self.placement = (x, y) if placed else None
        self.mode = _MODES[mode] if 0 <= mode < len(_MODES) else str(mode)
        self.position = position
        self.packed_size = packed
        self.decoded_size = decoded
        self.state = _STATES[state] if 0 <= state < len(_STATES) else str(state)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Entry) and other._archive is self._archive and other.index == self.index

    def __hash__(self) -> int:
        return hash((id(self._archive), self.index))

    def __repr__(self) -> str:
        shown = self.file_name or self.name
        return f"<kegkit.Entry {self.index} {shown!r}{' (mask)' if self.is_mask else ''}>"

    def bmp(self) -> bytes:
        """The exact file the classic extractor writes for it: the decoded bytes,
        or under a mask the 32-bit picture composed with it. kegkit.Error for a
        mask and for an entry the extractor skips (its skip line as message)."""
        composed = self.placement is not None and not self.is_mask
        return self._archive._handle.bmp(self.index, self.decoded_size, composed)

    def pixels(self) -> np.ndarray:
        """Its pixels as a new uint8 array, rows top-down: (height, width, 4) RGBA
        with straight alpha for a picture with alpha (under a mask, or 32-bit),
        else (height, width, 3) RGB; 8-bit pictures through their colour table.
        The pixels of `kegkit extract --png`'s file. kegkit.Error for a mask, a
        skipped entry and an entry that is no picture kegkit reads."""
        return self._archive._handle.pixels(self.index)

    def image(self) -> Any:
        """Its pixels as a Pillow image ("RGB" or "RGBA"); needs Pillow."""
        try:
            from PIL import Image
        except ImportError as e:  # pragma: no cover - depends on the system
            raise ImportError("Entry.image() needs Pillow (Debian: python3-pil)") from e
        return Image.fromarray(self.pixels())


class Archive:
    """An open .cgf archive (see kegkit.open): a sequence of entries, found by
    index or by the file name kegkit extract writes; a context manager."""

    def __init__(
        self, handle: Any, names: str, path: Optional[str], file: Any = None, base: int = 0, data: Any = None
    ) -> None:
        self._handle = handle
        self._names_option = names
        # What it reads, for extract(): a file object from `base` on, or bytes.
        self._file = file
        self._base = base
        self._data = data
        #: the path the archive was opened from, or None (bytes, a file object)
        self.path = path
        revision, code_page, count = handle.about()
        #: "2.11", "2.12" or "2.13"
        self.revision: str = revision
        #: the code page its names were read in: "utf-8", "cp932", "gbk" or "raw"
        self.names: str = code_page
        self._count: int = count
        self._entries: dict = {}
        self._by_file: Optional[dict] = None

    def __repr__(self) -> str:
        state = "closed " if self.closed else ""
        where = repr(self.path) if self.path is not None else "from memory"
        return f"<{state}kegkit.Archive {where} revision {self.revision}, {self._count} entries>"

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        """Closes the archive (its file, or lets go of its bytes or file object);
        its entries can no longer be read."""
        self._handle.close()
        self._file = None
        self._data = None

    @property
    def closed(self) -> bool:
        return bool(self._handle.closed)

    def __len__(self) -> int:
        return self._count

    def _entry(self, index: int) -> Entry:
        # What the table says of each entry is kept; entries are made afresh,
        # so that they and the archive hold no cycle (a dropped archive closes
        # at once).
        info = self._entries.get(index)
        if info is None:
            info = self._entries[index] = self._handle.entry(index)
        return Entry(self, index, info)

    def __iter__(self) -> Iterator[Entry]:
        for index in range(self._count):
            yield self._entry(index)

    def _file_index(self) -> dict:
        # The later of two entries with one file name wins, as on the disk.
        if self._by_file is None:
            self._by_file = {e.file_name: e.index for e in self if not e.is_mask}
        return self._by_file

    @overload
    def __getitem__(self, key: int) -> Entry: ...

    @overload
    def __getitem__(self, key: str) -> Entry: ...

    def __getitem__(self, key: Union[int, str]) -> Entry:
        """arc[3], arc[-1], or arc["cg/ev01+x120y40.bmp"]: the entry whose file
        kegkit extract writes under that name (of two, the later one's)."""
        if isinstance(key, str):
            index = self._file_index().get(key)
            if index is None:
                raise KeyError(key)
            return self._entry(index)
        if isinstance(key, bool) or not isinstance(key, int):
            raise TypeError(f"entries are found by index or file name, not {type(key).__name__}")
        index = key + self._count if key < 0 else key
        if not 0 <= index < self._count:
            raise IndexError(f"entry {key} of {self._count}")
        return self._entry(index)

    def __contains__(self, key: object) -> bool:
        if isinstance(key, Entry):
            return key._archive is self
        return isinstance(key, str) and key in self._file_index()

    def get(self, file_name: str, default: Optional[Entry] = None) -> Optional[Entry]:
        """The entry of that file name, or `default`."""
        index = self._file_index().get(file_name)
        return default if index is None else self._entry(index)

    def extract(
        self,
        folder: PathLike,
        png: bool = False,
        jobs: Optional[int] = None,
        overwrite: bool = False,
        *,
        only: Sequence[str] = (),
        png_level: Optional[int] = None,
    ) -> List[str]:
        """What `kegkit extract [--png] -o FOLDER` writes for this archive, with its
        revision and names: the files, their bytes and its messages are the
        program's. Returns the lines it printed (skipped entries, kept files);
        raises OSError where a file cannot be written and kegkit.Error for
        another failure. An archive opened from bytes or a file object is
        written to a temporary file first."""
        words = ["extract", "-r", self.revision, "--names", self._names_option, "-o", _path_word(folder)]
        words += _output_words(png, png_level, jobs)
        if overwrite:
            words.append("--overwrite")
        for pattern in [only] if isinstance(only, str) else only:
            words += ["--only", pattern]
        if self.closed:
            raise ValueError("I/O operation on closed archive")
        if self.path is not None:
            return _run(words + ["--", self.path])
        with tempfile.TemporaryDirectory(prefix="kegkit-") as temporary:
            copy = os.path.join(temporary, "archive.cgf")
            self._handle.locked(lambda: self._copy_to(copy))
            lines = _run(words + ["--", copy], {copy: "archive"})
        return lines

    def _copy_to(self, path: str) -> None:
        # The archive's bytes into a file of their own, for the programs.
        with io.open(path, "wb") as out:
            if self._file is None:
                out.write(self._data)
                return
            self._file.seek(self._base)
            while True:
                chunk = self._file.read(1 << 20)
                if not chunk:
                    break
                out.write(chunk)


def _int_option(value: int, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} is an int, not {type(value).__name__}")
    return value


def _output_words(png: bool, png_level: Optional[int], jobs: Optional[int]) -> List[str]:
    """The options extract and merge share: --png, --png-level and -j."""
    words = ["--png"] if png else []
    if png_level is not None:
        words += ["--png-level", str(_int_option(png_level, "png_level"))]
    if jobs is not None:
        words += ["-j", str(_int_option(jobs, "jobs"))]
    return words


def _path_word(path: PathLike) -> str:
    """A path as a word of a command line (str; bytes of a name that are not
    UTF-8 as surrogates)."""
    p = os.fspath(path)
    return os.fsdecode(p) if isinstance(p, bytes) else p


def _is_path(source: object) -> bool:
    return isinstance(source, (str, os.PathLike))


def _options(revision: Optional[str], names: str, limits: Sequence[Optional[int]] = ()) -> Any:
    if revision is not None and not isinstance(revision, str):
        raise TypeError(f"revision is a str such as \"2.13\", not {type(revision).__name__}")
    if not isinstance(names, str):
        raise TypeError(f"names is a str such as \"auto\", not {type(names).__name__}")
    values = []
    for limit in limits:
        if limit is not None and (isinstance(limit, bool) or not isinstance(limit, int) or limit <= 0):
            raise ValueError(f"a limit is a positive int or None, not {limit!r}")
        values.append(limit or 0)
    return _kegkit.Options(revision, names, values)


def open(
    source: Source,
    revision: Optional[str] = None,
    names: str = "auto",
    *,
    max_picture_bytes: Optional[int] = None,
    max_allocation: Optional[int] = None,
    max_entries: Optional[int] = None,
) -> Archive:
    """Opens a .cgf archive.

    `source` is a path (str or os.PathLike), the archive's bytes (bytes,
    bytearray, memoryview or any contiguous buffer, read in place and held
    until the archive is closed), or a binary file object with read and seek,
    read from its position at this call to its end (one that cannot seek is
    read whole first). `revision` is "2.11", "2.12" or "2.13", or None to find
    it as kegkit extract does; `names` the code page of the entry names
    ("auto", "cp932", "gbk", "utf-8" or "raw"). The limits (bytes of a decoded
    picture, of one allocation, and entries; None keeps kegkit's defaults of
    1 GiB, 1 GiB and 1,000,000) bound what a hostile file can make kegkit
    allocate. A file object's exceptions are raised as they are.
    """
    options = _options(revision, names, (max_picture_bytes, max_allocation, max_entries))
    if _is_path(source):
        path = os.fspath(source)
        handle = _kegkit.Archive.from_path(os.fsencode(path), options)
        return Archive(handle, names, _path_word(path))
    if hasattr(source, "read"):
        file: Any = source
        if isinstance(file, io.TextIOBase):
            raise TypeError("kegkit.open() reads a binary file object, not a text one")
        seekable = getattr(file, "seekable", None)
        if seekable is None or not seekable():
            return _open_bytes(_read_all(file), options, names)
        base = file.tell()
        size = file.seek(0, io.SEEK_END) - base
        file.seek(base)
        handle = _kegkit.Archive.from_file(file, base, max(size, 0), options)
        return Archive(handle, names, None, file, base)
    try:
        view = memoryview(source)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(
            f"kegkit.open() takes a path, bytes or a binary file object, not {type(source).__name__}"
        ) from None
    return _open_bytes(view, options, names)


def _read_all(file: Any) -> bytes:
    data = file.read()
    if not isinstance(data, (bytes, bytearray)):
        raise TypeError("kegkit.open() reads a binary file object: read() gave no bytes")
    return bytes(data)


def _open_bytes(data: Any, options: Any, names: str) -> Archive:
    view = memoryview(data)
    if not view.c_contiguous:
        view = memoryview(view.tobytes())
    view = view.cast("B") if view.format != "B" or view.ndim != 1 else view
    return Archive(_kegkit.Archive.from_buffer(view, options), names, None, data=view)


def _messages(data: bytes, replace: Optional[dict]) -> List[str]:
    text = data.decode("utf-8", "surrogateescape")
    for old, new in (replace or {}).items():
        text = text.replace(old, new)
    return text.splitlines()


_SYSTEM_FAILURE = re.compile(r"^(cannot (open|read|write|create folder|list) |.*: not a file$)")


def _run(words: List[str], replace: Optional[dict] = None) -> List[str]:
    """Runs a kegkit command in this process: the lines it printed on standard
    error, or its failure raised."""
    encoded = [w.encode("utf-8", "surrogateescape") for w in words]
    status, _, errors = _kegkit.run(encoded)
    lines = _messages(errors, replace)
    if status == 0:
        return lines
    failures = [line[len("kegkit: ") :] for line in lines if line.startswith("kegkit: ")]
    message = failures[0] if failures else "\n".join(lines) or f"kegkit {words[0]} ended with status {status}"
    if status == 2:
        raise ValueError(message)
    if _SYSTEM_FAILURE.match(message):
        error = _os_error(message)
        error.messages = lines  # type: ignore[attr-defined]
        raise error
    raise Error(message, Status.FAILED, lines)


class Event(NamedTuple):
    """One record of an event table: the event's name, its base's and its
    delta's (the pictures kegkit merge blends)."""

    event: str
    base: str
    delta: str


def events(table: Source, names: str = "auto") -> List[Event]:
    """The records of an event table (evinfo.bin): a path, its bytes or a binary
    file object; names read as kegkit reads them (`names` as in open())."""
    _options(None, names)
    if _is_path(table):
        records = _kegkit.events(os.fsencode(os.fspath(table)), None, names)
    else:
        data = _read_all(table) if hasattr(table, "read") else table
        records = _kegkit.events(None, memoryview(data).cast("B"), names)  # type: ignore[arg-type]
    return [Event(*r) for r in records]


def _picture(value: Any, what: str) -> np.ndarray:
    array = np.asarray(value)
    if array.dtype != np.uint8:
        raise TypeError(f"{what} must be a uint8 array, not {array.dtype}")
    if array.ndim != 3 or array.shape[2] not in (3, 4):
        raise ValueError(f"{what} must have the shape (height, width, 3) or (height, width, 4), not {array.shape}")
    return array


def blend(base: np.ndarray, delta: np.ndarray, dx: int, dy: int) -> np.ndarray:
    """A new array: `delta` blended onto a copy of `base`, its top-left corner dx
    pixels right of and dy pixels below the base's, exactly as the classic
    merger does (source-over of straight alpha; a 3-channel picture counts as
    opaque, and a 3-channel base stays 3 channels). Both are uint8 arrays of
    shape (height, width, 3 or 4). kegkit.Error (status NO_FIT) where the delta
    does not lie wholly inside the base."""
    out = np.array(_picture(base, "base"), dtype=np.uint8, order="C", copy=True)
    d = np.ascontiguousarray(_picture(delta, "delta"))
    _kegkit.blend(out, d, _int_option(dx, "dx"), _int_option(dy, "dy"))
    return out


def merge(
    table: PathLike,
    inputs: Union[PathLike, Sequence[PathLike]],
    output: Optional[PathLike] = None,
    png: bool = False,
    *,
    jobs: Optional[int] = None,
    names: str = "auto",
    png_level: Optional[int] = None,
    cleanup: bool = False,
) -> List[str]:
    """What `kegkit merge -i INPUT... -o OUTPUT [--png] TABLE` does: each event of
    the table blended from the pictures of `inputs` (one folder or several,
    searched as one, a later folder's picture replacing the same name's) into
    `output` (by default the last input folder). Returns the lines it printed
    (skipped events, notes); OSError where a file cannot be read or written,
    kegkit.Error for another failure."""
    if not _is_path(table):
        raise TypeError(f"merge() takes the table's path, not {type(table).__name__}")
    folders = [inputs] if _is_path(inputs) else list(inputs)  # type: ignore[arg-type]
    if not folders:
        raise ValueError("merge() needs at least one input folder")
    words = ["merge", "--names", names]
    for folder in folders:
        words += ["-i", _path_word(folder)]
    if output is not None:
        words += ["-o", _path_word(output)]
    words += _output_words(png, png_level, jobs)
    if cleanup:
        words.append("--cleanup")
    _options(None, names)
    return _run(words + ["--", _path_word(table)])


class Mask(NamedTuple):
    """A mask entry for create(), as a manifest's `mask NAME FILE X Y` line: the
    pictures after it in the archive are composed with it on extraction and
    placed at (x, y).

    `picture` is a path to its file (an 8-bit BMP, an indexed PNG or a grey
    one), that file's bytes, or a (height, width) uint8 array of alpha (255
    opaque)."""

    picture: Any
    x: int
    y: int


Picture = Union[np.ndarray, PathLike, bytes, bytearray, memoryview, Mask]


def _name_bytes(name: Union[str, bytes]) -> bytes:
    if isinstance(name, str):
        return name.encode("utf-8", "surrogateescape")
    if isinstance(name, (bytes, bytearray)):
        return bytes(name)
    raise TypeError(f"an entry name is a str (or bytes), not {type(name).__name__}")


def _file_bytes(value: Any) -> Optional[bytes]:
    """A file's bytes from its path or the bytes themselves; None for other values."""
    if _is_path(value):
        with io.open(os.fspath(value), "rb") as f:
            return f.read()
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    return None


def _add_file(writer: Any, name: Union[str, bytes], word: bytes, source: Any, mask: bool, x: int, y: int) -> bool:
    """Adds a picture or mask given as a file or its bytes; False for other values."""
    data = _file_bytes(source)
    if data is None:
        return False
    if not _is_path(source):
        writer.add_file(word, data, mask, x, y)
        return True
    # A file is named in messages by its path, as kegkit create names a
    # manifest's files.
    path = _path_word(source)
    try:
        writer.add_file(word, data, mask, x, y)
    except Error as e:
        label = (name if isinstance(name, str) else os.fsdecode(name)) + ": "
        if e.status in (Status.FORMAT, Status.LIMIT) and e.message.startswith(label):
            raise Error(f"{path}: {e.message[len(label):]}", e.status) from None
        raise
    return True


def _add(writer: Any, name: Union[str, bytes], picture: Any) -> None:
    word = _name_bytes(name)
    if isinstance(picture, Mask):
        x, y = _int_option(picture.x, "a mask's x"), _int_option(picture.y, "a mask's y")
        if _add_file(writer, name, word, picture.picture, True, x, y):
            return
        alpha = np.asarray(picture.picture)
        if alpha.dtype != np.uint8 or alpha.ndim != 2:
            raise ValueError(
                f"entry {name!r}: a mask is a file, its bytes or a (height, width) uint8 alpha array, "
                f"not {alpha.dtype} of shape {alpha.shape}"
            )
        writer.add_mask_alpha(word, np.ascontiguousarray(alpha), x, y)
        return
    if _add_file(writer, name, word, picture, False, 0, 0):
        return
    array = np.asarray(picture)
    if array.ndim == 2:
        raise ValueError(
            f"entry {name!r}: a (height, width) array is a mask's alpha: give it as kegkit.Mask(alpha, x, y)"
        )
    writer.add_image(word, np.ascontiguousarray(_picture(array, f"entry {name!r}")))


_PACK_MODES = {"smallest": -1, "lzss": 0, "rle": 1, "stored": 2}


def _pack_mode(mode: Any) -> int:
    if mode not in _PACK_MODES:
        raise ValueError(f'a packing mode is "smallest", "lzss", "rle" or "stored", not {mode!r}')
    return _PACK_MODES[mode]


def create(
    target: Union[PathLike, IO[bytes]],
    entries: Sequence[Union[Tuple[Union[str, bytes], Picture], Tuple[Union[str, bytes], Picture, str]]],
    revision: str = "2.13",
    names: str = "auto",
    mode: str = "smallest",
) -> None:
    """Builds an archive, as `kegkit create` does from a manifest.

    `entries` are (name, picture) pairs in archive order; names as stored
    ("cg\\ev01"; str, or bytes for a name kept raw). A picture is a uint8 array
    (height, width, 3) or (height, width, 4) (or a Pillow RGB or RGBA image),
    the path of a BMP or PNG file, or that file's bytes: a BMP file goes in as
    it is, a PNG file as the BMP file kegsplit would write for its pixels. A
    mask is kegkit.Mask(picture, x, y); the pictures after it are composed with
    it on extraction. `mode` is how every entry is packed ("smallest", "lzss",
    "rle", or "stored" in 2.13), as kegkit create's -m; an entry given as
    (name, picture, mode) is packed its own way, as a manifest line's MODE.
    `names` is the code page the names are stored in ("auto": the first of
    cp932, gbk and utf-8 that holds them all). `target` is a path (written
    whole under a temporary name, then renamed) or a binary file object to
    write into. Nothing is written unless every entry is good."""
    writer = _kegkit.Writer(revision if revision is not None else "", names)
    default = _pack_mode(mode)
    for entry in entries:
        if not isinstance(entry, (tuple, list)) or len(entry) not in (2, 3):
            raise TypeError(f"an entry is a (name, picture) or (name, picture, mode) tuple, not {entry!r}")
        writer.set_mode(_pack_mode(entry[2]) if len(entry) == 3 else default)
        _add(writer, entry[0], entry[1])
    if not _is_path(target) and not hasattr(target, "write"):
        raise TypeError(f"create() writes to a path or a binary file object, not {type(target).__name__}")
    if _is_path(target):
        writer.to_path(os.fsencode(os.fspath(target)))
    else:
        target.write(writer.to_memory())  # type: ignore[union-attr]


def decode(file: Union[PathLike, bytes, bytearray, memoryview]) -> np.ndarray:
    """The pixels of a PNG or BMP file (its path or its bytes) as kegkit reads it:
    uint8, (height, width, 4) with alpha, else (height, width, 3)."""
    data = _file_bytes(file)
    if data is None:
        raise TypeError(f"decode() takes a path or a file's bytes, not {type(file).__name__}")
    return _kegkit.decode(data)


def encode_png(picture: np.ndarray, level: Optional[int] = None) -> bytes:
    """The PNG file kegkit writes for a uint8 (height, width, 3 or 4) array;
    `level` 0 to 12 (None: kegkit's default)."""
    array = np.ascontiguousarray(_picture(picture, "picture"))
    return _kegkit.encode(array, True, -1 if level is None else _int_option(level, "level"))


def encode_bmp(picture: np.ndarray) -> bytes:
    """The BMP file (24- or 32-bit) the classic merger writes for the pixels."""
    return _kegkit.encode(np.ascontiguousarray(_picture(picture, "picture")), False, -1)

