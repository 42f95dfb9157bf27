#include "platform/acquisition/choose.h"

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QVariant>

#include "common/clock/clock.h"
#include "platform/acquisition/device_selection.h"
#include "platform/acquisition/qt_pump.h"
#include "platform/acquisition/server_control.h"
#include "platform/acquisition/sim_control.h"

namespace acqchoose {
namespace {

// Puts the suffix back after every title change of the watched window.
class TitleSuffix : public QObject {
  public:
    TitleSuffix(QObject& window, QString suffix) : QObject(&window), suffix_(std::move(suffix)) {
        window.installEventFilter(this);
        apply(window);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowTitleChange && !applying_) {
            apply(*watched);
        }
        return false;
    }

  private:
    void apply(QObject& window) {
        const QString title = window.property("windowTitle").toString();
        if (title.endsWith(suffix_)) {
            return;
        }
        applying_ = true;
        window.setProperty("windowTitle", title + suffix_);
        applying_ = false;
    }

    QString suffix_;
    bool applying_ = false;
};

}  // namespace

struct ToolAcquisition::Impl {
    clk::SteadyClock clock;
    std::unique_ptr<acqlink::ServerControl> server;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<acqsim::SimControl> simulation;
    std::unique_ptr<acqsim::QtPump> pump;
    std::string suffix;
    std::string notice;
};

ToolAcquisition::ToolAcquisition(const std::optional<std::string>& device)
    : impl_(std::make_unique<Impl>()) {
    const acqsim::DeviceSelection selection = acqsim::parseDeviceSelection(device.value_or(""));
    if (selection.kind == acqsim::DeviceSelection::Kind::Device) {
        std::string why;
        bool found = false;
        impl_->server = acqlink::ServerControl::connect(selection.device, why, 3000, &found);
        if (!impl_->server && found) {
            // A server is there but cannot be used: the tool runs on the
            // simulation and says why, without a box to click away.
            impl_->notice = "the acquisition server of device " + std::to_string(selection.device) +
                            " cannot be used: " + why;
        }
        if (impl_->server) {
            // The server's messages, and its end, wake the event loop.
            impl_->notifier =
                std::make_unique<QSocketNotifier>(impl_->server->eventFd(), QSocketNotifier::Read);
            acqlink::ServerControl* server = impl_->server.get();
            QSocketNotifier* notifier = impl_->notifier.get();
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [server, notifier] {
                server->service();
                if (server->closed()) {
                    notifier->setEnabled(false);
                }
            });
            return;
        }
    }
    // No server found (or none looked for): the built-in simulation.
    impl_->simulation =
        std::make_unique<acqsim::SimControl>(acqsim::settingsResolver(impl_->clock));
    if (device) {
        // A refused selection ("sim:" with a path) leaves the default one.
        (void)impl_->simulation->setDeviceSelection(*device);
    }
    impl_->suffix = impl_->notice.empty() ? std::string(kSimulatedSuffix)
                                          : "(simulated: " + impl_->notice + ")";
    impl_->pump = std::make_unique<acqsim::QtPump>(*impl_->simulation);
    impl_->pump->start();
}

ToolAcquisition::~ToolAcquisition() {
    if (impl_->pump) {
        impl_->pump->stop();
    }
    impl_->notifier.reset();
}

acq::AcquisitionControl& ToolAcquisition::control() {
    if (impl_->server) {
        return *impl_->server;
    }
    return *impl_->simulation;
}

bool ToolAcquisition::simulated() const {
    return impl_->simulation != nullptr;
}

const std::string& ToolAcquisition::titleSuffix() const {
    return impl_->suffix;
}

const std::string& ToolAcquisition::notice() const {
    return impl_->notice;
}

void ToolAcquisition::showTitleSuffix(QObject& window) {
    if (impl_->suffix.empty()) {
        return;
    }
    // Owned by the window: it goes with it.
    new TitleSuffix(window, QStringLiteral(" ") + QString::fromStdString(impl_->suffix));
    if (!impl_->notice.empty()) {
        // On the window's status bar too, where it has one (a QStatusBar
        // child; its showMessage is a slot, so no widget code is needed here).
        for (QObject* child : window.findChildren<QObject*>()) {
            if (child->inherits("QStatusBar")) {
                QMetaObject::invokeMethod(child, "showMessage",
                                          Q_ARG(QString, QString::fromStdString(impl_->notice)),
                                          Q_ARG(int, 0));
            }
        }
    }
}

}  // namespace acqchoose
