/*
 * Builds the main window around a ChartView, with menu actions, shortcuts, drag and drop, and two
 * timers. Opening a file makes a new Recording shared with the chart, and a 100 ms poll updates
 * the progress bar and refreshes the chart until the reader finishes. Exports run one at a time on
 * export_, whose thread stores its outcome in exportProblem_ or exportNotice_ and then sets
 * exportDone_. A second timer waits for that flag, joins the thread and reports on the GUI thread.
 * updateStatus() rebuilds the status bar from the recording's Status and the chart's viewport and
 * cursors.
 */
#include "platform/lbxview/window.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QStatusBar>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "platform/lbxh5/export.h"
#include "platform/lbxview/core/labels.h"

namespace lbxview {

namespace {

QString text(const std::string& s) {
    // Converts by byte count, so a string holding NUL bytes keeps its whole length.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString number(double v) {
    return text(labelNumber(v, 9));
}

}  // namespace

Window::Window(QWidget* parent) : QMainWindow(parent), chart_(new ChartView(this)) {
    setWindowTitle(QStringLiteral("lbxview"));
    setCentralWidget(chart_);
    setAcceptDrops(true);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open…"), QKeySequence::Open, this, &Window::chooseFile);
    file->addAction(QStringLiteral("&Reload"), QKeySequence(Qt::Key_F5), this, &Window::reload);
    file->addAction(QStringLiteral("Export &PNG…"), this, &Window::choosePng);
    file->addAction(QStringLiteral("Export &CSV…"), this, &Window::chooseCsv);
    file->addAction(QStringLiteral("Export &HDF5…"), this, [this] { chooseHdf5(true); });
    file->addAction(QStringLiteral("Export HDF5 of the &view…"), this,
                    [this] { chooseHdf5(false); });
    file->addSeparator();
    file->addAction(QStringLiteral("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    view->addAction(QStringLiteral("&Whole file"), QKeySequence(Qt::Key_Home), chart_,
                    &ChartView::showWhole);
    view->addAction(QStringLiteral("Zoom &in"), QKeySequence(Qt::Key_Plus), chart_,
                    [this] { chart_->zoom(1); });
    view->addAction(QStringLiteral("Zoom &out"), QKeySequence(Qt::Key_Minus), chart_,
                    [this] { chart_->zoom(-1); });
    overlaid_ = view->addAction(QStringLiteral("&Overlaid"), QKeySequence(Qt::Key_O), chart_,
                                [this](bool on) { chart_->setOverlaid(on); });
    overlaid_->setCheckable(true);
    view->addAction(QStringLiteral("&Next channels"), QKeySequence(Qt::Key_PageDown), chart_,
                    [this] { chart_->pageChannels(1); });
    view->addAction(QStringLiteral("&Previous channels"), QKeySequence(Qt::Key_PageUp), chart_,
                    [this] { chart_->pageChannels(-1); });

    state_ = new QLabel(this);
    cursors_ = new QLabel(this);
    progress_ = new QProgressBar(this);
    // The bar counts per mille of the file's bytes, computed in poll() from Status.
    progress_->setRange(0, 1000);
    progress_->setMaximumWidth(200);
    progress_->hide();
    statusBar()->addWidget(state_, 1);
    statusBar()->addPermanentWidget(cursors_);
    statusBar()->addPermanentWidget(progress_);

    connect(chart_, &ChartView::viewChanged, this, &Window::updateStatus);
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &Window::poll);
    exportPoll_.setInterval(100);
    connect(&exportPoll_, &QTimer::timeout, this, &Window::finishExport);
    resize(1100, 700);
}

Window::~Window() {
    // exportCancel_ reaches an HDF5 export through options.cancel. The join waits for any export,
    // a CSV one to its end, because the thread writes this window's members.
    exportCancel_ = true;
    if (export_.joinable()) {
        export_.join();
    }
}

void Window::open(const QString& path) {
    // Replacing the pointer drops this window's hold on the earlier Recording; its destructor
    // stops and joins its reader once no other holder is left.
    recording_ = std::make_shared<Recording>(path.toStdString());
    // reported_ limits the unreadable-file warning to one per opening.
    reported_ = false;
    setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" — lbxview"));
    chart_->setRecording(recording_);
    progress_->setValue(0);
    progress_->show();
    poll_.start();
    updateStatus();
}

void Window::reload() {
    if (recording_) {
        // A fresh Recording takes the file's current size, so data written since the last opening
        // is read.
        open(text(recording_->path()));
    }
}

void Window::poll() {
    if (!recording_) {
        poll_.stop();
        return;
    }
    const Status s = recording_->status();
    // A file size of 0 shows the bar full instead of dividing by zero; otherwise 500 of 1000 means
    // half the bytes were read.
    progress_->setValue(s.fileSize == 0
                            ? 1000
                            : static_cast<int>(1000.0 * static_cast<double>(s.bytesRead) /
                                               static_cast<double>(s.fileSize)));
    chart_->refresh();
    if (s.finished) {
        poll_.stop();
        progress_->hide();
        chart_->refresh();
        // Only an Unreadable ending raises a dialog; updateStatus() reports the other endings in
        // the status line.
        if (s.ending == lbx::Ending::Unreadable && !reported_) {
            reported_ = true;
            QMessageBox::warning(this, QStringLiteral("lbxview"),
                                 QStringLiteral("%1 cannot be shown: %2.")
                                     .arg(text(recording_->path()), text(s.problem)));
        }
    }
}

void Window::updateStatus() {
    if (!recording_) {
        state_->setText(QStringLiteral("No recording open"));
        cursors_->clear();
        return;
    }
    const Status s = recording_->status();
    const auto header = recording_->header();
    const QString scans = QStringLiteral("%1 scans").arg(s.scans);
    QString line;
    if (!s.finished) {
        line = QStringLiteral("Reading… %1").arg(scans);
    } else {
        // Each ending gets its own wording; Stopped is shown like Unreadable, with only the
        // problem.
        switch (s.ending) {
            case lbx::Ending::Complete:
                line = scans;
                break;
            case lbx::Ending::Recording:
                line = QStringLiteral(
                           "Still being recorded: showing the %1 written when it was opened "
                           "(File > Reload reads on)")
                           .arg(scans);
                break;
            case lbx::Ending::Truncated:
                line = QStringLiteral("Cut off (%1): showing the %2 up to its last whole block")
                           .arg(text(s.problem), scans);
                break;
            case lbx::Ending::Damaged:
                line = QStringLiteral("Damaged (%1): showing the %2 before it")
                           .arg(text(s.problem), scans);
                break;
            case lbx::Ending::Unreadable:
            case lbx::Ending::Stopped:
                line = QStringLiteral("Cannot be shown: %1").arg(text(s.problem));
                break;
        }
    }
    if (header) {
        line += QStringLiteral(" · %1 channels · %2 scans/s")
                    .arg(header->channelCount)
                    .arg(number(header->sampleRate));
    }
    if (s.commentsDropped + s.gapsDropped > 0) {
        line += QStringLiteral(" · %1 comments and %2 gap marks beyond the limit not shown")
                    .arg(s.commentsDropped)
                    .arg(s.gapsDropped);
    }
    state_->setText(line);

    const ChartState& st = chart_->state();
    // Times are shown in seconds only for a finite, positive rate; otherwise cursor positions and
    // their difference appear as scan numbers.
    const double rate = header && std::isfinite(header->sampleRate) && header->sampleRate > 0
                            ? header->sampleRate
                            : 0;
    const auto when = [&](std::uint64_t scan) {
        return rate > 0 ? number(static_cast<double>(scan) / rate) + QStringLiteral(" s")
                        : QStringLiteral("scan %1").arg(scan);
    };
    QString c = st.view.columnWidth() == 1
                    ? QStringLiteral("1 px = %1 scans").arg(st.view.step())
                    : QStringLiteral("1 scan = %1 px").arg(st.view.columnWidth());
    if (st.cursorA) {
        c += QStringLiteral(" · A ") + when(*st.cursorA);
    }
    if (st.cursorB) {
        c += QStringLiteral(" · B ") + when(*st.cursorB);
        if (st.cursorA) {
            // The difference is taken in double, so B before A gives a negative value instead of
            // wrapping around.
            const double d = static_cast<double>(*st.cursorB) - static_cast<double>(*st.cursorA);
            c += QStringLiteral(" · B−A ") + (rate > 0 ? number(d / rate) + QStringLiteral(" s")
                                                       : QStringLiteral("%1 scans").arg(d));
        }
    }
    cursors_->setText(c);
}

void Window::chooseFile() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Open a recording"), QString(),
                                     QStringLiteral("Recordings (*.lbx *.LBX);;All files (*)"));
    if (!path.isEmpty()) {
        open(path);
    }
}

bool Window::exportPng(const QString& path) {
    return chart_->grab().save(path, "PNG");
}

void Window::choosePng() {
    if (!recording_) {
        return;
    }
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export the chart as PNG"), QString(),
                                     QStringLiteral("PNG images (*.png)"));
    if (!path.isEmpty() && !exportPng(path)) {
        QMessageBox::warning(this, QStringLiteral("lbxview"),
                             QStringLiteral("%1 could not be written.").arg(path));
    }
}

void Window::chooseCsv() {
    if (!recording_) {
        return;
    }
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export the scans in view as CSV"),
                                     QString(), QStringLiteral("CSV files (*.csv)"));
    if (!path.isEmpty()) {
        exportCsv(path);
    }
}

void Window::exportCsv(const QString& path) {
    // Only one export runs at a time: export_ stays joinable until finishExport() joins it.
    if (!recording_ || export_.joinable()) {
        return;
    }
    const auto [first, end] = chart_->visibleScans();
    exportDone_ = false;
    exportProblem_.clear();
    exportNotice_ = "CSV written";
    exportKind_ = QStringLiteral("CSV");
    state_->setText(
        QStringLiteral("Exporting scans %1 to %2…").arg(first).arg(end == 0 ? 0 : end - 1));
    // The thread holds its own copy of the Recording pointer, so opening another file meanwhile
    // keeps this Recording alive until the export ends.
    export_ = std::thread([this, rec = recording_, file = path.toStdString(), first, end] {
        std::string problem;
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (f == nullptr) {
            problem = "the file cannot be created";
        } else {
            bool failed = false;
            rec->exportCsv(
                first, end, false,
                [&](std::string_view s) {
                    // Once a write comes up short, failed stays true and later writes are skipped.
                    failed = failed || std::fwrite(s.data(), 1, s.size(), f) != s.size();
                },
                problem);
            // fclose runs even after a failed write, and its own failure also counts. Either case
            // replaces any reading problem with the write message.
            if (std::fclose(f) != 0 || failed) {
                problem = "writing the file failed";
            }
        }
        exportProblem_ = problem;
        exportDone_ = true;
    });
    exportPoll_.start();
}

void Window::chooseHdf5(bool whole) {
    if (!recording_) {
        return;
    }
    const QString path =
        QFileDialog::getSaveFileName(this,
                                     whole ? QStringLiteral("Export the file as HDF5")
                                           : QStringLiteral("Export the scans in view as HDF5"),
                                     QString(), QStringLiteral("HDF5 files (*.h5 *.hdf5)"));
    if (!path.isEmpty()) {
        exportHdf5(path, whole);
    }
}

void Window::exportHdf5(const QString& path, bool whole) {
    if (!recording_ || export_.joinable()) {
        return;
    }
    lbxh5::ExportOptions options;
    // The export watches exportCancel_, which the destructor sets.
    options.cancel = &exportCancel_;
    if (!whole) {
        // Without `whole`, only the scans in view are exported; otherwise first and end keep the
        // defaults of ExportOptions.
        std::tie(options.first, options.end) = chart_->visibleScans();
    }
    exportDone_ = false;
    exportProblem_.clear();
    exportKind_ = QStringLiteral("HDF5");
    state_->setText(whole ? QStringLiteral("Exporting the file…")
                          : QStringLiteral("Exporting scans %1 to %2…")
                                .arg(options.first)
                                .arg(options.end == 0 ? 0 : options.end - 1));
    // The HDF5 export reads the file at the path itself, not through the Recording.
    export_ = std::thread([this, in = recording_->path(), out = path.toStdString(), options] {
        const lbxh5::ExportResult r = lbxh5::exportFile(in, out, options);
        if (!r.written) {
            exportProblem_ = r.problem;
        } else if (r.read.ending == lbx::Ending::Complete ||
                   r.read.ending == lbx::Ending::Stopped) {
            exportNotice_ = "HDF5 written: " + std::to_string(r.rows) + " scans";
        } else {
            exportNotice_ = "HDF5 written: the " + std::to_string(r.rows) +
                            " scans up to where reading stopped (" + r.read.problem + ")";
        }
        exportDone_ = true;
    });
    exportPoll_.start();
}

void Window::finishExport() {
    // Runs every 100 ms until the export thread sets exportDone_; after that the join only waits
    // for the thread to return.
    if (!exportDone_) {
        return;
    }
    exportPoll_.stop();
    export_.join();
    // updateStatus() replaces the Exporting… text left in the status line.
    updateStatus();
    if (!exportProblem_.empty()) {
        QMessageBox::warning(
            this, QStringLiteral("lbxview"),
            QStringLiteral("The %1 export failed: %2.").arg(exportKind_, text(exportProblem_)));
    } else {
        statusBar()->showMessage(text(exportNotice_), 4000);
    }
}

void Window::dragEnterEvent(QDragEnterEvent* event) {
    // Only a drag whose first URL is a local file is accepted, the same URL that dropEvent()
    // opens.
    if (event->mimeData()->hasUrls() && event->mimeData()->urls().value(0).isLocalFile()) {
        event->acceptProposedAction();
    }
}

void Window::dropEvent(QDropEvent* event) {
    const auto urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.front().isLocalFile()) {
        open(urls.front().toLocalFile());
        event->acceptProposedAction();
    }
}

}  // namespace lbxview
