#pragma once
// Wayland desktop services through xdg-desktop-portal: global shortcuts
// (GlobalShortcuts), interactive area capture (Screenshot) and a clipboard
// read once the window is active (Wayland hands the clipboard only to the
// focused window).

#include "platform/services/area_capture.h"
#include "platform/services/clipboard.h"
#include "platform/services/global_shortcuts.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <chrono>
#include <functional>

namespace lumo::host {

// One portal request: the path its Response will come on, subscribed before
// the call is made so a fast answer is not missed.
struct PortalResponse {
    uint code = 2; // 0 success, 1 cancelled by the user, 2 other failure
    QVariantMap results;
};

class PortalGlobalShortcuts : public QObject, public platform::GlobalShortcuts {
    Q_OBJECT
public:
    explicit PortalGlobalShortcuts(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    QCoro::Task<> registerShortcut(platform::GlobalShortcut shortcut, std::function<void()> onKeyDown) override;
    QCoro::Task<> unregisterAll() override;
    QString boundTrigger(QChar key) const override;

    // How long each portal step may take.
    std::chrono::milliseconds limit{std::chrono::seconds(10)};

private Q_SLOTS:
    void _activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);

private:
    struct Entry {
        QChar key;
        QString id;
        std::function<void()> onKeyDown;
        QString trigger;
    };
    QCoro::Task<> _ensureSession();

    QDBusConnection _bus;
    QString _session;
    QList<Entry> _entries;
};

class PortalAreaCapture : public QObject, public platform::AreaCapture {
    Q_OBJECT
public:
    explicit PortalAreaCapture(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    QCoro::Task<std::optional<QByteArray>> captureArea(QString path) override;

    // The user may take a while to drag; past this the capture gives up.
    std::chrono::milliseconds limit{std::chrono::seconds(15)};

private:
    QDBusConnection _bus;
};

class ActiveWindowClipboard : public platform::Clipboard {
public:
    explicit ActiveWindowClipboard(QWidget* window) : _window(window) {}
    QCoro::Task<std::optional<QString>> text() override;
    QCoro::Task<> setText(QString text) override;

    std::chrono::milliseconds activationLimit{std::chrono::seconds(1)};

private:
    QPointer<QWidget> _window;
};

// Calls `method` on the portal's `interface` with a fresh handle token added
// to the last argument (the options), and waits at most `limit` for the
// request's Response.
QCoro::Task<PortalResponse> portalRequest(QDBusConnection bus, QString interface, QString method,
                                          QVariantList arguments, std::chrono::milliseconds limit);

} // namespace lumo::host
