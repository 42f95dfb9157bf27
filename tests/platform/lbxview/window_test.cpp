// lbxview's window offscreen on real files: opened from a path, read to the
// end while the event loop runs, exported as PNG and as CSV (the scans in
// view, as lbxdump prints them), and a cut-off file said so in the status bar.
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

namespace {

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
    const auto bytes = lbxtest::readAll(path);
    const auto cut = dir.file("cut-" + name);
    lbxtest::writeAll(cut, {bytes.begin(), bytes.end() - 3});
    return cut;
}

std::string dumpRows(const std::string& path, std::uint64_t first, std::uint64_t end) {
    std::string csv;
    lbx::CsvWriter writer(
        false, [&](std::string_view s) { csv += s; }, first, end);
    lbx::readFile(path, writer);
    writer.flush();
    return csv;
}

std::string fileText(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll().toStdString();
}

void waitUntilRead(lbxview::Window& w) {
    QTRY_VERIFY_WITH_TIMEOUT(w.recording() != nullptr && w.recording()->status().finished, 20000);
    QTest::qWait(250);  // the poll that notices the end
}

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
    EXPECT_EQ(image.size(), w.chart().size());
    EXPECT_NE(image.pixel(image.width() / 2, image.height() / 3), 0u);

    // The whole file in view: the CSV is lbxdump's of every scan.
    const auto exportAndCompare = [&](const char* name) {
        const QString csv = QString::fromStdString(dir.file(name));
        w.exportCsv(csv);
        for (int i = 0; i < 400 && w.statusBar()->currentMessage() != QStringLiteral("CSV written");
             ++i) {
            QTest::qWait(50);
        }
        EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("CSV written"));
        const auto [first, end] = w.chart().visibleScans();
        EXPECT_EQ(fileText(csv), dumpRows(path, first, end)) << first << ".." << end;
        return std::pair(first, end);
    };
    const auto whole = exportAndCompare("whole.csv");
    EXPECT_EQ(whole.first, 0u);
    EXPECT_EQ(whole.second, 10000u);

    // Zoomed in with the wheel around the middle: only the scans in view.
    auto& chart = w.chart();
    const QPointF at(chart.width() / 2.0, chart.height() / 2.0);
    for (int i = 0; i < 8; ++i) {
        QWheelEvent wheel(at, chart.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&chart, &wheel);
    }
    w.statusBar()->clearMessage();
    const auto part = exportAndCompare("part.csv");
    EXPECT_GT(part.first, 0u);
    EXPECT_LT(part.second, 10000u);
    EXPECT_LT(part.first, part.second);
}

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
