/*
 * Runs the server inside a Qt event loop: a 5 ms timer calls runOnce(0), so the server's work
 * happens on the GUI thread between window events. A second timer rewrites the status line and the
 * Stop/Restart enablement every 250 ms, and each button handler refreshes them right after calling
 * the server. The signal flag is polled on each tick and closes the window, which ends exec. The
 * server is destroyed before the function returns.
 */
#include "platform/acquisition/server_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <iostream>

namespace acqserver {

int runWindow(int argc, char** argv,
              const std::function<std::unique_ptr<Server>(std::string& error)>& start,
              volatile std::sig_atomic_t& quit) {
    // The QApplication must exist before any widget or message box, including the error dialog
    // below.
    QApplication app(argc, argv);
    std::string error;
    std::unique_ptr<Server> server = start(error);
    if (!server) {
        std::cerr << "acqserver: " << error << "\n";
        QMessageBox::critical(nullptr, QStringLiteral("acqserver"), QString::fromStdString(error));
        return 1;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("acqserver - device %1").arg(server->device()));
    // Every widget is parented to `window`, and the layouts take over the nested layout, so all of
    // them go when `window` does.
    auto* status = new QLabel(&window);
    status->setWordWrap(true);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->setMinimumWidth(520);
    auto* stop = new QPushButton(QStringLiteral("Stop"), &window);
    auto* restart = new QPushButton(QStringLiteral("Restart"), &window);
    auto* quitButton = new QPushButton(QStringLiteral("Quit"), &window);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(stop);
    buttons->addWidget(restart);
    buttons->addStretch(1);
    buttons->addWidget(quitButton);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(status);
    layout->addLayout(buttons);

    // Stop and Restart are always enabled opposite each other, following server->running().
    const auto show = [&] {
        status->setText(QString::fromStdString(server->status().line()));
        stop->setEnabled(server->running());
        restart->setEnabled(!server->running());
    };
    QObject::connect(stop, &QPushButton::clicked, [&] {
        server->stop();
        show();
    });
    QObject::connect(restart, &QPushButton::clicked, [&] {
        server->restart();
        show();
    });
    // Closing the only window ends QApplication::exec, so Quit, the close box and the signal path
    // all leave the same way.
    QObject::connect(quitButton, &QPushButton::clicked, &window, &QWidget::close);

    QTimer pump;
    pump.setTimerType(Qt::PreciseTimer);
    // A signal handler sets `quit` asynchronously and it is only read here, so a signal ends the
    // loop within about one 5 ms tick.
    QObject::connect(&pump, &QTimer::timeout, [&] {
        server->runOnce(0);
        if (quit != 0) {
            window.close();
        }
    });
    pump.start(5);
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, show);
    refresh.start(250);
    show();
    window.show();
    const int result = QApplication::exec();
    // Stops the polling before the server is released, so no tick can run on a destroyed server.
    pump.stop();
    server.reset();  // tools see the server closed; the socket goes
    return result;
}

}  // namespace acqserver
