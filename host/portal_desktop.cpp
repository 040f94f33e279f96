/*
 * Wraps xdg-desktop-portal D-Bus calls as QCoro tasks: each failure is thrown as
 * std::runtime_error from `fail` to whoever awaits the task. `portalRequest` handles the portal's
 * Request/Response pattern: it adds a fresh handle token, subscribes to the Response signal on the
 * path it predicts, makes the call, moves to the path the portal actually returns, and waits with
 * a timeout. PortalGlobalShortcuts opens one GlobalShortcuts session on first use, re-binds its
 * whole shortcut list on each registration, and sends Activated signals for that session to the
 * stored handlers. PortalAreaCapture asks for an interactive screenshot and re-saves the portal's
 * file as PNG, and ActiveWindowClipboard raises its window before it reads the clipboard.
 */
#include "portal_desktop.h"

#include "toolkit/completion.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace lumo::host {

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString shortcutsInterface = u"org.freedesktop.portal.GlobalShortcuts"_s;
const QString screenshotInterface = u"org.freedesktop.portal.Screenshot"_s;
const QString requestInterface = u"org.freedesktop.portal.Request"_s;

// Inside a coroutine the throw ends the task, and the awaiting caller receives the exception.
[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

// Id128 gives 32 hex digits with no braces or dashes, so the token stays valid inside a D-Bus
// object path element, which allows only letters, digits and underscores.
QString token() { return u"lumo"_s + QUuid::createUuid().toString(QUuid::Id128); }

// The request path the portal will use for `handleToken` (before version
// 0.9 portals may answer another one, which is then followed instead).
QString requestPath(const QDBusConnection& bus, const QString& handleToken)
{
    // The unique name has the form ":1.42", so it becomes "1_42" and the path ends in
    // "/request/1_42/lumo<hex>".
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return portalPath + u"/request/"_s + sender + u'/' + handleToken;
}

// Receives one Response signal.
class ResponseListener : public QObject {
    Q_OBJECT
public:
    Completion<PortalResponse> done;

public Q_SLOTS:
    // The old-style SLOT signature used in portalRequest must match these parameter types exactly,
    // or the connection is never made.
    void onResponse(uint code, const QVariantMap& results) { done.resolve({code, results}); }
};

// Parameters are taken by value because a coroutine's reference parameters could dangle across the
// suspension. The watcher is parented to qApp and deletes itself once it finishes, so its lifetime
// does not depend on this frame.
QCoro::Task<QDBusMessage> callPortal(QDBusConnection bus, QString interface, QString method, QVariantList args)
{
    QDBusMessage msg = QDBusMessage::createMethodCall(portalService, portalPath, interface, method);
    msg.setArguments(args);
    Completion<QDBusMessage> reply;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [reply](QDBusPendingCallWatcher* w) {
        reply.resolve(w->reply());
        w->deleteLater();
    });
    const QDBusMessage answer = co_await reply;
    // A D-Bus error reply becomes an exception. The error's human-readable message is preferred,
    // and the error name is used when the message is empty.
    if (answer.type() == QDBusMessage::ErrorMessage)
        fail(u"cổng desktop báo lỗi: %1"_s.arg(answer.errorMessage().isEmpty() ? answer.errorName()
                                                                                             : answer.errorMessage()));
    co_return answer;
}

// Whether the portal offers `interface` at all (its version property answers).
QCoro::Task<bool> hasInterface(QDBusConnection bus, QString interface)
{
    // Both checks are synchronous. Without a connection, or without anyone owning the portal name,
    // no call is attempted.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(portalService))
        co_return false;
    try {
        QVariantList args;
        args << interface << u"version"_s;
        // The interface's "version" property is read only as a probe. Any error, such as an
        // unknown interface, makes callPortal throw, and that is reported here as false.
        co_await callPortal(bus, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, args);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// a(sa{sv}) as the portal sends and takes it.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

// Writes the entry as the (sa{sv}) struct that an a(sa{sv}) list holds. qDBusRegisterMetaType
// needs both directions of this conversion.
QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s)
{
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s)
{
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

} // namespace
} // namespace lumo::host

// Declared at global scope, which Q_DECLARE_METATYPE requires, so QVariant can hold the shortcut
// list passed to BindShortcuts.
Q_DECLARE_METATYPE(lumo::host::PortalShortcut)
Q_DECLARE_METATYPE(lumo::host::PortalShortcuts)

namespace lumo::host {

QCoro::Task<PortalResponse> portalRequest(QDBusConnection bus, QString interface, QString method,
                                          QVariantList arguments, std::chrono::milliseconds limit)
{
    const QString handleToken = token();
    // The last argument is treated as the options dictionary. It is replaced by its map form with
    // handle_token added, and when there are no arguments the options become the only one.
    QVariantMap options = arguments.isEmpty() ? QVariantMap() : arguments.last().toMap();
    options.insert(u"handle_token"_s, handleToken);
    if (arguments.isEmpty())
        arguments << options;
    else
        arguments.last() = options;

    // The listener belongs to this coroutine frame. It is destroyed on return or throw, and that
    // also cancels the timer below, whose context is the listener.
    auto listener = std::make_unique<ResponseListener>();
    QString path = requestPath(bus, handleToken);
    bus.connect(portalService, path, requestInterface, u"Response"_s, listener.get(),
                SLOT(onResponse(uint, QVariantMap)));
    // The timer starts before the call, so `limit` covers the call and any dialog the user sees.
    // For example, 10000 ms is reported as 10 seconds.
    QTimer::singleShot(limit, listener.get(), [done = listener->done, limit] {
        done.reject(std::make_exception_ptr(std::runtime_error(
            u"cổng desktop không trả lời sau %1 giây"_s.arg(limit.count() / 1000.0).toStdString())));
    });
    const QDBusMessage answer = co_await callPortal(bus, interface, method, arguments);
    // The call's reply carries the request object path, and the Response will come on that path.
    const QString given = answer.arguments().value(0).value<QDBusObjectPath>().path();
    // When the returned path differs from the predicted one, the subscription moves to the path
    // the portal gave.
    if (!given.isEmpty() && given != path) {
        bus.disconnect(portalService, path, requestInterface, u"Response"_s, listener.get(),
                       SLOT(onResponse(uint, QVariantMap)));
        path = given;
        bus.connect(portalService, path, requestInterface, u"Response"_s, listener.get(),
                    SLOT(onResponse(uint, QVariantMap)));
    }
    PortalResponse response;
    try {
        // A timeout rejects `done`. The subscription is then removed before the exception is
        // passed on to the caller.
        response = co_await listener->done;
    } catch (...) {
        bus.disconnect(portalService, path, requestInterface, u"Response"_s, listener.get(),
                       SLOT(onResponse(uint, QVariantMap)));
        throw;
    }
    bus.disconnect(portalService, path, requestInterface, u"Response"_s, listener.get(),
                   SLOT(onResponse(uint, QVariantMap)));
    co_return response;
}

// ---------------------------------------------------------------- shortcuts

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QObject* parent)
    : QObject(parent), _bus(std::move(bus))
{
    // The types must be registered before the first BindShortcuts call marshals the list or
    // unmarshals the reply.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    // Subscribed once on the main portal path for every session. `_activated` keeps only signals
    // from this object's own session.
    _bus.connect(portalService, portalPath, shortcutsInterface, u"Activated"_s, this,
                 SLOT(_activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

QCoro::Task<> PortalGlobalShortcuts::_ensureSession()
{
    // Only one session is kept, so only the first registration after construction or after
    // unregisterAll creates one.
    if (!_session.isEmpty())
        co_return;
    if (!co_await hasInterface(_bus, shortcutsInterface))
        fail(QStringLiteral("cổng desktop của phiên Wayland này không có GlobalShortcuts: dùng nút trong Cài "
                            "đặt hoặc menu ở khay để dịch"));
    QVariantMap sessionOptions;
    sessionOptions.insert(u"session_handle_token"_s, token());
    QVariantList args;
    args << sessionOptions;
    const PortalResponse r = co_await portalRequest(_bus, shortcutsInterface, u"CreateSession"_s, args, limit);
    if (r.code != 0)
        fail(u"cổng desktop không mở được phiên phím tắt"_s);
    const QVariant handle = r.results.value(u"session_handle"_s);
    // The session handle is read as an object path when it arrives as one, and otherwise as a
    // string.
    _session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
    if (_session.isEmpty())
        fail(u"cổng desktop không trả về phiên phím tắt"_s);
}

QCoro::Task<> PortalGlobalShortcuts::registerShortcut(platform::GlobalShortcut shortcut,
                                                      std::function<void()> onKeyDown)
{
    co_await _ensureSession();
    // Example: control and shift with key 'T' give id "ctrl-shift-t", trigger "CTRL+SHIFT+t" and
    // the description for 't'.
    const QChar key = shortcut.key.toLower();
    // Stable names, so the desktop remembers the user's own choice of keys.
    const QString id = u"%1%2%3"_s.arg(shortcut.control ? u"ctrl-"_s : QString(),
                                                      shortcut.shift ? u"shift-"_s : QString(), key);
    QString trigger = shortcut.control ? u"CTRL+"_s : QString();
    if (shortcut.shift)
        trigger += u"SHIFT+"_s;
    trigger += key;
    const QString description = key == u't'   ? u"Lumo: dịch clipboard"_s
                                : key == u's' ? u"Lumo: chụp & dịch màn hình"_s
                                              : u"Lumo: %1"_s.arg(trigger);

    // The session's whole list is bound at once: the earlier ones and this one.
    QList<Entry> next = _entries;
    // Registering the same modifier and key combination again replaces the earlier entry and its
    // handler.
    next.erase(std::remove_if(next.begin(), next.end(), [&](const Entry& e) { return e.id == id; }), next.end());
    // The new entry is appended last, so list.last() below is this new entry. Its trigger stays
    // empty until the portal reports one.
    next << Entry{shortcut.key, id, std::move(onKeyDown), {}};
    PortalShortcuts list;
    for (const Entry& e : next) {
        const QChar k = e.key.toLower();
        // Entries other than the new one are sent with the description "Lumo: <id>" and the
        // preferred trigger CTRL+SHIFT+<key>.
        list << PortalShortcut{e.id,
                               {{u"description"_s,
                                 e.id == id ? description : u"Lumo: %1"_s.arg(e.id)},
                                {u"preferred_trigger"_s, u"CTRL+SHIFT+%1"_s.arg(k)}}};
    }
    if (!list.isEmpty())
        list.last().properties[u"preferred_trigger"_s] = trigger;
    QVariantList args;
    // The arguments are the session, the shortcut list, an empty parent-window string and an
    // options map, which portalRequest fills with the handle token.
    args << QVariant::fromValue(QDBusObjectPath(_session)) << QVariant::fromValue(list) << QString() << QVariantMap();
    const PortalResponse r = co_await portalRequest(_bus, shortcutsInterface, u"BindShortcuts"_s, args, limit);
    // Code 1 means the user cancelled, as PortalResponse documents.
    if (r.code == 1)
        fail(u"người dùng không cho gán phím tắt"_s);
    if (r.code != 0)
        fail(u"cổng desktop không gán được phím tắt"_s);

    PortalShortcuts bound;
    const QVariant v = r.results.value(u"shortcuts"_s);
    // The "shortcuts" result arrives as an undecoded QDBusArgument and is read with the operator>>
    // above.
    if (v.canConvert<QDBusArgument>())
        v.value<QDBusArgument>() >> bound;
    QString boundTrigger;
    bool found = false;
    for (const PortalShortcut& b : bound) {
        if (b.id == id) {
            found = true;
            boundTrigger = b.properties.value(u"trigger_description"_s).toString();
        }
        // Every listed entry takes the trigger_description the portal reports for its id.
        for (Entry& e : next)
            if (e.id == b.id)
                e.trigger = b.properties.value(u"trigger_description"_s).toString();
    }
    // The registration fails unless the portal's answer includes the new id.
    if (!found)
        fail(u"màn hình không gán tổ hợp nào cho %1"_s.arg(trigger));
    // `_entries` is replaced only after every check passes, so a failed registration leaves the
    // stored handlers and triggers as they were.
    _entries = next;
}

// Keys are compared without case. The first matching entry wins, and the result is empty when no
// entry matches or when the portal gave that entry no trigger description.
QString PortalGlobalShortcuts::boundTrigger(QChar key) const
{
    for (const Entry& e : _entries)
        if (e.key.toLower() == key.toLower())
            return e.trigger;
    return {};
}

QCoro::Task<> PortalGlobalShortcuts::unregisterAll()
{
    _entries.clear();
    if (_session.isEmpty())
        co_return;
    // `_session` is cleared before the close call, so the next registerShortcut opens a new
    // session. The Close call is sent without waiting for its reply.
    const QString session = std::exchange(_session, QString());
    QDBusMessage close = QDBusMessage::createMethodCall(portalService, session,
                                                        u"org.freedesktop.portal.Session"_s,
                                                        u"Close"_s);
    _bus.asyncCall(close);
}

void PortalGlobalShortcuts::_activated(const QDBusObjectPath& session, const QString& id, qulonglong,
                                       const QVariantMap&)
{
    // Activated signals from other sessions on the same bus are dropped. After unregisterAll,
    // `_session` is empty, so every signal is dropped.
    if (session.path() != _session)
        return;
    for (const Entry& e : _entries)
        if (e.id == id && e.onKeyDown) {
            // The handler is copied and run from the event loop, not from inside the D-Bus slot.
            // The copy survives if the handler itself changes `_entries`.
            auto handler = e.onKeyDown;
            QTimer::singleShot(0, this, [handler] { handler(); });
        }
}

// ---------------------------------------------------------------- screenshot

PortalAreaCapture::PortalAreaCapture(QDBusConnection bus, QObject* parent) : QObject(parent), _bus(std::move(bus)) {}

QCoro::Task<std::optional<QByteArray>> PortalAreaCapture::captureArea(QString path)
{
    // The Screenshot interface is probed first, so a desktop without it gets a clear error instead
    // of a timeout.
    if (!co_await hasInterface(_bus, screenshotInterface))
        fail(u"cổng desktop của phiên này không có Screenshot"_s);
    QVariantMap options;
    // "interactive" lets the user choose the area, which is why `limit` is 15 seconds here.
    options.insert(u"interactive"_s, true);
    options.insert(u"modal"_s, true);
    QVariantList args;
    args << QString() << options;
    const PortalResponse r = co_await portalRequest(_bus, screenshotInterface, u"Screenshot"_s, args, limit);
    // Code 1 is a user cancellation and gives nullopt instead of an error.
    if (r.code == 1)
        co_return std::nullopt;
    if (r.code != 0)
        fail(u"cổng desktop không chụp được màn hình"_s);
    const QString uri = r.results.value(u"uri"_s).toString();
    if (uri.isEmpty())
        fail(u"cổng desktop không trả về tệp ảnh"_s);
    // Only file URIs map to a local path; any other scheme gives an empty string and fails.
    const QString file = QUrl(uri).toLocalFile();
    if (file.isEmpty())
        fail(u"tệp ảnh không ở trên máy này: %1"_s.arg(uri));
    QImage image(file);
    QFile::remove(file); // the portal's copy is ours to delete
    if (image.isNull())
        fail(u"không đọc được ảnh cổng desktop trả về"_s);
    // The image is re-encoded as PNG at `path`, and that file is read back so the returned bytes
    // match what was written.
    if (!image.save(path, "PNG"))
        fail(u"không ghi được ảnh chụp"_s);
    QFile written(path);
    if (!written.open(QIODevice::ReadOnly))
        fail(u"không đọc lại được ảnh chụp"_s);
    co_return written.readAll();
}

// ---------------------------------------------------------------- clipboard

QCoro::Task<std::optional<QString>> ActiveWindowClipboard::text()
{
    // A null QPointer, meaning the window is gone, or a window that is already active skips the
    // wait.
    if (_window && !_window->isActiveWindow()) {
        Completion<bool> active;
        QObject context;
        // Both the activation signal and the timer are connected before the window is activated,
        // so a quick activation cannot be missed. Destroying `context` disconnects them when the
        // block ends.
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, &context,
                         [active](Qt::ApplicationState s) {
                             if (s == Qt::ApplicationActive)
                                 active.resolve(true);
                         });
        QTimer::singleShot(activationLimit, &context, [active] { active.resolve(false); });
        _window->show();
        _window->raise();
        _window->activateWindow();
        co_await active; // read anyway after the limit: at worst it is empty
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        co_return std::nullopt;
    co_return data->text();
}

QCoro::Task<> ActiveWindowClipboard::setText(QString text)
{
    QGuiApplication::clipboard()->setText(text);
    co_return;
}

} // namespace lumo::host

#include "portal_desktop.moc"
