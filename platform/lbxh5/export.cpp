// lbxdump's --hdf5 command line, the same whether or not this build has HDF5.
#include <charconv>
#include <string>
#include <string_view>

#include "platform/lbxh5/export.h"

namespace lbxh5 {

namespace {

constexpr std::string_view kUsage =
    "usage: lbxdump --hdf5 OUT.h5 [--values] [--compress[=LEVEL]] FILE.LBX\n"
    "Writes the recording as HDF5: a dataset \"counts\" of scans x channels (int16, with\n"
    "each channel's scale_factor and add_offset), the channel table, the comments and\n"
    "the gap marks (docs/lbx-hdf5.md).\n"
    "  --values          also a dataset \"values\" of float64 engineering values\n"
    "  --compress[=N]    deflate the datasets (level 1 ... 9, default 4)\n"
    "Exit status: 0 file exported whole, 2 exported up to its last whole record\n"
    "(cut off, damaged or still being recorded), 1 nothing written.\n";

}  // namespace

// Any argument exactly equal to "--hdf5", wherever it stands after argv[0], sends the whole
// command line to exportMain.
bool wantsExport(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--hdf5") {
            return true;
        }
    }
    return false;
}

int exportMain(int argc, const char* const* argv, const lbx::TextSink& out,
               const lbx::TextSink& err) {
    ExportOptions options;
    std::string output;
    std::string input;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--hdf5") {
            // A second --hdf5, or one with nothing after it, is a usage error, so there is never
            // more than one output name.
            if (i + 1 >= argc || !output.empty()) {
                err(kUsage);
                return 1;
            }
            // The next argument is taken as the output name even if it starts with "-".
            output = argv[++i];
        } else if (a == "--values") {
            options.values = true;
        } else if (a == "--compress") {
            // A bare --compress means level 4. When --compress and --compress=N both appear, the
            // one that comes last sets the level.
            options.compression = 4;
        } else if (a.starts_with("--compress=")) {
            // Skips the 11 characters of "--compress=", so "--compress=7" leaves "7".
            const std::string_view n = a.substr(11);
            int level = 0;
            const auto r = std::from_chars(n.data(), n.data() + n.size(), level);
            // The whole text must parse as a number. "--compress=5x" stops at 'x' and fails the
            // pointer check, an empty level fails from_chars, and 0 or 10 fails the range check.
            if (r.ec != std::errc{} || r.ptr != n.data() + n.size() || level < 1 || level > 9) {
                err("lbxdump: the compression level is 1 ... 9\n");
                return 1;
            }
            options.compression = level;
        } else if (a == "--help" || a == "-h") {
            out(kUsage);
            return 0;
        } else if (a.starts_with("-") && a != "-") {
            err("lbxdump: " + std::string(a) + " does not go with --hdf5\n");
            err(kUsage);
            return 1;
        } else if (input.empty()) {
            input = a;
        } else {
            err(kUsage);
            return 1;
        }
    }
    if (output.empty() || input.empty()) {
        err(kUsage);
        return 1;
    }
    const ExportResult r = exportFile(input, output, options);
    if (!r.written) {
        err("lbxdump: " + input + ": " + r.problem + "\n");
        return 1;
    }
    // Once the output is written, lbx::reportEnding decides the exit status from the read verdict,
    // with err passed along.
    return lbx::reportEnding(input, r.read, err);
}

}  // namespace lbxh5
