#pragma once
// The page a section shows until its own screen exists.

#include <QWidget>

namespace lumo {

class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderScreen(const QString& label, QWidget* parent = nullptr);
};

} // namespace lumo
