#pragma once
// System-wide shortcuts on X11: the key is grabbed on the root window with
// every NumLock/CapsLock combination, so the shortcut still fires while a
// lock is on. Presses arrive through a native event filter.

#include "platform/services/global_shortcuts.h"

#include <QAbstractNativeEventFilter>
#include <QList>

#include <functional>

struct xcb_connection_t;
typedef struct _XCBKeySymbols xcb_key_symbols_t;

namespace lumo::host {

class X11GlobalShortcuts : public platform::GlobalShortcuts, public QAbstractNativeEventFilter {
public:
    // Uses Qt's own X connection; `connection` is for tests with their own.
    explicit X11GlobalShortcuts(xcb_connection_t* connection = nullptr);
    ~X11GlobalShortcuts() override;

    QCoro::Task<> registerShortcut(platform::GlobalShortcut shortcut, std::function<void()> onKeyDown) override;
    QCoro::Task<> unregisterAll() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // Handles one X event; true when it was one of ours.
    bool handleEvent(const void* xcbEvent);

    // The lock-key modifiers grabbed alongside each combination.
    static QList<uint16_t> lockVariants(uint16_t numLockMask);

private:
    struct Grab {
        uint8_t keycode;
        uint16_t modifiers; // without lock bits
        std::function<void()> onKeyDown;
        bool down = false;
        uint32_t lastRelease = 0;
    };
    uint16_t _numLockMask();
    void _ungrab(const Grab& grab);

    xcb_connection_t* _conn;
    uint32_t _root = 0;
    uint16_t _numLock = 0;
    bool _numLockKnown = false;
    // The keyboard map, fetched once like the Num Lock modifier: each fetch
    // is a round trip to the server, and start-up asks for three keys.
    xcb_key_symbols_t* _symbols = nullptr;
    xcb_key_symbols_t* _keySymbols();
    QList<Grab> _grabs;
};

} // namespace lumo::host
