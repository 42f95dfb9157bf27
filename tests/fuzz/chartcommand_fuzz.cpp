// Input: 12 bytes of chart state (size, trace 0's range, a wheel turn, a
// drag), then a command text. Whatever the input, the model must not crash,
// and every vertex of the frame must lie near the chart.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/chart/core/scope_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12) {
        return 0;
    }
    const int width = 1 + (data[0] | (data[1] & 0x07) << 8);
    const int height = 1 + (data[2] | (data[3] & 0x03) << 8);
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::memcpy(&top, data + 4, 2);
    std::memcpy(&bottom, data + 6, 2);
    top = static_cast<std::int16_t>(top) * (data[8] & 0x0F);
    bottom = static_cast<std::int16_t>(bottom) * (data[8] >> 4);
    const int notches = static_cast<std::int8_t>(data[9]);
    const double dy = static_cast<std::int16_t>(data[10] | data[11] << 8);
    const std::string_view text(reinterpret_cast<const char*>(data + 12), size - 12);

    scope::ScopeModel model;
    model.setSize(width, height);
    model.setTraceTop(0, top);
    model.setTraceBottom(0, bottom);
    model.setScrollMode(data[0] & 1);
    acq::CountBlock block(2, 3 * width / 2 + 1);
    for (int s = 0; s < block.scans(); ++s) {
        block.at(0, s) = static_cast<std::int16_t>(s * 977);
        block.at(1, s) = static_cast<std::int16_t>(-s * 31);
    }
    model.append(block);
    model.command(text);
    model.zoom(height / 3.0, notches);
    model.beginDrag();
    model.drag(dy);
    if (model.traceTop(0) == model.traceBottom(0) && (top != bottom)) {
        std::abort();  // the mouse made an empty range
    }

    // Traces are held within a chart's height of it, everything else within
    // a pixel: nothing may reach the painter as a huge or undefined number.
    scope::Scene scene;
    model.buildScene(scene);
    for (std::size_t i = 0; i < scene.count; ++i) {
        for (const scope::PointF& p : scene.strokes[i].points) {
            if (!(p.x >= -1 && p.x <= width + 1 && p.y >= -height - 1 && p.y <= 2.0 * height + 1)) {
                std::abort();
            }
        }
    }
    return 0;
}
