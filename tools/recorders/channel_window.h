#pragma once

#include <array>
#include <functional>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/recording/channel_recorder.h"
#include "common/recording/qt/channel_dialog.h"
#include "common/recording/qt/recorder_window.h"
#include "common/ui/dialogs.h"
#include "platform/chart/scope_widget.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace recording {

/// The main window of a calculated-channel recorder (a ChannelRecorder),
/// laid out as every such recorder is: the chart with the Max, Reading and
/// Min labels, "FS", the spread button and the swatch beside it, placed in
/// twips on every resize; below it Start, Stop, Record, Pause and Close, the
/// file-name and comment boxes, "Clipboard!" and the notice line; the
/// channel frame (channel box, expression box, "Chart It", channel
/// selection, Max, Min, Unit and Annotation) beside the "Display" frame; the
/// "Load Config" and "Save Config" menu.
///
/// A recorder's window derives from it and gives only what is its own:
/// - construct, then make the core over chart() and call attach(core, view);
///   the destructor calls release() before the core goes;
/// - editor(): the texts and enabled flags of the five editor boxes from its
///   view;
/// - refreshOwn(): its own widgets (added to channelGrid() from row 2 on);
/// - the title of the channel-selection dialog (dialogTitle()).
class ChannelWindow : public RecorderWindow {
  public:
    ~ChannelWindow() override;

    scopewidget::ScopeWidget& chart() { return *chart_; }
    void refresh() override;

    /// Called with the channel-selection dialog before it runs modally, so
    /// that a test can work it.
    void setDialogHook(std::function<void(ChannelDialog&)> hook) { dialogHook_ = std::move(hook); }

  protected:
    ChannelWindow(acq::AcquisitionControl& acquisition, ui::Dialogs& dialogs, QWidget* parent);

    void attach(ChannelRecorder& recorder, const ChannelView& view);

    virtual void editor(EditorTexts& texts, EditorFlags& enabled) const = 0;
    virtual void refreshOwn() {}
    virtual std::string dialogTitle() const = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;

    /// The channel frame's grid: rows 0 and 1 are the shared boxes.
    QGridLayout* channelGrid() { return channelGrid_; }
    QGroupBox* channelFrame() { return channelFrame_; }
    QLineEdit* expressionBox() { return boxes_[2]; }
    /// Wraps a handler so that the window redraws after it.
    template <class Action>
    auto then(Action action) {
        return [this, action](auto&&... args) {
            action(args...);
            refresh();
        };
    }

  private:
    void build();
    void connectControls();
    void layOut();
    void chooseChannels();

    ui::Dialogs& dialogs_;
    ChannelRecorder* recorder_ = nullptr;
    const ChannelView* view_ = nullptr;
    std::function<void(ChannelDialog&)> dialogHook_;

    scopewidget::ScopeWidget* chart_ = nullptr;
    QWidget* central_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* maxLabel_ = nullptr;
    QLabel* readingLabel_ = nullptr;
    QLabel* minLabel_ = nullptr;
    QFrame* swatch_ = nullptr;
    QToolButton* spreadButton_ = nullptr;
    QPushButton* fullScaleButton_ = nullptr;

    QToolButton* startButton_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QToolButton* recordButton_ = nullptr;
    QToolButton* pauseButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLineEdit* fileBox_ = nullptr;
    QLineEdit* commentBox_ = nullptr;
    /// The notice about the latest Record (the next free name it moved to).
    QLabel* fileNotice_ = nullptr;
    QPushButton* clipboardTextButton_ = nullptr;

    QGroupBox* channelFrame_ = nullptr;
    QGridLayout* channelGrid_ = nullptr;
    QComboBox* channelBox_ = nullptr;
    QCheckBox* chartIt_ = nullptr;
    QToolButton* selectButton_ = nullptr;
    /// Max, Min, expression, Unit, Annotation.
    std::array<QLineEdit*, 5> boxes_{};

    QGroupBox* displayFrame_ = nullptr;
    QCheckBox* scroll_ = nullptr;
    QCheckBox* eraseBar_ = nullptr;
    QCheckBox* markActive_ = nullptr;
    QLineEdit* stepBox_ = nullptr;
    QToolButton* clipboardButton_ = nullptr;

    QAction* loadConfig_ = nullptr;
    QAction* saveConfig_ = nullptr;
};

}  // namespace recording
