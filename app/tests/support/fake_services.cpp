/*
 * Implements the in-memory test doubles for platform services. Each one records what it was asked
 * in public fields, and on request it fails by throwing std::runtime_error. Tests set flags such
 * as broken, failing or refusesWrites, await the coroutine, then inspect the counters and lists.
 * The factories keep non-owning QPointer handles to every fake they create, so a test can still
 * reach a player or speech engine after the code under test owns it. provideMemoryStores resets
 * the platform registry and installs the given credential store plus a fresh preference store.
 */
#include "support/fake_services.h"

#include "platform/services/registry.h"

#include <stdexcept>

namespace lumo::test {

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    // reads counts every call, including calls that then throw because the store is broken.
    ++reads;
    if (broken)
        throw std::runtime_error("credential store unavailable");
    // Presence is checked separately, so a missing key yields nullopt rather than the default
    // string that value() would return.
    if (!items.contains(key))
        co_return std::nullopt;
    co_return items.value(key);
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QString value)
{
    // Either flag stops the write before the map is touched, so items is left unchanged.
    if (broken || refusesWrites)
        throw std::runtime_error("credential store unavailable");
    items.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key)
{
    // broken is checked before refusesRemovals, so with both set the caller sees the unavailable
    // message.
    if (broken)
        throw std::runtime_error("credential store unavailable");
    if (refusesRemovals)
        throw std::runtime_error("the collection is locked");
    items.remove(key);
    co_return;
}

QCoro::Task<std::optional<QString>> MemoryPreferenceStore::getString(QString key)
{
    if (!items.contains(key))
        co_return std::nullopt;
    co_return items.value(key);
}

QCoro::Task<> MemoryPreferenceStore::remove(QString key)
{
    items.remove(key);
    co_return;
}

void provideMemoryStores(std::shared_ptr<MemoryCredentialStore> store)
{
    // Clearing first keeps services registered by an earlier test from carrying over into this
    // one.
    platform::registry().clear();
    // The parameter is a by-value copy, so moving it gives the registry shared ownership while the
    // test's own pointer still reaches the same items.
    platform::registry().provide<platform::CredentialStore>(std::move(store), QStringLiteral("store"));
    platform::registry().provide<platform::PreferenceStore>(std::make_shared<MemoryPreferenceStore>(),
                                                             QStringLiteral("prefs"));
}

} // namespace lumo::test

namespace lumo::test {

QCoro::Task<> FakeAudioPlayer::play(QUrl url)
{
    // A failing player throws before recording, so played holds only URLs that were accepted.
    if (failing)
        throw std::runtime_error("cannot open the source");
    played.push_back(url);
    co_return;
}

QStringList FakeTextToSpeech::spoken() const
{
    QStringList out;
    // Keeps only the speak entries and strips the six-character "speak " prefix, so "speak word"
    // becomes "word".
    for (const QString& c : calls)
        if (c.startsWith(QLatin1String("speak ")))
            out.push_back(c.mid(6));
    return out;
}

QCoro::Task<> FakeTextToSpeech::setLanguage(QString language)
{
    if (broken)
        throw std::runtime_error("no speech engine");
    calls.push_back(QStringLiteral("language ") + language);
    co_return;
}

QCoro::Task<> FakeTextToSpeech::setRate(double rate)
{
    if (broken)
        throw std::runtime_error("no speech engine");
    calls.push_back(QStringLiteral("rate ") + QString::number(rate));
    co_return;
}

QCoro::Task<> FakeTextToSpeech::speak(QString text)
{
    if (broken)
        throw std::runtime_error("no speech engine");
    calls.push_back(QStringLiteral("speak ") + text);
    co_return;
}

QCoro::Task<> FakeTextToSpeech::stop()
{
    // Unlike the other calls, stop() is recorded before it may throw, so a failed stop still
    // appears in calls.
    calls.push_back(QStringLiteral("stop"));
    if (stopFails)
        throw std::runtime_error("nothing to stop");
    co_return;
}

std::unique_ptr<platform::AudioPlayer> FakeAudioPlayerFactory::create()
{
    auto p = std::make_unique<FakeAudioPlayer>();
    // made holds a QPointer, which becomes null once the owner destroys the player, while the
    // unique_ptr hands ownership to the caller.
    made.push_back(p.get());
    return p;
}

std::unique_ptr<platform::TextToSpeech> FakeTextToSpeechFactory::create()
{
    auto e = std::make_unique<FakeTextToSpeech>();
    made.push_back(e.get());
    return e;
}

QCoro::Task<std::optional<platform::PickedImage>> FakeImagePicker::pickImage()
{
    ++asked;
    if (failing)
        throw std::runtime_error("cannot read the picture");
    co_return next;
}

QCoro::Task<bool> FakeSpeechRecognizer::initialize()
{
    ++initialized;
    co_return available;
}

QCoro::Task<> FakeSpeechRecognizer::listen(QString language, std::chrono::milliseconds pauseFor,
                                           std::chrono::milliseconds listenFor)
{
    // Each turn captures the phrase most recently set through setExpectedPhrase at the moment
    // listen() is called.
    turns.push_back({language, pauseFor, listenFor, expected});
    // The status is emitted synchronously, before the coroutine completes; after that, results
    // come only when the test calls hear().
    Q_EMIT status(QStringLiteral("listening"));
    co_return;
}

QCoro::Task<> FakeSpeechRecognizer::cancel()
{
    ++cancels;
    co_return;
}

} // namespace lumo::test
