// quorvexii: one calculated channel from an expression over the acquired
// channels, charted and recorded after all of them.

#include "platform/evaluator/evaluator.h"
#include "tools/quorvexii/core/texts.h"
#include "tools/quorvexii/window.h"
#include "tools/recorders/recorder_app.h"

int main(int argc, char** argv) {
    // This recorder makes no decimal-mark check: its numbers never go
    // through the locale anyway.
    recording::RecorderApp app(argc, argv, quorvexii::text::kDefaultStation,
                               quorvexii::text::kSettingsFile,
                               recording::RecorderApp::DecimalMark::NoCheck);
    if (!app.ready()) {
        return 0;
    }
    eval::Evaluator evaluator;
    quorvexii::Window window({app.acquisition(), evaluator, app.writer(), app.dialogs()},
                             app.station(), app.dataDirectory());
    if (window.recorder().view().quit) {
        return 0;  // more throughput than it keeps up with: said at load
    }
    return app.run(window);
}
