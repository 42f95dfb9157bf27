/*
 * Builds the quorvexiii window on the shared channel-window frame, creates its Recorder over that
 * frame's chart, and feeds the Recorder's View into the shared editor boxes.
 */
#include "tools/quorvexiii/window.h"

#include <QLineEdit>

#include "common/recording/qt/widgets.h"
#include "common/recording/scan_expressions.h"
#include "tools/quorvexiii/core/texts.h"

namespace quorvexiii {

Window::Window(Parts parts, std::string station, std::string dataDirectory, QWidget* parent)
    : ChannelWindow(parts.acquisition, parts.dialogs, parent) {
    expressionBox()->setToolTip(recording::widgets::qs(recording::kExpressionTip));
    // The Recorder is made here, not in the initializer list, because it needs chart(), which
    // exists only after the base constructor has built the widgets.
    recorder_ = std::make_unique<Recorder>(
        Ports{parts.acquisition, parts.evaluator, chart(), parts.writer, parts.dialogs},
        std::move(station), std::move(dataDirectory));
    attach(*recorder_, recorder_->view());
    // Settings are loaded after attach, so the refresh that follows draws the loaded slots.
    recorder_->load();
    refresh();
}

Window::~Window() {
    // The recorder goes first and takes its registrations with it.
    release();
    recorder_.reset();
}

void Window::editor(EditorTexts& texts, EditorFlags& enabled) const {
    const View& v = recorder_->view();
    texts = {v.editor.max, v.editor.min, v.editor.expression, v.editor.unit, v.editor.annotation};
    enabled = {v.maxBoxEnabled, v.minBoxEnabled, v.expressionBoxEnabled, v.unitBoxEnabled,
               v.annotationBoxEnabled};
}

}  // namespace quorvexiii
