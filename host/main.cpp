#include "api.h"
#include "first_view_watch.h"
#include "main.h"
#include "main_window.h"
#include "theme.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <optional>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumo"));
    // The installed desktop entry: the menu icon and the Wayland app id follow it.
    QGuiApplication::setDesktopFileName(QStringLiteral("vn.lumo.Lumo"));

    QCommandLineParser options;
    options.setApplicationDescription(
        QStringLiteral("Lumo helps Vietnamese-speaking learners study English."));
    options.addHelpOption();
    // `--tray` (the autostart entry) starts with the window hidden; the tray's
    // "Mở Lumo" shows it.
    const QCommandLineOption tray(QStringLiteral("tray"),
                                  QStringLiteral("Start with the window hidden in the tray."));
    const QCommandLineOption exitAfterFirstView(
        QStringLiteral("exit-after-first-view"),
        QStringLiteral("Exit with status 0 once the sign-in view, or the shell of a stored session, "
                       "has been painted (for timing the start-up)."));
    options.addOptions({tray, exitAfterFirstView});
    // An unknown option is reported, not fatal: the window still opens.
    if (!options.parse(QCoreApplication::arguments()))
        std::fprintf(stderr, "Lumo: %s\n", qPrintable(options.errorText()));
    if (options.isSet(QStringLiteral("help")))
        options.showHelp(0);
    const bool startInTray = options.isSet(tray);
    // The bundled fonts register on a worker thread while the window is built.
    lumo::preloadFonts();
    // The tray's quit closes the last window, which ends the program.
    QApplication::setQuitOnLastWindowClosed(true);

    std::optional<lumo::host::FirstViewWatch> firstView;
    if (options.isSet(exitAfterFirstView))
        firstView.emplace([] { lumo::host::exitWithFrameShown(); });

    lumo::host::MainWindow window;
    // The stored session is read while the window is shown and its content
    // built, as soon as the credential store is registered.
    lumo::api().preloadToken();
    lumo::registerLibraryBindings();
    if (!startInTray)
        window.show();
    auto started = lumo::main(window.content());
    return app.exec();
}
