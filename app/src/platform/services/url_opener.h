#pragma once
// Opens web addresses in the browser.

#include <QCoroTask>
#include <QUrl>

namespace lumo::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool canOpen(const QUrl& url) const = 0;
    // False when no browser took the address.
    virtual QCoro::Task<bool> open(QUrl url) = 0;
};

} // namespace lumo::platform
