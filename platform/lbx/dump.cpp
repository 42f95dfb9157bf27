/*
 * Implements lbxdump, which prints a recording's description and then its samples as CSV. When
 * both are requested, dump() reads the file twice. The first pass uses an InfoCollector for
 * comments and gaps and ends in printInfo. The second pass uses a CsvWriter that turns each block
 * of counts into rows, capped at the scan count from the first pass. reportEnding turns the
 * deciding ReadResult into a message and an exit status, and dumpMain parses the command line into
 * DumpOptions before calling dump(). Text taken from the file passes through escaped() in the
 * description and through csvField() in the CSV header.
 */
#include "platform/lbx/dump.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace lbx {

namespace {

// Without a precision, to_chars writes the shortest text that reads back to the same double, e.g.
// 0.1 as "0.1"; 32 bytes hold any double.
void appendNumber(std::string& s, double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

// 24 bytes hold the 20 characters of the most negative long long.
void appendInteger(std::string& s, long long v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

// One line of description: control characters are escaped so that a
// comment can never start a line of its own.
std::string escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (const char ch : text) {
        const auto u = static_cast<unsigned char>(ch);
        // The backslash is doubled so that one taken from the text cannot be mistaken for an
        // escape added here.
        if (ch == '\\') {
            s += "\\\\";
        } else if (ch == '\n') {
            s += "\\n";
        } else if (ch == '\t') {
            s += "\\t";
        } else if (ch == '\r') {
            s += "\\r";
        } else if (u < 0x20 || u == 0x7f) {
            s += "\\x";
            s += kHex[u >> 4];
            s += kHex[u & 15];
        } else {
            s += ch;
        }
    }
    return s;
}

// Quotes a field holding a comma, quote, CR or LF, or one that starts or ends with a space; inner
// quotes are doubled, so a "b" becomes "a ""b""".
std::string csvField(const std::string& text) {
    const bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) {
        return text;
    }
    std::string s = "\"";
    for (const char ch : text) {
        if (ch == '"') {
            s += '"';
        }
        s += ch;
    }
    return s + "\"";
}

// A zero, negative, infinite or NaN rate is never divided by: the duration line is dropped and the
// time column stays empty.
bool usableRate(double rate) {
    return std::isfinite(rate) && rate > 0.0;
}

// Keeps comments and gaps as the read delivers them, so printInfo can list them after the read has
// finished.
class InfoCollector final : public ReadHandler {
  public:
    void comment(const Comment& c) override { comments.push_back(c); }
    void gap(const Gap& g) override { gaps.push_back(g); }
    std::vector<Comment> comments;
    std::vector<Gap> gaps;
};

void printInfo(const std::string& path, const ReadResult& r, const InfoCollector& info,
               const TextSink& out) {
    std::string s;
    const auto line = [&](const std::string& text) {
        s += "# ";
        s += text;
        s += '\n';
    };
    const auto& h = r.header;
    // Escaping keeps a newline in the path from starting a line without the "# " prefix.
    line("file: " + escaped(path));
    line("format version: " + std::to_string(h.version));
    line("channels: " + std::to_string(h.channelCount));
    std::string rate = "sample rate: ";
    appendNumber(rate, h.sampleRate);
    line(rate + " scans/s");
    line("scans: " + std::to_string(r.scans));
    // Duration is scans over rate, e.g. 1000 scans at 250 scans/s give "4 s".
    if (usableRate(h.sampleRate)) {
        std::string d = "duration: ";
        appendNumber(d, static_cast<double>(r.scans) / h.sampleRate);
        line(d + " s");
    }
    std::string state = std::string("state: ") + endingName(r.ending);
    if (!r.problem.empty()) {
        state += " (" + escaped(r.problem) + ")";
    }
    line(state);
    for (int i = 0; i < h.channelCount; ++i) {
        const auto& c = h.channels[static_cast<std::size_t>(i)];
        std::string t = "channel " + std::to_string(i) + ": annotation \"" + escaped(c.annotation) +
                        "\", unit \"" + escaped(c.unit) + "\", ";
        appendNumber(t, c.minimum);
        t += " at count -32768, ";
        appendNumber(t, c.maximum);
        t += " at count +32768";
        line(t);
    }
    for (const auto& c : info.comments) {
        line("comment at scan " + std::to_string(c.scan) + ": " + escaped(c.text));
    }
    for (const auto& g : info.gaps) {
        line("gap at scan " + std::to_string(g.scan) + ", mark " + std::to_string(g.mark));
    }
    out(s);
}

}  // namespace

CsvWriter::CsvWriter(bool counts, TextSink out, std::uint64_t first, std::uint64_t end)
    : counts_(counts), out_(std::move(out)), first_(first), end_(end) {}

// An unnamed channel is titled "channel N", and the unit is bracketed only for engineering values,
// e.g. "U [V]". header_ keeps the rate and channel scales for data().
void CsvWriter::header(const FileHeader& h) {
    header_ = h;
    std::string line = "scan,time";
    for (int i = 0; i < h.channelCount; ++i) {
        const auto& c = h.channels[static_cast<std::size_t>(i)];
        std::string name = c.annotation.empty() ? "channel " + std::to_string(i) : c.annotation;
        if (!counts_ && !c.unit.empty()) {
            name += " [" + c.unit + "]";
        }
        line += ',';
        line += csvField(name);
    }
    line += '\n';
    out_(line);
}

// `first` is the scan number of the block's first scan; rows cover only its overlap with [first_,
// end_). A 100-scan block at 950 with end_ 1000 gives rows 950 to 999, while next_ becomes 1050,
// so enough() turns true.
void CsvWriter::data(std::uint64_t first, const acq::CountBlock& block) {
    const bool timed = usableRate(header_.sampleRate);
    const std::uint64_t n = static_cast<std::uint64_t>(block.scans());
    next_ = first + n;
    for (std::uint64_t scan = std::max(first, first_); scan < first + n && scan < end_; ++scan) {
        appendInteger(buf_, static_cast<long long>(scan));
        buf_ += ',';
        // Without a usable rate the time field stays empty, so every row keeps the header's column
        // count.
        if (timed) {
            appendNumber(buf_, static_cast<double>(scan) / header_.sampleRate);
        }
        const auto counts = block.scan(static_cast<int>(scan - first));
        for (std::size_t c = 0; c < counts.size(); ++c) {
            buf_ += ',';
            if (counts_) {
                appendInteger(buf_, counts[c]);
            } else {
                appendNumber(buf_, header_.channels[c].value(counts[c]));
            }
        }
        buf_ += '\n';
        // Output is handed on in pieces of at least 64 KiB, so a long file is not held whole; the
        // caller's flush() hands on the remainder.
        if (buf_.size() >= (1u << 16)) {
            flush();
        }
    }
}

void CsvWriter::flush() {
    if (!buf_.empty()) {
        out_(buf_);
        buf_.clear();
    }
}

int dump(const std::string& path, const DumpOptions& options, const TextSink& out,
         const TextSink& err) {
    ReadResult result;
    if (options.info) {
        InfoCollector info;
        result = readFile(path, info);
        if (result.ending != Ending::Unreadable) {
            printInfo(path, result, info, out);
        }
    }
    // Samples are skipped only when the description pass found the file unreadable. With samples
    // alone, the CSV pass's result decides the exit status.
    if (options.samples && (!options.info || result.ending != Ending::Unreadable)) {
        // A file still being recorded grows between the passes: print the
        // scans the description counted.
        const std::uint64_t limit = options.info ? result.scans : UINT64_MAX;
        CsvWriter csv(options.counts, out, 0, limit);
        const ReadResult second = readFile(path, csv);
        csv.flush();
        // After a description, the first pass's ending and scan count decide the status, matching
        // what was printed.
        if (!options.info) {
            result = second;
        }
    }
    return reportEnding(path, result, err);
}

// Returns 1 for an unreadable file and 2 for any other ending short of Complete, reporting the
// scans read. A complete read returns 0, with a warning when a problem text is set.
int reportEnding(const std::string& path, const ReadResult& result, const TextSink& err) {
    if (result.ending == Ending::Unreadable) {
        err("lbxdump: " + path + ": " + result.problem + "\n");
        return 1;
    }
    if (result.ending != Ending::Complete) {
        err("lbxdump: " + path + ": " + endingName(result.ending) + ": " + result.problem +
            "; read " + std::to_string(result.scans) + " scans\n");
        return 2;
    }
    if (!result.problem.empty()) {
        err("lbxdump: " + path + ": " + result.problem + "\n");
    }
    return 0;
}

int dumpMain(int argc, const char* const* argv, const TextSink& out, const TextSink& err) {
    static constexpr std::string_view kUsage =
        "usage: lbxdump [--counts] [--info | --samples] FILE.LBX\n"
        "       lbxdump --hdf5 OUT.h5 [--values] [--compress[=LEVEL]] FILE.LBX\n"
        "Prints the file's header, channels, comments and gaps as lines starting with \"# \",\n"
        "then its samples as CSV (scan, time in s, one column per channel).\n"
        "  --counts   samples as raw 16-bit counts instead of engineering values\n"
        "  --info     only the description\n"
        "  --samples  only the CSV, for spreadsheets and scripts\n"
        "  --hdf5     the recording as an HDF5 file instead (lbxdump --hdf5 --help)\n"
        "Exit status: 0 file read whole, 2 read up to its last whole record\n"
        "(cut off, damaged or still being recorded), 1 error.\n";
    DumpOptions options;
    std::string path;
    // --info and --samples each switch off the other part, so giving both leaves nothing to print
    // and is rejected below. A bare "-" is taken as the path, and a second path is an error.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--counts") {
            options.counts = true;
        } else if (a == "--info") {
            options.samples = false;
        } else if (a == "--samples") {
            options.info = false;
        } else if (a == "--help" || a == "-h") {
            out(kUsage);
            return 0;
        } else if (a.starts_with("-") && a != "-") {
            err("lbxdump: unknown option " + std::string(a) + "\n");
            err(kUsage);
            return 1;
        } else if (path.empty()) {
            path = a;
        } else {
            err(kUsage);
            return 1;
        }
    }
    if (path.empty() || (!options.info && !options.samples)) {
        err(kUsage);
        return 1;
    }
    return dump(path, options, out, err);
}

}  // namespace lbx
