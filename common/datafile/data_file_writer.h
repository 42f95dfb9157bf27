#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "common/acquisition/block.h"

namespace datafile {

/// What went wrong in a writer. The code tells a name in use (kNameInUse)
/// from every other failure; the message is for people reading a log.
struct WriterError {
    /// The code of an open refused because the name is in use: the writer
    /// never replaces an existing file.
    static constexpr int kNameInUse = EEXIST;

    std::string path;     ///< the file the writer was working on
    int code = 0;         ///< errno of the failed system call, 0 when not from the system
    std::string message;  ///< one line describing the failure

    /// The open failed only because a file of that name exists; any other
    /// name may still be written.
    bool nameInUse() const { return code == kNameInUse; }
};

/// The data-file writer as the recorders use it: configure the file, open it,
/// append blocks of counts, insert comments and gap marks, close it.
///
/// Configuration order: channel count, path, sample rate, then per file
/// channel its range, unit and annotation; then open(). Appends, comments and
/// gap marks between open() and close() go to the file in call order; outside
/// that window they are ignored. A failure never throws: it raises one of the
/// two error events, after which the writer ignores further appends until the
/// recorder calls close() (which it may do from inside the event handler).
class DataFileWriter {
  public:
    using ErrorHandler = std::function<void(const WriterError&)>;

    virtual ~DataFileWriter() = default;

    /// Number of channels in the file; every appended block has this many.
    virtual void setChannelCount(std::int16_t count) = 0;
    /// Full path of the file to create.
    virtual void setPath(const std::string& path) = 0;
    /// Sample rate per channel, in scans per second.
    virtual void setSampleRate(double rate) = 0;
    /// Engineering values of the counts +32768 (maximum) and -32768 (minimum)
    /// of file channel `channel`.
    virtual void setRange(double maximum, double minimum, std::int16_t channel) = 0;
    /// Engineering-unit name of file channel `channel`.
    virtual void setUnit(const std::string& unit, std::int16_t channel) = 0;
    /// Free-text annotation of file channel `channel`.
    virtual void setAnnotation(std::int16_t channel, const std::string& text) = 0;

    /// Creates the file from the configuration above and starts recording.
    /// Raises the open-error event when the file cannot be created.
    virtual void open() = 0;
    /// Appends a block; its channel indices are the file channels in order.
    /// Raises the write-error event when the block cannot be stored.
    virtual void append(const acq::CountBlock& block) = 0;
    /// Inserts a comment at the current scan position of the file.
    virtual void comment(const std::string& text) = 0;
    /// Marks that the data that follow do not continue the data before them.
    virtual void gapMark(std::int32_t mark) = 0;
    /// Finishes and closes the file. Safe to call at any time, repeatedly,
    /// and from inside an error-event handler.
    virtual void close() = 0;

    /// Makes the folder `path` and its missing parents (the default data
    /// folder before its first recording). True when the folder exists
    /// afterwards; false when it cannot be made (a file in the way, no
    /// permission).
    virtual bool makeDirectories(const std::string& path) = 0;

    /// The first error event: the file could not be created.
    void onOpenError(ErrorHandler handler) { openError_ = std::move(handler); }
    /// The second error event: data could not be written (disk full, I/O error).
    void onWriteError(ErrorHandler handler) { writeError_ = std::move(handler); }

  protected:
    void raiseOpenError(const WriterError& error);
    void raiseWriteError(const WriterError& error);

  private:
    ErrorHandler openError_;
    ErrorHandler writeError_;
};

}  // namespace datafile
