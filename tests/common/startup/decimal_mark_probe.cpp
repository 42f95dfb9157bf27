// decimal_mark_probe [title]: runs the start-up decimal-mark check with the
// locale of its environment and prints what happened, one fact per line:
//   formatted=<3.333 as the user's locale writes it>
//   message=<text>|title=<title>|icon=<0..3>   (when the message was shown)
// Exit status 0 when the tool would go on, 1 when it would end.
#include "common/startup/decimal_mark.h"

#include <cstdio>
#include <string>

namespace {

class PrintingDialogs : public ui::Dialogs {
  public:
    void message(std::string_view text, std::string_view title, ui::Icon icon) override {
        std::printf("message=%.*s|title=%.*s|icon=%d\n", static_cast<int>(text.size()), text.data(),
                    static_cast<int>(title.size()), title.data(), static_cast<int>(icon));
    }
    std::optional<std::string> input(std::string_view, std::string_view,
                                     std::string_view) override {
        return std::nullopt;
    }
    std::optional<ui::Colour> chooseColour(ui::Colour) override { return std::nullopt; }
};

}  // namespace

int main(int argc, char** argv) {
    std::printf("formatted=%s\n", startup::formattedTestNumber().c_str());
    PrintingDialogs dialogs;
    const bool goOn =
        argc > 1 ? startup::checkDecimalMark(dialogs, argv[1]) : startup::checkDecimalMark(dialogs);
    return goOn ? 0 : 1;
}
