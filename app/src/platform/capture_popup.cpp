#include "platform/capture_popup.h"

#include <QVBoxLayout>

namespace lumo {

CapturePopupHost::CapturePopupHost(Api& api, QWidget* child, std::function<void()> onDismiss,
                                   QWidget* parent)
    : QWidget(parent), _api(api), _child(child), _onDismiss(std::move(onDismiss))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

void CapturePopupHost::setChild(QWidget* child)
{
    QWidget* old = _child;
    if (child == old)
        return;
    _child = child;
    QLayoutItem* replaced = old ? layout()->replaceWidget(old, child) : nullptr;
    if (replaced)
        delete replaced;
    else
        layout()->addWidget(child);
    if (old) {
        old->hide();
        old->deleteLater();
    }
    child->show();
}

} // namespace lumo
