#pragma once
// Platform services that Qt provides directly.

#include "platform/services/audio_player.h"
#include "platform/services/clipboard.h"
#include "platform/services/file_picker.h"
#include "platform/services/preference_store.h"
#include "platform/services/screen_info.h"
#include "platform/services/text_to_speech.h"
#include "platform/services/tray.h"
#include "platform/services/url_opener.h"
#include "platform/services/window_manager.h"

#include <QPointer>
#include <QWidget>

class QMediaPlayer;
class QAudioOutput;
class QTextToSpeech;
class QSystemTrayIcon;
class QMenu;

namespace lumo::host {

// Picks Qt Multimedia's FFmpeg backend unless QT_MEDIA_BACKEND says otherwise.
void preferFfmpegMedia();

// Read-only use: the application only moves a legacy token out of it.
class SettingsPreferences : public platform::PreferenceStore {
public:
    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<> remove(QString key) override;
};

// Fails at once without a sound device, and when the source has not
// started within startLimit (unreachable, unsupported).
class MediaAudioPlayer : public platform::AudioPlayer {
    Q_OBJECT
public:
    static constexpr int startLimit = 8000; // ms
    explicit MediaAudioPlayer(QObject* parent = nullptr);
    ~MediaAudioPlayer() override;
    QCoro::Task<> play(QUrl url) override;
    void stop() override;

private:
    QMediaPlayer* _player;
    QAudioOutput* _output;
};

class MediaAudioPlayerFactory : public platform::AudioPlayerFactory {
public:
    std::unique_ptr<platform::AudioPlayer> create() override;
};

// Qt TextToSpeech on its default engine (flite in Debian). A machine with no
// engine, no English voice or no sound device fails the call with a message.
class QtTextToSpeech : public platform::TextToSpeech {
    Q_OBJECT
public:
    static constexpr int startLimit = 1500; // ms to wait for speech to start
    explicit QtTextToSpeech(QObject* parent = nullptr);
    // The 0..1 rate (0.5 normal) on Qt's -1..1 scale (0 normal).
    static double qtRate(double rate);
    QTextToSpeech* engine() const { return _tts; }
    QCoro::Task<> setLanguage(QString language) override;
    QCoro::Task<> setRate(double rate) override;
    QCoro::Task<> speak(QString text) override;
    QCoro::Task<> stop() override;

private:
    void ensureEngine();
    QTextToSpeech* _tts = nullptr;
};

class QtTextToSpeechFactory : public platform::TextToSpeechFactory {
public:
    std::unique_ptr<platform::TextToSpeech> create() override;
};

class DialogFilePicker : public platform::FilePicker {
public:
    explicit DialogFilePicker(QWidget* window) : _window(window) {}
    QCoro::Task<std::optional<QString>> pickFile(QString title, QStringList filters) override;

private:
    QPointer<QWidget> _window;
};

class SystemTray : public platform::Tray {
    Q_OBJECT
public:
    explicit SystemTray(QObject* parent = nullptr);
    ~SystemTray() override;
    QCoro::Task<> setIcon(QString iconPath) override;
    QCoro::Task<> setToolTip(QString text) override;
    QCoro::Task<> setMenu(QList<platform::TrayMenuItem> items) override;
    QCoro::Task<> popUpMenu() override;
    QCoro::Task<> destroy() override;

private:
    QSystemTrayIcon& icon();
    QSystemTrayIcon* _icon = nullptr;
    QMenu* _menu = nullptr;
};

class DesktopUrlOpener : public platform::UrlOpener {
public:
    bool canOpen(const QUrl& url) const override;
    QCoro::Task<bool> open(QUrl url) override;
};

// The main window, with the close button held back on request.
class WidgetWindowManager : public platform::WindowManager {
    Q_OBJECT
public:
    explicit WidgetWindowManager(QWidget* window, QObject* parent = nullptr);
    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> focus() override;
    QCoro::Task<bool> isVisible() override;
    QCoro::Task<> setAlwaysOnTop(bool onTop) override;
    QCoro::Task<> setPreventClose(bool prevent) override;
    QCoro::Task<bool> isPreventClose() override;
    QCoro::Task<> destroy() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window();
    QPointer<QWidget> _window;
    bool _preventClose = false;
    bool _ending = false; // the session or the program is ending
};

class QtScreenInfo : public platform::ScreenInfo {
public:
    QList<platform::ScreenDescription> screens() const override;
};

class QtClipboard : public platform::Clipboard {
public:
    QCoro::Task<std::optional<QString>> text() override;
    QCoro::Task<> setText(QString text) override;
};

} // namespace lumo::host
