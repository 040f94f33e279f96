#pragma once
// The one client of the Lumo server: transport, session token, error mapping
// and one operation per endpoint.

#include "toolkit/completion.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lumo {

namespace platform {
class CredentialStore;
class PreferenceStore;
}

// Every failure the client detects itself.
class ApiException : public std::exception {
public:
    ApiException(int status, QString code);
    int status;   // HTTP status; 0 for a client-side time-out
    // The server's `error` member, or one of the client's own: "timeout",
    // "bad_response", "no_token", "error"; and, refused before sending (status
    // 0), "insecure_url" (plain http off loopback), "bad_url", "invalid_id".
    QString code;
    // "ApiException(404, error)"
    QString toString() const;
    const char* what() const noexcept override;

private:
    QByteArray _what;
};

// A failure of the HTTP layer itself (no network, name resolution, refused
// connection, TLS), passed to callers unchanged.
class NetworkError : public std::runtime_error {
public:
    NetworkError(QNetworkReply::NetworkError kind, const QString& message);
    QNetworkReply::NetworkError kind;
};

// The answer did not have the shape an operation requires (a list member
// missing, an `error` member that is not text).
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Vietnamese sentence to show for `error`, or `fallback`.
QString apiMsg(std::exception_ptr error, const QString& fallback);

class Api : public QObject {
    Q_OBJECT
public:
    Api(QString baseUrl,
        std::shared_ptr<platform::CredentialStore> storage,
        std::shared_ptr<platform::PreferenceStore> preferences,
        QObject* parent = nullptr);

    QString baseUrl;
    std::optional<QString> token;
    std::shared_ptr<platform::CredentialStore> storage;
    std::shared_ptr<platform::PreferenceStore> preferences;
    // Limit for GET, POST, PATCH and DELETE, counted from sending.
    std::chrono::milliseconds timeLimit{std::chrono::seconds(20)};

    // Called after a 401 has made the client forget the token.
    static std::function<void()> onUnauthorized;

    QCoro::Task<bool> isLoggedIn();
    QCoro::Task<> logout();
    // Starts reading the stored session without waiting for it, so the store
    // answers while the window is being built; the next isLoggedIn() takes
    // that answer instead of reading again.
    void preloadToken();

    // True while the session lives only in this run's memory: the credential
    // store could not keep it (no keyring, or a locked one), so it ends when
    // Lumo closes.
    bool sessionInMemoryOnly() const { return _inMemoryOnly; }

    // Account
    QCoro::Task<> login(QString email, QString password, QString code = {});
    QCoro::Task<> registerAccount(QString email, QString password); // `register` is a C++ keyword
    QCoro::Task<QJsonObject> getProfile();
    QCoro::Task<> saveProfile(QJsonObject profile);
    QCoro::Task<QJsonObject> getSettings();
    QCoro::Task<QJsonObject> patchSettings(QJsonObject changes);

    // Translation and vocabulary
    QCoro::Task<QJsonObject> translate(QString text, QString mode);
    QCoro::Task<QJsonObject> ocr(QString imageDataUrl);
    QCoro::Task<QJsonArray> vocab();
    QCoro::Task<QJsonObject> saveVocab(QJsonObject word);
    QCoro::Task<> deleteVocab(QString id);
    QCoro::Task<QJsonObject> dictLookup(QString word);
    QCoro::Task<QJsonObject> dictLookupRich(QString word);
    QCoro::Task<QJsonObject> pronounce(QString target, QString transcript);

    // Review and practice
    QCoro::Task<QJsonObject> stats();
    QCoro::Task<QJsonArray> dueCards();
    QCoro::Task<QJsonObject> review(QString cardId, QString grade);
    QCoro::Task<QJsonArray> exercises(QString level, QString skill);
    QCoro::Task<QJsonObject> grammar(QString text);
    QCoro::Task<QJsonObject> tutor(QJsonArray history, bool voice);

    // Exams, classes and courses
    QCoro::Task<QJsonArray> examList(QString type);
    QCoro::Task<QJsonObject> examStart(QString paperId);
    QCoro::Task<QJsonObject> examSubmit(QString attemptId, QJsonObject answers);
    QCoro::Task<QJsonObject> classesMine();
    QCoro::Task<QJsonObject> classJoin(QString code);
    QCoro::Task<QJsonObject> classDetail(QString classId);
    QCoro::Task<QJsonArray> classMaterials(QString classId);
    QCoro::Task<QJsonObject> classTests(QString classId);
    QCoro::Task<QJsonObject> classTestGet(QString testId);
    QCoro::Task<QJsonObject> classTestSubmit(QString testId, QJsonArray answers);
    QCoro::Task<QJsonArray> courseCatalog();
    QCoro::Task<QJsonObject> courseEnroll(QString courseId);
    QCoro::Task<QJsonObject> courseDetail(QString courseId);
    QCoro::Task<QJsonObject> courseCertificate(QString courseId);
    QCoro::Task<QJsonObject> courseLesson(QString lessonId);
    QCoro::Task<QJsonArray> courseComments(QString lessonId);
    QCoro::Task<> coursePostComment(QString lessonId, QString text);

    // Speaking device
    QCoro::Task<QJsonArray> devicesMine();
    QCoro::Task<QJsonObject> deviceBind(QString code);
    QCoro::Task<> deviceUnbind(QString deviceId);

    // Transport (public so tests and later operations can reach them).
    struct Response {
        int status = 0;
        QByteArray contentType; // the raw Content-Type header, possibly empty
        QByteArray body;
        // The token the request went out with; none when it went unsigned.
        std::optional<QString> sentToken;
    };

    QCoro::Task<> _loadToken();
    QCoro::Task<> _saveToken(QJsonValue value);
    QList<QPair<QByteArray, QByteArray>> _headers() const;
    QCoro::Task<QJsonValue> _get(QString path);
    QCoro::Task<QJsonValue> _post(QString path, QJsonObject body);
    QCoro::Task<QJsonValue> _put(QString path, QJsonObject body);
    QCoro::Task<QJsonValue> _patch(QString path, QJsonObject body);
    QCoro::Task<> _delete(QString path);
    // The answer's value, or the failure its status and body stand for.
    // A 401 with a readable body ends the session (not awaited).
    QJsonValue _decode(const Response& response);

private:
    // `signIn`: the request needs no stored token, so a credential store that
    // cannot be read does not hold it back.
    QCoro::Task<Response> _send(QByteArray verb, QString path, std::optional<QJsonObject> body,
                                bool limited, bool signIn = false);
    QCoro::Task<QJsonValue> _postSignIn(QString path, QJsonObject body);
    // Ends `ended` on the server; failures are ignored (the token may be long dead).
    QCoro::Task<> _endOnServer(QString ended);
    // A signed-out session the credential store would not delete: never taken up again.
    std::optional<QString> _endedButStored;
    void _unauthorized();
    // False when the answer is for a token that is no longer the cached one.
    bool _endsSession(const Response& response) const;

    QNetworkAccessManager _net;
    bool _inMemoryOnly = false;
    std::optional<Completion<bool>> _preload;
};

// The application's one client, created on first use from the build settings
// (overridable by LUMO_API_BASE_URL) and the registered platform stores.
Api& api();

} // namespace lumo
