/*
 * Carries out the run handling that every recorder core shares. The shell is the acquisition's
 * listener for its whole lifetime. It ends a run on overrun, on a stopped acquisition or on server
 * loss. It reads blocks and channel scales for the block handler, and it reads and writes the
 * settings around the file-name box. A derived core supplies stopRun and its own settings keys,
 * which these paths call.
 */
#include "common/recording/recorder_shell.h"

#include <algorithm>

#include "common/recording/file_name.h"
#include "common/settings/ini.h"

namespace recording {

std::string numberedKey(std::string_view key, int index) {
    std::string k(key);
    k += std::to_string(index);
    return k;
}

RecorderShell::RecorderShell(ShellPorts ports, std::string station, std::string dataDirectory,
                             ShellStyle style, RunView& run, RecordingView& recording)
    : ports_(ports),
      station_(std::move(station)),
      dataDirectory_(std::move(dataDirectory)),
      style_(style),
      run_(run),
      session_(ports_.writer, recording, dataDirectory_, style.recording) {
    run_.title = station_;
    ports_.acquisition.setListener(this);
}

RecorderShell::~RecorderShell() {
    // The acquisition must not keep a pointer to a shell that no longer exists.
    ports_.acquisition.setListener(nullptr);
}

void RecorderShell::stop() {
    // Outside a run Stop does nothing, so through stop, stopRun is reached only while running_ is
    // set.
    if (running_) {
        stopRun();
    }
}

void RecorderShell::closeFile() {
    (void)session_.close();
}

void RecorderShell::onDataOverrun() {
    // An overrun after the run has ended is ignored and shows no message.
    if (!running_) {
        return;
    }
    stopRun();
    message(kTooSlow);
}

void RecorderShell::onAcquisitionStopped() {
    stop();
}

void RecorderShell::onServerClosed() {
    // The window ends at once; a run ends first so that an open data file is
    // closed and nothing recorded is lost.
    stop();
    run_.quit = true;
}

void RecorderShell::message(std::string_view text, ui::Icon icon) {
    // An empty messageTitle falls back to the station name.
    ports_.dialogs.message(text, style_.messageTitle.empty() ? station_ : style_.messageTitle,
                           icon);
}

bool RecorderShell::refuse() {
    (void)ports_.acquisition.detach();
    run_.startEnabled = true;
    run_.stopEnabled = false;
    return false;
}

int RecorderShell::channelCountOrZero() {
    const auto n = ports_.acquisition.channelCount();
    // An unknown count gives 0, and a known one is held to 0 ... 256: -1 gives 0 and 300 gives
    // 256.
    return n ? std::clamp(*n, 0, 256) : 0;
}

const acq::CountBlock* RecorderShell::readBlock(int channels) {
    if (!running_) {
        return nullptr;
    }
    auto read = ports_.acquisition.newestBlockCounts();
    if (!read) {
        stopRun();
        return nullptr;
    }
    // The block is kept in block_, so the returned pointer stays valid until the next readBlock.
    block_ = std::move(read).value();
    if (block_.scans() == 0) {
        return nullptr;  // nothing new
    }
    // For example, a run expecting 8 channels that reads a 6-channel block ends here.
    if (block_.channels() != channels) {
        stopRun();
        return nullptr;
    }
    return &block_;
}

bool RecorderShell::readScales(const std::vector<std::uint8_t>& wanted, std::vector<double>& slopes,
                               std::vector<double>& intercepts) {
    // slopes and intercepts must be at least as long as wanted; entries of unwanted channels keep
    // their old values.
    for (std::size_t c = 0; c < wanted.size(); ++c) {
        if (!wanted[c]) {
            continue;
        }
        const auto slope = ports_.acquisition.slope(static_cast<int>(c));
        const auto intercept = ports_.acquisition.intercept(static_cast<int>(c));
        if (!slope || !intercept) {
            stopRun();
            return false;
        }
        slopes[c] = *slope;
        intercepts[c] = *intercept;
    }
    return true;
}

void RecorderShell::readSettings() {
    const settings::Profile profile(style_.settingsFile);
    // Every key is read from the station's section of the settings file.
    const SettingGet get = [&](const std::string& key, std::string_view fallback) {
        return profile.get(station_, key, fallback);
    };
    readOwnSettings(profile, get);
    // When the settings do not keep the file name, the box is always the data directory followed
    // by the default file, whatever was saved before.
    if (!style_.fileNameInSettings) {
        session_.setFileBox(dataDirectory_ + std::string(style_.defaultLogFile));
        return;
    }
    const std::string file = get(std::string(kLogFileKey), style_.defaultLogFile);
    // The directory falls back to the data directory. It is joined to the file with no separator,
    // which works because splitName stores the directory with its trailing slash.
    const std::string directory = get(std::string(kLogFileDirKey), dataDirectory_);
    session_.setFileBox(directory + file);
}

void RecorderShell::writeSettings() {
    settings::Batch batch;
    const SettingPut put = [&](const std::string& key, std::string_view value) {
        // A value the ini store cannot hold is left out, and the rest of the batch is still
        // written.
        if (settings::ini::writable(station_, key, value)) {
            batch.putIfChanged(station_, key, value);
        }
    };
    writeOwnSettings(batch, put);
    const std::string& box = session_.fileBox();
    // A box that holds kFileAccessError is not written out as a file name.
    if (style_.fileNameInSettings && box != kFileAccessError) {
        const SplitName name = splitName(box);
        put(std::string(kLogFileKey), name.file);
        put(std::string(kLogFileDirKey), name.directory);
    }
    (void)settings::Profile(style_.settingsFile).put(batch);
}

}  // namespace recording
