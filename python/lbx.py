"""Reads Lumbex .LBX recordings into numpy arrays.

    import lbx
    rec = lbx.read("DATA000000.LBX")
    rec.values        # scans x channels, float64, engineering units
    rec.counts        # scans x channels, int16, as stored
    rec.channels      # annotation, unit, maximum, minimum, slope, intercept
    rec.comments      # [(scan, text)]
    rec.gaps          # [(scan, mark)]

The file is checked record by record as lbxdump checks it (docs/lbx-format.md):
every checksum (XXH3, through the xxhash package), every length and scan
position. Reading stops at the first record that fails; what came before is
returned with an LbxWarning naming the record, or, with strict=True, an
LbxError is raised instead. The file is read in pieces of 16 MiB: only
`counts` (and `values` once asked for) take memory of the size of the data.

Needs numpy and xxhash (Debian: python3-numpy, python3-xxhash).
"""

import fcntl
import os
import stat
import struct
import warnings
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

import numpy as np
import xxhash

__all__ = ["read", "Recording", "Channel", "LbxError", "LbxWarning"]

SIGNATURE = b"\x89LBX\r\n\x1a\n"
FORMAT_VERSION = 1
MAX_PAYLOAD = 16 << 20
MAX_CHANNELS = 32767
_HEAD = 8  # tag + length
_TAIL = 8  # checksum

# How far a file could be read; the names lbxdump prints.
COMPLETE = "complete"
RECORDING = "being recorded"
TRUNCATED = "truncated"
DAMAGED = "damaged"
UNREADABLE = "unreadable"


class LbxError(Exception):
    """The file cannot be read, or (strict) was not read whole."""


class LbxWarning(UserWarning):
    """The file was read only up to its last whole record."""


@dataclass(frozen=True)
class Channel:
    annotation: str
    unit: str
    maximum: float  # engineering value of the count +32768
    minimum: float  # engineering value of the count -32768

    @property
    def slope(self) -> float:
        return (self.maximum - self.minimum) / 65536.0

    @property
    def intercept(self) -> float:
        return (self.maximum + self.minimum) / 2.0

    def name(self, index: int) -> str:
        """The column name lbxdump gives the channel (without the unit)."""
        return self.annotation if self.annotation else "channel %d" % index


@dataclass
class Recording:
    path: str
    version: int
    sample_rate: float
    channels: List[Channel]
    counts: np.ndarray  # scans x channels, int16
    comments: List[Tuple[int, str]] = field(default_factory=list)
    gaps: List[Tuple[int, int]] = field(default_factory=list)
    ending: str = COMPLETE
    problem: str = ""
    _values: Optional[np.ndarray] = field(default=None, repr=False)

    @property
    def scans(self) -> int:
        return self.counts.shape[0]

    @property
    def slopes(self) -> np.ndarray:
        return np.array([c.slope for c in self.channels], dtype=np.float64)

    @property
    def intercepts(self) -> np.ndarray:
        return np.array([c.intercept for c in self.channels], dtype=np.float64)

    @property
    def values(self) -> np.ndarray:
        """Engineering values, scans x channels (computed once, then kept)."""
        if self._values is None:
            # count * slope + intercept, in this order: the values lbxdump prints.
            v = self.counts.astype(np.float64)
            v *= self.slopes
            v += self.intercepts
            self._values = v
        return self._values

    @property
    def time(self) -> np.ndarray:
        """Seconds from the start of the file for each scan (scan / rate)."""
        if not (np.isfinite(self.sample_rate) and self.sample_rate > 0):
            return np.arange(self.scans, dtype=np.float64)
        return np.arange(self.scans, dtype=np.float64) / self.sample_rate

    @property
    def names(self) -> List[str]:
        """Column names: the annotation, or "channel i", with the unit in brackets."""
        out = []
        for i, c in enumerate(self.channels):
            out.append(c.name(i) + (" [%s]" % c.unit if c.unit else ""))
        return out

    @property
    def complete(self) -> bool:
        return self.ending == COMPLETE


def _text(b: bytes) -> str:
    return b.decode("utf-8", errors="surrogateescape")


def _parse_header(payload) -> Tuple[Optional[tuple], str]:
    if len(payload) < 12:
        return None, "the header is too short"
    version, count, rate = struct.unpack_from("<HHd", payload, 0)
    if version != FORMAT_VERSION:
        return None, "format version %d is not supported" % version
    if count < 1 or count > MAX_CHANNELS:
        return None, "the header gives %d channels" % count
    if (len(payload) - 12) // 20 < count:
        return None, "the header is too short for its channels"
    pos = 12
    channels = []
    bad = (None, "the header's channel table does not fit its length")
    for _ in range(count):
        if pos + 18 > len(payload):
            return bad
        maximum, minimum, n = struct.unpack_from("<ddH", payload, pos)
        pos += 18
        if pos + n + 2 > len(payload):
            return bad
        unit = _text(bytes(payload[pos:pos + n]))
        pos += n
        (n,) = struct.unpack_from("<H", payload, pos)
        pos += 2
        if pos + n > len(payload):
            return bad
        annotation = _text(bytes(payload[pos:pos + n]))
        pos += n
        channels.append(Channel(annotation, unit, maximum, minimum))
    if pos != len(payload):
        return bad
    return (version, rate, channels), ""


def _being_recorded(fd: int) -> bool:
    """True when a writer holds its exclusive lock on the file."""
    try:
        fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
    except BlockingIOError:
        return True
    except OSError:
        return False
    fcntl.flock(fd, fcntl.LOCK_UN)
    return False


def read(path, strict: bool = False) -> Recording:
    """Reads the recording at `path`.

    A file read only up to its last whole record (cut off, damaged or still
    being recorded) gives what came before with an LbxWarning, or raises
    LbxError when `strict`. A file that cannot be read at all always raises.
    """
    path = os.fspath(path)
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as e:
        raise LbxError("%s: cannot open the file: %s" % (path, e.strerror)) from None
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise LbxError("%s: not a regular file" % path)
        busy = _being_recorded(fd)
        size = st.st_size
        if size == 0:
            raise LbxError("%s: not an .LBX file" % path)
        with open(fd, "rb", buffering=0, closefd=False) as f:
            rec = _parse(path, _Window(f, size), size, busy)
    finally:
        os.close(fd)
    if rec.ending != COMPLETE:
        message = "%s: %s: %s; read %d scans" % (path, rec.ending, rec.problem, rec.scans)
        if strict:
            raise LbxError(message)
        warnings.warn(message, LbxWarning, stacklevel=2)
    return rec


class _Window:
    """The file read in large pieces into one reused buffer: get(pos, n)
    gives bytes [pos, pos + n) of the file, n at most MAX_PAYLOAD + 16, for
    positions that only move forward. Reading into a warm buffer and copying
    from it costs less than faulting in a mapping page by page."""

    CHUNK = 16 << 20

    def __init__(self, f, size):
        self.f = f
        self.size = size
        self.buf = bytearray(self.CHUNK)
        self.view = memoryview(self.buf)
        self.start = 0  # file offset of buf[0]
        self.end = 0  # file offset after the last byte in buf

    def get(self, pos, n):
        if pos + n > self.end:
            keep = self.end - pos
            want = max(n, self.CHUNK)
            if len(self.buf) < want:
                grown = bytearray(want)
                grown[:keep] = self.view[pos - self.start:self.end - self.start]
                self.buf, self.view = grown, memoryview(grown)
            elif keep > 0:
                self.view[:keep] = self.view[pos - self.start:self.end - self.start]
            self.start = pos
            self.end = pos + keep
            limit = min(self.size - self.start, len(self.buf))
            while self.end - self.start < limit:
                got = self.f.readinto(self.view[self.end - self.start:limit])
                if not got:
                    break
                self.end += got
            if pos + n > self.end:
                raise OSError("the file shrank while it was read")
        return self.view[pos - self.start:pos - self.start + n]


def _parse(path: str, win: "_Window", size: int, busy: bool) -> Recording:
    if size < len(SIGNATURE) or bytes(win.get(0, len(SIGNATURE))) != SIGNATURE:
        raise LbxError("%s: not an .LBX file" % path)
    pos = len(SIGNATURE)
    header = None
    channels = 0
    scans = 0
    counts = None  # room for every scan the file's size allows; cut to the scans read
    comments = []
    gaps = []
    ending = None
    problem = ""
    hash_ = xxhash.xxh3_64_intdigest
    unpack = struct.unpack_from

    def cut_off(why):
        if busy:
            return RECORDING, "the file is still being recorded; read up to its last whole record"
        return TRUNCATED, why

    def at(what, offset):
        return "%s at byte %d" % (what, offset)

    while True:
        offset = pos
        left = size - pos
        if left == 0:
            if header is None:
                raise LbxError("%s: the file has no header" % path)
            ending, problem = cut_off(
                "the file was not closed cleanly; it ends after scan %d" % scans)
            break
        if left < _HEAD:
            if header is None:
                raise LbxError("%s: the file's header is cut off" % path)
            ending, problem = cut_off(at("the file is cut off inside a record", offset))
            break
        head = win.get(pos, _HEAD)
        tag = bytes(head[:4])
        (length,) = unpack("<I", head, 4)
        if length > MAX_PAYLOAD:
            if header is None:
                raise LbxError("%s: %s" % (path, at("a record with an impossible length", offset)))
            ending, problem = DAMAGED, at("a record with an impossible length", offset)
            break
        if left - _HEAD < length + _TAIL:
            if header is None:
                raise LbxError("%s: the file's header is cut off" % path)
            ending, problem = cut_off(at("the file is cut off inside a record", offset))
            break
        body = pos + _HEAD
        record = win.get(pos, _HEAD + length + _TAIL)
        (stored,) = unpack("<Q", record, _HEAD + length)
        if hash_(record[:_HEAD + length]) != stored:
            if header is None:
                raise LbxError("%s: %s" % (path, at("a record fails its checksum", offset)))
            ending, problem = DAMAGED, at("a record fails its checksum", offset)
            break
        payload = record[_HEAD:_HEAD + length]
        if header is None:
            if tag != b"HEAD":
                raise LbxError("%s: the file does not start with a header" % path)
            header, why = _parse_header(payload)
            if header is None:
                raise LbxError("%s: %s" % (path, why))
            channels = len(header[2])
            counts = np.empty((size // (2 * channels) + 1, channels), dtype=np.int16)
        elif tag == b"DATA":
            data = length - 8
            if length < 8 or data == 0 or data % (2 * channels) != 0:
                ending, problem = DAMAGED, at("a data record of the wrong size", offset)
                break
            (first,) = unpack("<Q", payload, 0)
            if first != scans:
                ending, problem = DAMAGED, at("a data record out of sequence", offset)
                break
            n = data // (2 * channels)
            counts[scans:scans + n] = np.frombuffer(payload, dtype="<i2", offset=8).reshape(
                n, channels)
            scans += n
        elif tag == b"NOTE":
            if length < 8:
                ending, problem = DAMAGED, at("a comment out of place", offset)
                break
            (scan,) = unpack("<Q", payload, 0)
            if scan != scans:
                ending, problem = DAMAGED, at("a comment out of place", offset)
                break
            comments.append((scan, _text(bytes(payload[8:]))))
        elif tag == b"GAP ":
            if length != 12:
                ending, problem = DAMAGED, at("a gap mark out of place", offset)
                break
            scan, mark = unpack("<Qi", payload, 0)
            if scan != scans:
                ending, problem = DAMAGED, at("a gap mark out of place", offset)
                break
            gaps.append((scan, mark))
        elif tag == b"END ":
            if length != 8 or unpack("<Q", payload, 0)[0] != scans:
                ending, problem = DAMAGED, at("an end record that does not match the data", offset)
                break
            pos = body + length + _TAIL
            ending = COMPLETE
            if pos != size:
                problem = "%d bytes after the end record were ignored" % (size - pos)
            break
        elif tag == b"HEAD":
            ending, problem = DAMAGED, at("a second header", offset)
            break
        # Records of kinds this reader does not know are skipped whole.
        pos = body + length + _TAIL

    version, rate, chans = header
    return Recording(path=path, version=version, sample_rate=rate, channels=chans,
                     counts=counts[:scans], comments=comments, gaps=gaps, ending=ending,
                     problem=problem)
