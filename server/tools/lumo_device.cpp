// lumo-device: plays a Lumo speaking board against a lumo-server.
//
// On first contact it enrols and keeps its id and secret in a state file
// (mode 0600). It asks for a pairing code, prints it (and speaks it into a WAV
// file in the server's US voice when asked), waits until a learner binds it,
// then greets the learner by name and says how many words are due today.
//
//   lumo-device [--server URL] [--state FILE] [--name NAME] [--wav FILE]
//               [--timeout SECONDS] [--status]
//
// --status prints whether the board is bound (and the greeting) and exits:
// 0 bound, 3 not bound.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <stdexcept>

#include <flite/flite.h>

// Declared here with C linkage; it returns the flite voice used by speak, with nullptr passed as
// its voice directory.
extern "C" cst_voice* register_cmu_us_slt(const char* voxdir);

using namespace Qt::StringLiterals;

namespace {

// Outcome of one request. A status of 0 means no HTTP answer arrived, and error then holds Qt's
// message. body is empty when the reply is not a JSON object.
struct Reply {
    int status = 0;
    QJsonObject body;
    QString error;
};

// Holds the base URL, one network manager, and the credentials sent with authenticated calls.
class Board {
public:
    explicit Board(QString base) : _base(std::move(base)) {}

    // Sends synchronously by spinning a local event loop until the reply finishes. GET carries no
    // body, and other methods send the compact JSON object. The 20-second transfer timeout keeps a
    // silent server from blocking the tool. authed false is used only for enrolment, before any
    // credentials exist.
    Reply call(const QByteArray& method, const QString& path, const QJsonObject& body = {}, bool authed = true)
    {
        QNetworkRequest req(QUrl(_base + path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        req.setTransferTimeout(20000);
        if (authed)
            req.setRawHeader("Authorization", ("Device " + deviceId + ":" + secret).toUtf8());
        const QByteArray data = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
        QNetworkReply* r = _net.sendCustomRequest(req, method, data);
        QEventLoop loop;
        QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply out;
        out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = QJsonDocument::fromJson(r->readAll()).object();
        if (out.status == 0)
            out.error = r->errorString();
        // deleteLater frees the reply on a later event loop pass rather than immediately.
        r->deleteLater();
        return out;
    }

    QString deviceId;
    QString secret;

private:
    QString _base;
    QNetworkAccessManager _net;
};

// Prints to stderr and exits with status 1; it handles every unrecoverable error in the tool.
[[noreturn]] void fail(const QString& message)
{
    std::fprintf(stderr, "lumo-device: %s\n", qPrintable(message));
    std::exit(1);
}

// Turns a failed Reply into text: Qt's error when nothing came back, otherwise the status and the
// body's error field.
QString describe(const Reply& r)
{
    if (r.status == 0)
        return u"no answer from the server (%1)"_s.arg(r.error);
    return u"the server answered %1 %2"_s.arg(r.status).arg(r.body.value(u"error"_s).toString());
}

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// True only when the file opens and both the id and the secret are non-empty; a missing or
// unreadable file leads main to enrol again.
bool loadState(const QString& path, Board& board)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    board.deviceId = o.value(u"deviceId"_s).toString();
    board.secret = o.value(u"deviceSecret"_s).toString();
    return !board.deviceId.isEmpty() && !board.secret.isEmpty();
}

void saveState(const QString& path, const Board& board)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and only replaces the target on commit, so a failed
    // write leaves the old state intact.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        fail(u"cannot write %1"_s.arg(path));
    // The secret is the board's only credential: readable by its owner alone.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QJsonDocument(QJsonObject{{u"deviceId"_s, board.deviceId}, {u"deviceSecret"_s, board.secret}})
                .toJson());
    if (!f.commit())
        fail(u"cannot write %1"_s.arg(path));
}

// "1 2 3, 4 5 6": digit by digit, in two groups, so the voice reads each one.
QString spokenCode(const QString& code)
{
    QStringList digits;
    for (QChar c : code)
        digits << QString(c);
    // On odd lengths the first group is the smaller one: "12345" reads as "1, 2. 3, 4, 5".
    const int half = int(digits.size()) / 2;
    return u"Your Lumo code is: %1. %2. Again: %1. %2."_s.arg(digits.mid(0, half).join(u", "_s),
                                                               digits.mid(half).join(u", "_s));
}

void speak(const QString& text, const QString& wavPath)
{
    // Synthesises the text with flite and writes it as a RIFF WAV file at wavPath, exiting if
    // either step fails.
    flite_init();
    cst_voice* voice = register_cmu_us_slt(nullptr);
    cst_wave* wave = flite_text_to_wave(text.toUtf8().constData(), voice);
    if (!wave)
        fail(u"the voice could not speak the code"_s);
    const int rc = cst_wave_save_riff(wave, QFile::encodeName(wavPath).constData());
    // The wave is freed whether or not the save worked.
    delete_wave(wave);
    if (rc != 0)
        fail(u"cannot write %1"_s.arg(wavPath));
}

// Prints the greeting when bound; false otherwise.
bool greet(const Reply& owner)
{
    // Only a JSON true counts as bound; a missing or non-boolean field does not.
    if (owner.body.value(u"bound"_s) != QJsonValue(true))
        return false;
    QString name = owner.body.value(u"fullName"_s).toString().trimmed();
    // An empty or blank name falls back to a generic form of address.
    if (name.isEmpty())
        name = u"bạn"_s;
    say(u"Xin chào, %1!"_s.arg(name));
    say(u"Hôm nay cần ôn: %1 từ · Chuỗi ngày học: %2"_s.arg(owner.body.value(u"dueToday"_s).toInteger())
            .arg(owner.body.value(u"streak"_s).toInteger()));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"lumo-device"_s);
    QCommandLineParser cli;
    cli.setApplicationDescription(u"Plays a Lumo speaking board: pairing code, then a greeting."_s);
    cli.addHelpOption();
    // By default the state file sits under the user's generic data location, in lumo/device.json.
    const QString defaultState =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/lumo/device.json"_s;
    const QCommandLineOption serverOpt(u"server"_s, u"API base URL."_s, u"url"_s,
                                       qEnvironmentVariable("LUMO_API_BASE_URL", u"http://127.0.0.1:8787/v1"_s));
    const QCommandLineOption stateOpt(u"state"_s, u"Where the board keeps its id and secret."_s, u"file"_s,
                                      defaultState);
    const QCommandLineOption nameOpt(u"name"_s, u"The board's name, sent on first contact."_s, u"name"_s);
    const QCommandLineOption wavOpt(u"wav"_s, u"Also speak the code into this WAV file."_s, u"file"_s);
    const QCommandLineOption timeoutOpt(u"timeout"_s, u"Give up waiting after this many seconds."_s, u"s"_s,
                                        u"900"_s);
    const QCommandLineOption statusOpt(u"status"_s, u"Print whether the board is bound, and exit."_s);
    cli.addOptions({serverOpt, stateOpt, nameOpt, wavOpt, timeoutOpt, statusOpt});
    cli.process(app);

    QString base = cli.value(serverOpt);
    // Trailing slashes are stripped so that paths beginning with "/" join without producing "//".
    while (base.endsWith(u'/'))
        base.chop(1);
    Board board(base);
    const QString statePath = cli.value(stateOpt);

    // No usable state means first contact: enrol without credentials, expect 201, and persist the
    // new id and secret before any authenticated call.
    if (!loadState(statePath, board)) {
        QJsonObject hello;
        if (cli.isSet(nameOpt))
            hello.insert(u"name"_s, cli.value(nameOpt));
        const Reply r = board.call("POST", u"/xiaozhi/device/hello"_s, hello, false);
        if (r.status != 201)
            fail(u"first contact failed: "_s + describe(r));
        board.deviceId = r.body.value(u"deviceId"_s).toString();
        board.secret = r.body.value(u"deviceSecret"_s).toString();
        saveState(statePath, board);
        say(u"board: %1 (new)"_s.arg(board.deviceId));
    } else {
        say(u"board: %1"_s.arg(board.deviceId));
    }

    // Status mode asks the server once and exits with 0 when bound or 3 when not.
    if (cli.isSet(statusOpt)) {
        const Reply owner = board.call("GET", u"/xiaozhi/device/owner"_s);
        if (owner.status != 200)
            fail(describe(owner));
        if (greet(owner))
            return 0;
        say(u"Chưa liên kết."_s);
        return 3;
    }

    QElapsedTimer waited;
    waited.start();
    // Converts seconds to milliseconds: the default 900 gives 900000 ms. A non-numeric value
    // converts to 0, so the loop gives up after the first poll that finds no learner.
    const qint64 limit = cli.value(timeoutOpt).toLongLong() * 1000;
    // Zero forces a code request on the first pass.
    qint64 codeUntil = 0;
    // Each pass polls the owner, greets and exits if bound, gives up past the limit, and requests
    // a new code only when the current one is near expiry. Passes are 500 ms apart.
    while (true) {
        const Reply owner = board.call("GET", u"/xiaozhi/device/owner"_s);
        // A 401 means the stored credentials are no longer known to the server.
        if (owner.status == 401)
            fail(u"the server does not know this board; delete %1 to enrol again"_s.arg(statePath));
        if (owner.status != 200)
            fail(describe(owner));
        if (greet(owner))
            return 0;
        if (waited.elapsed() >= limit)
            fail(u"nobody paired the board in time"_s);
        // codeUntil and expiresAt are epoch milliseconds, so this check uses the wall clock rather
        // than the elapsed timer.
        if (QDateTime::currentMSecsSinceEpoch() >= codeUntil) {
            const Reply code = board.call("POST", u"/xiaozhi/device/code"_s);
            if (code.status != 200)
                fail(u"no pairing code: "_s + describe(code));
            const QString digits = code.body.value(u"code"_s).toString();
            // A little before the server's expiry, so the code said is never a dead one.
            codeUntil = code.body.value(u"expiresAt"_s).toInteger() - 30'000;
            say(u"code: %1"_s.arg(digits));
            if (cli.isSet(wavOpt)) {
                speak(spokenCode(digits), cli.value(wavOpt));
                say(u"spoken: %1"_s.arg(cli.value(wavOpt)));
            }
        }
        QThread::msleep(500);
    }
}
