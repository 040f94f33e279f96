#pragma once
// The real lumo-server for end-to-end tests: started on a free loopback port
// with its own data folder, fast password hashing, and stopped with the test.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace lumo::test {

class RealServer {
public:
    RealServer();
    ~RealServer();
    RealServer(const RealServer&) = delete;
    RealServer& operator=(const RealServer&) = delete;

    // A writable share folder (lexicon, exercises, …) the server reads with --share;
    // fill it before start(). Without it the server uses its bundled data.
    QString makeShareDir();
    void setEnv(const QString& name, const QString& value) { _env.insert(name, value); }

    // Starts and waits until the server says where it listens; false with the
    // reason in log() when it could not.
    bool start(const QStringList& extraArgs = {});
    void stop();

    // "http://127.0.0.1:PORT"; the client's base URL is origin() + "/v1".
    QString origin() const { return _origin; }
    QString dataDir() const { return _data.path(); }
    QByteArray log() const { return _log; }

    struct CommandResult {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // Runs `lumo-server --data DIR <args>` (admin, teacher …) against the same
    // data, with `input` on its standard input.
    CommandResult run(const QStringList& args, const QByteArray& input = {}) const;

private:
    QTemporaryDir _data;
    QTemporaryDir _share;
    bool _useShare = false;
    QProcessEnvironment _env;
    QProcess _process;
    QByteArray _log;
    QString _origin;
};

}  // namespace lumo::test
