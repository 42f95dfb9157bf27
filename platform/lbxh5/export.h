#pragma once

// The HDF5 export of a recording: the counts (and, when asked, the
// engineering values) as datasets of scans x channels, the channel table,
// the comments and the gap marks. docs/lbx-hdf5.md describes the layout.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/lbx/dump.h"
#include "platform/lbx/reader.h"

namespace lbxh5 {

/// Version of the layout written; raised only when a reader of the
/// earlier layout would misread a new file.
inline constexpr int kLayoutVersion = 1;

/// The text the export gives when this build has no HDF5 library.
inline constexpr const char* kMissing =
    "this build has no HDF5 export (the HDF5 library was not found)";

struct ExportOptions {
    bool values = false;  ///< a `values` dataset of float64 beside `counts`
    int compression = 0;  ///< 0: none; 1 ... 9: deflate level (with the shuffle filter)
    /// The scans exported, [first, end), cut to the scans the file holds.
    std::uint64_t first = 0;
    std::uint64_t end = UINT64_MAX;
    /// Set from another thread to give up; the output is then not written.
    const std::atomic<bool>* cancel = nullptr;
};

struct ExportResult {
    bool written = false;    ///< the output file exists, complete, under its name
    lbx::ReadResult read;    ///< how far the recording could be read (the verdict lbxdump gives)
    std::string problem;     ///< why nothing was written (read.problem says why reading stopped)
    std::uint64_t rows = 0;  ///< scans in `counts`
};

/// True when this build can write HDF5 files.
bool available();

/// Reads the recording at `in` as a stream and writes the HDF5 file `out`
/// as it goes, in memory bounded by one chunk of rows and one record. The
/// file is written under a temporary name in the same folder and renamed to
/// `out` at the end, so `out` is never seen half written. A recording that
/// is cut off or damaged is exported up to where it could be read (the
/// file's `ending` attribute says so); one that cannot be read at all is
/// not exported.
ExportResult exportFile(const std::string& in, const std::string& out,
                        const ExportOptions& options);

/// `lbxdump --hdf5 OUT.h5 [--values] [--compress[=N]] IN.LBX`; argv[0] is
/// the program name. Exit status as lbxdump's: 0 for a cleanly closed file
/// exported whole, 2 for a file exported up to its last whole record, 1
/// when nothing was written.
int exportMain(int argc, const char* const* argv, const lbx::TextSink& out,
               const lbx::TextSink& err);

/// True when the command line asks for the HDF5 export.
bool wantsExport(int argc, const char* const* argv);

}  // namespace lbxh5
