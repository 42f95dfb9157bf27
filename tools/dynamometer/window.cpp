/*
 * Builds the dynamometer window on the shared channel window: buildOwn adds the dyno controls to
 * the channel frame, then the recorder is made with the window's chart and polling timer,
 * attached, loaded and drawn. refreshOwn copies the recorder's View into the widgets; the "Config
 * Dyno" button and the "L+ R-" box hand their actions to the recorder. Destruction releases the
 * base's hold on the recorder before destroying it.
 */
#include "tools/dynamometer/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/recording/qt/widgets.h"
#include "tools/dynamometer/config_dialog.h"
#include "tools/dynamometer/core/texts.h"

namespace dynamometer {

using namespace recording::widgets;

Window::Window(Parts parts, std::string station, std::string dataDirectory, QWidget* parent)
    : ChannelWindow(parts.acquisition, parts.dialogs, parent) {
    // The widgets must exist before attach, load and refresh, since refreshOwn uses them.
    buildOwn();
    // timer_ is declared before recorder_, so it is built before and destroyed after the recorder
    // that holds a reference to it.
    recorder_ =
        std::make_unique<Recorder>(Ports{parts.acquisition, chart(), parts.writer, parts.dialogs,
                                         parts.serial, parts.clock, timer_, std::move(parts.wait)},
                                   std::move(station), std::move(dataDirectory));
    attach(*recorder_, recorder_->view());
    Recorder& r = *recorder_;
    connect(configDyno_, &QPushButton::clicked, this, [this](bool) { configureDyno(); });
    connect(leftPositive_, &QCheckBox::clicked, this,
            then([&r](bool on) { r.setLeftPositive(on); }));
    // refreshOwn fills the port and baud lists only while empty, so they keep the View's texts at
    // this first refresh.
    recorder_->load();
    refresh();
}

Window::~Window() {
    // The recorder is destroyed here, after release(), instead of at member destruction after this
    // body.
    release();
    recorder_.reset();
}

void Window::buildOwn() {
    channelFrame()->setObjectName("channelFrame");
    // The label box shows the selected channel's fixed label.
    expressionBox()->setObjectName("labelBox");
    expressionBox()->setReadOnly(true);

    QGroupBox* frame = channelFrame();
    configDyno_ = new QPushButton(qs(text::kConfigDyno), frame);
    configDyno_->setObjectName("configDyno");
    leftPositive_ = checkBox(frame, "leftPositive", text::kLeftPositiveBox);
    comLabel_ = new QLabel(QStringLiteral("COM"), frame);
    portList_ = new QComboBox(frame);
    portList_->setObjectName("portList");
    baudList_ = new QComboBox(frame);
    baudList_->setObjectName("baudList");
    status_ = new QLabel(frame);
    status_->setObjectName("status");
    // The status label shows "Dyno error!" in bold red.
    status_->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
    QGridLayout* grid = channelGrid();
    // Row 2 of the channel grid: the button spans two columns and the status label three.
    grid->addWidget(configDyno_, 2, 0, 1, 2);
    grid->addWidget(leftPositive_, 2, 2);
    grid->addWidget(comLabel_, 2, 3);
    grid->addWidget(portList_, 2, 4);
    grid->addWidget(baudList_, 2, 5);
    grid->addWidget(status_, 2, 6, 1, 3);
}

void Window::editor(recording::EditorTexts& texts, recording::EditorFlags& enabled) const {
    const View& v = recorder_->view();
    texts = {v.editor.max, v.editor.min, v.editor.label, v.editor.unit, v.editor.annotation};
    // Max, Min and Unit follow one flag; the label box stays enabled but is read-only; the
    // annotation box has its own flag.
    enabled = {v.editorEnabled, v.editorEnabled, true, v.editorEnabled, v.annotationBoxEnabled};
}

std::string Window::dialogTitle() const {
    return std::string(text::kMessageTitle);
}

void Window::configureDyno() {
    ConfigDialog dialog(recorder_->linkSettings(), this);
    // A set hook can work the dialog before it runs modally.
    if (configHook_) {
        configHook_(dialog);
    }
    // Only an accepted dialog changes the settings; the window is refreshed either way.
    if (dialog.exec() == QDialog::Accepted) {
        recorder_->setLinkSettings(dialog.settings());
    }
    refresh();
}

void Window::refreshOwn() {
    const View& v = recorder_->view();
    configDyno_->setVisible(v.configDynoVisible);
    setChecked(leftPositive_, v.leftPositive);
    leftPositive_->setVisible(v.leftPositiveVisible);
    // Filled once; later View changes to these texts do not reach the lists.
    if (portList_->count() == 0) {
        fillPortList(portList_, qs(v.portList));
        fillBaudList(baudList_, qs(v.baudList));
    }
    comLabel_->setVisible(v.portListsVisible);
    portList_->setVisible(v.portListsVisible);
    baudList_->setVisible(v.portListsVisible);
    setText(status_, v.status);
    status_->setVisible(v.statusVisible);
}

}  // namespace dynamometer
