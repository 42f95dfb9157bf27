#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lbx {

struct DumpOptions {
    bool counts = false;  ///< raw counts instead of engineering values
    bool info = true;     ///< the description: header, channels, comments, gaps, state
    bool samples = true;  ///< the samples as CSV
};

using TextSink = std::function<void(std::string_view)>;

/// Prints a file for people and scripts: the description as lines starting
/// with "# ", then one CSV row per scan (scan, time in seconds, one column per
/// channel). Warnings and errors go to `err`. Returns the exit status:
/// 0 for a cleanly closed file read whole, 2 for a file read only up to its
/// last whole record (cut off, damaged or still being recorded), 1 when it
/// cannot be read at all.
int dump(const std::string& path, const DumpOptions& options, const TextSink& out,
         const TextSink& err);

/// The command line of lbxdump; argv[0] is the program name.
int dumpMain(int argc, const char* const* argv, const TextSink& out, const TextSink& err);

}  // namespace lbx
