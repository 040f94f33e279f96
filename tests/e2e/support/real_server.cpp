/*
 * Runs the real lumo-server as a child process for an end-to-end test, with throwaway data and
 * share folders. start launches it on loopback port 0 and watches its stderr, gathered into _log
 * by the handler set up in the constructor, until the log names the port it chose. stop ends the
 * server, first gently and then by force. run starts separate one-off server commands with the
 * same environment and the same folders. setEnv and makeShareDir only take effect for later start
 * and run calls.
 */
#include "support/real_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace lumo::test {

RealServer::RealServer() : _env(QProcessEnvironment::systemEnvironment())
{
    // Accounts in tests need no costly hashing; a key from the caller's shell must not leak in.
    _env.insert(u"LUMO_PWHASH_OPS"_s, u"1"_s);
    _env.insert(u"LUMO_PWHASH_MEM"_s, u"8192"_s);
    _env.remove(u"LUMO_SECRET_KEY"_s);
    // stderr is gathered for the whole lifetime: start reads the port from it, and log() returns
    // it when something fails.
    QObject::connect(&_process, &QProcess::readyReadStandardError, &_process,
                     [this] { _log += _process.readAllStandardError(); });
}

RealServer::~RealServer() { stop(); }

QString RealServer::makeShareDir()
{
    // QTemporaryDir already created the folder; this only makes later start and run calls pass
    // --share.
    _useShare = true;
    return _share.path();
}

bool RealServer::start(const QStringList& extraArgs)
{
    if (!_data.isValid()) {
        _log += "no temporary data folder\n";
        return false;
    }
    // Port 0 lets the system choose a free port, so the actual one must be read from the log.
    QStringList args{u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, _data.path(), u"--threads"_s, u"2"_s};
    if (_useShare)
        args << u"--share"_s << _share.path();
    args << extraArgs;
    _process.setProcessEnvironment(_env);
    // Runs in the child: if the test process dies, the server receives SIGTERM and does not
    // outlive it.
    _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    _process.start(QStringLiteral(LUMO_SERVER_BINARY), args);
    if (!_process.waitForStarted(10000)) {
        _log += _process.errorString().toUtf8();
        return false;
    }
    static const QRegularExpression listening(u"listening on 127\\.0\\.0\\.1:(\\d+)"_s);
    QDeadlineTimer deadline(30000);
    // Ends early if the server exits; the whole log is matched again on each pass.
    while (!deadline.hasExpired() && _process.state() == QProcess::Running) {
        const auto m = listening.match(QString::fromUtf8(_log));
        if (m.hasMatch()) {
            _origin = u"http://127.0.0.1:%1"_s.arg(m.captured(1));
            return true;
        }
        // Handling events lets the stderr handler append new output, and the short waits keep the
        // loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        _process.waitForReadyRead(30);
    }
    // Reached on timeout or when the server exits; its output stays in log().
    return false;
}

void RealServer::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    // Ten seconds to finish after SIGTERM, then SIGKILL.
    if (!_process.waitForFinished(10000))
        _process.kill();
    _process.waitForFinished(2000);
}

RealServer::CommandResult RealServer::run(const QStringList& args, const QByteArray& input) const
{
    QProcess p;
    p.setProcessEnvironment(_env);
    QStringList all{u"--data"_s, _data.path()};
    if (_useShare)
        all << u"--share"_s << _share.path();
    p.start(QStringLiteral(LUMO_SERVER_BINARY), all + args);
    CommandResult r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // A crash gives -1; if the command never started, r keeps -1 and empty output.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace lumo::test
