#pragma once
// In-memory platform services for tests.

#include "platform/services/accessibility.h"
#include "platform/services/credential_store.h"
#include "platform/services/preference_store.h"

#include <QMap>
#include <QPointer>

namespace lumo::test {

class MemoryCredentialStore : public platform::CredentialStore {
public:
    QMap<QString, QString> items;
    int reads = 0;
    // When set, every operation fails as a missing keyring (no Secret
    // Service) would.
    bool broken = false;
    // When set, writes fail as a locked keyring's do; reads and removals work.
    bool refusesWrites = false;
    // When set, removals fail (a locked keyring asked to delete); the rest works.
    bool refusesRemovals = false;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
};

class MemoryPreferenceStore : public platform::PreferenceStore {
public:
    QMap<QString, QString> items;
    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<> remove(QString key) override;
};

class FakeAccessibility : public platform::Accessibility {
    Q_OBJECT
public:
    bool reduced = false;
    double scale = 1.0;
    bool dark = false;
    bool reducedMotion() const override { return reduced; }
    double textScale() const override { return scale; }
    bool darkMode() const override { return dark; }
    void set(bool reducedMotion, double textScale, bool darkMode)
    {
        reduced = reducedMotion;
        scale = textScale;
        dark = darkMode;
        Q_EMIT changed();
    }
};

// Empties the platform registry and registers `store` and an empty preference
// store as the credential and preference stores: the start of a signed-out run.
void provideMemoryStores(std::shared_ptr<MemoryCredentialStore> store);

} // namespace lumo::test

#include "platform/services/audio_player.h"
#include "platform/services/haptics.h"
#include "platform/services/image_picker.h"
#include "platform/services/speech_recognizer.h"
#include "platform/services/text_to_speech.h"

#include <QStringList>
#include <QUrl>

namespace lumo::test {

// Records what it was asked to play; `failing` makes play() fail as an
// unreachable address would.
class FakeAudioPlayer : public platform::AudioPlayer {
    Q_OBJECT
public:
    QList<QUrl> played;
    int stops = 0;
    bool failing = false;
    QCoro::Task<> play(QUrl url) override;
    void stop() override { ++stops; }
};

// Records every call in order: "language en-US", "rate 0.45", "stop",
// "speak word". `broken` makes every call but stop() fail, as a missing engine.
class FakeTextToSpeech : public platform::TextToSpeech {
    Q_OBJECT
public:
    QStringList calls;
    bool broken = false;
    bool stopFails = false;
    QStringList spoken() const;
    QCoro::Task<> setLanguage(QString language) override;
    QCoro::Task<> setRate(double rate) override;
    QCoro::Task<> speak(QString text) override;
    QCoro::Task<> stop() override;
};

// Hands out the fakes it made; the last ones stay reachable for checks.
class FakeAudioPlayerFactory : public platform::AudioPlayerFactory {
public:
    QList<QPointer<FakeAudioPlayer>> made;
    std::unique_ptr<platform::AudioPlayer> create() override;
};

class FakeTextToSpeechFactory : public platform::TextToSpeechFactory {
public:
    QList<QPointer<FakeTextToSpeech>> made;
    std::unique_ptr<platform::TextToSpeech> create() override;
};

class FakeHaptics : public platform::Haptics {
public:
    QList<Pulse> pulses;
    void pulse(Pulse kind) override { pulses.push_back(kind); }
};

// Answers the next pickImage() with `next` (nothing: cancelled); `failing`
// throws as an unreadable file would.
class FakeImagePicker : public platform::ImagePicker {
public:
    std::optional<platform::PickedImage> next;
    bool failing = false;
    int asked = 0;
    QCoro::Task<std::optional<platform::PickedImage>> pickImage() override;
};

// A recogniser driven by the test: records every call and emits whatever the
// test asks for through the interface's signals.
class FakeSpeechRecognizer : public platform::SpeechRecognizer {
    Q_OBJECT
public:
    bool available = true;
    int initialized = 0;
    int cancels = 0;
    struct Turn {
        QString language;
        std::chrono::milliseconds pauseFor, listenFor;
        QString expected;
    };
    QList<Turn> turns;
    QString expected;
    QCoro::Task<bool> initialize() override;
    QCoro::Task<> listen(QString language, std::chrono::milliseconds pauseFor,
                         std::chrono::milliseconds listenFor) override;
    QCoro::Task<> cancel() override;
    void setExpectedPhrase(QString phrase) override { expected = phrase; }
    void hear(const QString& words, bool final = true) { Q_EMIT result({words, final}); }
};

} // namespace lumo::test
