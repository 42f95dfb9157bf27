/*
 * Builds and updates the Qt widgets of the condition rows: the window frame with its grid, red
 * message lines, fixed list boxes, and each row's channel, condition, values, unit, mode and
 * indicator. A ConditionRowWidgets is created with its widgets, placed once into a grid, wired to
 * edit callbacks, then redrawn from a ConditionRowView. Draw touches only the texts, unit column
 * and colour that changed, so frequent redraws stay cheap.
 */
#include "common/alarms/qt/condition_row_widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "common/recording/qt/widgets.h"
#include "common/ui/qt_colour.h"
#include "common/ui/qt_text.h"

namespace alarms::qt {

namespace {

using recording::widgets::setText;
using ui::qs;
using ui::str;

QLineEdit* valueBox(QWidget* parent, const QString& name, int width) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setFixedWidth(width);
    return box;
}

}  // namespace

void paintIndicator(QLabel* indicator, ui::Colour colour) {
    const QColor c = ui::toQColor(colour);
    // The radius is half the fixed indicator size, so the square label draws as a disc.
    indicator->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid #606060; "
                                            "border-radius: %2px;")
                                 .arg(c.name())
                                 .arg(kIndicatorSize / 2));
}

RowsFrame buildRowsFrame(QMainWindow& window) {
    RowsFrame frame;
    frame.central = new QWidget(&window);
    window.setCentralWidget(frame.central);
    frame.column = new QVBoxLayout(frame.central);
    frame.column->setContentsMargins(6, 4, 6, 4);
    frame.column->setSpacing(3);
    frame.grid = new QGridLayout();
    frame.grid->setHorizontalSpacing(4);
    frame.grid->setVerticalSpacing(2);
    // The grid goes into the column first, so widgets added to the column later, such as the watch
    // lines, sit below the rows.
    frame.column->addLayout(frame.grid);
    return frame;
}

QLabel* messageLine(QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setObjectName(QStringLiteral("messageLine"));
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: #a00000;"));
    // Starts hidden; whoever sets its text must also show it.
    line->hide();
    return line;
}

WatchLines::WatchLines(QWidget* parent, QBoxLayout* layout) {
    watch = messageLine(parent);
    // Renames the line made by messageLine, so it keeps the red, wrapped style.
    watch->setObjectName(QStringLiteral("watchLine"));
    word = new QLabel(parent);
    word->setObjectName(QStringLiteral("outputWord"));
    word->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(watch);
    layout->addWidget(word);
}

void WatchLines::draw(const std::string& watchLine, const std::string& outputWord) {
    const QString w = QString::fromStdString(watchLine);
    // Texts are set only when they differ, so an unchanged line is not re-laid out on every draw.
    if (watch->text() != w) {
        watch->setText(w);
    }
    // The watch line hides when empty, while the output word stays shown even with no text.
    watch->setVisible(!watchLine.empty());
    const QString o = QString::fromStdString(outputWord);
    if (word->text() != o) {
        word->setText(o);
    }
}

void limitSize(QMainWindow& window, int minWidth, int maxWidth, int maxHeight) {
    // Sizes come in twips at 15 per pixel, so 6000 becomes 400 pixels.
    constexpr int kTwipsPerPixel = 15;
    // A minimum set here would replace the layout's, which follows the rows:
    // it is set only where the rows need less.
    if (window.minimumSizeHint().width() < minWidth / kTwipsPerPixel) {
        window.setMinimumWidth(minWidth / kTwipsPerPixel);
    }
    window.setMaximumWidth(maxWidth / kTwipsPerPixel);
    window.setMaximumHeight(maxHeight / kTwipsPerPixel);
}

QComboBox* listBox(QWidget* parent, const QString& name, std::span<const std::string_view> entries,
                   int width) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // Chosen from the list, never typed: a half-typed "Force Reset" would
    // act as "Reset" on the way.
    box->setEditable(false);
    for (const std::string_view entry : entries) {
        box->addItem(qs(entry));
    }
    box->setFixedWidth(width);
    return box;
}

void setComboText(QComboBox* box, const std::string& text) {
    const QString q = qs(text);
    if (box->currentText() != q) {
        // Signals are blocked so that setting the box from the view does not fire
        // currentTextChanged back into the mode or condition callback.
        const QSignalBlocker block(box);
        int index = box->findText(q, Qt::MatchExactly);
        if (index < 0) {
            // A stored text the list does not offer is shown and kept with
            // its meaning (a mode acts as "Reset").
            box->addItem(q);
            index = box->count() - 1;
        }
        box->setCurrentIndex(index);
    }
}

ConditionRowWidgets::ConditionRowWidgets(QWidget* parent, int row,
                                         std::span<const std::string_view> modes) {
    const QString n = QString::number(row);
    // Object names end in the row number, such as "channel3", so each row's widgets can be found
    // by name.
    channel = valueBox(parent, "channel" + n, 44);
    is = new QLabel(qs(kIsWord), parent);
    condition = listBox(parent, "condition" + n, kConditions, 86);
    first = valueBox(parent, "first" + n, 54);
    andWord = new QLabel(qs(kAndWord), parent);
    second = valueBox(parent, "second" + n, 54);
    unit = new QLabel(parent);
    unit->setObjectName("unit" + n);
    unit->setMinimumWidth(30);
    mode = listBox(parent, "mode" + n, modes, 100);
    indicator = new QLabel(parent);
    indicator->setObjectName("indicator" + n);
    indicator->setFixedSize(kIndicatorSize, kIndicatorSize);
    // painted_ is what the label now shows, so draw repaints only when the view's colour differs
    // from it.
    paintIndicator(indicator, painted_);
}

void ConditionRowWidgets::placeCondition(QGridLayout* grid, int row, int channelColumn) {
    grid_ = grid;
    row_ = row;
    // The six widgets take consecutive columns from channelColumn; with channelColumn 1, "and"
    // lands in column 5, which andColumn_ records for the unit.
    int column = channelColumn;
    for (QWidget* w : {static_cast<QWidget*>(channel), static_cast<QWidget*>(is),
                       static_cast<QWidget*>(condition), static_cast<QWidget*>(first),
                       static_cast<QWidget*>(andWord), static_cast<QWidget*>(second)}) {
        grid->addWidget(w, row, column++);
    }
    andColumn_ = channelColumn + 4;
}

void ConditionRowWidgets::connectEdits(QObject* context, RowEdits edits) {
    const auto typed = [context](QLineEdit* box, std::function<void(std::string)> to) {
        // textEdited fires only on user typing, not on setText, so draw's own updates never reach
        // the edit callbacks.
        QObject::connect(box, &QLineEdit::textEdited, context,
                         [to = std::move(to)](const QString& t) { to(str(t)); });
    };
    const auto chosen = [context](QComboBox* box, std::function<void(std::string)> to) {
        QObject::connect(box, &QComboBox::currentTextChanged, context,
                         [to = std::move(to)](const QString& t) { to(str(t)); });
    };
    typed(channel, std::move(edits.channel));
    typed(first, std::move(edits.first));
    typed(second, std::move(edits.second));
    chosen(condition, std::move(edits.condition));
    chosen(mode, std::move(edits.mode));
}

void ConditionRowWidgets::draw(const ConditionRowView& view, bool conditionShown, bool unitShown,
                               int afterSecondColumn) {
    setText(channel, view.rule.channel);
    setComboText(condition, view.rule.condition);
    setText(first, view.rule.first);
    setText(second, view.rule.second);
    setText(unit, view.unit);
    setComboText(mode, view.mode);

    // The unit stands in the place of "and", or right of the second value.
    const int column = view.unitAfterSecond ? afterSecondColumn : andColumn_;
    // The unit moves only when its column changes, and only once placeCondition has set the grid.
    if (grid_ != nullptr && column != unitColumn_) {
        grid_->addWidget(unit, row_, column);
        unitColumn_ = column;
    }
    for (QWidget* w : {static_cast<QWidget*>(channel), static_cast<QWidget*>(is),
                       static_cast<QWidget*>(condition), static_cast<QWidget*>(first)}) {
        w->setVisible(conditionShown);
    }
    // "and" and the second value need both the condition shown and a two-value condition.
    andWord->setVisible(conditionShown && view.secondVisible);
    second->setVisible(conditionShown && view.secondVisible);
    // The unit's visibility comes from unitShown alone, apart from conditionShown.
    unit->setVisible(unitShown);

    // Repainted only when the colour changed.
    const ui::Colour colour = view.indicator.colour();
    if (colour != painted_) {
        painted_ = colour;
        paintIndicator(indicator, colour);
    }
}

void ConditionRowWidgets::enableCondition(bool enabled) {
    // Covers the unit and "and" as well, but not the mode box or the indicator.
    for (QWidget* w : {static_cast<QWidget*>(channel), static_cast<QWidget*>(is),
                       static_cast<QWidget*>(condition), static_cast<QWidget*>(first),
                       static_cast<QWidget*>(andWord), static_cast<QWidget*>(second),
                       static_cast<QWidget*>(unit)}) {
        w->setEnabled(enabled);
    }
}

}  // namespace alarms::qt
