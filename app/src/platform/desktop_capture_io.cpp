/*
 * Runs the desktop capture controller and its tray from process-wide static state. init() waits on
 * the window manager, sets up the tray, clears old shortcuts and registers Ctrl+Shift+T and
 * Ctrl+Shift+S, recording each outcome for diagnostics(). Both pipelines, clipboard and screen,
 * publish a CaptureResult through capturePopup() and then raise the window with _surface();
 * dismiss() only lowers it again. Platform pieces are looked up in the service registry on each
 * call, so any of them may be missing, and most failures are caught and turned into an error
 * result or a lastError entry.
 */
#include "platform/desktop_capture_io.h"

#include "api.h"
#include "platform/capture_popup.h"
#include "platform/desktop_capture_io_p.h"
#include "platform/services/area_capture.h"
#include "platform/services/clipboard.h"
#include "platform/services/global_shortcuts.h"
#include "platform/services/registry.h"
#include "platform/services/window_manager.h"
#include "toolkit/completion.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace lumo {

// Every optional starts unset, meaning the step was never tried; diagnostics() shows unset the
// same as failed.
Api* DesktopCapture::_api = nullptr;
std::unique_ptr<detail::LumoTray> DesktopCapture::_trayInstance;
DesktopCapture::Limits DesktopCapture::limits;
std::optional<bool> DesktopCapture::clipHotkeyOk;
std::optional<bool> DesktopCapture::shotHotkeyOk;
std::optional<bool> DesktopCapture::hotkeysOk;
std::optional<bool> DesktopCapture::trayOk;
std::optional<QString> DesktopCapture::lastError;

namespace {

// Used only in displayed text: _tryRegister sets the control and shift flags itself, so editing
// this string does not change the keys bound.
const QString shortcutModifiers = u"Ctrl+Shift"_s;

// Rethrows to recover the message; an empty what() and any non-standard exception both give the
// same fixed fallback text.
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        return text.isEmpty() ? u"lỗi không rõ"_s : text;
    } catch (...) {
        return u"lỗi không rõ"_s;
    }
}

template <class T>
std::shared_ptr<T> service(const char* what)
{
    // A missing service becomes a runtime_error that names it, so callers' catch blocks can put
    // the name into lastError.
    auto s = platform::registry().get<T>();
    if (!s)
        throw std::runtime_error(std::string(what) + " chưa được đăng ký");
    return s;
}

// Waits for `task` at most `limit`; past it, fails with a time-out while the
// task runs on by itself.
QCoro::Task<> withinLimit(QCoro::Task<> task, std::chrono::milliseconds limit)
{
    Completion<bool> done;
    // The inner coroutine settles `done` with the task's outcome, and the timer rejects it with a
    // time-out message carrying the limit in milliseconds; awaiting `done` rethrows any rejection
    // to the caller.
    [](QCoro::Task<> t, Completion<bool> d) -> QCoro::Task<> {
        try {
            co_await std::move(t);
            d.resolve(true);
        } catch (...) {
            d.reject(std::current_exception());
        }
    }(std::move(task), done);
    QTimer::singleShot(limit, QCoreApplication::instance(), [done, limit] {
        done.reject(std::make_exception_ptr(std::runtime_error(
            QStringLiteral("quá thời gian chờ (%1 ms)").arg(limit.count()).toStdString())));
    });
    co_await done;
}

QString mark(const std::optional<bool>& v) { return v.value_or(false) ? u"✓"_s : u"✗"_s; }

CaptureResult failedClipboard(QString text)
{
    return {text, {}, std::nullopt, false, u"clipboard"_s, u"Dịch thất bại. Kiểm tra máy chủ/đăng nhập."_s};
}

} // namespace

QCoro::Task<> DesktopCapture::init(Api& api)
{
    // Stored first so that client() and both pipelines work even when later steps fail.
    _api = &api;

    // A window manager that fails or times out is only recorded; setup goes on to the tray and the
    // shortcuts.
    try {
        auto wm = service<platform::WindowManager>("windowManager");
        co_await withinLimit(wm->ensureInitialized(), limits.windowManager);
    } catch (...) {
        lastError = u"windowManager: "_s + errorText(std::current_exception());
    }

    co_await _tray().setup();

    // Clears registrations left by an earlier run before new ones are made.
    try {
        auto shortcuts = service<platform::GlobalShortcuts>("globalShortcuts");
        co_await withinLimit(shortcuts->unregisterAll(), limits.unregister);
    } catch (...) {
        // Nothing of ours was left to remove, or the platform could not say.
    }

    // T is tried before S, and a failure of one does not stop the other; hotkeysOk is true when at
    // least one was taken.
    clipHotkeyOk = co_await _tryRegister(u'T', &DesktopCapture::translateClipboard);
    shotHotkeyOk = co_await _tryRegister(u'S', &DesktopCapture::translateScreen);
    hotkeysOk = *clipHotkeyOk || *shotHotkeyOk;
}

QCoro::Task<bool> DesktopCapture::_tryRegister(QChar key, std::function<QCoro::Task<>()> handler)
{
    platform::GlobalShortcut shortcut;
    // A fresh identifier per registration, as GlobalShortcut requires.
    shortcut.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    shortcut.key = key;
    shortcut.control = true;
    shortcut.shift = true;
    try {
        auto shortcuts = service<platform::GlobalShortcuts>("globalShortcuts");
        // On key-down the handler's coroutine is started and not awaited, so the platform callback
        // returns at once.
        co_await withinLimit(shortcuts->registerShortcut(shortcut, [handler] { auto run = handler(); }),
                             limits.registerShortcut);
        co_return true;
    } catch (...) {
        // Overwrites any earlier entry: lastError keeps only the latest failure, e.g. "hotkey S:
        // …" after a T failure.
        lastError = u"hotkey "_s + key + u": "_s + errorText(std::current_exception());
        co_return false;
    }
}

QCoro::Task<> DesktopCapture::translateClipboard()
{
    // Null until init() has run, and then nothing is shown.
    Api* api = _api;
    if (!api)
        co_return;
    QString text;
    try {
        auto clipboard = service<platform::Clipboard>("clipboard");
        // Whitespace-only clipboard text trims to empty and takes the empty-clipboard branch
        // below.
        text = (co_await clipboard->text()).value_or(QString()).trimmed();
    } catch (...) {
        // An unreadable clipboard is an empty one.
    }
    if (text.isEmpty()) {
        capturePopup().setValue(CaptureResult{
            {}, {}, std::nullopt, false, u"clipboard"_s,
            u"Clipboard trống. Hãy copy (Ctrl+C) đoạn cần dịch rồi nhấn "_s + shortcutModifiers + u"+T"_s + u"."_s});
        co_await _surface();
        co_return;
    }
    co_await _translateAndShow(*api, text);
}

QCoro::Task<> DesktopCapture::_translateAndShow(Api& api, QString text)
{
    const bool isWord = _looksLikeWord(text);
    std::optional<CaptureResult> result;
    try {
        // The request mode follows _looksLikeWord: "hello" is sent as a word, "hello world" as a
        // sentence.
        const QJsonObject answer = co_await api.translate(text, isWord ? u"word"_s : u"sentence"_s);
        const QJsonValue ipa = answer.value(u"ipa"_s);
        // An "ipa" that is absent or JSON null gives no IPA; values go through QVariant, so a
        // non-string translation still becomes text.
        result = CaptureResult{text,
                               answer.value(u"translation"_s).toVariant().toString(),
                               ipa.isUndefined() || ipa.isNull() ? std::nullopt
                                                                 : std::optional(ipa.toVariant().toString()),
                               isWord,
                               u"clipboard"_s,
                               std::nullopt};
    } catch (...) {
        // The failed result still carries the original text, so the popup can show what was being
        // translated.
        result = failedClipboard(text);
    }
    capturePopup().setValue(*result);
    co_await _surface();
}

QCoro::Task<> DesktopCapture::translateScreen()
{
    Api* api = _api;
    if (!api)
        co_return;
    // The name carries the current time in milliseconds.
    const QString path = QDir(QDir::tempPath())
                             .filePath(u"lm_capture_"_s + QString::number(QDateTime::currentMSecsSinceEpoch())
                                       + u".png"_s);
    std::optional<CaptureResult> result;
    try {
        auto capture = service<platform::AreaCapture>("areaCapture");
        {
            // Made here, new and readable by this user only, before the capture writes into
            // it: the shared temporary folder must not show others the screen, nor let
            // someone put a file or link in its place beforehand.
            QFile own(path);
            if (!own.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                throw std::runtime_error("the capture file could not be made");
        }
        // No bytes means the user cancelled the selection: no popup is shown, and the file is
        // still removed below.
        const std::optional<QByteArray> bytes = co_await capture->captureArea(path);
        if (bytes) {
            const QString image = u"data:image/png;base64,"_s + QString::fromLatin1(bytes->toBase64());
            const QJsonObject answer = co_await api->ocr(image);
            const QString text = answer.value(u"text"_s).toVariant().toString().trimmed();
            QString translation = answer.value(u"translation"_s).toVariant().toString();
            // An empty translation is replaced with a fixed placeholder message.
            if (translation.isEmpty())
                translation = u"(không nhận diện được văn bản)"_s;
            result = CaptureResult{text, translation, std::nullopt, _looksLikeWord(text), u"screen"_s,
                                   std::nullopt};
        }
    } catch (...) {
        // Any failure from lookup, file creation, capture or OCR gives the same screen error
        // popup.
        result = CaptureResult{{}, {}, std::nullopt, false, u"screen"_s, u"Không chụp/OCR được màn hình."_s};
    }
    if (result) {
        capturePopup().setValue(*result);
        co_await _surface();
    }
    // Runs on cancel, success and failure alike.
    QFile::remove(path);
}

bool DesktopCapture::_looksLikeWord(const QString& text)
{
    const QString t = text.trimmed();
    // Only 1 to 40 characters with no whitespace count as a word: "cat" yes, "ice cream" no, a
    // 41-letter string no.
    if (t.isEmpty() || t.size() > 40)
        return false;
    return std::none_of(t.begin(), t.end(), [](QChar c) { return c.isSpace(); });
}

QCoro::Task<> DesktopCapture::_surface()
{
    auto wm = platform::registry().get<platform::WindowManager>();
    if (!wm)
        co_return;
    try {
        // Always-on-top is set first so the shown window lands above the application that had the
        // focus; show() is called only when the window is hidden.
        co_await wm->setAlwaysOnTop(true);
        if (!co_await wm->isVisible())
            co_await wm->show();
        co_await wm->focus();
    } catch (...) {
        // The popup is published already; a window manager that cannot
        // raise the window leaves it where it is.
    }
}

QCoro::Task<> DesktopCapture::showWindow()
{
    auto wm = platform::registry().get<platform::WindowManager>();
    if (!wm)
        co_return;
    try {
        co_await wm->show();
        co_await wm->focus();
    } catch (...) {
    }
}

// Undoes only the always-on-top state set by _surface(); the coroutine is started and not awaited,
// and any failure is dropped.
void DesktopCapture::dismiss()
{
    auto wm = platform::registry().get<platform::WindowManager>();
    if (!wm)
        return;
    [](std::shared_ptr<platform::WindowManager> w) -> QCoro::Task<> {
        try {
            co_await w->setAlwaysOnTop(false);
        } catch (...) {
        }
    }(wm);
}

QString DesktopCapture::diagnostics()
{
    // Each mark is ✓ only when its step was tried and succeeded; the last error follows on a
    // second line when one is recorded.
    QString s = u"Tổ hợp: "_s + shortcutModifiers + u"+T / "_s + shortcutModifiers + u"+S · T: "_s
                + mark(clipHotkeyOk) + u" · S: "_s + mark(shotHotkeyOk) + u" · Khay: "_s + mark(trayOk);
    if (lastError)
        s += u"\nLỗi gần nhất: "_s + *lastError;
    return s;
}

Api* DesktopCapture::client() { return _api; }

detail::LumoTray& DesktopCapture::_tray()
{
    // Created lazily on first use, and dropped again by _reset().
    if (!_trayInstance)
        _trayInstance = std::make_unique<detail::LumoTray>();
    return *_trayInstance;
}

void DesktopCapture::_reset()
{
    _api = nullptr;
    _trayInstance.reset();
    clipHotkeyOk.reset();
    shotHotkeyOk.reset();
    hotkeysOk.reset();
    trayOk.reset();
    lastError.reset();
    // Limits go back to their defaults, undoing any shortened waits.
    limits = Limits{};
}

// ---------------------------------------------------------------- tray

namespace detail {

// Keys must match the strings tested in onTrayMenuItemClick; the shortcut text in the labels is
// written out separately.
QList<platform::TrayMenuItem> LumoTray::menu()
{
    return {
        {u"show"_s, u"Mở Lumo"_s},
        {{}, {}},
        {u"clip"_s, u"Dịch clipboard  (Ctrl+Shift+T)"_s},
        {u"shot"_s, u"Chụp & dịch màn hình  (Ctrl+Shift+S)"_s},
        {{}, {}},
        {u"quit"_s, u"Thoát Lumo"_s},
    };
}

// trayOk becomes true only when every step below succeeds; a failure part-way leaves the
// connections already made and records the error.
QCoro::Task<> LumoTray::setup()
{
    try {
        auto tray = service<platform::Tray>("tray");
        co_await tray->setIcon(QString::fromLatin1(iconPath));
        co_await tray->setToolTip(u"Lumo — Dịch mọi lúc"_s);
        co_await _rebuildMenu();
        // A primary click shows the window; a secondary click opens the menu, and menu choices are
        // routed by key.
        connect(tray.get(), &platform::Tray::iconPressed, this, [] { auto t = DesktopCapture::showWindow(); });
        connect(tray.get(), &platform::Tray::iconSecondaryPressed, this, [tray] {
            [](std::shared_ptr<platform::Tray> t) -> QCoro::Task<> {
                try {
                    co_await t->popUpMenu();
                } catch (...) {
                }
            }(tray);
        });
        connect(tray.get(), &platform::Tray::menuItemChosen, this,
                [this](const QString& key) { onTrayMenuItemClick(key); });
        auto wm = service<platform::WindowManager>("windowManager");
        // With close prevented, the window manager's closeRequested signal reaches onWindowClose,
        // which hides the window instead.
        co_await wm->setPreventClose(true);
        connect(wm.get(), &platform::WindowManager::closeRequested, this, [this] { auto t = onWindowClose(); });
        DesktopCapture::trayOk = true;
    } catch (...) {
        DesktopCapture::lastError = u"tray: "_s + errorText(std::current_exception());
    }
}

QCoro::Task<> LumoTray::_rebuildMenu()
{
    co_await service<platform::Tray>("tray")->setMenu(menu());
}

// Each action is started and not awaited; an unknown key does nothing.
void LumoTray::onTrayMenuItemClick(const QString& key)
{
    if (key == u"show"_s)
        auto t = DesktopCapture::showWindow();
    else if (key == u"clip"_s)
        auto t = DesktopCapture::translateClipboard();
    else if (key == u"shot"_s)
        auto t = DesktopCapture::translateScreen();
    else if (key == u"quit"_s)
        auto t = _quit();
}

QCoro::Task<> LumoTray::onWindowClose()
{
    auto wm = platform::registry().get<platform::WindowManager>();
    if (!wm)
        co_return;
    try {
        // Hides only while close is still prevented; _quit() turns that off first, so a close
        // request during quitting is not turned into a hide.
        if (co_await wm->isPreventClose())
            co_await wm->hide();
    } catch (...) {
    }
}

QCoro::Task<> LumoTray::_quit()
{
    auto wm = platform::registry().get<platform::WindowManager>();
    auto tray = platform::registry().get<platform::Tray>();
    // Each step runs even when an earlier one fails: quitting must quit.
    if (wm) {
        try {
            co_await wm->setPreventClose(false);
        } catch (...) {
        }
    }
    if (tray) {
        try {
            co_await tray->destroy();
        } catch (...) {
        }
    }
    if (wm) {
        try {
            co_await wm->destroy();
        } catch (...) {
        }
    }
}

} // namespace detail

} // namespace lumo
