#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/acquisition/acquisition_control.h"
#include "common/datafile/data_file_writer.h"
#include "common/expr/evaluator.h"
#include "common/recording/qt/recorder_window.h"
#include "common/ui/dialogs.h"
#include "platform/chart/scope_widget.h"
#include "tools/quorvexii/core/recorder.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvexii {

/// The single-channel recorder's main window, built in the shared recorder
/// window: it draws the Recorder's View and hands every user action to it.
class Window : public recording::RecorderWindow {
    Q_OBJECT

  public:
    /// The outside pieces; the window adds the chart. All must outlive it.
    using Parts = recording::ExpressionWindowParts;

    /// Builds the window and loads the settings of `station`; the file-name
    /// box starts in `dataDirectory`.
    Window(Parts parts, std::string station, std::string dataDirectory, QWidget* parent = nullptr);
    ~Window() override;

    Recorder& recorder() { return *recorder_; }
    scopewidget::ScopeWidget& chart() { return *chart_; }
    /// Draws the recorder's view into the widgets.
    void refresh() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    void connectControls();

    scopewidget::ScopeWidget* chart_ = nullptr;
    std::unique_ptr<Recorder> recorder_;

    QLabel* maxLabel_ = nullptr;
    QLabel* readingLabel_ = nullptr;
    QLabel* minLabel_ = nullptr;
    QLineEdit* expressionBox_ = nullptr;
    QLineEdit* maxBox_ = nullptr;
    QLineEdit* minBox_ = nullptr;
    QLineEdit* unitBox_ = nullptr;
    QCheckBox* calculatedOnly_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* recordButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* clipboardButton_ = nullptr;
    QLabel* fileLabel_ = nullptr;
    QLineEdit* fileBox_ = nullptr;
    QLineEdit* commentBox_ = nullptr;
    /// The notice about the latest Record (the next free name it moved to).
    QLabel* fileNotice_ = nullptr;
};

}  // namespace quorvexii
