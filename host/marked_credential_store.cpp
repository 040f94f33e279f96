#include "marked_credential_store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace lumo::host {

MarkedCredentialStore::MarkedCredentialStore(std::shared_ptr<platform::CredentialStore> store, QString marks)
    : _store(std::move(store)), _marks(std::move(marks))
{
}

QString MarkedCredentialStore::markPath(const QString& key) const
{
    // Hex keeps any key a plain file name.
    return _marks + u'/' + QString::fromLatin1(key.toUtf8().toHex());
}

MarkedCredentialStore::Mark MarkedCredentialStore::markOf(const QString& key) const
{
    if (_marks.isEmpty())
        return Mark::unknown;
    QFile file(markPath(key));
    if (!file.open(QIODevice::ReadOnly))
        return Mark::unknown;
    const QByteArray text = file.read(8).trimmed();
    if (text == "held")
        return Mark::held;
    if (text == "none")
        return Mark::notHeld;
    return Mark::unknown;
}

void MarkedCredentialStore::setMark(const QString& key, Mark mark)
{
    if (_marks.isEmpty())
        return;
    const QString path = markPath(key);
    if (mark != Mark::unknown && QDir().mkpath(_marks)) {
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(mark == Mark::held ? "held\n" : "none\n") == 5 &&
            file.commit())
            return;
    }
    // A mark that cannot be written must not stay behind saying something else.
    QFile::remove(path);
}

QCoro::Task<std::optional<QString>> MarkedCredentialStore::read(QString key)
{
    if (markOf(key) == Mark::notHeld)
        co_return std::nullopt;
    std::optional<QString> value = co_await _store->read(key);  // a failure leaves the mark
    setMark(key, value ? Mark::held : Mark::notHeld);
    co_return value;
}

QCoro::Task<> MarkedCredentialStore::write(QString key, QString value)
{
    // Marked first: a write that fails or is cut short leaves a key that is asked for.
    setMark(key, Mark::unknown);
    co_await _store->write(key, value);
    setMark(key, Mark::held);
}

QCoro::Task<> MarkedCredentialStore::remove(QString key)
{
    co_await _store->remove(key);  // a failure leaves the mark: the key may still be held
    setMark(key, Mark::notHeld);
}

QString defaultCredentialMarks()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/credential-marks");
}

} // namespace lumo::host
