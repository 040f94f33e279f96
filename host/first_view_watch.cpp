/*
 * Filters every event in the application for the first paint of a widget inside a RootShell that
 * has finished booting, and then calls the callback once on a later event-loop turn.
 * exitWithFrameShown makes one X11 round trip when an X connection exists, flushes stdio and exits
 * at once without running destructors.
 */
#include "first_view_watch.h"

#include "main.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace lumo::host {

FirstViewWatch::FirstViewWatch(std::function<void()> onPainted, QObject* parent)
    : QObject(parent), _onPainted(std::move(onPainted))
{
    QCoreApplication::instance()->installEventFilter(this);
}

FirstViewWatch::~FirstViewWatch()
{
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool FirstViewWatch::eventFilter(QObject* watched, QEvent* event)
{
    // Once a qualifying paint has been seen, or for any event that is not a widget's paint, the
    // event passes through untouched.
    if (_seen || event->type() != QEvent::Paint || !watched->isWidgetType())
        return false;
    // Once the shell knows whether a session exists, whatever of it paints
    // is the sign-in view or the main frame.
    for (auto* w = static_cast<QWidget*>(watched); w; w = w->parentWidget()) {
        auto* shell = qobject_cast<RootShell*>(w);
        if (!shell)
            continue;
        // Paints while the shell is still booting show the loading face and do not count.
        if (shell->isBooting())
            return false;
        _seen = true;
        QCoreApplication::instance()->removeEventFilter(this);
        // A zero timer runs the callback after this paint has finished, not during it.
        QTimer::singleShot(0, this, [this] { _onPainted(); });
        return false;
    }
    return false;
}

void exitWithFrameShown()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection())
        std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace lumo::host
