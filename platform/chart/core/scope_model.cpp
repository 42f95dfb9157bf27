/*
 * Turns a scope's settings and incoming blocks into a Scene of strokes. append feeds blocks to the
 * ColumnStore and moves the sweep position by the points they open, and command applies parsed
 * command text. buildScene draws back to front: grid, then bit bands or baselines and traces, then
 * aux lines and markers, with runs deciding which column shows which stored point. Zoom and drag
 * rescale the active trace's top and bottom through setActiveRange, and rawY and yOf map counts to
 * rows from those.
 */
#include "platform/chart/core/scope_model.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace scope {

namespace {

// Swaps the first and third bytes of a 24-bit value, so the palette can be written as 0xRRGGBB yet
// stored with red in the low byte.
constexpr chart::Colour bgr(std::uint32_t rgb) {
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// Sixteen colours that stay apart on a white background, repeated for the
// traces above 15.
constexpr std::array<chart::Colour, 16> kPalette = {
    bgr(0x1F77B4), bgr(0xD62728), bgr(0x2CA02C), bgr(0xFF7F0E), bgr(0x9467BD), bgr(0x8C564B),
    bgr(0xE377C2), bgr(0x7F7F7F), bgr(0xBCBD22), bgr(0x17BECF), bgr(0x000080), bgr(0x800000),
    bgr(0x008080), bgr(0x808000), bgr(0xFF00FF), bgr(0x000000)};

// Ranges the mouse can reach: wide enough to shift a trace far off the chart,
// narrow enough that the arithmetic never overflows.
constexpr double kRangeLimit = 1 << 30;
// Narrowest top-to-bottom span, in counts, that setActiveRange accepts, which stops zooming in.
constexpr double kMinSpan = 16;

}  // namespace

chart::Colour defaultTraceColour(int trace) {
    return kPalette[static_cast<std::size_t>(trace < 0 ? 0 : trace) % kPalette.size()];
}

Stroke& Scene::add(chart::Colour colour, int width, bool dotted) {
    // Strokes past count are reused with their point storage; the vector grows only when all are
    // in use, so a returned reference holds only until the next add.
    if (count == strokes.size()) {
        strokes.emplace_back();
    }
    Stroke& stroke = strokes[count++];
    stroke.colour = colour;
    stroke.width = width;
    stroke.dotted = dotted;
    stroke.points.clear();
    return stroke;
}

ScopeModel::ScopeModel() {
    for (int t = 0; t < kMaxTraces; ++t) {
        colours_[t] = kPalette[t % kPalette.size()];
    }
    tops_.fill(chart::kFullTop);
    bottoms_.fill(chart::kFullBottom);
    setSize(1, 1);
}

void ScopeModel::setSize(int width, int height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    // One point per pixel column; the store keeps its newest points, and the sweep position is
    // wrapped into the new width.
    store_.setCapacity(width_);
    position_ %= width_;
}

chart::Colour ScopeModel::traceColour(int trace) const {
    return validTrace(trace) ? colours_[trace] : 0;
}

void ScopeModel::setTraceColour(int trace, chart::Colour colour) {
    if (validTrace(trace)) {
        colours_[trace] = colour & 0xFFFFFF;
    }
}

std::int32_t ScopeModel::traceTop(int trace) const {
    return validTrace(trace) ? tops_[trace] : 0;
}

void ScopeModel::setTraceTop(int trace, std::int32_t counts) {
    if (validTrace(trace)) {
        tops_[trace] = counts;
    }
}

std::int32_t ScopeModel::traceBottom(int trace) const {
    return validTrace(trace) ? bottoms_[trace] : 0;
}

void ScopeModel::setTraceBottom(int trace, std::int32_t counts) {
    if (validTrace(trace)) {
        bottoms_[trace] = counts;
    }
}

void ScopeModel::setTraceBaseline(int trace, std::int32_t counts) {
    if (validTrace(trace)) {
        baselines_[trace] = counts;
        hasBaseline_[trace] = true;
    }
}

void ScopeModel::append(const acq::CountBlock& block) {
    store_.append(block, source_);
    // A new generation means the store started afresh and its opened count restarted; the first
    // block is always fresh, as seenGeneration_ starts at -1.
    const bool fresh = store_.generation() != seenGeneration_;
    const std::int64_t before = fresh ? 0 : seenOpened_;
    seenGeneration_ = store_.generation();
    seenOpened_ = store_.opened();
    const std::int64_t added = seenOpened_ - before;
    if (added > 0) {
        // After a fresh start the newest point sits at column added - 1; otherwise the position
        // moves on and wraps: width 100, position 98, 5 new points gives 3.
        const std::int64_t next = before == 0 ? added - 1 : position_ + added;
        position_ = static_cast<std::int32_t>(next % width_);
    }
}

void ScopeModel::command(std::string_view text) {
    Command parsed = parseCommand(text);
    switch (parsed.kind) {
        case Command::Kind::BitPlot:
            bitPlot_ = true;
            break;
        case Command::Kind::SweepQuery: {
            char buffer[16];
            // Sixteen characters hold any int32 in decimal; on failure the result is empty. Other
            // kinds leave the last result as it was.
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, position_);
            result_.assign(buffer, ec == std::errc{} ? end : buffer);
            break;
        }
        case Command::Kind::AuxLines:
            // Replaces all lines, so a bare "A" removes them.
            aux_ = std::move(parsed.lines);
            break;
        case Command::Kind::Unknown:
            break;
    }
}

int ScopeModel::eraseWidth() const {
    if (!eraseBar_ || scroll_ || width_ <= 4) {
        return 0;
    }
    return std::max(2, width_ / 32);
}

double ScopeModel::bandHeight() const {
    if (bandHeight_ > 0) {
        return bandHeight_;
    }
    if (bandHeight_ < 0) {
        // A negative setting is hundredths of a pixel: -250 gives 2.5.
        return -static_cast<double>(bandHeight_) / 100.0;
    }
    const int enabled = std::popcount(bitMask_);
    // Otherwise the height is shared among the enabled bits: 320 pixels and 16 bits give 20 each;
    // with none enabled, one band fills the chart.
    return enabled > 0 ? static_cast<double>(height_) / enabled : height_;
}

std::int32_t ScopeModel::pointAt(double x, double y) const {
    if (x < 0 || x >= width_ || y < 0 || y >= height_) {
        return -1;
    }
    return static_cast<std::int32_t>(std::floor(x));
}

double ScopeModel::rawY(int trace, double counts) const {
    double span = static_cast<double>(tops_[trace]) - bottoms_[trace];
    if (span == 0) {
        // A zero span would divide by zero; a negative one (top below bottom) draws the trace
        // upside down.
        span = 1;
    }
    // Top maps to row 0.5 and bottom to height - 0.5, the edge rows' centres: top 1000, bottom 0,
    // height 101 puts count 500 at row 50.5.
    return 0.5 + (tops_[trace] - counts) / span * (height_ - 1);
}

double ScopeModel::yOf(int trace, double counts) const {
    // The clamp keeps far-off points finite near the chart; aux lines use rawY with clipping
    // instead, so their slope survives.
    return std::clamp(rawY(trace, counts), -static_cast<double>(height_), 2.0 * height_);
}

bool ScopeModel::setActiveRange(double top, double bottom) {
    if (!std::isfinite(top) || !std::isfinite(bottom)) {
        return false;
    }
    const auto rt =
        static_cast<std::int32_t>(std::llround(std::clamp(top, -kRangeLimit, kRangeLimit)));
    const auto rb =
        static_cast<std::int32_t>(std::llround(std::clamp(bottom, -kRangeLimit, kRangeLimit)));
    if (std::abs(static_cast<double>(rt) - rb) < kMinSpan) {
        return false;
    }
    if (rt == tops_[active_] && rb == bottoms_[active_]) {
        return false;
    }
    tops_[active_] = rt;
    bottoms_[active_] = rb;
    return true;
}

bool ScopeModel::zoom(double y, int notches) {
    if (bitPlot_ || !validTrace(active_) || notches == 0) {
        return false;
    }
    const double top = tops_[active_];
    const double bottom = bottoms_[active_];
    const double rows = std::max(height_ - 1, 1);
    // The count under row y, by inverting rawY; scaling both ends about it keeps that count under
    // the mouse.
    const double anchor = top - (std::clamp(y, 0.0, double(height_)) - 0.5) / rows * (top - bottom);
    // A burst of notches from a fast wheel counts as a few.
    const double factor = std::pow(0.8, std::clamp(notches, -10, 10));
    // Top 1000, bottom 0, height 101, y 50.5: anchor 500, and one notch (factor 0.8) gives 900 to
    // 100.
    return setActiveRange(anchor + (top - anchor) * factor, anchor + (bottom - anchor) * factor);
}

void ScopeModel::beginDrag() {
    if (validTrace(active_)) {
        // Moves are measured from this snapshot, so rounding in setActiveRange does not build up
        // over a drag.
        dragTop_ = tops_[active_];
        dragBottom_ = bottoms_[active_];
    }
}

bool ScopeModel::drag(double dy) {
    if (bitPlot_ || !validTrace(active_)) {
        return false;
    }
    // Dragging down raises both ends by the pixels' worth of counts, moving the trace down with
    // the mouse: span 1000 over 100 rows and dy 10 shift by 100.
    const double shift = dy * (dragTop_ - dragBottom_) / std::max(height_ - 1, 1);
    return setActiveRange(dragTop_ + shift, dragBottom_ + shift);
}

int ScopeModel::runs(std::array<Run, 2>& out) const {
    const int n = width_;
    if (scroll_) {
        const int k = std::min(store_.size(), n);
        // The newest k points sit right-aligned, oldest first: width 100 with 30 points gives x
        // 70, back 29, count 30.
        out[0] = Run{n - k, k - 1, k};
        return k > 0 ? 1 : 0;
    }
    const int k = std::min(store_.size(), n - eraseWidth());
    if (k <= 0) {
        return 0;
    }
    const int p = position_;
    int count = 0;
    // From the left edge up to the sweep position: the newest points.
    const int left = std::min(p + 1, k);
    out[count++] = Run{p - left + 1, left - 1, left};
    // Right of the erase bar: the points of the previous sweep still shown.
    const int first = std::max(p + 1, p + n - k + 1);
    if (first <= n - 1) {
        out[count++] = Run{first, p + n - first, n - first};
    }
    return count;
}

void ScopeModel::addTrace(Scene& scene, int trace, const std::array<Run, 2>& r, int n) const {
    const int width = (markActive_ && trace == active_) ? 2 : 1;
    for (int i = 0; i < n; ++i) {
        Stroke& stroke = scene.add(colours_[trace], width);
        stroke.points.reserve(static_cast<std::size_t>(r[i].count) * 2);
        double previous = std::numeric_limits<double>::quiet_NaN();
        for (int j = 0; j < r[i].count; ++j) {
            const double x = r[i].x + j + 0.5;
            const Cell& cell = store_.point(r[i].back - j)[trace];
            double a = yOf(trace, cell.max);
            if (cell.min == cell.max) {
                stroke.points.push_back({x, a});
                previous = a;
                continue;
            }
            double b = yOf(trace, cell.min);
            // Enter the stroke at the end nearer the previous point, so the
            // joins between points stay short.
            if (!std::isnan(previous) && std::abs(previous - b) < std::abs(previous - a)) {
                std::swap(a, b);
            }
            stroke.points.push_back({x, a});
            stroke.points.push_back({x, b});
            previous = b;
        }
    }
}

void ScopeModel::addBits(Scene& scene, const std::array<Run, 2>& r, int n) const {
    const double band = bandHeight();
    int k = 0;
    // k counts enabled bits only, so each enabled bit takes the next band down and disabled bits
    // leave no gap.
    for (int bit = 0; bit < 16; ++bit) {
        if (!((bitMask_ >> bit) & 1)) {
            continue;
        }
        // Levels at pixel centres, a fifth of the band in from its edges.
        const double high = std::floor((k + 0.2) * band) + 0.5;
        // With band 20 the first enabled bit runs at 4.5 high and 16.5 low, the second at 24.5 and
        // 36.5.
        const double low = std::floor((k + 0.8) * band) + 0.5;
        ++k;
        for (int i = 0; i < n; ++i) {
            Stroke& stroke = scene.add(colours_[0], 1);
            stroke.points.reserve(static_cast<std::size_t>(r[i].count) * 2);
            double previous = std::numeric_limits<double>::quiet_NaN();
            for (int j = 0; j < r[i].count; ++j) {
                const double x = r[i].x + j + 0.5;
                // Bits come from trace 0 only: channel 0, or the source channel when one is set.
                const Cell& cell = store_.point(r[i].back - j)[0];
                const bool wasHigh = (cell.ones >> bit) & 1;
                const bool wasLow = (cell.zeros >> bit) & 1;
                // The bit changed within the point: a vertical edge, entered from low when the
                // previous level was low.
                if (wasHigh && wasLow) {
                    double a = high;
                    double b = low;
                    if (!std::isnan(previous) && previous == low) {
                        std::swap(a, b);
                    }
                    stroke.points.push_back({x, a});
                    stroke.points.push_back({x, b});
                    previous = b;
                } else {
                    previous = wasHigh ? high : low;
                    stroke.points.push_back({x, previous});
                }
            }
        }
    }
}

void ScopeModel::addOverlays(Scene& scene) const {
    const double right = width_;
    const double bottom = height_;
    for (const AuxLine& line : aux_) {
        PointF a{line.beginPoint + 0.5, rawY(0, line.beginCount)};
        PointF b{line.endPoint + 0.5, rawY(0, line.endCount)};
        // Clipping to one pixel beyond the chart keeps a line's true slope however far off its
        // ends lie.
        if (clipSegment(a, b, -1, -1, right + 1, bottom + 1)) {
            Stroke& stroke = scene.add(line.colour, 1);
            stroke.points = {a, b};
        }
    }
    for (std::int32_t marker : markers_) {
        if (marker >= 0 && marker < width_) {
            Stroke& stroke = scene.add(kMarkerColour, 1);
            stroke.points = {{marker + 0.5, 0}, {marker + 0.5, bottom}};
        }
    }
}

void ScopeModel::buildScene(Scene& scene) const {
    scene.clear();
    if (grid_) {
        for (int x = kDivision; x < width_; x += kDivision) {
            scene.add(kGridColour, 1).points = {{x + 0.5, 0}, {x + 0.5, double(height_)}};
        }
        for (int y = kDivision; y < height_; y += kDivision) {
            scene.add(kGridColour, 1).points = {{0, y + 0.5}, {double(width_), y + 0.5}};
        }
    }
    std::array<Run, 2> r;
    const int n = store_.traces() > 0 ? runs(r) : 0;
    if (bitPlot_) {
        const int enabled = std::popcount(bitMask_);
        // Separators lie only between bands, so n enabled bits give n - 1 dotted lines, in trace
        // 1's colour.
        for (int k = 1; k < enabled; ++k) {
            const double y = k * bandHeight();
            scene.add(colours_[1], 1, true).points = {{0, y}, {double(width_), y}};
        }
        if (n > 0) {
            addBits(scene, r, n);
        }
    } else if (store_.traces() > 0) {
        // A channel drawn alone is what the tool asked for: the mask, whose
        // bits name the block's channels, does not hide it.
        const auto drawn = [&](int t) { return source_ >= 0 || (t < 32 && ((mask_ >> t) & 1)); };
        for (int t = 0; t < store_.traces(); ++t) {
            if (drawn(t) && hasBaseline_[t]) {
                const double y = yOf(t, baselines_[t]);
                scene.add(colours_[t], 1, true).points = {{0, y}, {double(width_), y}};
            }
        }
        for (int t = 0; t < store_.traces(); ++t) {
            // The marked active trace is left out here and drawn last, so it lies over the others.
            if (drawn(t) && !(markActive_ && t == active_)) {
                addTrace(scene, t, r, n);
            }
        }
        if (markActive_ && validTrace(active_) && active_ < store_.traces() && drawn(active_)) {
            addTrace(scene, active_, r, n);
        }
    }
    addOverlays(scene);
}

bool clipSegment(PointF& a, PointF& b, double x0, double y0, double x1, double y1) {
    // Cohen-Sutherland: each cut puts one end exactly on an edge, so the
    // result stays precise however far outside the chart the ends lie.
    const auto outside = [&](const PointF& p) {
        int code = 0;
        code |= p.x < x0 ? 1 : (p.x > x1 ? 2 : 0);
        code |= p.y < y0 ? 4 : (p.y > y1 ? 8 : 0);
        return code;
    };
    for (int cut = 0; cut < 8; ++cut) {
        const int ca = outside(a);
        const int cb = outside(b);
        if ((ca | cb) == 0) {
            return true;
        }
        if ((ca & cb) != 0) {
            return false;
        }
        // The divisor below cannot be zero, as the other end is not beyond the same edge.
        const int code = ca != 0 ? ca : cb;
        PointF p;
        if (code & 8) {
            p = {a.x + (b.x - a.x) * (y1 - a.y) / (b.y - a.y), y1};
        } else if (code & 4) {
            p = {a.x + (b.x - a.x) * (y0 - a.y) / (b.y - a.y), y0};
        } else if (code & 2) {
            p = {x1, a.y + (b.y - a.y) * (x1 - a.x) / (b.x - a.x)};
        } else {
            p = {x0, a.y + (b.y - a.y) * (x0 - a.x) / (b.x - a.x)};
        }
        (code == ca ? a : b) = p;
    }
    // After eight cuts without a decision, the segment counts only if both ends are inside.
    return outside(a) == 0 && outside(b) == 0;
}

}  // namespace scope
