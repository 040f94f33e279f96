/*
 * Grabs Ctrl/Shift plus an ASCII letter or digit on the X root window and runs a handler for each
 * fresh press. registerShortcut turns the key into a keycode and grabs it once for every lock
 * variant, so CapsLock or NumLock cannot block it. It then checks every reply and, on any error,
 * releases the variants and throws. Key events come through nativeEventFilter to handleEvent,
 * which matches keycode and modifiers, drops auto-repeat and posts the handler on a zero timer.
 * Grabbing and ungrabbing share one NumLock mask, worked out on first use.
 */
#include "x11_shortcuts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <memory>
#include <stdexcept>

namespace lumo::host {

namespace {

constexpr uint32_t numLockKeysym = 0xff7f; // XK_Num_Lock
constexpr uint8_t badAccess = 10;          // XCB_ACCESS
// Modifiers compared on a press. Lock, Mod2 and the rest are dropped so lock keys do not stop a
// match; for example, Ctrl|Shift|Mod2 masks to Ctrl|Shift.
constexpr uint16_t significant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Qt's own xcb connection, or nullptr when the application is not running on xcb.
xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }

QString describe(const platform::GlobalShortcut& s)
{
    QString out;
    if (s.control)
        out += QStringLiteral("Ctrl+");
    if (s.shift)
        out += QStringLiteral("Shift+");
    return out + s.key.toUpper();
}

} // namespace

// A connection passed in is used as given, and no event filter is installed for it. Otherwise Qt's
// connection is used and this object filters Qt's native events itself. _root keeps its initial
// value when there is no connection or screen.
X11GlobalShortcuts::X11GlobalShortcuts(xcb_connection_t* connection)
    : _conn(connection ? connection : qtConnection())
{
    if (_conn) {
        const xcb_setup_t* setup = xcb_get_setup(_conn);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        if (it.rem)
            _root = it.data->root;
    }
    if (!connection && QCoreApplication::instance())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

// Releases every grab and flushes, because ungrab requests are only queued until then.
X11GlobalShortcuts::~X11GlobalShortcuts()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (_conn) {
        for (const Grab& g : _grabs)
            _ungrab(g);
        xcb_flush(_conn);
    }
    if (_symbols)
        xcb_key_symbols_free(_symbols);
}

// The key symbol table is allocated on first use and freed in the destructor.
xcb_key_symbols_t* X11GlobalShortcuts::_keySymbols()
{
    if (!_symbols && _conn)
        _symbols = xcb_key_symbols_alloc(_conn);
    return _symbols;
}

// With Mod2 as the NumLock mask this gives {0, Lock, Mod2, Mod2|Lock}; with 0 it gives only {0,
// Lock}.
QList<uint16_t> X11GlobalShortcuts::lockVariants(uint16_t numLockMask)
{
    QList<uint16_t> out{0, XCB_MOD_MASK_LOCK};
    if (numLockMask) {
        out << numLockMask << uint16_t(numLockMask | XCB_MOD_MASK_LOCK);
    }
    return out;
}

// Worked out once and cached, fallback included, so later grabs and ungrabs always use the same
// variants. It scans the server's 8 modifier rows for any keycode that produces Num_Lock, and the
// row index gives the mask; a match in row 4 gives 1 << 4, which is Mod2.
uint16_t X11GlobalShortcuts::_numLockMask()
{
    if (_numLockKnown)
        return _numLock;
    _numLockKnown = true;
    _numLock = XCB_MOD_MASK_2; // the usual place, when the map cannot be read
    xcb_key_symbols_t* syms = _keySymbols();
    std::unique_ptr<xcb_keycode_t, decltype(&free)> numCodes(
        syms ? xcb_key_symbols_get_keycode(syms, numLockKeysym) : nullptr, &free);
    auto* reply = xcb_get_modifier_mapping_reply(_conn, xcb_get_modifier_mapping(_conn), nullptr);
    if (!reply || !numCodes)
        return free(reply), _numLock;
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
    const int per = reply->keycodes_per_modifier;
    // The map holds 8 × per keycodes. Slots holding 0 are empty and skipped, and a later row that
    // matches overwrites an earlier one.
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < per; ++i)
            for (const xcb_keycode_t* c = numCodes.get(); *c != XCB_NO_SYMBOL; ++c)
                if (map[mod * per + i] == *c && *c != 0)
                    _numLock = uint16_t(1u << mod);
    free(reply);
    return _numLock;
}

QCoro::Task<> X11GlobalShortcuts::registerShortcut(platform::GlobalShortcut shortcut,
                                                   std::function<void()> onKeyDown)
{
    // fail throws inside the coroutine, so the caller sees the error when it awaits.
    if (!_conn || !_root)
        fail(QStringLiteral("không có kết nối X11"));
    // The lower-case character's code is used directly as the keysym, which the check limits to
    // ASCII letters and digits.
    const QChar letter = shortcut.key.toLower();
    if (!(letter.isLetterOrNumber() && letter.unicode() < 0x80))
        fail(QStringLiteral("phím không hợp lệ: %1").arg(shortcut.key));

    xcb_key_symbols_t* syms = _keySymbols();
    std::unique_ptr<xcb_keycode_t, decltype(&free)> codes(
        syms ? xcb_key_symbols_get_keycode(syms, letter.unicode()) : nullptr, &free);
    if (!codes || *codes.get() == XCB_NO_SYMBOL)
        fail(QStringLiteral("bàn phím không có phím %1").arg(shortcut.key));
    // Only the first keycode that produces the key is grabbed.
    const uint8_t keycode = *codes.get();

    uint16_t mods = 0;
    if (shortcut.control)
        mods |= XCB_MOD_MASK_CONTROL;
    if (shortcut.shift)
        mods |= XCB_MOD_MASK_SHIFT;

    // Every variant is asked for first, then every answer checked: a
    // combination held by another program answers BadAccess.
    QList<xcb_void_cookie_t> cookies;
    // All requests are sent before any reply is checked, so the variants cost one round trip
    // instead of one each.
    const auto variants = lockVariants(_numLockMask());
    for (uint16_t lock : variants)
        // owner_events off: the press comes to the root window even when one
        // of our own windows has the focus (else Qt would take it as a key).
        cookies << xcb_grab_key_checked(_conn, 0, _root, mods | lock, keycode, XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC);
    // Only the first error code is reported, whatever fails after it.
    int errorCode = 0;
    for (const auto& cookie : cookies) {
        if (xcb_generic_error_t* e = xcb_request_check(_conn, cookie)) {
            if (!errorCode)
                errorCode = e->error_code;
            free(e);
        }
    }
    // Built before the check so that _ungrab can release this keycode and modifier set on failure.
    Grab grab{keycode, mods, std::move(onKeyDown)};
    if (errorCode) {
        _ungrab(grab); // whichever variants did succeed
        // A round trip: the keys are free for others when this fails.
        free(xcb_get_input_focus_reply(_conn, xcb_get_input_focus(_conn), nullptr));
        if (errorCode == badAccess)
            fail(QStringLiteral("%1 đã bị chương trình khác chiếm (BadAccess)").arg(describe(shortcut)));
        fail(QStringLiteral("X11 từ chối %1 (mã lỗi %2)").arg(describe(shortcut)).arg(errorCode));
    }
    // Stored only when every variant succeeded; the flush sends the queued grab requests.
    _grabs << std::move(grab);
    xcb_flush(_conn);
    co_return;
}

void X11GlobalShortcuts::_ungrab(const Grab& grab)
{
    for (uint16_t lock : lockVariants(_numLockMask()))
        xcb_ungrab_key(_conn, grab.keycode, _root, grab.modifiers | lock);
}

// _grabs is cleared even with no connection, leaving nothing to match.
QCoro::Task<> X11GlobalShortcuts::unregisterAll()
{
    if (_conn) {
        for (const Grab& g : _grabs)
            _ungrab(g);
        // Waits for the server, so the keys are free when this returns.
        free(xcb_get_input_focus_reply(_conn, xcb_get_input_focus(_conn), nullptr));
    }
    _grabs.clear();
    co_return;
}

bool X11GlobalShortcuts::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // Only xcb events are looked at; any other native event goes on to Qt.
    if (eventType != "xcb_generic_event_t")
        return false;
    return handleEvent(message);
}

bool X11GlobalShortcuts::handleEvent(const void* xcbEvent)
{
    const auto* ev = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // The high bit marks events sent with SendEvent; clearing it lets those count as key events
    // too.
    const uint8_t type = ev->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(ev);
    // Only events delivered to the root window, where the grabs are, are considered.
    if (key->event != _root)
        return false;
    for (Grab& g : _grabs) {
        if (g.keycode != key->detail)
            continue;
        // A release matches on keycode alone, whatever the modifiers, so letting go of Ctrl first
        // still ends the hold.
        if (type == XCB_KEY_RELEASE) {
            g.down = false;
            g.lastRelease = key->time;
            return true;
        }
        // The masked state must equal the grab's modifiers exactly; an extra Alt, for instance,
        // means no match.
        if ((key->state & significant) != g.modifiers)
            continue;
        // Held down: either presses without releases (detectable
        // auto-repeat) or a release and press with the same time stamp.
        const bool repeat = g.down || (g.lastRelease != 0 && g.lastRelease == key->time);
        g.down = true;
        if (!repeat) {
            // The handler is copied into the timer, so it runs from the event loop later, outside
            // the filter, and does not rely on _grabs staying unchanged.
            auto handler = g.onKeyDown;
            QTimer::singleShot(0, QCoreApplication::instance(), [handler] {
                if (handler)
                    handler();
            });
        }
        // A matching press is taken whether it fired or was a repeat.
        return true;
    }
    // Keycodes that no grab uses go on to Qt.
    return false;
}

} // namespace lumo::host
