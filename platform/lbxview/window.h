#pragma once

#include <QMainWindow>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/lbxview/chart_view.h"
#include "platform/lbxview/core/recording.h"

class QLabel;
class QProgressBar;
class QAction;

namespace lbxview {

/// lbxview's main window: the chart, the File and View menus, a status bar
/// with the file's state, the reading progress and the cursors' readings.
class Window : public QMainWindow {
    Q_OBJECT

  public:
    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    /// Opens a recording; it is read on a thread while the chart shows what
    /// is read so far.
    void open(const QString& path);
    /// Writes the chart as it is on screen to a PNG file; false on failure.
    bool exportPng(const QString& path);
    /// Writes the scans in view as lbxdump's CSV, on a thread of its own.
    void exportCsv(const QString& path);
    /// Writes the whole file, or the scans in view, as lbxdump --hdf5 does,
    /// on a thread of its own.
    void exportHdf5(const QString& path, bool whole);

    ChartView& chart() { return *chart_; }
    const Recording* recording() const { return recording_.get(); }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void poll();
    void updateStatus();
    void chooseFile();
    void reload();
    void choosePng();
    void chooseCsv();
    void chooseHdf5(bool whole);
    void finishExport();

    ChartView* chart_;
    QLabel* state_;
    QLabel* cursors_;
    QProgressBar* progress_;
    QAction* overlaid_;
    QTimer poll_;
    std::shared_ptr<Recording> recording_;
    bool reported_ = false;

    std::thread export_;
    std::atomic<bool> exportDone_{false};
    std::string exportProblem_;
    std::string exportNotice_;  // said when the export is written
    QString exportKind_;
    std::atomic<bool> exportCancel_{false};
    QTimer exportPoll_;
};

}  // namespace lbxview
