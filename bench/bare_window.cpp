// The reference for Lumo's start-up time: the least a Qt Widgets program does
// to put a window of Lumo's size on the screen. It exits once the window's
// first paint has reached the display server, the way
// `Lumo --exit-after-first-view` does: a round trip, then no teardown.

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), palette().window());
        if (_painted)
            return;
        _painted = true;
        // Leaves on the next turn, once the painted frame has been flushed.
        QTimer::singleShot(0, qApp, [] {
            auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
            if (x11 && x11->connection())
                std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
            std::fflush(nullptr);
            std::_Exit(0);
        });
    }

private:
    bool _painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.resize(1100, 760); // Lumo's first window size
    window.show();
    return app.exec();
}
