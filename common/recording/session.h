#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/block.h"
#include "common/datafile/data_file_writer.h"

/// Recording a run to a data file, as every recorder does it: Record, Pause
/// and resume with a comment and a gap mark, Close with the next name, the
/// writer's error events, and a name already in use.
namespace recording {

inline constexpr std::string_view kFileAccessError = "Lumbex File Access Error!";
inline constexpr std::string_view kFileLabel = "Lumbex File:";
inline constexpr std::string_view kCommentLabel = "Comment:";
inline constexpr std::string_view kPauseTip = "Pause recording";
inline constexpr std::string_view kResumeTip =
    "Resume recording and insert the comment as a remark";
/// The captions of a Pause button that carries one (RecordingStyle::pauseCaption).
inline constexpr std::string_view kPauseCaption = "Pause";
inline constexpr std::string_view kResumeCaption = "Resume";
/// Followed by the file name Record moved on to because the one in the box exists.
inline constexpr std::string_view kNameInUsePrefix = "File name in use, recording to ";

/// Where a data file stands. Blocks are appended only while Recording.
enum class RecordState { Off, Recording, Paused };

/// One channel of the file: the engineering values of the counts +32768 and
/// -32768, its unit and its annotation.
struct FileChannel {
    double max = 32768;
    double min = -32768;
    std::string unit;
    std::string annotation;
};

/// What the recording controls of a window show.
struct RecordingView {
    /// The full path of the next or current data file.
    std::string fileBox;
    bool fileBoxVisible = true;
    /// A file is open (recording or paused): its name cannot be edited.
    bool fileBoxLocked = false;
    /// "Lumbex File:", or "Comment:" while paused.
    std::string fileLabel{kFileLabel};
    /// The comment box, shown in the place of the file-name box while paused.
    std::string comment;
    bool commentVisible = false;
    bool recordVisible = true;
    bool closeVisible = true;
    std::string pauseTip{kPauseTip};
    /// The Pause button's caption; empty: the picture alone.
    std::string pauseCaption;
    bool recordEnabled = false;
    bool closeEnabled = false;
    bool pauseEnabled = false;
    /// A line about the latest Record: the name it moved on to because the
    /// one typed was in use, or (where a recorder shows it there) the writer's
    /// error. Empty otherwise.
    std::string fileNotice;
};

/// Where the recorders differ in how they record.
struct RecordingStyle {
    /// Each file channel gets its annotation.
    bool annotations = true;
    /// Close proposes the next name when the file lies in the data directory.
    bool nextNameOnClose = true;
    /// A writer error replaces the file-name box's text with the error, and
    /// Record waits for a new name; otherwise the error shows as the notice
    /// and the box keeps its name.
    bool errorInFileBox = true;
    /// The Pause button also carries a caption: "Pause", or "Resume" while paused.
    bool pauseCaption = false;
};

/// The recording of one recorder, over its data-file writer and the
/// recording part of its view. Handlers run on the window's thread.
///
/// A name in use never ends a Record: the writer refuses it (it never
/// replaces a file), and Record tries the next names by the counting rule
/// until the writer creates one, then shows that name in the box with a
/// notice. Trying is the only test of a name, so two recorders racing for
/// one name cannot both get it.
class Session {
  public:
    /// `view` and `writer` must outlive the session; `dataDirectory` is the
    /// default data directory (made when a recording goes there).
    Session(datafile::DataFileWriter& writer, RecordingView& view, std::string dataDirectory,
            RecordingStyle style);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    /// Called after a writer error has ended the recording.
    void onEnded(std::function<void()> handler) { ended_ = std::move(handler); }
    /// Whether a run is going: Record is possible only then.
    void setRunning(bool running) { running_ = running; }

    RecordState state() const { return state_; }
    bool recording() const { return state_ == RecordState::Recording; }
    const std::string& dataDirectory() const { return dataDirectory_; }
    /// The file-name box as the view shows it.
    const std::string& fileBox() const { return view_.fileBox; }

    /// The Record button: the file named in the box, with these channels.
    /// Returns whether recording is on afterwards.
    bool record(double rate, const std::vector<FileChannel>& channels);
    /// A block of the run: stored while recording.
    void append(const acq::CountBlock& block);
    /// A gap mark while recording: what follows does not continue what came before.
    void gapMark();
    /// The Pause button: pauses, or resumes with the comment and a gap mark.
    void pause();
    /// The Close button: closes the file and puts the next name in the box.
    /// Returns whether a file was open.
    bool close();
    /// Ends a recording or a pause without a new name (Stop, the window
    /// closing while paused) and restores the recording view.
    void end();
    /// The window closes: Close while recording, end() while paused.
    void exit();

    /// The file-name box's text; ignored while a file is open, whose name
    /// the box shows.
    void setFileBox(std::string text) {
        if (state_ == RecordState::Off) {
            view_.fileBox = std::move(text);
        }
    }
    void setComment(std::string text) { view_.comment = std::move(text); }

  private:
    void onError(const datafile::WriterError& error);
    void fail();
    void restoreView();

    datafile::DataFileWriter& writer_;
    RecordingView& view_;
    std::string dataDirectory_;
    RecordingStyle style_;
    std::function<void()> ended_;
    bool running_ = false;
    RecordState state_ = RecordState::Off;
    /// While Record opens a file: the open's error, kept for Record to decide.
    bool opening_ = false;
    std::optional<datafile::WriterError> openError_;
};

}  // namespace recording
