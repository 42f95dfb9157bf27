#pragma once

#include <QBoxLayout>
#include <QLabel>
#include <QObject>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/acquisition/acquisition_control.h"
#include "common/alarms/condition_row.h"
#include "common/clock/qt_timer.h"
#include "common/ui/dialogs.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMainWindow;
class QVBoxLayout;
class QWidget;

/// The window pieces the alarm tools share.
namespace alarms::qt {

/// An editable list: typed texts stay, since the rules read any text (an
/// unknown mode acts as "Reset", an unknown condition does nothing).
QComboBox* listBox(QWidget* parent, const QString& name, std::span<const std::string_view> entries,
                   int width);
/// Shows `text` in a list without firing its change signal; only when it differs.
void setComboText(QComboBox* box, const std::string& text);

/// The frame of an alarm tool's window: a column on the central widget
/// whose first part is the grid of the rows.
struct RowsFrame {
    QWidget* central = nullptr;
    QVBoxLayout* column = nullptr;
    QGridLayout* grid = nullptr;
};
RowsFrame buildRowsFrame(QMainWindow& window);

/// The side of a row's indicator in pixels.
inline constexpr int kIndicatorSize = 14;
/// Paints a row's indicator, a square label of kIndicatorSize pixels, as a
/// disc of `colour`.
void paintIndicator(QLabel* indicator, ui::Colour colour);

/// The message line of the output tools: wrapped, in dark red, hidden until
/// it has something to say.
QLabel* messageLine(QWidget* parent);

/// The two lines every output and alarm tool shows about the device: why it
/// is not watching (hidden while it watches) and the word last written to
/// the outputs (read-only, always shown). Object names "watchLine" and
/// "outputWord".
struct WatchLines {
    QLabel* watch = nullptr;
    QLabel* word = nullptr;
    /// Made on `parent` and added to `layout` one under the other.
    WatchLines(QWidget* parent, QBoxLayout* layout);
    void draw(const std::string& watchLine, const std::string& outputWord);
};

/// Holds the window's width between `minWidth` and `maxWidth` and its height
/// at `maxHeight` at most, all in twips (15 per pixel at 96 dots per inch).
/// Call it once the rows are built: the rows' layout keeps the window at
/// least as wide as they need, so a row that widens (its second value shown)
/// widens the window rather than squeezing its controls over each other.
void limitSize(QMainWindow& window, int minWidth, int maxWidth, int maxHeight);

/// What a user does to the boxes of a row; each gets the new text.
struct RowEdits {
    std::function<void(std::string)> channel;
    std::function<void(std::string)> condition;
    std::function<void(std::string)> first;
    std::function<void(std::string)> second;
    std::function<void(std::string)> mode;
};

/// The widgets of one channel-condition row: the channel box, "is", the
/// condition list, the first value, "and" with the second value, the unit
/// label, the row-mode list and the indicator. Each tool places them in its
/// own grid; drawing a ConditionRowView into them is shared.
class ConditionRowWidgets {
  public:
    /// Builds the widgets under `parent`, named by kind and row ("channel3",
    /// "mode3", ...); the row-mode list offers `modes`.
    ConditionRowWidgets(QWidget* parent, int row, std::span<const std::string_view> modes);

    /// Places the channel box, "is", the condition list, the first value,
    /// "and" and the second value in six columns from `channelColumn` of grid
    /// row `row`; the unit goes where draw() puts it.
    void placeCondition(QGridLayout* grid, int row, int channelColumn);
    /// Hands every edit of the row's boxes to `edits`, in `context`.
    void connectEdits(QObject* context, RowEdits edits);

    /// Draws the row's texts, puts the unit in the place of "and" or in
    /// `afterSecondColumn` as the view says, shows "and" with the second value
    /// when `conditionShown` and the view asks for them, and repaints the
    /// indicator only when its colour changed. `conditionShown` also shows the
    /// channel box, "is", the condition list and the first value; the unit
    /// label is shown with `unitShown`.
    void draw(const ConditionRowView& view, bool conditionShown, bool unitShown,
              int afterSecondColumn);
    /// Enables or disables the channel, condition and value boxes with their words.
    void enableCondition(bool enabled);

    QLineEdit* channel = nullptr;
    QLabel* is = nullptr;
    QComboBox* condition = nullptr;
    QLineEdit* first = nullptr;
    QLabel* andWord = nullptr;
    QLineEdit* second = nullptr;
    QLabel* unit = nullptr;
    QComboBox* mode = nullptr;
    QLabel* indicator = nullptr;

  private:
    QGridLayout* grid_ = nullptr;
    int row_ = 0;
    int andColumn_ = 0;
    int unitColumn_ = -1;
    ui::Colour painted_ = kNeutral;
};

/// A Qt timer whose every tick is followed by the window's `after`.
class FollowedTimer final : public clk::Timer {
  public:
    explicit FollowedTimer(std::function<void()> after) : after_(std::move(after)) {}
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override {
        timer_.start(interval, [this, tick = std::move(tick)] {
            tick();
            after_();
        });
    }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.active(); }
    std::chrono::milliseconds interval() const override { return timer_.interval(); }

  private:
    clk::QtTimer timer_;
    std::function<void()> after_;
};

}  // namespace alarms::qt
