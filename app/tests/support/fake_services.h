#pragma once
// In-memory platform services for tests.

#include "platform/services/accessibility.h"
#include "platform/services/audio_player.h"
#include "platform/services/credential_store.h"
#include "platform/services/preference_store.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QUrl>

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

class FakeAudioPlayer : public platform::AudioPlayer {
    Q_OBJECT
public:
    QList<QUrl> played;
    int stops = 0;
    bool failing = false;
    QCoro::Task<> play(QUrl url) override;
    void stop() override { ++stops; }
};

// Hands out the fakes it made; the last ones stay reachable for checks.
class FakeAudioPlayerFactory : public platform::AudioPlayerFactory {
public:
    QList<QPointer<FakeAudioPlayer>> made;
    std::unique_ptr<platform::AudioPlayer> create() override;
};

// Empties the platform registry and registers `store` and an empty preference
// store as the credential and preference stores: the start of a signed-out run.
void provideMemoryStores(std::shared_ptr<MemoryCredentialStore> store);

} // namespace lumo::test
