#pragma once
// The platform's appearance and accessibility settings on Linux, read from the
// XDG desktop portal (org.freedesktop.portal.Settings) over D-Bus: the colour
// scheme, GNOME's animation switch and its text scaling factor. Without a
// portal the defaults hold: light, animations on, scale 1.0.

#include "platform/services/accessibility.h"

#include <QDBusConnection>
#include <QDBusVariant>

namespace lumo {

class PortalAccessibility : public platform::Accessibility {
    Q_OBJECT
public:
    static constexpr int startupTimeoutMs = 250;

    // Reads the current values (waiting at most startupTimeoutMs) and follows
    // the portal's SettingChanged signal from then on.
    explicit PortalAccessibility(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                 const QString& service = QStringLiteral("org.freedesktop.portal.Desktop"),
                                 QObject* parent = nullptr);

    bool reducedMotion() const override { return _reducedMotion; }
    double textScale() const override { return _textScale; }
    bool darkMode() const override { return _darkMode; }

    // True when the portal answered the first read.
    bool portalAvailable() const { return _available; }

    // Takes one portal setting into account; returns true when it changed a
    // value (changed() is emitted then).
    bool apply(const QString& ns, const QString& key, const QVariant& value);

private Q_SLOTS:
    void _settingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    void _readAll();
    bool _set(const QString& ns, const QString& key, const QVariant& value);

    QDBusConnection _bus;
    QString _service;
    bool _reducedMotion = false;
    double _textScale = 1.0;
    bool _darkMode = false;
    bool _available = false;
};

} // namespace lumo
