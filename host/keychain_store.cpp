#include "keychain_store.h"

#include "toolkit/completion.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <stdexcept>

namespace lumo::host {

namespace {

// The store's own name for the items of this application.
const QString defaultService = QStringLiteral("lumo");

// The keyring's library (libsecret over GDBus: loading it, opening an
// encrypted session with the Secret Service) works on a thread of its own, so
// the read at start-up runs beside the window being built. Every job runs
// there, one after another as QtKeychain queues them.
class KeyringThread : public QThread {
public:
    // An object living on the thread, to run work there.
    QObject* anchor() const { return _anchor; }

    static KeyringThread& instance()
    {
        static QPointer<KeyringThread> thread;
        if (!thread)
            thread = new KeyringThread;
        return *thread;
    }

    ~KeyringThread() override
    {
        quit();
        wait();
        delete _anchor;
    }

private:
    // Ends with the application, which owns it.
    KeyringThread() : QThread(QCoreApplication::instance()), _anchor(new QObject)
    {
        setObjectName(QStringLiteral("keyring"));
        _anchor->moveToThread(this);
        start();
    }

    QObject* _anchor;
};

struct Outcome {
    std::optional<QString> value;
    std::exception_ptr error;
};

Outcome failed(const char* what, const QKeychain::Job& job)
{
    return {std::nullopt, std::make_exception_ptr(std::runtime_error(
                              QStringLiteral("%1: %2").arg(QString::fromLatin1(what), job.errorString()).toStdString()))};
}

// Starts `job` on the keyring thread; `outcome` reads it there once it has
// finished, and the caller resumes with that on its own thread. Nothing but
// the job itself crosses to the other thread.
QCoro::Task<std::optional<QString>> runJob(QKeychain::Job* job, Outcome (*outcome)(const QKeychain::Job&))
{
    Completion<std::optional<QString>> done;
    QObject* caller = QCoreApplication::instance();
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never fall back to a clear-text file
    QObject::connect(job, &QKeychain::Job::finished, job, [job, outcome, done, caller] {
        Outcome o = outcome(*job);
        job->deleteLater();
        QMetaObject::invokeMethod(
            caller,
            [o = std::move(o), done] {
                if (o.error)
                    done.reject(o.error);
                else
                    done.resolve(o.value);
            },
            Qt::QueuedConnection);
    });
    job->moveToThread(&KeyringThread::instance());
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    co_return co_await done;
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
    job->setKey(key);
    co_return co_await runJob(job, [](const QKeychain::Job& job) -> Outcome {
            if (job.error() == QKeychain::EntryNotFound)
                return {};
            if (job.error() != QKeychain::NoError)
                return failed("keychain read", job);
            return {static_cast<const QKeychain::ReadPasswordJob&>(job).textData(), {}};
        });
}

QCoro::Task<> KeychainStore::write(QString key, QString value)
{
    auto* job = new QKeychain::WritePasswordJob(_service);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job, [](const QKeychain::Job& job) -> Outcome {
            if (job.error() != QKeychain::NoError)
                return failed("keychain write", job);
            return {};
        });
}

QCoro::Task<> KeychainStore::remove(QString key)
{
    auto* job = new QKeychain::DeletePasswordJob(_service);
    job->setKey(key);
    co_await runJob(job, [](const QKeychain::Job& job) -> Outcome {
            if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
                return failed("keychain delete", job);
            return {};
        });
}

} // namespace lumo::host
