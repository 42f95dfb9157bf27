#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/lbx/reader.h"

namespace lbx {

struct DumpOptions {
    bool counts = false;  ///< raw counts instead of engineering values
    bool info = true;     ///< the description: header, channels, comments, gaps, state
    bool samples = true;  ///< the samples as CSV
};

using TextSink = std::function<void(std::string_view)>;

/// lbxdump's CSV of scans first .. end - 1 (the scans a reader hands on
/// outside that range are skipped): a header row (scan, time, one column per
/// channel) at the file header, then one row per scan in engineering values
/// or raw counts. Rows are collected and given to `out` in large pieces;
/// flush() hands on the rest.
class CsvWriter final : public ReadHandler {
  public:
    CsvWriter(bool counts, TextSink out, std::uint64_t first = 0, std::uint64_t end = UINT64_MAX);
    void header(const FileHeader& h) override;
    void data(std::uint64_t first, const acq::CountBlock& block) override;
    bool enough() const override { return next_ >= end_; }
    void flush();

  private:
    bool counts_;
    TextSink out_;
    std::uint64_t first_;
    std::uint64_t end_;
    std::uint64_t next_ = 0;  // the scan after the last one handed on
    FileHeader header_;
    std::string buf_;
};

/// Prints a file for people and scripts: the description as lines starting
/// with "# ", then one CSV row per scan (scan, time in seconds, one column per
/// channel). Warnings and errors go to `err`. Returns the exit status:
/// 0 for a cleanly closed file read whole, 2 for a file read only up to its
/// last whole record (cut off, damaged or still being recorded), 1 when it
/// cannot be read at all.
int dump(const std::string& path, const DumpOptions& options, const TextSink& out,
         const TextSink& err);

/// lbxdump's verdict on a read: the warning or error for `err` and the exit
/// status (0 read whole, 2 read up to its last whole record, 1 unreadable).
int reportEnding(const std::string& path, const ReadResult& result, const TextSink& err);

/// The command line of lbxdump; argv[0] is the program name.
int dumpMain(int argc, const char* const* argv, const TextSink& out, const TextSink& err);

}  // namespace lbx
