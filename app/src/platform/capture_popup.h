#pragma once
// The host above every page in which the capture popup appears. So far it
// only shows its content; the popup itself is not drawn yet.

#include <QWidget>

#include <functional>

namespace lumo {

class Api;

class CapturePopupHost : public QWidget {
    Q_OBJECT
public:
    CapturePopupHost(Api& api, QWidget* child, std::function<void()> onDismiss,
                     QWidget* parent = nullptr);
    QWidget* child() const { return _child; }
    // Puts `child` in place of the current content, which is deleted.
    void setChild(QWidget* child);
    Api& api() const { return _api; }

private:
    Api& _api;
    QWidget* _child;
    std::function<void()> _onDismiss;
};

} // namespace lumo
