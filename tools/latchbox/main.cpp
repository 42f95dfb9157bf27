// latchbox: stores only the stretches of the acquisition between a trigger
// condition and an until condition, charted and recorded.

#include "platform/evaluator/evaluator.h"
#include "tools/latchbox/core/texts.h"
#include "tools/latchbox/window.h"
#include "tools/recorders/recorder_app.h"

int main(int argc, char** argv) {
    // The trigger recorder's decimal-mark message has no title.
    recording::RecorderApp app(argc, argv, latchbox::text::kDefaultStation,
                               latchbox::text::kSettingsFile,
                               recording::DecimalMark::CheckUntitled);
    if (!app.ready()) {
        return 0;
    }
    eval::Evaluator evaluator;
    latchbox::Window window({app.acquisition(), evaluator, app.writer(), app.dialogs()},
                            app.station(), app.dataDirectory());
    return app.run(window);
}
