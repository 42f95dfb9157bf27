#pragma once

#include <memory>
#include <string>

#include "common/acquisition/acquisition_control.h"
#include "common/datafile/data_file_writer.h"
#include "common/expr/evaluator.h"
#include "common/ui/dialogs.h"
#include "tools/quorvexiii/core/recorder.h"
#include "tools/recorders/channel_window.h"

namespace quorvexiii {

/// The recorder's main window: the shared frame of the calculated-channel
/// recorders with the formula slots' editor. It draws the Recorder's View
/// and hands every user action to the Recorder; the decisions are the
/// Recorder's.
class Window : public recording::ChannelWindow {
    Q_OBJECT

  public:
    /// The outside pieces; the window adds the chart. All must outlive it.
    using Parts = recording::ExpressionWindowParts;

    /// Builds the window and loads the settings of `station`.
    Window(Parts parts, std::string station, std::string dataDirectory, QWidget* parent = nullptr);
    ~Window() override;

    Recorder& recorder() { return *recorder_; }

  protected:
    void editor(EditorTexts& texts, EditorFlags& enabled) const override;
    std::string dialogTitle() const override { return recorder_->view().title; }

  private:
    std::unique_ptr<Recorder> recorder_;
};

}  // namespace quorvexiii
