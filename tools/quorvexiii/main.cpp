// quorvexiii: calculated channels from formulas over the acquired channels,
// charted and recorded beside chosen acquired channels.

#include "platform/evaluator/evaluator.h"
#include "tools/quorvexiii/core/texts.h"
#include "tools/quorvexiii/window.h"
#include "tools/recorders/recorder_app.h"

int main(int argc, char** argv) {
    recording::RecorderApp app(argc, argv, quorvexiii::text::kDefaultStation,
                               quorvexiii::text::kSettingsFile);
    if (!app.ready()) {
        return 0;
    }
    eval::Evaluator evaluator;
    quorvexiii::Window window({app.acquisition(), evaluator, app.writer(), app.dialogs()},
                              app.station(), app.dataDirectory());
    return app.run(window);
}
