"""Every recorder's file, and files of 1 and 32,767 channels: the HDF5
export read back with h5py and the Python reader's arrays equal lbxdump's
counts and values, with the channels, comments and gap marks."""

import os
import unittest
import warnings

import numpy as np

import lbx
import lbxtools

try:
    import h5py
except ImportError:  # checked in the tests that need it
    h5py = None


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class Agreement(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = lbxtools.make_recordings()
        cls.dir = cls.tmp.name
        cls.cache = {}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def file(self, name):
        return os.path.join(self.dir, name + ".lbx")

    def expected(self, name):
        if name not in self.cache:
            self.cache[name] = self.parse(name)
        return self.cache[name]

    def parse(self, name):
        dump = lbxtools.Dump(self.file(name))
        self.assertEqual(dump.status, 0, dump.err)
        self.assertEqual(dump.ending, "complete")
        names, time, counts = dump.samples(counts=True)
        value_names, value_time, values = dump.samples(counts=False)
        self.assertEqual(counts.shape, (dump.scans, len(dump.channels)))
        np.testing.assert_array_equal(time, value_time)
        return dump, value_names, time, counts, values

    def test_the_recordings_hold_what_the_comparisons_need(self):
        # Without comments, gaps, texts and moving counts an agreement
        # proves little: check that the recorders produced them.
        for name in lbxtools.RECORDINGS:
            with self.subTest(recording=name):
                dump, _, _, counts, _ = self.expected(name)
                self.assertGreater(dump.scans, 1)
                self.assertTrue(dump.gaps, "no gap marks")
                self.assertGreater(len(np.unique(counts)), 10)
                if name != "latchbox":
                    self.assertTrue(dump.comments, "no comments")
        self.assertEqual(len(self.expected("max_channels")[0].channels), 32767)
        self.assertEqual(len(self.expected("one_channel")[0].channels), 1)
        latch = self.expected("latchbox")[0]
        self.assertGreaterEqual(len(latch.gaps), 5)  # one before each trigger

    def test_python_reader_equals_lbxdump(self):
        default = lbx._Window.CHUNK
        # The reader's own piece size, and one so small that records straddle
        # pieces and the header outgrows one.
        for chunk, name in [(c, n) for c in (default, 1000) for n in lbxtools.RECORDINGS]:
            with self.subTest(recording=name, chunk=chunk):
                dump, names, time, counts, values = self.expected(name)
                lbx._Window.CHUNK = chunk
                try:
                    with warnings.catch_warnings():
                        warnings.simplefilter("error")  # a clean file gives no warning
                        rec = lbx.read(self.file(name), strict=True)
                finally:
                    lbx._Window.CHUNK = default
                self.assertEqual(rec.ending, "complete")
                self.assertEqual(rec.counts.dtype, np.int16)
                np.testing.assert_array_equal(rec.counts, counts)
                self.assertEqual(rec.values.dtype, np.float64)
                # Bit for bit: lbxdump prints the shortest text that reads back exactly.
                np.testing.assert_array_equal(rec.values, values)
                np.testing.assert_array_equal(rec.time, time)
                self.assertEqual(rec.sample_rate, dump.sample_rate)
                self.assertEqual(rec.names, names)
                self.assertEqual([(c.annotation, c.unit, c.maximum, c.minimum)
                                  for c in rec.channels], dump.channels)
                self.assertEqual(rec.comments, dump.comments)
                self.assertEqual(rec.gaps, dump.gaps)

    @unittest.skipUnless(lbxtools.HAVE_HDF5, "built without the HDF5 export")
    def test_hdf5_export_read_with_h5py_equals_lbxdump(self):
        self.assertIsNotNone(h5py, "python3-h5py is missing (scripts/setup installs it)")
        for name in lbxtools.RECORDINGS:
            for options in ([], ["--values"], ["--values", "--compress=6"]):
                with self.subTest(recording=name, options=options):
                    dump, _, _, counts, values = self.expected(name)
                    out = os.path.join(self.dir, name + "".join(options) + ".h5")
                    status, err = lbxtools.export(self.file(name), out, *options)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(err, "")
                    self.assertEqual(sorted(os.listdir(self.dir)),
                                     sorted(set(os.listdir(self.dir))))
                    self.assertFalse([f for f in os.listdir(self.dir) if ".part-" in f])
                    with h5py.File(out, "r") as f:
                        self.check_hdf5(f, dump, counts, values, "--values" in options,
                                        "--compress=6" in options)

    def check_hdf5(self, f, dump, counts, values, with_values, compressed):
        n = len(dump.channels)
        c = f["counts"]
        self.assertEqual(c.dtype, np.dtype("<i2"))
        self.assertEqual(c.shape, (dump.scans, n))
        self.assertIsNotNone(c.chunks)
        self.assertEqual(c.compression, "gzip" if compressed else None)
        np.testing.assert_array_equal(c[()], counts)
        # The scaled-integer convention gives the engineering values back.
        scaled = c[()].astype(np.float64) * c.attrs["scale_factor"] + c.attrs["add_offset"]
        np.testing.assert_array_equal(scaled, values)
        if with_values:
            self.assertEqual(f["values"].dtype, np.dtype("<f8"))
            np.testing.assert_array_equal(f["values"][()], values)
        else:
            self.assertNotIn("values", f)
        table = f["channels"][()]
        self.assertEqual(len(table), n)
        self.assertEqual([(a.decode(), u.decode(), mx, mn) for a, u, mx, mn, _, _ in table],
                         dump.channels)
        np.testing.assert_array_equal(table["slope"], c.attrs["scale_factor"])
        np.testing.assert_array_equal(table["intercept"], c.attrs["add_offset"])
        self.assertEqual([(int(s), t.decode()) for s, t in f["comments"][()]], dump.comments)
        self.assertEqual([(int(s), int(m)) for s, m in f["gaps"][()]], dump.gaps)
        self.assertEqual(f.attrs["sample_rate"], dump.sample_rate)
        self.assertEqual(int(f.attrs["scans"]), dump.scans)
        self.assertEqual(int(f.attrs["first_scan"]), 0)
        self.assertEqual(f.attrs["ending"], "complete")
        self.assertEqual(f.attrs["problem"], "")
        self.assertEqual(int(f.attrs["layout_version"]), 1)
        self.assertEqual(int(f.attrs["format_version"]), 1)
        self.assertNotIn("start_time", f.attrs)  # version 1 recordings carry none

    @unittest.skipUnless(lbxtools.HAVE_HDF5, "built without the HDF5 export")
    def test_export_refuses_to_replace_the_recording_and_leaves_nothing_on_failure(self):
        path = self.file("one_channel")
        before = read_bytes(path)
        status, err = lbxtools.export(path, path)
        self.assertEqual(status, 1)
        self.assertIn("would replace the recording", err)
        self.assertEqual(read_bytes(path), before)
        # A folder that does not exist: nothing written, no temporary left.
        status, err = lbxtools.export(path, os.path.join(self.dir, "missing", "x.h5"))
        self.assertEqual(status, 1)
        self.assertIn("cannot create", err)
        # Not a recording: status 1, nothing written under the name.
        junk = os.path.join(self.dir, "junk.lbx")
        with open(junk, "wb") as f:
            f.write(b"not a recording at all")
        out = os.path.join(self.dir, "junk.h5")
        status, err = lbxtools.export(junk, out)
        self.assertEqual(status, 1)
        self.assertIn("not an .LBX file", err)
        self.assertFalse(os.path.exists(out))
        self.assertFalse([f for f in os.listdir(self.dir) if ".part-" in f])
        # An export over an earlier one replaces it whole.
        out = os.path.join(self.dir, "again.h5")
        self.assertEqual(lbxtools.export(self.file("quorvexii"), out)[0], 0)
        self.assertEqual(lbxtools.export(path, out)[0], 0)
        with h5py.File(out, "r") as f:
            self.assertEqual(f["counts"].shape[1], 1)

    @unittest.skipIf(lbxtools.HAVE_HDF5, "this build has the HDF5 export")
    def test_a_build_without_hdf5_says_the_export_is_missing(self):
        out = os.path.join(self.dir, "none.h5")
        status, err = lbxtools.export(self.file("one_channel"), out)
        self.assertEqual(status, 1)
        self.assertIn("no HDF5 export", err)
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
