/*
 * Ties the shared channel recorder to the dynamometer's serial link: the configured channels are
 * filled from link readings instead of calculated expressions. Start opens the link before it
 * checks the channels, so every refusal after the open stops the link again, and onRunEnded stops
 * it when a run ends. Each data block first collects the link's replies and then assembles the
 * acquired counts with them, passing the link's last reading through assembleBlock and back so it
 * carries into later blocks. The "L+ R-" flag is kept in step in view_, linkSettings_ and the
 * link.
 */
#include "tools/dynamometer/core/recorder.h"

#include "common/expr/number_text.h"
#include "common/settings/values.h"
#include "tools/dynamometer/core/link_texts.h"

namespace dynamometer {

namespace {

// The shell's style: the pause caption on, this recorder's settings file and message title, and
// the shared default data log name.
constexpr recording::ShellStyle kStyle{.recording = recording::RecordingStyle{.pauseCaption = true},
                                       .settingsFile = text::kSettingsFile,
                                       .defaultLogFile = recording::kDefaultDataLogFile,
                                       .messageTitle = text::kMessageTitle};

}  // namespace

// view_ lives in the ViewHolder base, which is declared first and so is built before
// ChannelRecorder takes a reference to it; link_ is a member and is built after both bases.
Recorder::Recorder(Ports ports, std::string station, std::string dataDirectory)
    : ChannelRecorder({ports.acquisition, ports.chart, ports.writer, ports.dialogs},
                      std::move(station), std::move(dataDirectory), kStyle, view_),
      link_({ports.serial, ports.clock, ports.timer, ports.wait, ports.dialogs},
            std::string(text::kMessageTitle)) {
    view_.frameCaption = std::string(text::kFrameCaption);
}

// --- Editor ----------------------------------------------------------------

std::string* Recorder::editorText(recording::EditorBox box) {
    EditorBoxes& e = view_.editor;
    // Indexed by the EditorBox value, so the order must follow that enum; the label slot is null
    // because that box only shows text.
    std::array<std::string*, 5> boxes{&e.max, &e.min, nullptr, &e.unit, &e.annotation};
    return boxes[static_cast<std::size_t>(box)];
}

std::string Recorder::configuredEntry(int j) const {
    // Entries count from 1: j = 0 gives "Cal 1".
    return std::string(text::kChannelPrefix) + std::to_string(j + 1);
}

void Recorder::showConfigured(int j) {
    const DynoChannel& c = channels_.channels[static_cast<std::size_t>(j)];
    // The label box gets the channel's fixed label under the current sign convention, not stored
    // text.
    view_.editor = {expr::generalText(c.max), expr::generalText(c.min),
                    std::string(channelLabel(j, view_.leftPositive)), c.unit, c.annotation};
}

void Recorder::showAcquired(const OutputChannel& out) {
    view_.editor = {expr::generalText(out.max), expr::generalText(out.min),
                    std::string(recording::kPhysicalChannelPrefix) + std::to_string(out.physical),
                    out.unit, out.annotation};
}

void Recorder::storeEditor() {
    // The label box is not read back; max and min go through settings::toNumber.
    DynoChannel& c = channels_.channels[static_cast<std::size_t>(selectedChannel())];
    c.max = settings::toNumber(view_.editor.max);
    c.min = settings::toNumber(view_.editor.min);
    c.unit = view_.editor.unit;
    c.annotation = view_.editor.annotation;
}

void Recorder::setLeftPositive(bool on) {
    view_.leftPositive = on;
    linkSettings_.leftPositive = on;
    link_.setLeftPositive(on);
    // The box shows the label of the channel selected in the list.
    const int index = view_.channelBoxIndex;
    if (index >= 0 && index < static_cast<int>(view_.channelBox.size())) {
        // While running, list entries are outputs, and only calculated ones (the configured
        // channels, whose source is their index) get a label here; when stopped the list index is
        // the configured channel's index.
        const bool dyno = !running_ || outputs_[static_cast<std::size_t>(index)].calculated;
        const int j = running_ ? outputs_[static_cast<std::size_t>(index)].source : index;
        if (dyno) {
            view_.editor.label = std::string(channelLabel(j, on));
        }
    }
}

void Recorder::setLinkSettings(const LinkSettings& settings) {
    // The sign flag belongs to the "L+ R-" box, not the dialog, so the current flag survives the
    // dialog's OK.
    const bool leftPositive = linkSettings_.leftPositive;
    linkSettings_ = settings;
    linkSettings_.leftPositive = leftPositive;
}

// --- Start and Stop ----------------------------------------------------------

bool Recorder::start() {
    if (running_) {
        return false;
    }
    // Editor text is stored first, so unsaved Max and Min edits take part in the checks below.
    storeEditor();
    // The link first: the port and the initialisation lines.
    link_.setLeftPositive(view_.leftPositive);
    if (!link_.open(linkSettings_)) {
        message(text::kInvalidPort);
        return false;
    }
    (void)countIncluded();
    for (const DynoChannel& c : channels_.channels) {
        // Equal max and min would make a channel's scaling meaningless; the run is refused and the
        // link opened above is closed.
        if (c.max == c.min) {
            message(recording::kMinMaxSame);
            (void)refuse();
            link_.stop();
            return false;
        }
    }
    // From here on each refusal must stop the link, which is already open.
    if (!checkChannelTotal(kDynoChannels)) {
        link_.stop();
        return false;
    }
    std::vector<OutputChannel> own;
    for (int j = 0; j < kDynoChannels; ++j) {
        const DynoChannel& c = channels_.channels[static_cast<std::size_t>(j)];
        // The display pattern's places come from the shell.
        own.push_back(OutputChannel{true, j, 0, c.max, c.min, c.unit, c.annotation, 0});
        // Scalings are fixed for the run from max and min and used for every block.
        scalings_[static_cast<std::size_t>(j)] = scalingFor(c.max, c.min);
    }
    beginRun(std::move(own));
    link_.startPolling();
    // The port lists are hidden here and onRunEnded never shows them again, so they show the
    // loaded values only until the first Start.
    view_.configDynoVisible = false;
    view_.leftPositiveVisible = false;
    view_.portListsVisible = false;
    view_.statusVisible = true;
    view_.status = link_.status();
    return true;
}

void Recorder::onRunEnded() {
    link_.stop();
    view_.configDynoVisible = true;
    view_.leftPositiveVisible = true;
    view_.statusVisible = false;
}

// --- The block pipeline ----------------------------------------------------

void Recorder::onNewData() {
    // Blocks arriving outside a run are ignored.
    if (!running_) {
        return;
    }
    auto read = ports_.acquisition.newestBlockCounts();
    if (!read) {
        stopRun();
        message(text::kLinkTerminated);
        return;
    }
    const acq::CountBlock& counts = *read;
    // A block without scans does not collect, so the link's replies wait for the next block that
    // has scans.
    if (counts.scans() == 0) {
        return;
    }
    // The link's readings come first, so that a block whose replies cannot
    // be used still charts and records its acquired channels with the last
    // reading carried.
    const Collection& c = link_.collect();
    view_.status = link_.status();
    // The last included channel is taken as the highest; with included {0, 3} and a 3-channel
    // block, 3 >= 3 and the block is skipped after its readings were collected.
    if (!includedChannels_.empty() && includedChannels_.back() >= counts.channels()) {
        // A block laid out for another scan list cannot be read: skipped.
        return;
    }
    // A copy of the last reading goes through assembleBlock, which may change it, and back into
    // the link for the next block.
    Reading last = link_.last();
    assembleBlock(counts, includedChannels_, c.readings, {true, true}, scalings_, output_, last);
    link_.setLast(last);
    publish(output_);
}

// --- Settings --------------------------------------------------------------

void Recorder::readChannelKeys(const settings::Profile& profile,
                               const recording::SettingGet& /*get*/) {
    // Both come from the section named by the station.
    channels_ = readChannelSettings(profile, station_);
    linkSettings_ = readLinkSettings(profile, station_);
    view_.leftPositive = linkSettings_.leftPositive;
    link_.setLeftPositive(linkSettings_.leftPositive);
    // The window fills its lists from these texts only while they are empty.
    view_.portList = linkSettings_.com;
    view_.baudList = linkSettings_.baud;
}

void Recorder::writeChannelKeys(settings::Batch& /*batch*/, const recording::SettingPut& put) {
    // Key by key through the shell's filter: a value the file cannot hold
    // (a line break) is left out alone instead of failing the whole batch.
    writeChannelSettings(put, channels_, view_.leftPositive);
    writeLinkSettings(put, linkSettings_);
}

}  // namespace dynamometer
