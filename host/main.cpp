#include "main.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumo"));
    // The installed desktop entry: the menu icon and the Wayland app id follow it.
    QGuiApplication::setDesktopFileName(QStringLiteral("vn.lumo.Lumo"));
    // `--tray` (the autostart entry) starts with the window hidden; the tray's
    // "Mở Lumo" shows it.
    const bool startInTray = QCoreApplication::arguments().contains(QStringLiteral("--tray"));
    // The tray's quit closes the last window, which ends the program.
    QApplication::setQuitOnLastWindowClosed(true);

    lumo::host::MainWindow window;
    lumo::registerLibraryBindings();
    if (!startInTray)
        window.show();
    auto started = lumo::main(window.content());
    return app.exec();
}
