#pragma once

class QLabel;

namespace ui {

/// Gives a label that shows one large number its font: Arial, bold, with a
/// pixel size of `heightPercent` of the label's height, made smaller when
/// the text would not fit in `widthPercent` of its width; never below
/// `minimumPixels`.
void fitLabelFont(QLabel& label, int heightPercent, int widthPercent, int minimumPixels);

}  // namespace ui
