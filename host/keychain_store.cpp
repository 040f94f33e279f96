#include "keychain_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <stdexcept>

namespace lumo::host {

namespace {

// The store's own name for the items of this application.
const QString defaultService = QStringLiteral("lumo");

[[noreturn]] void fail(const char* what, const QKeychain::Job& job)
{
    throw std::runtime_error(QStringLiteral("%1: %2")
                                 .arg(QString::fromLatin1(what), job.errorString())
                                 .toStdString());
}

} // namespace

KeychainStore::KeychainStore(platform::CredentialStoreOptions options)
    : _service(options.service.isEmpty() ? defaultService : options.service)
{
    // The Secret Service has no notion of synchronisation or of the data
    // protection keychain; items are only readable while the collection is
    // unlocked, which is its default.
}

QCoro::Task<std::optional<QString>> KeychainStore::read(QString key)
{
    auto* job = new QKeychain::ReadPasswordJob(_service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never fall back to a clear-text file
    job->setKey(key);
    std::unique_ptr<QKeychain::ReadPasswordJob> owner(job);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail("keychain read", *job);
    co_return job->textData();
}

QCoro::Task<> KeychainStore::write(QString key, QString value)
{
    auto* job = new QKeychain::WritePasswordJob(_service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    std::unique_ptr<QKeychain::WritePasswordJob> owner(job);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        fail("keychain write", *job);
}

QCoro::Task<> KeychainStore::remove(QString key)
{
    auto* job = new QKeychain::DeletePasswordJob(_service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    std::unique_ptr<QKeychain::DeletePasswordJob> owner(job);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail("keychain delete", *job);
}

} // namespace lumo::host
