#include "support/fake_services.h"

#include "platform/services/registry.h"

#include <stdexcept>

namespace lumo::test {

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    ++reads;
    if (broken)
        throw std::runtime_error("credential store unavailable");
    if (!items.contains(key))
        co_return std::nullopt;
    co_return items.value(key);
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QString value)
{
    if (broken || refusesWrites)
        throw std::runtime_error("credential store unavailable");
    items.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key)
{
    if (broken)
        throw std::runtime_error("credential store unavailable");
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
    platform::registry().clear();
    platform::registry().provide<platform::CredentialStore>(std::move(store), QStringLiteral("store"));
    platform::registry().provide<platform::PreferenceStore>(std::make_shared<MemoryPreferenceStore>(),
                                                             QStringLiteral("prefs"));
}

QCoro::Task<> FakeAudioPlayer::play(QUrl url)
{
    if (failing)
        throw std::runtime_error("cannot open the source");
    played.push_back(url);
    co_return;
}

std::unique_ptr<platform::AudioPlayer> FakeAudioPlayerFactory::create()
{
    auto p = std::make_unique<FakeAudioPlayer>();
    made.push_back(p.get());
    return p;
}

} // namespace lumo::test
