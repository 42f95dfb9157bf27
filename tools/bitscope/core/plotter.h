#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/acquisition/acquisition_control.h"
#include "common/chart/chart.h"
#include "common/ui/dialogs.h"
#include "tools/bitscope/core/bits.h"
#include "tools/bitscope/core/capture.h"
#include "tools/bitscope/core/texts.h"

namespace bitscope {

/// The outside pieces the plotter works through. All must outlive it.
struct Ports {
    acq::AcquisitionControl& acquisition;
    chart::Chart& chart;
    ui::Dialogs& dialogs;
};

/// Where the window puts the chart, in twips: the window is held at least
/// 9375 by 7440 twips, and the chart, 8655 by 5895 twips at that size, grows
/// and shrinks with it.
struct Layout {
    static constexpr int kMinWidth = 9375;
    static constexpr int kMinHeight = 7440;
    static constexpr int kChartWidthAtMin = 8655;
    static constexpr int kChartHeightAtMin = 5895;
    int width = 0;
    int height = 0;
    int chartWidth = 0;
    int chartHeight = 0;
};
Layout layoutFor(int width, int height);

/// One of the sixteen labels "15" ... "0" beside the traces.
struct BitLabel {
    bool visible = true;
    int top = 0;  ///< pixels from the window's top edge
    chart::Colour colour = 0xFF0000;
    bool border = false;
};

/// Everything the window shows, as plain data.
struct View {
    std::string title{text::kDefaultStation};
    /// The mode list's text (it also takes typed text).
    std::string modeText{text::kModes[0]};
    /// Check states of "Enable Bit 0" ... "Enable Bit 15".
    std::array<bool, kBits> bitEnabled{};
    bool bitBoxesEnabled = true;
    bool triggerOptionsVisible = false;
    std::array<bool, kBits> optionEnabled{};
    /// The selected "Trigger on Bit" option; -1 none.
    int triggerBit = -1;
    std::array<BitLabel, kBits> labels{};
    bool hiRes = false;
    std::string valueLabel;
    std::string statusLabel;
    bool startEnabled = true;
    bool stopEnabled = false;
    /// The 10 ms polling timer runs.
    bool timerOn = false;
    /// Window geometry in twips, as stored.
    int windowHeight = 7440;
    int windowWidth = 9030;
    int windowTop = 1000;
    int windowLeft = 1000;
    /// The program ends (no digital channel, or the server has gone).
    bool quit = false;
};

/// The digital-input plotter without its window: the sixteen bits of the
/// digital-input word drawn through the chart's bit-plot mode, continuously
/// (Scroll, Sweep) or as captures triggered on an edge of one bit, the value
/// label, chart clicks, the bit layout and the settings "bitscope.ini".
///
/// Every member runs on the window's thread. The window calls tick() every
/// 10 ms while view().timerOn.
class Plotter : public acq::AcquisitionListener {
  public:
    /// `tokens`: the command line's tokens (token 3 may set the search start).
    Plotter(Ports ports, std::string station, std::vector<std::string> tokens);
    ~Plotter() override;
    Plotter(const Plotter&) = delete;
    Plotter& operator=(const Plotter&) = delete;

    /// The window loads: chart set-up, command line, settings.
    void load();
    /// The window closes: the settings are written (the window first puts its
    /// geometry into setWindowGeometry).
    void exit();
    void setWindowGeometry(int top, int left, int height, int width);

    /// The user chose mode `mode` (0 to 3) from the list.
    void chooseMode(int mode);
    /// The user typed into the list's text box.
    void setModeText(std::string text) { view_.modeText = std::move(text); }
    /// A click on "Enable Bit i" that left it `checked`.
    void setBitEnabled(int bit, bool checked);
    /// "Trigger on Bit i" chosen.
    void selectTriggerBit(int bit);
    /// A click on a bit's label: selects its trigger option when shown.
    void clickBitLabel(int bit);
    void setHiRes(bool on) { view_.hiRes = on; }

    bool start();
    void stop();
    /// The 10 ms polling timer.
    void tick();
    /// The redraw button: the history again; in the trigger modes drawn as
    /// every capture is, its edge word under the marker.
    void redraw();
    /// The window has laid the chart out anew: its top edge and height in
    /// pixels (the chart's points across are read from the chart).
    void resized(int chartTop, int chartHeight);

    void onAcquisitionStopped() override;
    void onAcquisitionRunning() override;
    void onServerClosed() override;

    const View& view() const { return view_; }
    bool running() const { return running_; }
    int mode() const { return mode_; }
    int pretrigger() const { return pretrigger_; }
    int searchStart() const { return searchStart_; }
    int digitalChannel() const { return digital_; }
    int points() const { return capture_.points(); }
    std::uint16_t enabledMask() const;
    std::uint16_t triggerMask() const { return mask_; }
    std::uint16_t triggerLevel() const { return level_; }
    const Capture& capture() const { return capture_; }

    /// The chart's click event with the point index (negative: none). The
    /// plotter registers this as the chart's click handler; a window that
    /// registers its own must call it.
    void chartClicked(std::int32_t point);

  private:
    void readSettings();
    void writeSettings();
    void applyBitMask();
    void layout();
    void restartCapture();
    void tickContinuous();
    void tickTrigger();
    /// Draws the last capture with history word j at point j.
    void drawCapture();
    std::uint16_t wordOf(const acq::CountBlock& block, int scan) const;
    std::string packedText(std::uint16_t word) const;

    Ports ports_;
    std::string station_;
    std::vector<std::string> tokens_;
    View view_;
    bool running_ = false;
    int mode_ = 0;
    int searchStart_ = 0;
    int digital_ = 0;
    int pretrigger_ = 100;
    std::uint16_t mask_ = 0;
    std::uint16_t level_ = 0;
    int chartTop_ = 0;
    int chartHeight_ = 0;
    Capture capture_;
    /// Something has been appended to the chart: its sweep position counts.
    bool drawn_ = false;
    /// The acquisition's stop ended a run: its running notice starts it again.
    bool resumeOnRunning_ = false;
    std::vector<std::uint16_t> words_;  // one block's digital words, reused
};

}  // namespace bitscope
