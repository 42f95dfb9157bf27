"""Damaged copies of one real recording: lbxdump, the HDF5 export, the
Python reader and lbxview's core give the same verdict and the same number
of scans for each, and the export and the reader hold the same scans."""

import os
import shutil
import struct
import unittest
import warnings

import numpy as np

import lbx
import lbxtools

try:
    import h5py
except ImportError:
    h5py = None


def records(data):
    """(offset, tag, length) of every record after the signature."""
    out = []
    pos = 8
    while pos + 8 <= len(data):
        tag = data[pos:pos + 4]
        (length,) = struct.unpack_from("<I", data, pos + 4)
        out.append((pos, tag, length))
        pos += 16 + length
    return out


def variants(data):
    """(name, bytes) of each damaged copy."""
    recs = records(data)
    out = []
    # Cut at every record boundary, and inside the first record of each kind.
    for offset, tag, length in recs:
        out.append(("cut before %s at %d" % (tag.decode(), offset), data[:offset]))
    out.append(("cut inside the signature", data[:5]))
    out.append(("empty", b""))
    seen = set()
    for offset, tag, length in recs:
        if tag in seen:
            continue
        seen.add(tag)
        out.append(("cut inside %s at %d" % (tag.decode(), offset), data[:offset + 12]))
        # One byte flipped in the payload (or in the checksum of an empty one).
        b = bytearray(data)
        b[offset + 8 + length // 2] ^= 0x20
        out.append(("flipped byte in %s" % tag.decode(), bytes(b)))
    b = bytearray(data)
    b[3] ^= 0x01
    out.append(("flipped byte in the signature", bytes(b)))
    data_at = next(o for o, t, _ in recs if t == b"DATA")
    # A length beyond 16 MiB, and one beyond the file but within the limit.
    for name, length in (("oversized length", 0xFFFFFFF0), ("length past the end", 1 << 20)):
        b = bytearray(data)
        struct.pack_into("<I", b, data_at + 4, length)
        out.append((name, bytes(b)))
    head_at, _, head_len = recs[0]
    head = data[head_at:head_at + 16 + head_len]
    second = next(o for o, t, _ in recs[2:] if t == b"DATA")
    out.append(("second header", data[:second] + head + data[second:]))
    out.append(("second header first", data[:8] + head + data[8:]))
    # Bytes after the end record: a clean file with a note.
    out.append(("trailing bytes", data + b"xyz"))
    # A record kind this reader does not know, checksum and all, is skipped.
    import xxhash
    unknown = b"ZZZZ" + struct.pack("<I", 3) + b"abc"
    unknown += struct.pack("<Q", xxhash.xxh3_64_intdigest(unknown))
    out.append(("unknown record kind", data[:second] + unknown + data[second:]))
    return out


class Damaged(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = lbxtools.make_recordings()
        cls.dir = cls.tmp.name
        # quorvexiii's recording has every record kind: header, data, comment, gap, end.
        with open(os.path.join(cls.dir, "quorvexiii.lbx"), "rb") as f:
            cls.data = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_the_source_recording_has_every_record_kind(self):
        tags = {t for _, t, _ in records(self.data)}
        self.assertEqual(tags, {b"HEAD", b"DATA", b"NOTE", b"GAP ", b"END "})

    def test_every_tool_gives_the_same_verdict_and_scans(self):
        endings = set()
        for name, data in variants(self.data):
            with self.subTest(variant=name):
                path = os.path.join(self.dir, "damaged.lbx")
                with open(path, "wb") as f:
                    f.write(data)
                dump = lbxtools.Dump(path)
                expected_status = {"complete": 0, "unreadable": 1}.get(dump.ending, 2)
                self.assertEqual(dump.status, expected_status, dump.err)
                endings.add(dump.ending)

                # lbxview's core.
                ending, scans, problem = lbxtools.view(path)
                self.assertEqual(ending, dump.ending)
                if dump.ending == "unreadable":
                    dump.problem = dump.err.split(path + ": ", 1)[1].strip()
                else:
                    self.assertEqual(scans, dump.scans)
                self.assertEqual(problem, dump.problem)

                # The Python reader: the same verdict, a warning naming the record.
                rec = self.python_verdict(path, dump)

                # The export: the same exit status, the same scans in the file.
                if lbxtools.HAVE_HDF5:
                    self.export_verdict(path, dump, rec)
        self.assertEqual(endings, {"complete", "truncated", "damaged", "unreadable"})

    def python_verdict(self, path, dump):
        if dump.ending == "unreadable":
            with self.assertRaises(lbx.LbxError) as raised:
                lbx.read(path)
            self.assertIn(dump.problem, str(raised.exception))
            return None
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            rec = lbx.read(path)
        self.assertEqual(rec.ending, dump.ending)
        self.assertEqual(rec.scans, dump.scans)
        self.assertEqual(rec.problem, dump.problem)
        self.assertEqual(rec.comments, dump.comments)
        self.assertEqual(rec.gaps, dump.gaps)
        if dump.ending == "complete":
            self.assertEqual(caught, [])
            lbx.read(path, strict=True)
        else:
            self.assertEqual(len(caught), 1)
            self.assertIs(caught[0].category, lbx.LbxWarning)
            self.assertIn(dump.problem, str(caught[0].message))
            with self.assertRaises(lbx.LbxError) as raised:
                lbx.read(path, strict=True)
            self.assertIn(dump.problem, str(raised.exception))
        # The scans before the damage are the file's first scans, unchanged.
        whole = lbx.read(os.path.join(self.dir, "quorvexiii.lbx"))
        np.testing.assert_array_equal(rec.counts, whole.counts[:rec.scans])
        return rec

    def export_verdict(self, path, dump, rec):
        out = os.path.join(self.dir, "damaged.h5")
        if os.path.exists(out):
            os.remove(out)
        status, err = lbxtools.export(path, out)
        self.assertEqual(status, dump.status, err)
        if dump.ending == "unreadable":
            self.assertFalse(os.path.exists(out))
            return
        if dump.ending != "complete":
            self.assertIn("%s: %s; read %d scans" % (dump.ending, dump.problem, dump.scans), err)
        with h5py.File(out, "r") as f:
            self.assertEqual(f.attrs["ending"], dump.ending)
            self.assertEqual(f.attrs["problem"], dump.problem)
            self.assertEqual(int(f.attrs["scans"]), dump.scans)
            np.testing.assert_array_equal(f["counts"][()], rec.counts)
            self.assertEqual(len(f["comments"]), len(dump.comments))
            self.assertEqual(len(f["gaps"]), len(dump.gaps))

    def test_a_file_being_recorded_is_reported_so(self):
        # A copy under a writer's exclusive lock reads as "being recorded".
        import fcntl
        path = os.path.join(self.dir, "busy.lbx")
        shutil.copyfile(os.path.join(self.dir, "quorvexiii.lbx"), path)
        with open(path, "r+b") as f:
            f.truncate(len(self.data) - 24)  # the end record not yet written
            fcntl.flock(f.fileno(), fcntl.LOCK_EX)
            dump = lbxtools.Dump(path)
            self.assertEqual(dump.ending, "being recorded")
            with warnings.catch_warnings(record=True):
                warnings.simplefilter("always")
                rec = lbx.read(path)
            self.assertEqual((rec.ending, rec.scans, rec.problem),
                             (dump.ending, dump.scans, dump.problem))
            self.assertEqual(lbxtools.view(path), (dump.ending, dump.scans, dump.problem))


if __name__ == "__main__":
    unittest.main()
