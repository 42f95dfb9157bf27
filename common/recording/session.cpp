#include "common/recording/session.h"

#include "common/recording/file_name.h"

namespace recording {

namespace {

// Names Record tries after the box's one before it gives up: enough for any
// folder a person fills by hand, and a bound when every try fails.
constexpr int kNameTries = 10000;

}  // namespace

Session::Session(datafile::DataFileWriter& writer, RecordingView& view, std::string dataDirectory,
                 RecordingStyle style)
    : writer_(writer), view_(view), dataDirectory_(std::move(dataDirectory)), style_(style) {
    writer_.onOpenError([this](const datafile::WriterError& e) { onError(e); });
    writer_.onWriteError([this](const datafile::WriterError& e) { onError(e); });
    if (style_.pauseCaption) {
        view_.pauseCaption = std::string(kPauseCaption);
    }
}

Session::~Session() {
    writer_.onOpenError(nullptr);
    writer_.onWriteError(nullptr);
}

bool Session::record(double rate, const std::vector<FileChannel>& channels) {
    if (state_ != RecordState::Off || !running_ ||
        (style_.errorInFileBox && view_.fileBox == kFileAccessError)) {
        return false;
    }
    view_.fileNotice.clear();
    view_.recordEnabled = false;
    view_.closeEnabled = true;
    view_.pauseEnabled = true;

    // The first recording on a new machine: the default data directory may
    // not exist yet. Other directories are the user's to make. A folder that
    // cannot be made (a file in its place, no permission) is the file-access
    // error at once: no file is tried in it.
    if (inDataDirectory(view_.fileBox, dataDirectory_) &&
        !writer_.makeDirectories(dataDirectory_)) {
        fail();
        return false;
    }

    writer_.setChannelCount(static_cast<std::int16_t>(channels.size()));
    writer_.setPath(view_.fileBox);
    writer_.setSampleRate(rate);
    for (std::size_t j = 0; j < channels.size(); ++j) {
        const FileChannel& c = channels[j];
        const auto channel = static_cast<std::int16_t>(j);
        writer_.setRange(c.max, c.min, channel);
        writer_.setUnit(c.unit, channel);
        if (style_.annotations) {
            writer_.setAnnotation(channel, c.annotation);
        }
    }
    std::string path = view_.fileBox;
    for (int tries = 0;; ++tries) {
        openError_.reset();
        opening_ = true;
        writer_.open();
        opening_ = false;
        if (!openError_) {
            break;
        }
        if (!openError_->nameInUse() || tries == kNameTries) {
            fail();
            return false;
        }
        // The writer keeps every file it made: the next name by the
        // counting rule, tried by creating it.
        path = countedUp(path);
        writer_.setPath(path);
    }
    state_ = RecordState::Recording;
    view_.fileBoxLocked = true;
    if (path != view_.fileBox) {
        view_.fileBox = path;
        view_.fileNotice = std::string(kNameInUsePrefix) + splitName(path).file;
    }
    return true;
}

void Session::append(const acq::CountBlock& block) {
    if (state_ == RecordState::Recording) {
        writer_.append(block);
    }
}

void Session::gapMark() {
    if (state_ == RecordState::Recording) {
        writer_.gapMark(1);
    }
}

void Session::pause() {
    if (state_ == RecordState::Recording) {
        state_ = RecordState::Paused;
        view_.commentVisible = true;
        view_.fileBoxVisible = false;
        view_.recordVisible = false;
        view_.closeVisible = false;
        view_.fileLabel = std::string(kCommentLabel);
        view_.pauseTip = std::string(kResumeTip);
        if (style_.pauseCaption) {
            view_.pauseCaption = std::string(kResumeCaption);
        }
        return;
    }
    if (state_ == RecordState::Paused) {
        state_ = RecordState::Recording;
        writer_.comment(view_.comment);
        view_.comment.clear();
        writer_.gapMark(1);
        restoreView();
    }
}

bool Session::close() {
    if (state_ != RecordState::Recording) {
        return false;
    }
    state_ = RecordState::Off;
    view_.fileBoxLocked = false;
    view_.recordEnabled = running_;
    view_.closeEnabled = false;
    view_.pauseEnabled = false;
    writer_.close();
    if (style_.nextNameOnClose && view_.fileBox != kFileAccessError) {
        if (auto next = nextFileName(view_.fileBox, dataDirectory_)) {
            view_.fileBox = std::move(*next);
        }
    }
    return true;
}

void Session::end() {
    if (state_ != RecordState::Off) {
        state_ = RecordState::Off;
        writer_.close();
    }
    view_.fileBoxLocked = false;
    view_.recordEnabled = running_;
    view_.closeEnabled = false;
    view_.pauseEnabled = false;
    restoreView();
}

void Session::exit() {
    if (state_ == RecordState::Recording) {
        close();
    } else if (state_ == RecordState::Paused) {
        // The name stays, but the file is closed so nothing recorded is lost.
        end();
    }
}

void Session::onError(const datafile::WriterError& error) {
    if (opening_) {
        openError_ = error;  // Record decides: the next name, or the error
        return;
    }
    fail();
}

void Session::fail() {
    state_ = RecordState::Off;
    view_.fileBoxLocked = false;
    if (style_.errorInFileBox) {
        view_.fileBox = std::string(kFileAccessError);
    } else {
        view_.fileNotice = std::string(kFileAccessError);
    }
    view_.recordEnabled = running_;
    view_.closeEnabled = false;
    view_.pauseEnabled = false;
    restoreView();
    writer_.close();
    if (ended_) {
        ended_();
    }
}

void Session::restoreView() {
    view_.commentVisible = false;
    view_.fileBoxVisible = true;
    view_.recordVisible = true;
    view_.closeVisible = true;
    view_.fileLabel = std::string(kFileLabel);
    view_.pauseTip = std::string(kPauseTip);
    if (style_.pauseCaption) {
        view_.pauseCaption = std::string(kPauseCaption);
    }
}

}  // namespace recording
