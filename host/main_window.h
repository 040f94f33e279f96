#pragma once
// The one main window of the program.

#include <QMainWindow>

namespace lumo::host {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The window's own description: its first size and place, and the
    // smallest size the sections still fit in.
    static constexpr QSize initialSize{1100, 760};
    static constexpr QSize minimumSize{360, 560};

    explicit MainWindow(QWidget* parent = nullptr);

    // The view the application library fills.
    QWidget* content() const { return _content; }

private:
    QWidget* _content;
};

} // namespace lumo::host
