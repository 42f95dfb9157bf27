#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/datafile/data_file_writer.h"

namespace support {

/// One call a recorder made on the writer, with its arguments.
struct WriterCall {
    enum class Kind {
        ChannelCount,
        Path,
        SampleRate,
        Range,
        Unit,
        Annotation,
        Open,
        Append,
        Comment,
        GapMark,
        Close,
    };
    Kind kind = Kind::Open;
    int channel = -1;       ///< Range, Unit, Annotation
    double value = 0;       ///< ChannelCount, SampleRate, Range (maximum), GapMark
    double minimum = 0;     ///< Range
    std::string text;       ///< Path, Unit, Annotation, Comment
    acq::CountBlock block;  ///< Append
};

/// A writer that stores nothing on disk and keeps every call, in order, so a
/// test can check what a recorder asked for. Like the real writer it never
/// replaces a file: opening a path it has opened before (or one a test says
/// exists) raises the open-error event with the name-in-use code. Folders are
/// taken to exist, except where the real writer would fail too: below a file
/// (one a test says exists, or one it opened) no folder can be made and no
/// file created (ENOTDIR), and neither below a path a test made unwritable
/// (EACCES). Other failures are injected: an open or an append can be made to
/// raise the matching error event, and either event can be raised at any
/// moment.
class MemoryDataFileWriter : public datafile::DataFileWriter {
  public:
    void setChannelCount(std::int16_t count) override;
    void setPath(const std::string& path) override;
    void setSampleRate(double rate) override;
    void setRange(double maximum, double minimum, std::int16_t channel) override;
    void setUnit(const std::string& unit, std::int16_t channel) override;
    void setAnnotation(std::int16_t channel, const std::string& text) override;
    void open() override;
    void append(const acq::CountBlock& block) override;
    void comment(const std::string& text) override;
    void gapMark(std::int32_t mark) override;
    void close() override;
    /// Keeps the folder in madeDirectories(); nothing is made on disk. False
    /// when the folder is a file, lies below one or below an unwritable path.
    bool makeDirectories(const std::string& path) override;

    /// Every call so far, in order.
    const std::vector<WriterCall>& calls() const { return calls_; }
    /// The kinds of the calls, in order: handy for checking a sequence.
    std::vector<WriterCall::Kind> kinds() const;
    /// Blocks appended while the file was open (appends outside are in calls() only).
    const std::vector<acq::CountBlock>& blocks() const { return blocks_; }
    /// True between a successful open() and close().
    bool isOpen() const { return open_; }
    void clear();
    /// A file of this path exists, as if made before the test.
    void addExisting(const std::string& path) { existing_.insert(path); }
    /// Every path a file exists at: those added and those opened.
    const std::set<std::string>& existing() const { return existing_; }

    /// Neither a folder nor a file can be made at or below `path`, as when
    /// its parent folder gives no write permission.
    void makeUnwritable(const std::string& path) { unwritable_.insert(trimmed(path)); }

    /// The folders a recorder asked for, in order.
    const std::vector<std::string>& madeDirectories() const { return madeDirectories_; }

    /// The next open() fails and raises the open-error event.
    void failNextOpen(int code = 2) { failOpen_ = code; }
    /// The next append() while open fails and raises the write-error event.
    void failNextAppend(int code = 28) { failAppend_ = code; }
    /// Raise an error event now, as if the file had failed on its own.
    void raiseOpenErrorNow(int code = 2);
    void raiseWriteErrorNow(int code = 5);

  private:
    datafile::WriterError error(int code, const char* what) const;
    static std::string trimmed(std::string path);
    /// The errno the real writer would meet making `path` or a file below
    /// it: ENOTDIR below a file, EACCES below an unwritable path, else 0.
    int blocked(const std::string& path, bool asFolder) const;

    std::vector<WriterCall> calls_;
    std::vector<acq::CountBlock> blocks_;
    std::string path_;
    std::set<std::string> existing_;
    std::set<std::string> unwritable_;
    std::vector<std::string> madeDirectories_;
    bool open_ = false;
    std::optional<int> failOpen_;
    std::optional<int> failAppend_;
};

}  // namespace support
