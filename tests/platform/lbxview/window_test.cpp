// lbxview's window offscreen on real files: opened from a path, read to the
// end while the event loop runs, exported as PNG and as CSV (the scans in
// view, as lbxdump prints them) and as HDF5, and a cut-off file said so in
// the status bar.
#include "platform/lbxview/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>

#include "platform/lbx/dump.h"
#include "platform/lbx/writer.h"
#include "tests/platform/lbx/lbx_test_support.h"
#include "tests/support/qtapp/offscreen_app.h"

#if LUMBEX_HAVE_HDF5
#include <hdf5.h>
#endif

namespace {

// Writes a 3-channel recording at 500 scans per second from 40 blocks of 250 scans, 10,000 scans
// in all. After block 20 (scans 5,000 to 5,249) it adds a comment and a gap mark, so the mark
// lands at scan 5,250, which the HDF5 test expects. With `close` false the writer is never closed.
// Instead, a copy of the bytes on disk, minus the last 3, is returned as "cut-<name>", so the
// final block is incomplete.
std::string writeRecording(const lbxtest::TempDir& dir, const std::string& name, bool close) {
    const auto path = dir.file(name);
    lbx::Writer w;
    w.setChannelCount(3);
    w.setPath(path);
    w.setSampleRate(500.0);
    w.setRange(10.0, -10.0, 0);
    w.setUnit("V", 0);
    w.setAnnotation(0, "supply");
    w.open();
    for (int b = 0; b < 40; ++b) {
        // The second argument is the first scan of the block (0, 250, 500, ...), so each block
        // continues the pattern where the previous one stopped.
        w.append(lbxtest::patternBlock(3, static_cast<std::uint64_t>(b) * 250, 250));
        if (b == 20) {
            w.comment("valve closed");
            w.gapMark(1);
        }
    }
    if (close) {
        w.close();
        return path;
    }
    // Dropping 3 bytes breaks only the last block; the cut-off test then expects 39 whole blocks,
    // 39 × 250 = 9,750 scans.
    const auto bytes = lbxtest::readAll(path);
    const auto cut = dir.file("cut-" + name);
    lbxtest::writeAll(cut, {bytes.begin(), bytes.end() - 3});
    return cut;
}

// Builds the reference CSV for the half-open scan range [first, end) by running the library reader
// into a CsvWriter whose sink appends to a string. flush is called after the read so that rows the
// writer still holds reach `csv` before it is returned.
std::string dumpRows(const std::string& path, std::uint64_t first, std::uint64_t end) {
    std::string csv;
    lbx::CsvWriter writer(
        false, [&](std::string_view s) { csv += s; }, first, end);
    lbx::readFile(path, writer);
    writer.flush();
    return csv;
}

// Reads the exported file back as raw bytes for a byte-for-byte comparison with dumpRows; a failed
// open is reported and yields empty text, so the comparison fails too.
std::string fileText(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll().toStdString();
}

void waitUntilRead(lbxview::Window& w) {
    // QTRY_VERIFY_WITH_TIMEOUT processes events between checks, so the window's background read
    // keeps advancing during the up-to-20-second wait.
    QTRY_VERIFY_WITH_TIMEOUT(w.recording() != nullptr && w.recording()->status().finished, 20000);
    QTest::qWait(250);  // the poll that notices the end
}

#if LUMBEX_HAVE_HDF5
/// Waits for the export's status message and returns it.
QString waitForExport(lbxview::Window& w, const QString& startsWith) {
    // Up to 400 waits of 50 ms, about 20 seconds, with events processed. It returns whatever
    // message is shown at the end, so a timeout surfaces as a mismatch in the caller's comparison
    // rather than here.
    for (int i = 0; i < 400 && !w.statusBar()->currentMessage().startsWith(startsWith); ++i) {
        QTest::qWait(50);
    }
    return w.statusBar()->currentMessage();
}

/// The `counts` dataset and the `first_scan` attribute of an HDF5 export.
struct Exported {
    std::vector<std::int16_t> counts;
    hsize_t rows = 0;
    hsize_t columns = 0;
    std::uint64_t firstScan = 0;
    std::vector<std::uint64_t> gapRows;
};

// Reads `counts` as int16 rows × columns, the `first_scan` attribute and the scan field of each
// `gaps` record. If the file will not open, the failure is reported and an empty Exported is
// returned.
Exported readExport(const std::string& path) {
    Exported e;
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    EXPECT_GE(file, 0) << path;
    if (file < 0) {
        return e;
    }
    const hid_t set = H5Dopen2(file, "counts", H5P_DEFAULT);
    const hid_t space = H5Dget_space(set);
    hsize_t dims[2] = {0, 0};
    EXPECT_EQ(H5Sget_simple_extent_ndims(space), 2);
    H5Sget_simple_extent_dims(space, dims, nullptr);
    e.rows = dims[0];
    e.columns = dims[1];
    e.counts.resize(static_cast<std::size_t>(dims[0] * dims[1]));
    // A zero-row export leaves `counts` empty, and the read is skipped because there is no buffer
    // to fill.
    if (!e.counts.empty()) {
        EXPECT_GE(H5Dread(set, H5T_NATIVE_INT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, e.counts.data()),
                  0);
    }
    H5Sclose(space);
    H5Dclose(set);
    const hid_t attr = H5Aopen(file, "first_scan", H5P_DEFAULT);
    H5Aread(attr, H5T_NATIVE_UINT64, &e.firstScan);
    H5Aclose(attr);
    const hid_t gaps = H5Dopen2(file, "gaps", H5P_DEFAULT);
    const hid_t gapSpace = H5Dget_space(gaps);
    const hsize_t n = static_cast<hsize_t>(H5Sget_simple_extent_npoints(gapSpace));
    // A compound memory type holding only a uint64 member named "scan" makes HDF5 convert each
    // stored gap record down to that one field. gapRows therefore receives just the scan numbers,
    // whatever other members the records carry.
    const hid_t scanOnly = H5Tcreate(H5T_COMPOUND, sizeof(std::uint64_t));
    H5Tinsert(scanOnly, "scan", 0, H5T_NATIVE_UINT64);
    e.gapRows.resize(static_cast<std::size_t>(n));
    if (n > 0) {
        H5Dread(gaps, scanOnly, H5S_ALL, H5S_ALL, H5P_DEFAULT, e.gapRows.data());
    }
    H5Tclose(scanOnly);
    H5Sclose(gapSpace);
    H5Dclose(gaps);
    H5Fclose(file);
    return e;
}
#endif

// Opens a finished 10,000-scan file, exports a PNG, then exports a CSV twice: once with the whole
// file in view and once after zooming in. Each CSV must match the reference rows for the range the
// chart shows at that moment.
TEST(LbxviewWindow, OpensReadsAndExportsTheScansInView) {
    support::offscreenApp();
    lbxtest::TempDir dir;
    const auto path = writeRecording(dir, "run.lbx", true);
    lbxview::Window w;
    w.resize(900, 500);
    w.show();
    w.open(QString::fromStdString(path));
    waitUntilRead(w);
    EXPECT_EQ(w.recording()->status().scans, 10000u);

    const QString png = QString::fromStdString(dir.file("chart.png"));
    ASSERT_TRUE(w.exportPng(png));
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    // The image must match the chart's size and have a non-zero pixel at half width, a third of
    // the height, so that something was drawn there.
    EXPECT_EQ(image.size(), w.chart().size());
    EXPECT_NE(image.pixel(image.width() / 2, image.height() / 3), 0u);

    // The whole file in view: the CSV is lbxdump's of every scan.
    const auto exportAndCompare = [&](const char* name) {
        const QString csv = QString::fromStdString(dir.file(name));
        w.exportCsv(csv);
        // The CSV export finishes asynchronously, so the loop waits up to about 20 seconds for its
        // status message.
        for (int i = 0; i < 400 && w.statusBar()->currentMessage() != QStringLiteral("CSV written");
             ++i) {
            QTest::qWait(50);
        }
        EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("CSV written"));
        // The range is read after the export, so the reference dump covers exactly the scans the
        // chart reports as visible.
        const auto [first, end] = w.chart().visibleScans();
        EXPECT_EQ(fileText(csv), dumpRows(path, first, end)) << first << ".." << end;
        return std::pair(first, end);
    };
    const auto whole = exportAndCompare("whole.csv");
    EXPECT_EQ(whole.first, 0u);
    EXPECT_EQ(whole.second, 10000u);

    // Zoomed in with the wheel around the middle: only the scans in view.
    auto& chart = w.chart();
    // Eight wheel notches (angle delta +120 each) are sent straight to the chart at its centre.
    // The part export below requires this to narrow the view strictly inside 0..10,000.
    const QPointF at(chart.width() / 2.0, chart.height() / 2.0);
    for (int i = 0; i < 8; ++i) {
        QWheelEvent wheel(at, chart.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&chart, &wheel);
    }
    // Clearing the message keeps the first export's "CSV written" from ending the second export's
    // wait early.
    w.statusBar()->clearMessage();
    const auto part = exportAndCompare("part.csv");
    EXPECT_GT(part.first, 0u);
    EXPECT_LT(part.second, 10000u);
    EXPECT_LT(part.first, part.second);
}

#if LUMBEX_HAVE_HDF5
// File > Export HDF5: the whole file, then the scans in view after zooming
// in, each holding exactly the recording's counts of those scans.
TEST(LbxviewWindow, ExportsTheWholeFileOrTheScansInViewAsHdf5) {
    support::offscreenApp();
    lbxtest::TempDir dir;
    const auto path = writeRecording(dir, "run.lbx", true);
    // The recording loaded through the library is the reference for the counts and gap marks of
    // both exports.
    const lbx::Recording file = lbx::load(path);
    lbxview::Window w;
    w.resize(900, 500);
    w.show();
    w.open(QString::fromStdString(path));
    waitUntilRead(w);

    auto& chart = w.chart();
    // The zoom point is at 0.6 of the width, so the view ends up off-centre. The ASSERTs check
    // that both ends moved inward.
    const QPointF at(chart.width() * 0.6, chart.height() / 2.0);
    for (int i = 0; i < 6; ++i) {
        QWheelEvent wheel(at, chart.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&chart, &wheel);
    }
    const auto [first, end] = w.chart().visibleScans();
    ASSERT_GT(first, 0u);
    ASSERT_LT(end, 10000u);

    // `whole` true exports scans 0..10,000 whatever the zoom; false exports only [first, end) of
    // the zoomed view.
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole file" : "scans in view");
        const std::string out = dir.file(whole ? "whole.h5" : "view.h5");
        w.statusBar()->clearMessage();
        w.exportHdf5(QString::fromStdString(out), whole);
        const QString said = waitForExport(w, QStringLiteral("HDF5 written"));
        const std::uint64_t from = whole ? 0 : first;
        const std::uint64_t to = whole ? 10000 : end;
        EXPECT_EQ(said, QStringLiteral("HDF5 written: %1 scans").arg(to - from));
        const Exported e = readExport(out);
        EXPECT_EQ(e.firstScan, from);
        ASSERT_EQ(e.rows, to - from);
        ASSERT_EQ(e.columns, 3u);
        // The reference counts are row-major with 3 channels per scan, so scan `from` starts at
        // index from × 3.
        EXPECT_TRUE(std::equal(e.counts.begin(), e.counts.end(), file.counts.begin() + from * 3));
        // Gap marks in the range, at rows counted from the first scan exported.
        std::vector<std::uint64_t> gaps;
        // Expected gap rows are the gap scans inside [from, to), shifted by `from`. For the whole
        // file this leaves the single mark at 5,250.
        for (const auto& g : file.gaps) {
            if (g.scan >= from && g.scan < to) {
                gaps.push_back(g.scan - from);
            }
        }
        EXPECT_EQ(e.gapRows, gaps);
        if (whole) {
            EXPECT_EQ(gaps, (std::vector<std::uint64_t>{5250}));
        }
    }
}
#endif

// The cut file is read to its last whole block, 9,750 scans. Some label in the window, wherever it
// sits, must start with "Cut off (".
TEST(LbxviewWindow, CutOffFileOpensToItsLastWholeBlockAndSaysSo) {
    support::offscreenApp();
    lbxtest::TempDir dir;
    const auto path = writeRecording(dir, "run.lbx", false);
    lbxview::Window w;
    w.show();
    w.open(QString::fromStdString(path));
    waitUntilRead(w);
    EXPECT_EQ(w.recording()->status().scans, 9750u);
    bool said = false;
    for (const QLabel* label : w.findChildren<QLabel*>()) {
        said = said || label->text().startsWith(QStringLiteral("Cut off ("));
    }
    EXPECT_TRUE(said);
}

}  // namespace
