#pragma once

#include <QDialog>
#include <QMainWindow>
#include <memory>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/acquisition/listener_relay.h"
#include "common/expr/evaluator.h"
#include "common/ui/dialogs.h"
#include "platform/chart/scope_widget.h"
#include "tools/bandwatch/core/checker.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace bandwatch {

/// The "Auxiliar Lines" dialog: the file's lines in five columns, its path,
/// and the buttons to read it again, edit it and close.
class AuxLinesDialog : public QDialog {
    Q_OBJECT

  public:
    AuxLinesDialog(Checker& checker, QWidget* parent = nullptr);
    /// "Read Config File".
    void reload();
    QTreeWidget& list() { return *list_; }
    QLabel& label() { return *label_; }

  private:
    Checker& checker_;
    QTreeWidget* list_ = nullptr;
    QLabel* label_ = nullptr;
};

/// The checker's window: the chart with the ceiling, reading and bottom
/// beside it, the expression and skip boxes, the run buttons, "Aux Lines",
/// the clipboard button and the chart lock.
class Window : public QMainWindow {
    Q_OBJECT

  public:
    struct Parts {
        acq::AcquisitionControl& acquisition;
        const expr::Evaluator& evaluator;
        ui::Dialogs& dialogs;
        launch::Launcher& launcher;
        FileSource& files;
        launch::Environment environment;
    };

    /// "auxline.txt" is looked for in `settingsDirectory` (when given), then
    /// in `programDirectory`.
    Window(Parts parts, std::string station, std::string programDirectory,
           std::string settingsDirectory = {}, QWidget* parent = nullptr);
    ~Window() override;

    Checker& checker() { return *checker_; }
    scopewidget::ScopeWidget& chart() { return *chart_; }
    void refresh();
    /// Called with the dialog before it runs modally, so that a test can work it.
    void setDialogHook(std::function<void(AuxLinesDialog&)> hook) { hook_ = std::move(hook); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void build();
    void connectControls();
    void layOut();
    void afterEvent();
    void openAuxLines();
    void toggleLock(bool locked);

    Parts parts_;
    std::unique_ptr<acq::ListenerRelay> events_;
    scopewidget::ScopeWidget* chart_ = nullptr;
    std::unique_ptr<Checker> checker_;
    std::function<void(AuxLinesDialog&)> hook_;
    bool exited_ = false;
    QSize remembered_;

    QWidget* central_ = nullptr;
    QLineEdit* expressionBox_ = nullptr;
    QLineEdit* ceilingBox_ = nullptr;
    QLineEdit* bottomBox_ = nullptr;
    QLineEdit* skipBox_ = nullptr;
    QLabel* skipLabel_ = nullptr;
    QToolButton* startButton_ = nullptr;
    QToolButton* stopButton_ = nullptr;
    QPushButton* auxButton_ = nullptr;
    QToolButton* clipboardButton_ = nullptr;
    QCheckBox* lockBox_ = nullptr;
    QLabel* maxTimeLabel_ = nullptr;
    QLabel* readingLabel_ = nullptr;
};

}  // namespace bandwatch
