#pragma once

#include "common/ui/dialogs.h"

class QWidget;

namespace ui {

/// The dialog port on Qt's standard dialogs, each modal to `parent`.
class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    void setParent(QWidget* parent) { parent_ = parent; }

    void message(std::string_view text, std::string_view title, Icon icon) override;
    std::optional<std::string> input(std::string_view title, std::string_view prompt,
                                     std::string_view defaultText) override;
    std::optional<Colour> chooseColour(Colour initial) override;

  private:
    QWidget* parent_;
};

}  // namespace ui
