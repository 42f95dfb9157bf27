"""What the Python tests share: the programs under test, lbxdump's output
parsed back into arrays, and the recordings the recorders made."""

import csv
import io
import os
import re
import subprocess
import tempfile

import numpy as np

LBXDUMP = os.environ["LBXDUMP"]
MAKE_RECORDINGS = os.environ["LBX_MAKE_RECORDINGS"]
HAVE_HDF5 = os.environ.get("LBX_HDF5", "1") == "1"

RECORDINGS = ["quorvexiii", "quorvexii", "latchbox", "dynamometer", "one_channel", "max_channels"]


def run(*args):
    p = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    return p.returncode, p.stdout.decode("utf-8", "surrogateescape"), p.stderr.decode(
        "utf-8", "surrogateescape")


def make_recordings():
    """A temporary folder holding <name>.lbx for every name in RECORDINGS."""
    tmp = tempfile.TemporaryDirectory(prefix="lbxh5-")
    status, _, err = run(MAKE_RECORDINGS, "record", tmp.name)
    if status != 0:
        raise RuntimeError("lbx_make_recordings failed: " + err)
    return tmp


_CHANNEL = re.compile(r'^channel (\d+): annotation "(.*)", unit "(.*)", (\S+) at count -32768, '
                      r'(\S+) at count \+32768$')
_STATE = re.compile(r"^state: ([a-z ]+?)(?: \((.*)\))?$")


class Dump:
    """lbxdump's description of a file and its samples, parsed."""

    def __init__(self, path):
        self.status, out, self.err = run(LBXDUMP, "--info", path)
        self.ending = "unreadable"
        self.problem = ""
        self.scans = 0
        self.channels = []  # (annotation, unit, maximum, minimum)
        self.comments = []
        self.gaps = []
        self.sample_rate = None
        for line in out.splitlines():
            body = line[2:]
            if body.startswith("scans: "):
                self.scans = int(body[7:])
            elif body.startswith("sample rate: "):
                self.sample_rate = float(body[13:].split()[0])
            elif body.startswith("state: "):
                m = _STATE.match(body)
                self.ending, self.problem = m.group(1), m.group(2) or ""
            elif _CHANNEL.match(body):
                m = _CHANNEL.match(body)
                self.channels.append((m.group(2), m.group(3), float(m.group(5)),
                                      float(m.group(4))))
            elif body.startswith("comment at scan "):
                scan, text = body[16:].split(": ", 1)
                self.comments.append((int(scan), text))
            elif body.startswith("gap at scan "):
                scan, mark = body[12:].split(", mark ")
                self.gaps.append((int(scan), int(mark)))
        self.path = path

    def samples(self, counts):
        """The CSV: column names, the time column and the channel columns."""
        args = [LBXDUMP, "--samples"] + (["--counts"] if counts else []) + [self.path]
        status, out, err = run(*args)
        assert status == self.status, err
        rows = list(csv.reader(io.StringIO(out)))
        names = rows[0][2:]
        body = rows[1:]
        channels = len(names)
        time = np.array([float(r[1]) if r[1] else np.nan for r in body], dtype=np.float64)
        if counts:
            data = np.array([[int(x) for x in r[2:]] for r in body], dtype=np.int64)
        else:
            data = np.array([[float(x) for x in r[2:]] for r in body], dtype=np.float64)
        return names, time, data.reshape(len(body), channels)


def export(path, out, *options):
    """lbxdump --hdf5: the exit status and standard error."""
    status, _, err = run(LBXDUMP, "--hdf5", out, *options, path)
    return status, err


def view(path):
    """lbxview's core: the ending, the scans and the problem it reports."""
    status, out, err = run(MAKE_RECORDINGS, "view", path)
    assert status == 0, err
    ending, scans, problem = (out.split("\n") + ["", "", ""])[:3]
    return ending, int(scans), problem
