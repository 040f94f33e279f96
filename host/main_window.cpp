/*
 * Builds the main window: sized and centred on the primary screen, with a margin-free content
 * widget as its central view, and the generated plugins registered last.
 */
#include "main_window.h"

#include "plugins.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace lumo::host {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), _content(new QWidget)
{
    setMinimumSize(minimumSize);
    QRect frame(QPoint(), initialSize);
    // With no primary screen the frame stays at the origin; otherwise 1100x760 on a 1024x700
    // usable area shrinks to 1024x700, centred.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        frame = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                    initialSize.boundedTo(screen->availableSize()),
                                    screen->availableGeometry());
    setGeometry(frame);

    // The content may prefer another size; the window keeps its own.
    const QRect remembered = geometry();
    auto* layout = new QVBoxLayout(_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(_content);
    setGeometry(remembered);

    RegisterGeneratedPlugins(platform::registry(), this);
}

} // namespace lumo::host
