/*
 * Raises the chart's two events, doing nothing while no handler is set.
 */
#include "common/chart/chart.h"

namespace chart {

void Chart::raiseRangeChanged() const {
    if (rangeChanged_) {
        rangeChanged_();
    }
}

void Chart::raiseClick(std::int32_t point) const {
    if (click_) {
        click_(point);
    }
}

}  // namespace chart
