#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Lumo"));
    w.resize(1100, 760);
    w.show();
    return app.exec();
}
