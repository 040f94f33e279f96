/*
 * Implements the platform services with Qt widgets and QtCore: preferences in QSettings, a file
 * dialog, a system tray icon with its menu, a URL opener, screen listing, the clipboard and
 * main-window management. Most tasks finish synchronously before their first co_return, while
 * pickFile waits for the user's dialog. WidgetWindowManager filters close events on the window and
 * watches the application, so close-to-tray holds only until the session ends or the program
 * quits. Failures are thrown as std::runtime_error.
 */
#include "qt_services.h"

#include "toolkit/completion.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPointer>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <stdexcept>

namespace lumo::host {

namespace {

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Each call opens the same store, keyed by organisation and application name, as a fresh object.
QSettings settings() { return QSettings(QStringLiteral("lumo"), QStringLiteral("lumo")); }

} // namespace

// ---- preferences

QCoro::Task<std::optional<QString>> SettingsPreferences::getString(QString key)
{
    const auto s = settings();
    const QVariant v = s.value(key);
    // Only a value stored as a string is returned. A missing key or any other stored type gives
    // nullopt.
    if (!v.isValid() || v.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return v.toString();
}

QCoro::Task<> SettingsPreferences::remove(QString key)
{
    auto s = settings();
    s.remove(key);
    // The sync flushes the removal at once, so a write failure appears in status() and is thrown
    // here.
    s.sync();
    if (s.status() != QSettings::NoError)
        fail(QStringLiteral("preferences: could not remove %1").arg(key));
    co_return;
}

// ---- file picking

QCoro::Task<std::optional<QString>> DialogFilePicker::pickFile(QString title, QStringList filters)
{
    auto* dialog = new QFileDialog(_window, title);
    // The dialog deletes itself when it closes. open() shows it window-modal and does not block,
    // so the task suspends at the co_await instead.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    Completion<std::optional<QString>> chosen;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen](const QString& path) { chosen.resolve(path); });
    // On cancel, WA_DeleteOnClose destroys the dialog without a fileSelected signal, so the
    // awaited result is nullopt.
    QObject::connect(dialog, &QObject::destroyed, [chosen] { chosen.resolve(std::nullopt); });
    dialog->open();
    co_return co_await chosen;
}

// ---- tray

SystemTray::SystemTray(QObject* parent) : platform::Tray(parent) {}

// The menu is created without a parent, so this destructor owns it. The icon is a child of this
// object and is deleted with it.
SystemTray::~SystemTray() { delete _menu; }

QSystemTrayIcon& SystemTray::icon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        fail(QStringLiteral("không có khay hệ thống: chưa có chương trình nào giữ khay "
                            "(StatusNotifierWatcher hoặc khay X11) trên màn hình này"));
    if (!_icon) {
        _icon = new QSystemTrayIcon(this);
        // Trigger, usually a primary click, and Context map to the two signals. Other activation
        // reasons, such as a double or middle click, emit nothing.
        connect(_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger)
                Q_EMIT iconPressed();
            else if (r == QSystemTrayIcon::Context)
                Q_EMIT iconSecondaryPressed();
        });
    }
    return *_icon;
}

QCoro::Task<> SystemTray::setIcon(QString iconPath)
{
    // Read by the decoder its name calls for: left to guess, Qt would load
    // every image-format plugin to ask each one first.
    QImageReader reader(iconPath, QFileInfo(iconPath).suffix().toLatin1());
    // Turning auto-detection off makes the reader use only the format named by the suffix, for
    // example "png" for "tray.png". When that read fails, QIcon's own loading of the path is
    // tried.
    reader.setAutoDetectImageFormat(false);
    const QImage picture = reader.read();
    const QIcon image = picture.isNull() ? QIcon(iconPath) : QIcon(QPixmap::fromImage(picture));
    // A QIcon can be non-null and still have no sizes when nothing could be loaded, so both
    // conditions count as missing.
    if (image.isNull() || image.availableSizes().isEmpty())
        fail(QStringLiteral("tray icon image not found: %1").arg(iconPath));
    auto& tray = icon();
    tray.setIcon(image);
    tray.show();
    co_return;
}

QCoro::Task<> SystemTray::setToolTip(QString text)
{
    icon().setToolTip(text);
    co_return;
}

QCoro::Task<> SystemTray::setMenu(QList<platform::TrayMenuItem> items)
{
    // Called first to check that a tray exists and to create `_icon`, which setContextMenu below
    // dereferences.
    icon();
    delete _menu;
    _menu = new QMenu;
    for (const auto& item : items) {
        // An item with an empty key becomes a separator and emits nothing.
        if (item.key.isEmpty()) {
            _menu->addSeparator();
            continue;
        }
        const QString key = item.key;
        // A lone "&" would mark a mnemonic and vanish from the label.
        QString label = item.label;
        // Example: "Save & quit" becomes "Save && quit", which Qt displays as a single "&".
        label.replace(u'&', QStringLiteral("&&"));
        _menu->addAction(label, this, [this, key] { Q_EMIT menuItemChosen(key); });
    }
    // Handed to the tray host too: panels that open the menu themselves
    // (StatusNotifierItem hosts) show it on their own click.
    _icon->setContextMenu(_menu);
    co_return;
}

QCoro::Task<> SystemTray::popUpMenu()
{
    // Shown already when the tray itself opened it on the same click.
    if (_menu && !_menu->isVisible()) {
        // The menu opens at the icon's centre when the tray reports a geometry. When the tray
        // reports none, it opens at the mouse cursor.
        const QRect at = _icon ? _icon->geometry() : QRect();
        _menu->popup(at.isValid() ? at.center() : QCursor::pos());
    }
    co_return;
}

QCoro::Task<> SystemTray::destroy()
{
    if (_icon) {
        _icon->hide();
        _icon->deleteLater();
        // After this, icon() creates a new tray icon. The menu is kept, but setMenu must hand it
        // to the new icon again.
        _icon = nullptr;
    }
    co_return;
}

// ---- web addresses

bool DesktopUrlOpener::canOpen(const QUrl& url) const
{
    // A relative reference such as "page.html" has an empty scheme and is rejected.
    return url.isValid() && !url.scheme().isEmpty();
}

QCoro::Task<bool> DesktopUrlOpener::open(QUrl url)
{
    // openUrl is never called for an address canOpen refuses.
    co_return canOpen(url) && QDesktopServices::openUrl(url);
}

// ---- window management

WidgetWindowManager::WidgetWindowManager(QWidget* window, QObject* parent)
    : platform::WindowManager(parent), _window(window)
{
    // Watches the window for Close events and the application for Quit, and both are handled in
    // eventFilter.
    if (_window)
        _window->installEventFilter(this);
    // The session ending (logout, shutdown) and the program quitting must
    // never be held back by the close-to-tray behaviour.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A session manager asking the program to save data means the session is ending, so close
        // prevention stops from then on.
        connect(app, &QGuiApplication::commitDataRequest, this, [this] { _ending = true; });
        app->installEventFilter(this);
    }
}

QWidget& WidgetWindowManager::window()
{
    if (!_window)
        fail(QStringLiteral("the main window is gone"));
    return *_window;
}

QCoro::Task<> WidgetWindowManager::ensureInitialized()
{
    window();
    co_return;
}

QCoro::Task<> WidgetWindowManager::show()
{
    auto& w = window();
    // A plain show() would leave a minimized window minimized, so showNormal() restores it first.
    if (w.isMinimized())
        w.showNormal();
    else
        w.show();
    co_return;
}

QCoro::Task<> WidgetWindowManager::hide()
{
    window().hide();
    co_return;
}

QCoro::Task<> WidgetWindowManager::focus()
{
    auto& w = window();
    w.raise();
    w.activateWindow();
    co_return;
}

QCoro::Task<bool> WidgetWindowManager::isVisible() { co_return window().isVisible(); }

QCoro::Task<> WidgetWindowManager::setAlwaysOnTop(bool onTop)
{
    auto& w = window();
    // Nothing is done when the flag already has the wanted value. This also avoids touching the
    // native window.
    if (w.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        co_return;
    if (QWindow* native = w.windowHandle()) {
        // Changed on the live window: the widget's own flag change would
        // re-create it (a flash, a new window id, the focus lost).
        native->setFlag(Qt::WindowStaysOnTopHint, onTop);
        // overrideWindowFlags records the flag on the widget without re-creating the window, so
        // the check above sees the new state next time.
        w.overrideWindowFlags(w.windowFlags().setFlag(Qt::WindowStaysOnTopHint, onTop));
        co_return;
    }
    // With no native window yet, setting the widget flag has nothing to re-create.
    w.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    co_return;
}

QCoro::Task<> WidgetWindowManager::setPreventClose(bool prevent)
{
    _preventClose = prevent;
    co_return;
}

QCoro::Task<bool> WidgetWindowManager::isPreventClose() { co_return _preventClose; }

QCoro::Task<> WidgetWindowManager::destroy()
{
    // Cleared first so the close below is not turned into closeRequested.
    _preventClose = false;
    // close() returns false when something refused the close event, and then nothing more happens.
    if (!_window || !_window->close())
        co_return;
    // Qt ends the program only when a visible window closes; one hidden in
    // the tray must end it too.
    if (!QGuiApplication::quitOnLastWindowClosed())
        co_return;
    const auto windows = QApplication::topLevelWidgets();
    // Only visible top-level windows with WA_QuitOnClose, other than the main window, keep the
    // program running. Dialogs and hidden windows do not.
    const bool othersOpen = std::any_of(windows.begin(), windows.end(), [this](const QWidget* w) {
        return w != _window && w->isVisible() && w->windowType() == Qt::Window
               && w->testAttribute(Qt::WA_QuitOnClose);
    });
    if (!othersOpen)
        QCoreApplication::quit();
}

bool WidgetWindowManager::eventFilter(QObject* watched, QEvent* event)
{
    // A Quit event reaching the application marks the ending, so a close that follows during
    // shutdown is let through.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
        _ending = true;
    // While prevention is on, a user's close is consumed and reported through closeRequested, and
    // the window stays open.
    if (watched == _window && event->type() == QEvent::Close && _preventClose && !_ending) {
        event->ignore();
        Q_EMIT closeRequested();
        return true;
    }
    return platform::WindowManager::eventFilter(watched, event);
}

// ---- screens

QList<platform::ScreenDescription> QtScreenInfo::screens() const
{
    QList<platform::ScreenDescription> out;
    // The primary screen is flagged by comparing pointers with each listed screen.
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens())
        out.push_back({s->name(), s->geometry(), s->availableGeometry(), s->devicePixelRatio(),
                       s == primary});
    return out;
}

// ---- clipboard

QCoro::Task<std::optional<QString>> QtClipboard::text()
{
    // Unlike ActiveWindowClipboard, this reads the clipboard at once without activating any
    // window. A clipboard without text gives nullopt.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        co_return std::nullopt;
    co_return data->text();
}

QCoro::Task<> QtClipboard::setText(QString text)
{
    QGuiApplication::clipboard()->setText(text);
    co_return;
}

} // namespace lumo::host
