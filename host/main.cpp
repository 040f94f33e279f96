#include "main.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The tray's quit closes the last window, which ends the program.
    QApplication::setQuitOnLastWindowClosed(true);

    lumo::host::MainWindow window;
    lumo::registerLibraryBindings();
    window.show();
    auto started = lumo::main(window.content());
    return app.exec();
}
