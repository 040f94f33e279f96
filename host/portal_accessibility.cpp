/*
 * Reads the desktop's dark-mode, animation and text-scale settings from the freedesktop Settings
 * portal over D-Bus and keeps them current. The constructor subscribes to SettingChanged and then
 * reads the starting values with ReadAll, falling back to one Read per key on portals without
 * ReadAll. Every value, at start or on change, passes through _set, which unwraps D-Bus variants,
 * ignores unknown keys and wrong types, and reports whether anything changed; only changes
 * arriving through apply emit changed().
 */
#include "portal_accessibility.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace lumo {

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.interface");

using SettingsMap = QMap<QString, QVariantMap>;

// Portal values arrive wrapped in one or two D-Bus variants (older portals
// answer Read with a variant inside a variant).
QVariant unwrap(QVariant v)
{
    // At most three layers are removed; anything that is neither a QDBusVariant nor a
    // variant-typed QDBusArgument stops the loop and is returned as it is.
    for (int i = 0; i < 3; ++i) {
        if (v.metaType() == QMetaType::fromType<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        else if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const QDBusArgument arg = v.value<QDBusArgument>();
            // A QDBusArgument holding a struct, array or other non-variant is returned unopened,
            // and _set's type checks then reject it.
            if (arg.currentType() != QDBusArgument::VariantType)
                break;
            v = qdbus_cast<QDBusVariant>(arg).variant();
        } else
            break;
    }
    return v;
}

} // namespace

} // namespace lumo

// Declared at global scope, as Q_DECLARE_METATYPE requires, so qdbus_cast can demarshal ReadAll's
// namespace-to-settings map.
Q_DECLARE_METATYPE(lumo::SettingsMap)

namespace lumo {

PortalAccessibility::PortalAccessibility(const QDBusConnection& bus, const QString& service, QObject* parent)
    : platform::Accessibility(parent)
    , _bus(bus)
    , _service(service)
{
    // Registered even when the bus is down, before anything can need the map type.
    qDBusRegisterMetaType<SettingsMap>();
    // Without a connected bus nothing is subscribed or read, and _available is never set here.
    if (!_bus.isConnected())
        return;
    // The subscription comes before the read, so a change made while ReadAll is pending is still
    // delivered afterwards.
    _bus.connect(_service, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(_settingChanged(QString, QString, QDBusVariant)));
    _readAll();
}

void PortalAccessibility::_readAll()
{
    QDBusMessage call = QDBusMessage::createMethodCall(_service, portalPath, settingsInterface, QStringLiteral("ReadAll"));
    // Only the two namespaces whose keys _set understands are requested.
    call << QStringList{appearance, gnomeInterface};
    // Bounded so a slow or absent portal never holds the window back.
    const QDBusMessage reply = _bus.call(call, QDBus::Block, startupTimeoutMs);
    // Any answer with arguments marks the portal available; every namespace and key goes to _set,
    // which skips those it does not handle. No changed() is emitted here, because _set never
    // emits.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        _available = true;
        const auto all = qdbus_cast<SettingsMap>(reply.arguments().first().value<QDBusArgument>());
        for (auto ns = all.cbegin(); ns != all.cend(); ++ns)
            for (auto kv = ns.value().cbegin(); kv != ns.value().cend(); ++kv)
                _set(ns.key(), kv.key(), kv.value());
        return;
    }
    // Portals before ReadAll still answer Read, one key at a time.
    if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
        return;
    // Only the three keys that _set handles are read one by one.
    const QList<std::pair<QString, QString>> keys = {{appearance, QStringLiteral("color-scheme")},
                                                     {gnomeInterface, QStringLiteral("enable-animations")},
                                                     {gnomeInterface, QStringLiteral("text-scaling-factor")}};
    for (const auto& [ns, key] : keys) {
        QDBusMessage read = QDBusMessage::createMethodCall(_service, portalPath, settingsInterface, QStringLiteral("Read"));
        read << ns << key;
        const QDBusMessage answer = _bus.call(read, QDBus::Block, startupTimeoutMs);
        // Each key that answers marks the portal available on its own, so one failed Read does not
        // hide the others.
        if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty()) {
            _available = true;
            _set(ns, key, answer.arguments().first());
        }
    }
}

bool PortalAccessibility::_set(const QString& ns, const QString& key, const QVariant& raw)
{
    const QVariant value = unwrap(raw);
    if (ns == appearance && key == QLatin1String("color-scheme")) {
        bool ok = false;
        const uint scheme = value.toUInt(&ok);
        if (!ok)
            return false;
        // Only 1 counts as dark; 0 and 2 both leave dark mode off.
        const bool dark = scheme == 1; // 0 no preference, 2 light
        // An unchanged value returns false, so no changed() follows from it.
        if (dark == _darkMode)
            return false;
        _darkMode = dark;
        return true;
    }
    if (ns == gnomeInterface && key == QLatin1String("enable-animations")) {
        // Only a real boolean is accepted; a number or string is ignored rather than converted.
        if (value.metaType() != QMetaType::fromType<bool>())
            return false;
        // The stored flag is the inverse: enable-animations false gives _reducedMotion true.
        const bool reduced = !value.toBool();
        if (reduced == _reducedMotion)
            return false;
        _reducedMotion = reduced;
        return true;
    }
    if (ns == gnomeInterface && key == QLatin1String("text-scaling-factor")) {
        bool ok = false;
        const double scale = value.toDouble(&ok);
        // !(scale > 0) also rejects NaN, zero and negatives; 1.25 is stored, while 0 or a repeat
        // of the current scale is not.
        if (!ok || !(scale > 0) || scale == _textScale)
            return false;
        _textScale = scale;
        return true;
    }
    return false;
}

bool PortalAccessibility::apply(const QString& ns, const QString& key, const QVariant& value)
{
    // Only a real change emits changed(), so a repeated identical SettingChanged signal stays
    // silent.
    if (!_set(ns, key, value))
        return false;
    Q_EMIT changed();
    return true;
}

void PortalAccessibility::_settingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
{
    // The signal's QDBusVariant is opened once here, and unwrap in _set removes any further
    // layers.
    apply(ns, key, value.variant());
}

} // namespace lumo
