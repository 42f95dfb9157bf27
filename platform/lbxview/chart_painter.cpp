/*
 * Paints one frame of the chart from a Recording and a ChartState. When the header is not yet
 * known it shows only a status message. Otherwise it picks the drawn channels and fills the
 * reusable columns_ buffer with per-pixel-column minima and maxima through recording.columns. It
 * then draws in layers: the unread region, band lines and the time grid, gap and comment marks,
 * traces, cursors and the label column. Counts are signed 16-bit and map linearly onto each band's
 * height, while x positions come from the Viewport; channels_ and columns_ are members so their
 * storage is reused from one paint to the next.
 */
#include "platform/lbxview/chart_painter.h"

#include <QFontMetrics>
#include <QLineF>
#include <QPainter>
#include <QPolygonF>
#include <QString>
#include <QVector>
#include <algorithm>
#include <cmath>

#include "platform/chart/core/scope_model.h"
#include "platform/lbxview/core/labels.h"

namespace lbxview {

namespace {

// Unpacks the chart::Colour with red in the lowest byte, green in the next and blue in the third;
// any higher byte is ignored, so 0x0000FF gives pure red.
QColor traceColour(int channel) {
    const chart::Colour c = scope::defaultTraceColour(channel);
    return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
            static_cast<int>((c >> 16) & 0xFF)};
}

// Decodes the string's bytes as UTF-8 using its stored length rather than a terminator.
QString text(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Uses the annotation, or "channel N" when it is empty, and appends " [unit]" only when a unit is
// set; c must be a valid index into h.channels.
QString channelName(const lbx::FileHeader& h, int c) {
    const auto& info = h.channels[static_cast<std::size_t>(c)];
    QString name =
        info.annotation.empty() ? QStringLiteral("channel %1").arg(c) : text(info.annotation);
    if (!info.unit.empty()) {
        name += QStringLiteral(" [") + text(info.unit) + QStringLiteral("]");
    }
    return name;
}

// Rejects NaN, infinities, zero and negatives, so the time axis falls back to scan numbers instead
// of dividing by a meaningless rate.
bool usableRate(double rate) {
    return std::isfinite(rate) && rate > 0;
}

}  // namespace

// Labels start below the comment strip and stop above the axis, and the plot takes the rest of the
// width at the same top and height; both sizes are floored at 1 so a tiny area still gives
// non-empty rects. Example: a 1000×600 area at the origin gives labels (0,18,190,556) and plot
// (190,18,810,556).
ChartLayout::ChartLayout(const QRect& area) {
    labels = QRect(area.left(), area.top() + kMarkHeight, kLabelWidth,
                   std::max(area.height() - kMarkHeight - kAxisHeight, 1));
    plot = QRect(area.left() + kLabelWidth, labels.top(), std::max(area.width() - kLabelWidth, 1),
                 labels.height());
}

// The first channel is clamped into the valid range (0 when there are none), then up to kMaxBands
// consecutive channels follow. A count of 0 gives an empty list. Example: firstChannel 20 with 24
// channels gives 20 to 23.
std::vector<int> drawnChannels(const ChartState& state, int channelCount) {
    std::vector<int> out;
    const int first = std::clamp(state.firstChannel, 0, std::max(channelCount - 1, 0));
    for (int c = first; c < channelCount && c < first + ChartState::kMaxBands; ++c) {
        out.push_back(c);
    }
    return out;
}

void ChartPainter::paint(QPainter& p, const QRect& area, const Recording& recording,
                         const ChartState& state) {
    const ChartLayout layout(area);
    const QRect& plot = layout.plot;
    p.fillRect(area, Qt::white);
    const auto header = recording.header();
    const Status status = recording.status();
    // Without a header nothing can be laid out: a finished read shows status.problem, and an
    // unfinished one shows that reading is still going on.
    if (!header) {
        p.setPen(Qt::darkGray);
        p.drawText(area, Qt::AlignCenter,
                   status.finished ? QStringLiteral("Nothing to show: ") + text(status.problem)
                                   : QStringLiteral("Reading…"));
        return;
    }
    const Viewport& view = state.view;
    channels_ = drawnChannels(state, header->channelCount);
    // Fills columns_ with each drawn channel's min/max per column, for view.columns() columns
    // starting at view.first() in steps of view.step(); columns_.filled then says how many columns
    // actually hold data.
    recording.columns(channels_, view.first(), view.step(), view.columns(), columns_);

    const int n = static_cast<int>(channels_.size());
    // Overlaid mode draws all channels in one band; otherwise each channel gets its own band, with
    // at least one band so an empty channel list does not divide the height by zero.
    const int bands = state.overlaid ? 1 : std::max(n, 1);
    const double bandHeight = static_cast<double>(plot.height()) / bands;
    const auto bandTop = [&](int k) { return plot.top() + (state.overlaid ? 0 : k) * bandHeight; };
    // Maps a signed 16-bit count onto the band: -32768 lands on the band's bottom edge and 32767
    // just under its top. Example: a band 100 pixels high puts count 0 at 50 pixels below its top.
    const auto yOf = [&](int k, double count) {
        return bandTop(k) + bandHeight - (count + 32768.0) / 65536.0 * bandHeight;
    };
    const double plotLeft = plot.left();
    const auto xOf = [&](double scan) { return plotLeft + view.xOfScan(scan); };

    // The part not read yet.
    const double readEnd = std::clamp(xOf(static_cast<double>(status.scans)), plotLeft,
                                      static_cast<double>(plot.right() + 1));
    // The x of the last scan read is clamped into the plot, and while reading continues everything
    // to its right is greyed as not yet known.
    if (!status.finished && readEnd <= plot.right()) {
        p.fillRect(QRectF(readEnd, plot.top(), plot.right() + 1 - readEnd, plot.height()),
                   QColor(0xF0, 0xF0, 0xF0));
    }

    // Bands and the time axis with its grid.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0xC8, 0xC8, 0xC8));
    // Draws bands+1 horizontal lines, one at every band edge including the top and bottom, running
    // across the label column as well.
    for (int b = 0; b <= bands; ++b) {
        const double y = plot.top() + b * bandHeight;
        p.drawLine(QLineF(area.left(), y, plot.right(), y));
    }
    const bool timed = usableRate(header->sampleRate);
    // Without a usable rate, a rate of 1 lets the same arithmetic below produce scan numbers
    // instead of seconds.
    const double rate = timed ? header->sampleRate : 1.0;
    const QFontMetrics fm(p.font());
    const double unitsPerPixel = view.scansPerPixel() / rate;
    // Asks for ticks at least 90 pixels apart, rounded up to 1, 2 or 5 times a power of ten.
    // Example: 0.0003 s per pixel gives 0.027, which becomes ticks every 0.05 s.
    const double tick = tickSpacing(unitsPerPixel * 90);
    const double firstUnit = static_cast<double>(view.first()) / rate;
    const double lastUnit = firstUnit + plot.width() * unitsPerPixel;
    const int axisY = plot.bottom() + 1;
    // Starts at the first multiple of the tick at or after the left edge. Each tick gets a faint
    // grid line across the plot, a 4-pixel mark below it and a label of up to 9 significant
    // digits.
    for (double t = std::ceil(firstUnit / tick) * tick; t <= lastUnit; t += tick) {
        const double x = xOf(t * rate);
        p.setPen(QColor(0xE6, 0xE6, 0xE6));
        p.drawLine(QLineF(x, plot.top(), x, plot.bottom()));
        p.setPen(Qt::black);
        p.drawLine(QLineF(x, axisY, x, axisY + 4));
        p.drawText(QPointF(x + 2, axisY + 4 + fm.ascent()), text(labelNumber(t, 9)));
    }
    p.drawText(QRect(layout.labels.left() + 4, axisY + 2, ChartLayout::kLabelWidth - 8,
                     ChartLayout::kAxisHeight - 2),
               Qt::AlignLeft | Qt::AlignVCenter,
               timed ? QStringLiteral("time [s]") : QStringLiteral("scan"));

    // Marks under the traces, so that no trace is hidden behind one:
    // gaps dashed, comments as lines with their text above the plot (a label
    // that would run into the one before is left out; the line stays).
    const std::uint64_t end = std::min(view.end(), status.scans + 1);
    // Marks are asked for only up to one past the last scan read. Gap lines are clipped to the
    // plot.
    p.setClipRect(plot);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1, Qt::DashLine));
    for (const auto& g : recording.gaps(view.first(), end)) {
        // Flooring and adding 0.5 centres the 1-pixel line on a pixel so it stays crisp with
        // antialiasing off.
        const double x = std::floor(xOf(static_cast<double>(g.scan))) + 0.5;
        p.drawLine(QLineF(x, plot.top(), x, plot.bottom()));
    }
    // Clipping is off for comments, since their lines start near the top of the area and their
    // text sits in the strip above the plot.
    p.setClipping(false);
    const QColor commentColour(0xE0, 0xA0, 0x40);
    // labelEnd is where the previous label ended plus a 6-pixel margin. Example: a label at x 100
    // that is 50 pixels wide gives 159, so a comment at x 150 gets only its line.
    double labelEnd = -1e9;
    for (const auto& c : recording.comments(view.first(), end)) {
        const double x = std::floor(xOf(static_cast<double>(c.scan))) + 0.5;
        // With clipping off, comments outside the plot's horizontal span must be skipped here, or
        // their lines would cross the label column.
        if (x < plotLeft || x > plot.right()) {
            continue;
        }
        p.setPen(QPen(commentColour, 1));
        p.drawLine(QLineF(x, area.top() + 2, x, plot.bottom()));
        if (x > labelEnd) {
            QString label = text(c.text).simplified();
            // Whitespace is collapsed, an empty text becomes "comment", and long text is cut with
            // an ellipsis at 220 pixels.
            label = fm.elidedText(label.isEmpty() ? QStringLiteral("comment") : label,
                                  Qt::ElideRight, 220);
            const int w = fm.horizontalAdvance(label);
            p.setPen(QColor(0xA0, 0x50, 0x00));
            p.drawText(QPointF(x + 3, area.top() + fm.ascent() + 1), label);
            labelEnd = x + 3 + w + 6;
        }
    }
    // Clipping returns to the plot so the traces cannot spill into the labels or the axis.
    p.setClipRect(plot);

    // Traces: each pixel column from the smallest to the largest count of
    // its scans, joined to its neighbour unless a gap mark stands between.
    const int colWidth = view.columnWidth();
    QVector<QLineF> lines;
    for (int k = 0; k < n; ++k) {
        lines.clear();
        bool havePrev = false;
        MinMax prev;
        double prevX = 0;
        for (int i = 0; i < columns_.filled; ++i) {
            const MinMax& m = columns_.at(i, static_cast<std::size_t>(k));
            // A column without scans ends the run, so the next column with data starts fresh
            // instead of joining across it.
            if (m.empty()) {
                havePrev = false;
                continue;
            }
            // A column joins its predecessor only if the predecessor had data and breakBefore
            // marks no gap in between.
            const bool joined = havePrev && columns_.breakBefore[static_cast<std::size_t>(i)] == 0;
            // At one pixel per column, each column is a vertical line from min to max, stretched
            // to overlap the previous column's range so neighbours connect. Example: previous
            // [10,20] and current [30,40] give lo = min(30,20) = 20 and hi = max(40,10) = 40.
            if (colWidth == 1) {
                double lo = m.min;
                double hi = m.max;
                if (joined) {
                    lo = std::min(lo, static_cast<double>(prev.max));
                    hi = std::max(hi, static_cast<double>(prev.min));
                }
                const double x = plotLeft + i + 0.5;
                double top = yOf(k, hi);
                double bottom = yOf(k, lo);
                // A span shorter than a pixel is snapped to one whole pixel around its midpoint,
                // so a flat signal still shows.
                if (bottom - top < 1) {  // at least one pixel, wherever it falls
                    top = std::floor((top + bottom) / 2);
                    bottom = top + 1;
                }
                lines.append(QLineF(x, top, x, bottom));
            } else {
                // Wider columns plot only each column's maximum at its centre, joined to the
                // previous maximum by a slanted segment; an unjoined column gets a 2-pixel
                // horizontal tick instead.
                const double x = plotLeft + i * colWidth + colWidth / 2.0;
                if (joined) {
                    lines.append(QLineF(prevX, yOf(k, prev.max), x, yOf(k, m.max)));
                } else {
                    lines.append(QLineF(x - 1, yOf(k, m.max), x + 1, yOf(k, m.max)));
                }
                prevX = x;
            }
            prev = m;
            havePrev = true;
        }
        // All segments of a channel go out in one drawLines call in the channel's colour.
        p.setPen(QPen(traceColour(channels_[static_cast<std::size_t>(k)]), 1));
        p.drawLines(lines);
        // With 8 or more pixels per column, there is room for a dot of radius 2 on each column's
        // maximum.
        if (colWidth >= 8) {
            p.setBrush(traceColour(channels_[static_cast<std::size_t>(k)]));
            for (int i = 0; i < columns_.filled; ++i) {
                const MinMax& m = columns_.at(i, static_cast<std::size_t>(k));
                if (!m.empty()) {
                    p.drawEllipse(QPointF(plotLeft + i * colWidth + colWidth / 2.0, yOf(k, m.max)),
                                  2, 2);
                }
            }
            p.setBrush(Qt::NoBrush);
        }
    }
    p.setClipping(false);

    // Cursors.
    const auto drawCursor = [&](std::optional<std::uint64_t> scan, Qt::PenStyle style,
                                const QString& name) {
        if (!scan) {
            return;
        }
        // When columns are wider than a pixel, the line moves half a scan to the middle of the
        // scan's column before being snapped to a pixel centre.
        const double x =
            std::floor(xOf(static_cast<double>(*scan) + (colWidth > 1 ? 0.5 : 0))) + 0.5;
        // Cursors outside the plot are skipped, because clipping is already off.
        if (x < plotLeft || x > plot.right()) {
            return;
        }
        p.setPen(QPen(Qt::black, 1, style));
        p.drawLine(QLineF(x, plot.top(), x, plot.bottom()));
        p.drawText(QPointF(x + 3, plot.bottom() - 3), name);
    };
    drawCursor(state.cursorA, Qt::SolidLine, QStringLiteral("A"));
    drawCursor(state.cursorB, Qt::DashLine, QStringLiteral("B"));

    // Labels: name and unit, the range, the values at the cursors.
    const QRect& lab = layout.labels;
    for (int k = 0; k < n; ++k) {
        const int c = channels_[static_cast<std::size_t>(k)];
        const auto& info = header->channels[static_cast<std::size_t>(c)];
        // In overlaid mode all channels share one band, so each label row gets its share of the
        // band but at most three text lines; otherwise a row is a whole band.
        const double rowHeight =
            state.overlaid ? std::min(bandHeight / n, 3.0 * fm.height()) : bandHeight;
        const double top = lab.top() + k * rowHeight;
        const QRectF row(lab.left() + 4, top + 1, lab.width() - 8, rowHeight - 2);
        p.setPen(traceColour(c));
        // A 3-pixel bar in the channel's colour marks the row's left edge, at least 2 pixels tall
        // even in short rows.
        p.fillRect(QRectF(lab.left(), top + 3, 3, std::max(rowHeight - 6, 2.0)), traceColour(c));
        // save and restore keep the row clip from applying to the range numbers drawn after it.
        p.save();
        p.setClipRect(row);
        // In separate mode 64 pixels are left free at the right, where the range numbers are drawn
        // against the plot's left edge.
        p.drawText(row, Qt::AlignLeft | Qt::AlignTop,
                   fm.elidedText(channelName(*header, c), Qt::ElideRight,
                                 static_cast<int>(row.width()) - (state.overlaid ? 0 : 64)));
        QString values;
        // Converts channel c's count from a cursor's vector with info.value; a vector too short
        // for c gives NaN, which labelNumber prints as "nan".
        const auto at = [&](const std::vector<std::int16_t>& counts) {
            return static_cast<std::size_t>(c) < counts.size()
                       ? info.value(counts[static_cast<std::size_t>(c)])
                       : NAN;
        };
        // Shows A's value, and the B−A difference only when both cursors have counts.
        if (state.cursorA && !state.countsA.empty()) {
            values = QStringLiteral("A ") + text(labelNumber(at(state.countsA)));
            if (state.cursorB && !state.countsB.empty()) {
                values += QStringLiteral("  B−A ") +
                          text(labelNumber(at(state.countsB) - at(state.countsA)));
            }
        }
        // The values take a second line when the row is at least two text lines high; otherwise
        // they are right-aligned on the name's line.
        if (!values.isEmpty() && rowHeight >= 2 * fm.height()) {
            p.setPen(Qt::black);
            p.drawText(QRectF(row.left(), row.top() + fm.height(), row.width(), fm.height()),
                       Qt::AlignLeft | Qt::AlignTop, values);
        } else if (!values.isEmpty()) {
            p.setPen(Qt::black);
            p.drawText(row, Qt::AlignRight | Qt::AlignTop, values);
        }
        p.restore();
        if (!state.overlaid) {
            // The range at the band's edges, beside the traces.
            p.setPen(Qt::darkGray);
            const QString top_ = text(labelNumber(info.maximum));
            const QString bottom = text(labelNumber(info.minimum));
            p.drawText(
                QPointF(plot.left() - 4 - fm.horizontalAdvance(top_), bandTop(k) + fm.ascent() + 1),
                top_);
            // The minimum is drawn at the band's bottom only when the band is at least 2.5 text
            // lines high, so it cannot collide with the maximum at the top.
            if (bandHeight >= 2.5 * fm.height()) {
                p.drawText(QPointF(plot.left() - 4 - fm.horizontalAdvance(bottom),
                                   bandTop(k) + bandHeight - 3),
                           bottom);
            }
        }
    }
    // When not every channel is drawn, the strip above the label column names the range shown,
    // such as "channels 16–31 of 40".
    if (header->channelCount > n) {
        p.setPen(Qt::darkGray);
        p.drawText(QRect(area.left() + 4, area.top(), ChartLayout::kLabelWidth - 8,
                         ChartLayout::kMarkHeight),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("channels %1–%2 of %3")
                       .arg(channels_.empty() ? 0 : channels_.front())
                       .arg(channels_.empty() ? 0 : channels_.back())
                       .arg(header->channelCount));
    }
}

}  // namespace lbxview
