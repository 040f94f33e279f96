// The reference for Lumo's start-up time: the least a Qt Widgets program does
// to put a window of Lumo's size on the screen. It exits once the window's
// first paint has been flushed, the way `Lumo --exit-after-first-view` does.

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), palette().window());
        if (_painted)
            return;
        _painted = true;
        // Leaves once the painted frame has gone to the screen.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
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
