#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/block.h"
#include "common/chart/chart.h"
#include "common/recording/channel_selection.h"
#include "common/recording/display_controls.h"
#include "common/recording/recorder_shell.h"

/// The shell of the calculated-channel recorders: chosen acquired channels
/// and the recorder's own channels (formulas, a dynamometer's torque and
/// speed) charted and recorded together.
///
/// What the shell does for every such recorder: the channel box and the
/// editor's place in it (selectEntry), the output channels of a run (the
/// acquired ones first), the Start and Stop view flags, the labels beside
/// the chart, "Chart It", the Display frame, channel selection, Record,
/// Pause and Close, the reading of the active channel, the settings of the
/// included channels, the file name and the chart, and exit.
///
/// What a recorder gives (the pure virtual members below): its configured
/// channels as the channel box lists them while stopped, how the editor
/// shows one of them or an acquired channel, the enabling of its editor
/// boxes, its settings keys; optionally the file range of its channels and
/// what else ends with a run. Its Start runs its own checks between
/// countIncluded() / checkChannelTotal() and beginRun(); its block handler
/// builds `output_` and ends with publish().
namespace recording {

/// The largest number of output channels (included acquired plus the recorder's own).
inline constexpr int kMaxOutputChannels = 16;

inline constexpr std::string_view kMinMaxSame = "Min/Max value should not be the same";
inline constexpr std::string_view kTooManyPrefix = "Please remove at least ";
inline constexpr std::string_view kTooManySuffix =
    " Lumbex channels so that the total channel count (Lumbex Channels + Calculated "
    "Channels) is no more than 16";
inline constexpr std::string_view kConfigChannels = "Config Channels";
inline constexpr std::string_view kAllChannels = "All Channels";
inline constexpr std::string_view kActiveChannel = "Active Channel";
inline constexpr std::string_view kAcquiredPrefix = "Lbx #   ";
inline constexpr std::string_view kAnnotationPrefix = "Lbx Physical Chn=";
/// The expression box of an acquired channel during a run.
inline constexpr std::string_view kPhysicalChannelPrefix = "Lumbex Physical Channel:";
// Setting keys of the recorder's own channels, each followed by the channel index.
inline constexpr std::string_view kMaxCalChnKey = "MaxCalChn";
inline constexpr std::string_view kMaxKey = "Max";
inline constexpr std::string_view kMinKey = "Min";
inline constexpr std::string_view kUnitKey = "Unit";
inline constexpr std::string_view kAnnotationKey = "Annotation";
inline constexpr std::string_view kIncludeLbxChannelKey = "IncludeLbxChannel";
inline constexpr std::string_view kDefaultDataLogFile = "DATA000000.LBX";

/// The editor boxes of the channel frame, in the order of EditorTexts.
enum class EditorBox { Max, Min, Expression, Unit, Annotation };
/// The five editor boxes' texts or enabled flags, in EditorBox order.
using EditorTexts = std::array<std::string, 5>;
using EditorFlags = std::array<bool, 5>;

/// What the window of a calculated-channel recorder shows besides the
/// recorder's own editor boxes.
struct ChannelView : RunView, RecordingView, DisplayView {
    /// The channel frame's caption.
    std::string frameCaption{kConfigChannels};
    /// Record disables the annotation box until the file ends.
    bool annotationBoxEnabled = true;
    bool channelSelectEnabled = true;
    std::vector<std::string> channelBox;
    int channelBoxIndex = 0;
    bool chartIt = true;
    bool chartItEnabled = true;

    bool spreadEnabled = false;
    /// "Load Config" and "Save Config".
    bool menuEnabled = true;

    // Beside the chart.
    bool maxLabelEnabled = false;
    bool readingLabelEnabled = false;
    bool minLabelEnabled = false;
    /// The active channel's engineering value at the last scan of the latest
    /// block; nothing before the first block of a run.
    std::optional<double> reading;
    std::string maxLabel;
    std::string readingText;
    std::string minLabel;
    /// The active-channel swatch; nothing paints it in the window's background colour.
    std::optional<chart::Colour> swatch;
};

/// One channel of a run's output blocks: an included acquired channel or one
/// of the recorder's own, with the range, unit and annotation the chart
/// labels and the data file use.
struct OutputChannel {
    /// One of the recorder's own channels (`source` is its index).
    bool calculated = false;
    int source = 0;    ///< acquired channel number, or the recorder's channel index
    int physical = 0;  ///< acquired channels: the physical channel number
    double max = 0;    ///< engineering value of the count +32768
    double min = 0;    ///< engineering value of the count -32768
    std::string unit;
    std::string annotation;
    int places = 0;  ///< places after the point of its display pattern
};

class ChannelRecorder : public RecorderShell {
  public:
    ~ChannelRecorder() override;

    /// The window loads: read the settings, fill the editor and the channel
    /// box, apply the chart settings.
    void load() override;
    /// The window closes: end a run (Close while recording, the file closed
    /// while paused), write the settings.
    void exit() override;

    /// The user picked entry `index` of the channel box.
    void selectEntry(int index);
    /// The user typed into an editor box.
    void setBox(EditorBox box, std::string text);

    // Recording.
    void record() override;
    void pause();
    void closeFile() override;
    void setComment(std::string text) { session_.setComment(std::move(text)); }

    // Display controls.
    void setChartIt(bool on);
    void setScroll(bool on) { display_.setScroll(on); }
    void setEraseBar(bool on) { display_.setEraseBar(on); }
    void setMarkActiveChannel(bool on) { display_.setMarkActiveChannel(on); }
    void setStepText(std::string text) { display_.setStepText(std::move(text)); }
    void copyToClipboard() { display_.copyToClipboard(); }
    /// Gives each output channel its own band of the chart (during a run).
    void spreadTraces();
    /// "FS": the active trace shows its full range again.
    void fullScale();
    /// A click on the Max or Min label switches the label mode.
    void toggleLabelMode();
    /// The chart's range-changed event: the labels follow the active trace's range.
    void onChartRangeChanged() { refreshLabels(); }
    /// The chart's height in pixels, for the per-division labels.
    void setChartHeight(int pixels);

    // Channel selection.
    /// The dialog's state as it opens.
    ChannelSelection openChannelSelection();
    /// The dialog's OK with an acceptable right list.
    void applyChannelSelection(const std::array<bool, 256>& flags);
    /// Inclusion flags of acquired channels 0 ... 255.
    const std::array<bool, 256>& included() const { return included_; }
    void setIncluded(const std::array<bool, 256>& flags) { included_ = flags; }

    // The current (or latest) run.
    const std::vector<OutputChannel>& outputChannels() const { return outputs_; }
    int includedCount() const { return na_; }
    int activeChannel() const { return active_; }
    double sampleRate() const { return rate_; }

  protected:
    ChannelRecorder(ShellPorts ports, std::string station, std::string dataDirectory,
                    ShellStyle style, ChannelView& view);

    // What the recorder gives.
    /// Its channels as the channel box lists them while stopped.
    virtual int configuredCount() const = 0;
    virtual std::string configuredEntry(int k) const = 0;
    /// The text of an editor box in the view; null for a box that only
    /// shows (a fixed label).
    virtual std::string* editorText(EditorBox box) = 0;
    /// The editor boxes into the selected channel (selectedChannel()).
    virtual void storeEditor() = 0;
    /// The editor shows its channel k.
    virtual void showConfigured(int k) = 0;
    /// During a run: the editor shows an acquired output channel.
    virtual void showAcquired(const OutputChannel& out) = 0;
    /// Enables the boxes a run locks (not the annotation box).
    virtual void setEditorEnabled(bool on) = 0;
    /// The keys of its channels; the included channels and the chart
    /// settings follow.
    virtual void readChannelKeys(const settings::Profile& profile, const SettingGet& get) = 0;
    virtual void writeChannelKeys(settings::Batch& batch, const SettingPut& put) = 0;
    /// The file's channel for an output channel; by default its own range.
    virtual FileChannel fileChannel(const OutputChannel& out) const;
    /// What else ends when a run ends (Stop or exit).
    virtual void onRunEnded() {}
    /// The reading label's text for the active channel's value; by default
    /// the value in the channel's display pattern followed by its unit.
    virtual std::string readingText(double value, const OutputChannel& out) const;

    // Steps of the recorder's Start.
    /// Attaches and counts the included acquired channels; returns the
    /// acquisition's channel count.
    int countIncluded();
    /// With `own` channels of the recorder: refuses (with the message) a
    /// total above kMaxOutputChannels.
    bool checkChannelTotal(int own);
    /// Passed every check: detaches, locks the editor, builds the output
    /// channels (the included acquired ones, then `own`), switches the
    /// acquisition to block delivery and shows the run. `prepare` runs
    /// between the two delivery modes (formulas compiled, tables reset).
    void beginRun(std::vector<OutputChannel> own, const std::function<void()>& prepare = {});
    /// The active channel's reading, then the block to the chart and the file.
    void publish(const acq::CountBlock& block);

    void stopRun() override;
    void readOwnSettings(const settings::Profile& profile, const SettingGet& get) final;
    void writeOwnSettings(settings::Batch& batch, const SettingPut& put) final;

    int selectedChannel() const { return selected_; }
    const std::vector<int>& includedChannels() const { return includedChannels_; }

    ChannelView& cview_;
    DisplayControls display_;
    std::array<bool, 256> included_{};
    /// The acquisition's channel count at the latest Start.
    int channels_ = 0;
    int na_ = 0;
    int active_ = 0;
    double rate_ = 0;
    std::vector<OutputChannel> outputs_;
    std::vector<int> includedChannels_;
    /// The output block the recorder's block handler builds.
    acq::CountBlock output_;

  private:
    void refreshLabels();
    void setChartItFromMask(int trace);
    void fillConfiguredBox();
    void recount(int n);

    int selected_ = 0;
    /// The trace whose mask bit the "Chart It" box shows.
    int chartItTrace_ = 0;
    int chartHeight_ = 0;
};

}  // namespace recording
