/*
 * Wraps the learning server's HTTP endpoints in coroutine calls and keeps the session's bearer
 * token. Each endpoint method builds a path, passing identifiers through segment and query values
 * through queryComponent, then calls a verb helper. The helper awaits _send, which loads the
 * token, checks the transport, adds headers and a time limit and waits for the reply. _decode then
 * decodes and parses the body, ends the session on a 401 and turns error answers into exceptions,
 * and asObject or listUnder checks the shape. The cached token, _preload, _inMemoryOnly and
 * _endedButStored are shared by _loadToken, _saveToken and logout, and api() creates one instance
 * on demand.
 */
#include "api.h"

#include "platform/services/credential_store.h"
#include "platform/services/preference_store.h"
#include "platform/services/registry.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace lumo {

namespace {

// One key names the token in both the credential store and the preferences, where _loadToken finds
// a legacy copy and moves it into the store.
const QString kTokenKey = u"lm_token"_s;

// Builds the text that what() returns, for example status 404 with code "not_found" gives
// "ApiException(404, not_found)".
QByteArray describe(int status, const QString& code)
{
    return u"ApiException(%1, %2)"_s.arg(status).arg(code).toUtf8();
}

// The token is a bearer credential: it may only leave the machine encrypted.
// Plain http is allowed to loopback, where nothing crosses a network.
bool isLoopbackHost(const QString& host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

void checkTransport(const QUrl& url)
{
    // The scheme is lower-cased first, so "HTTPS" passes; both failures carry status 0 because no
    // request was sent.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http"))
        throw ApiException(0, u"bad_url"_s);
    if (scheme == u"http" && !isLoopbackHost(url.host()))
        throw ApiException(0, u"insecure_url"_s);
}

// An identifier from an earlier answer becomes exactly one path segment:
// a stray "/", "?" or "#" in it cannot reach another endpoint.
QString segment(const QString& id)
{
    // QUrl decodes %2E back to ".", so dot segments cannot be escaped; refuse them.
    if (id.isEmpty() || id == u"." || id == u"..")
        throw ApiException(0, u"invalid_id"_s);
    // With no exclusions, "/", "?" and "#" are encoded, so "a/b" becomes "a%2Fb"; unreserved
    // characters such as "." stay as they are, which is why "." and ".." are refused above.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// A URL query component: spaces as "+", reserved characters percent-encoded.
QString queryComponent(const QString& value)
{
    // For example "ice cream&x" becomes "ice%20cream%26x" and then "ice+cream%26x"; a literal "+"
    // was already encoded as "%2B", so it cannot be confused with a space.
    QByteArray encoded = QUrl::toPercentEncoding(value);
    encoded.replace("%20", "+");
    return QString::fromLatin1(encoded);
}

// The charset parameter of a Content-Type value, lower-cased, without quotes.
std::optional<QByteArray> charsetOf(const QByteArray& contentType)
{
    // The first part is the media type, so the loop starts at index 1; the first charset parameter
    // found wins.
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        // For example `text/html; Charset="UTF-8"` yields "utf-8": the name is matched in any case
        // and a pair of surrounding quotes is removed.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.toLower();
    }
    return std::nullopt;
}

std::optional<QString> decodeText(const QByteArray& contentType, const QByteArray& body)
{
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    const std::optional<QByteArray> charset = charsetOf(contentType);
    // A default decoder is invalid, so a body with no charset and a media type other than JSON
    // falls back to Latin-1 below, as does a charset name the decoder does not know.
    QStringDecoder decoder;
    if (charset)
        decoder = QStringDecoder(charset->constData(), QStringConverter::Flag::Stateless);
    else if (mime == "application/json")
        decoder = QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringConverter::Latin1, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    // Bytes that do not fit the chosen charset, such as malformed UTF-8, give nullopt, which
    // _decode reports as bad_response.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Any JSON text, scalars included (QJsonDocument alone takes only objects and arrays).
std::optional<QJsonValue> parseJson(const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().first();
}

// Used by endpoints whose answer must be an object; any other JSON value throws JsonTypeError
// instead of returning an empty object.
QJsonObject asObject(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonTypeError("the answer is not a JSON object");
    return value.toObject();
}

QJsonArray listUnder(const QJsonValue& value, const QString& key, bool missingIsEmpty)
{
    // A value that is not an object turns into an empty object here, so its member reads as
    // undefined.
    const QJsonValue member = value.toObject().value(key);
    // A missing or null member gives an empty list only when missingIsEmpty is set; a member
    // present with another type always throws.
    if ((member.isUndefined() || member.isNull()) && missingIsEmpty)
        return {};
    if (!member.isArray())
        throw JsonTypeError(("the answer has no list under " + key).toStdString());
    return member.toArray();
}

// A bearer token goes into a header line as it is: a control character or a
// line break in it would end the line and add headers of its own.
bool headerSafe(const QString& token)
{
    // Only printable ASCII from 0x21 to 0x7e passes, so spaces, tabs, CR, LF and non-ASCII
    // characters are all refused.
    return std::all_of(token.begin(), token.end(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

} // namespace

// ---- errors ---------------------------------------------------------------

ApiException::ApiException(int status_, QString code_)
    : status(status_), code(std::move(code_)), _what(describe(status_, code))
{
}

QString ApiException::toString() const { return QString::fromUtf8(_what); }

// The pointer refers to _what inside this exception, so it stays valid only while the exception
// object lives.
const char* ApiException::what() const noexcept { return _what.constData(); }

// The message goes to std::runtime_error as a std::string, and kind keeps Qt's error value for
// callers that branch on it.
NetworkError::NetworkError(QNetworkReply::NetworkError kind_, const QString& message)
    : std::runtime_error(message.toStdString()), kind(kind_)
{
}

// Turns a caught failure into text for the learner: a null pointer and any exception other than
// ApiException both give the fallback.
QString apiMsg(std::exception_ptr error, const QString& fallback)
{
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        // Codes are checked before statuses, so bad_response from a 502 answer gets the
        // invalid-data message rather than the one for status 502; timeout always comes with
        // status 0.
        if (e.code == u"timeout")
            return u"Máy chủ phản hồi chậm — kiểm tra mạng rồi thử lại."_s;
        if (e.code == u"bad_response")
            return u"Máy chủ trả về dữ liệu không hợp lệ. Thử lại sau ít phút."_s;
        switch (e.status) {
        case 401:
            return u"Phiên đăng nhập đã hết hạn — đăng nhập lại."_s;
        case 413:
            return u"Dữ liệu gửi lên quá lớn — chọn vùng nhỏ hơn hoặc thu âm ngắn lại."_s;
        case 502:
            return u"Dịch vụ AI đang gián đoạn — thử lại sau ít phút."_s;
        case 503:
            return u"Máy chủ đang bảo trì tính năng này. Thử lại sau."_s;
        default:
            return fallback;
        }
    } catch (...) {
        return fallback;
    }
}

// ---- session --------------------------------------------------------------

std::function<void()> Api::onUnauthorized;

// Either store may be null: _loadToken and _saveToken throw when storage is missing, while a
// missing preferences store is skipped.
Api::Api(QString baseUrl_, std::shared_ptr<platform::CredentialStore> storage_,
         std::shared_ptr<platform::PreferenceStore> preferences_, QObject* parent)
    : QObject(parent),
      baseUrl(std::move(baseUrl_)),
      storage(std::move(storage_)),
      preferences(std::move(preferences_))
{
    // A redirect to another origin would carry the bearer token with it.
    _net.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

QCoro::Task<bool> Api::isLoggedIn()
{
    if (_preload) {
        // The completion is copied out before _preload is cleared, so only the first isLoggedIn
        // after a preload awaits it; later calls go to _loadToken, which returns at once when a
        // token is cached.
        const Completion<bool> preload = *std::exchange(_preload, std::nullopt);
        co_await preload; // its failure, if any, is this call's
    } else {
        co_await _loadToken();
    }
    co_return token.has_value();
}

void Api::preloadToken()
{
    // A second call while a preload is still pending does nothing, and isLoggedIn consumes the
    // pending one.
    if (_preload)
        return;
    Completion<bool> done;
    _preload = done;
    // self and done are coroutine parameters rather than lambda captures: parameters are copied
    // into the coroutine frame, while the temporary lambda that would own captures is gone once
    // this statement ends.
    [](Api* self, Completion<bool> done) -> QCoro::Task<> {
        try {
            co_await self->_loadToken();
            done.resolve(true);
        } catch (...) {
            done.reject(std::current_exception());
        }
    }(this, done);
}

QCoro::Task<> Api::logout()
{
    // The cached token and the memory-only flag are cleared before any store is touched, so this
    // run counts as signed out even when a removal below fails.
    const std::optional<QString> ended = std::exchange(token, std::nullopt);
    const bool neverStored = std::exchange(_inMemoryOnly, false);
    std::exception_ptr kept;
    if (storage) {
        try {
            co_await storage->remove(kTokenKey);
        } catch (...) {
            // The store refused this session, so it holds nothing of it; the
            // same store failing again must not keep the learner signed in.
            if (!neverStored)
                kept = std::current_exception();
        }
    }
    // Any legacy copy in the preferences is removed too; a failure here is not caught and reaches
    // the caller.
    if (preferences)
        co_await preferences->remove(kTokenKey);
    if (kept) {
        // The stored sign-in could not be deleted (a locked keyring): it is
        // ended on the server instead, so that it signs nobody in again, and
        // the caller still hears of the failure.
        _endedButStored = ended;
        // A token that headerSafe refuses is not sent, so a damaged value never goes into a header
        // line.
        if (ended && headerSafe(*ended))
            co_await _endOnServer(*ended);
        std::rethrow_exception(kept);
    }
}

// Best effort: a URL that checkTransport refuses ends it silently, and the reply's status and
// error are not read.
QCoro::Task<> Api::_endOnServer(QString ended)
{
    const QUrl url(baseUrl + u"/auth/logout"_s);
    try {
        checkTransport(url);
    } catch (...) {
        co_return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    request.setRawHeader("Authorization", "Bearer " + ended.toUtf8());
    request.setTransferTimeout(int(timeLimit.count()));
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(_net.post(request, QByteArray("{}")),
                                                                  [](QNetworkReply* r) { r->deleteLater(); });
    // Waits for the reply to finish; the deleter then schedules the reply for deletion instead of
    // deleting it in place.
    co_await reply.get();
}

QCoro::Task<> Api::_loadToken()
{
    // A cached token short-circuits, so repeated calls read the store at most once per session.
    if (token)
        co_return;
    if (!storage)
        throw std::runtime_error("no credential store is registered");
    std::optional<QString> stored = co_await storage->read(kTokenKey);
    // A stored value equal to _endedButStored belongs to a sign-out whose removal failed, so it is
    // skipped and that session does not come back at the next load.
    if (stored && !stored->isEmpty() && stored != _endedButStored) {
        token = stored;
        co_return;
    }
    if (!preferences)
        co_return;
    std::optional<QString> legacy = co_await preferences->getString(kTokenKey);
    if (!legacy || legacy->isEmpty())
        co_return;
    // The legacy token is cached before the move is tried, so this run is signed in whether or not
    // the store accepts it.
    token = legacy;
    try {
        co_await storage->write(kTokenKey, *legacy);
    } catch (...) {
        // Not moved: it stays in the preferences for a later run whose
        // store works, and serves this run from memory.
        _inMemoryOnly = true;
        co_return;
    }
    _inMemoryOnly = false;
    // The preferences copy is deleted only after the store holds the token, so at every point at
    // least one place keeps it.
    co_await preferences->remove(kTokenKey);
}

QCoro::Task<> Api::_saveToken(QJsonValue value)
{
    // A missing, non-string, empty or header-unsafe accessToken is reported as status 500 with
    // code no_token.
    const QString text = value.isString() ? value.toString() : QString();
    if (text.isEmpty() || !headerSafe(text))
        throw ApiException(500, u"no_token"_s);
    if (!storage)
        throw std::runtime_error("no credential store is registered");
    // A store that cannot keep the token (no Secret Service, a locked
    // keyring) does not undo a sign-in the server has accepted: the session
    // then lasts for this run only, and the sign-in view says so.
    bool stored = true;
    try {
        co_await storage->write(kTokenKey, text);
    } catch (...) {
        stored = false;
    }
    // The token is cached even when the store refused it, and _inMemoryOnly records that case for
    // the sign-in view and for logout.
    token = text;
    _inMemoryOnly = !stored;
}

QList<QPair<QByteArray, QByteArray>> Api::_headers() const
{
    // Every request carries this plain Content-Type; _send replaces it with the charset form when
    // a body is sent.
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    // One that could not be sent safely (a damaged store) goes unsent; the
    // server's 401 then ends that session the usual way.
    if (token && headerSafe(*token))
        headers.append({"Authorization", "Bearer " + token->toUtf8()});
    return headers;
}

void Api::_unauthorized()
{
    // The callback runs right after logout is started, without waiting for the stores to finish.
    logout(); // not awaited: the caller's failure does not wait for the stores
    if (onUnauthorized)
        onUnauthorized();
}

bool Api::_endsSession(const Response& response) const
{
    // An answer for a token that is no longer cached is about a session that
    // has already ended (an earlier 401, a sign-out) or been replaced by a
    // newer sign-in, whose token may be in the store before it is cached.
    if (response.sentToken)
        return token == response.sentToken;
    // A request that went out unsigned, with no token, is treated as ending the session on a 401.
    return true;
}

// ---- transport ------------------------------------------------------------

QCoro::Task<Api::Response> Api::_send(QByteArray verb, QString path,
                                      std::optional<QJsonObject> body, bool limited, bool signIn)
{
    // Only a sign-in tolerates an unreadable store; every other call lets the store's failure
    // reach its caller before any request is sent.
    if (signIn) {
        try {
            co_await _loadToken();
        } catch (...) {
            // Unreadable store: the sign-in goes out unsigned.
        }
    } else {
        co_await _loadToken();
    }
    // The path is appended to the base as text, so each caller's path begins with "/".
    const QUrl url(baseUrl + path);
    checkTransport(url);

    QNetworkRequest request(url);
    const std::optional<QString> sentToken =
        token && headerSafe(*token) ? token : std::optional<QString>();
    for (const auto& [name, value] : _headers())
        request.setRawHeader(name, value);
    QByteArray payload;
    if (body) {
        // setRawHeader replaces the Content-Type that _headers set.
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }

    // Owned here; deleteLater because QNetworkAccessManager may still touch it.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        body ? _net.sendCustomRequest(request, verb, payload) : _net.sendCustomRequest(request, verb),
        [](QNetworkReply* r) { r->deleteLater(); });

    // The timer belongs to the reply: the abort below resumes this coroutine
    // from inside the timer's own signal, so it must outlive this frame.
    bool timedOut = false;
    QPointer<QTimer> limit;
    // Within this file only _put passes false, so a PUT waits with no time limit.
    if (limited) {
        QNetworkReply* raw = reply.get();
        limit = new QTimer(raw);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, raw, [&timedOut, raw] {
            timedOut = true;
            raw->abort(); // a late answer is dropped with its connection
        });
        limit->start(timeLimit);
    }
    co_await reply.get();
    // The timer is stopped so it cannot fire for a reply that has already finished; it is a child
    // of the reply, which is still alive here.
    if (limit)
        limit->stop();

    // Checked before the status, because an aborted reply reports its own cancellation error and
    // has no HTTP status.
    if (timedOut)
        throw ApiException(0, u"timeout"_s);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Codes below 200 are the connection's own failures (and proxies'); HTTP
    // error statuses come as 2xx-4xx codes with a status and go to _decode.
    if (!status.isValid() || (error != QNetworkReply::NoError && error < 200))
        throw NetworkError(error, reply->errorString());

    Response response;
    response.status = status.toInt();
    response.sentToken = sentToken;
    response.contentType = reply->rawHeader("Content-Type");
    // A DELETE body is never read, since _delete looks only at the status.
    if (verb != "DELETE")
        response.body = reply->readAll();
    co_return response;
}

QJsonValue Api::_decode(const Response& response)
{
    std::optional<QJsonValue> value;
    if (std::optional<QString> text = decodeText(response.contentType, response.body))
        value = text->isEmpty() ? std::optional<QJsonValue>(QJsonObject()) : parseJson(*text);
    if (!value)
        throw ApiException(response.status, u"bad_response"_s);

    // A 401 ends the session before the exception below is thrown, but only when it answers the
    // token still cached.
    if (response.status == 401 && _endsSession(response))
        _unauthorized();
    // Any JSON value passes for statuses below 400; the endpoint's asObject or listUnder checks
    // the shape.
    if (response.status < 400)
        return *value;

    // For example 404 with {"error":"not_found"} gives ApiException(404, "not_found"), 500 with {}
    // gives code "error", and an error member that is a number throws JsonTypeError.
    const QJsonValue error = value->toObject().value(u"error"_s);
    if (error.isUndefined() || error.isNull())
        throw ApiException(response.status, u"error"_s);
    if (!error.isString())
        throw JsonTypeError("the answer's error member is not text");
    throw ApiException(response.status, error.toString());
}

QCoro::Task<QJsonValue> Api::_get(QString path)
{
    co_return _decode(co_await _send("GET", path, std::nullopt, true));
}

QCoro::Task<QJsonValue> Api::_post(QString path, QJsonObject body)
{
    co_return _decode(co_await _send("POST", path, body, true));
}

QCoro::Task<QJsonValue> Api::_postSignIn(QString path, QJsonObject body)
{
    co_return _decode(co_await _send("POST", path, body, true, true));
}

QCoro::Task<QJsonValue> Api::_put(QString path, QJsonObject body)
{
    co_return _decode(co_await _send("PUT", path, body, false));
}

QCoro::Task<QJsonValue> Api::_patch(QString path, QJsonObject body)
{
    co_return _decode(co_await _send("PATCH", path, body, true));
}

QCoro::Task<> Api::_delete(QString path)
{
    const Response response = co_await _send("DELETE", path, std::nullopt, true);
    // Unlike _decode, this waits for logout before the callback runs, so a logout that fails
    // propagates from here and the callback is skipped.
    if (response.status == 401 && _endsSession(response)) {
        co_await logout();
        if (onUnauthorized)
            onUnauthorized();
    }
    // The body was not read, so every failure status gets the generic code "error".
    if (response.status >= 400)
        throw ApiException(response.status, u"error"_s);
}

// ---- account --------------------------------------------------------------

QCoro::Task<> Api::login(QString email, QString password, QString code)
{
    QJsonObject body{{u"email"_s, email}, {u"password"_s, password}};
    // The code member is sent only when one is given.
    if (!code.isEmpty())
        body.insert(u"code"_s, code);
    const QJsonValue answer = co_await _postSignIn(u"/auth/login"_s, body);
    // The token is taken from accessToken; a missing one makes _saveToken throw no_token.
    co_await _saveToken(answer.toObject().value(u"accessToken"_s));
}

QCoro::Task<> Api::registerAccount(QString email, QString password)
{
    const QJsonObject body{{u"email"_s, email}, {u"password"_s, password}};
    const QJsonValue answer = co_await _postSignIn(u"/auth/register"_s, body);
    co_await _saveToken(answer.toObject().value(u"accessToken"_s));
}

QCoro::Task<QJsonObject> Api::getProfile()
{
    const QJsonValue profile = (co_await _get(u"/class/profile/me"_s)).toObject().value(u"profile"_s);
    // A missing or null profile is returned as an empty object; a profile of another type throws
    // in asObject.
    if (profile.isUndefined() || profile.isNull())
        co_return QJsonObject();
    co_return asObject(profile);
}

QCoro::Task<> Api::saveProfile(QJsonObject profile)
{
    co_await _put(u"/class/profile/me"_s, profile);
}

QCoro::Task<QJsonObject> Api::getSettings()
{
    co_return asObject(co_await _get(u"/settings"_s));
}

QCoro::Task<QJsonObject> Api::patchSettings(QJsonObject changes)
{
    co_return asObject(co_await _patch(u"/settings"_s, changes));
}

// ---- translation and vocabulary -------------------------------------------

QCoro::Task<QJsonObject> Api::translate(QString text, QString mode)
{
    const QJsonObject body{{u"text"_s, text}, {u"mode"_s, mode}};
    co_return asObject(co_await _post(u"/translate"_s, body));
}

QCoro::Task<QJsonObject> Api::ocr(QString imageDataUrl)
{
    // The translation target is always "vi" here.
    const QJsonObject body{{u"imageBase64"_s, imageDataUrl}, {u"translateTo"_s, u"vi"_s}};
    co_return asObject(co_await _post(u"/ocr"_s, body));
}

QCoro::Task<QJsonArray> Api::vocab()
{
    // A missing items member is an error here, unlike in exercises.
    co_return listUnder(co_await _get(u"/vocab?limit=200"_s), u"items"_s, false);
}

QCoro::Task<QJsonObject> Api::saveVocab(QJsonObject word)
{
    co_return asObject(co_await _post(u"/vocab"_s, word));
}

QCoro::Task<> Api::deleteVocab(QString id)
{
    co_await _delete(u"/vocab/"_s + segment(id));
}

QCoro::Task<QJsonObject> Api::dictLookup(QString word)
{
    // For example the word "ice cream" gives "/dictionary/lookup?word=ice+cream".
    co_return asObject(co_await _get(u"/dictionary/lookup?word="_s + queryComponent(word)));
}

QCoro::Task<QJsonObject> Api::dictLookupRich(QString word)
{
    co_return asObject(
        co_await _get(u"/dictionary/lookup?word="_s + queryComponent(word) + u"&richVi=1"_s));
}

QCoro::Task<QJsonObject> Api::pronounce(QString target, QString transcript)
{
    const QJsonObject body{{u"target"_s, target}, {u"transcript"_s, transcript}};
    co_return asObject(co_await _post(u"/pronounce"_s, body));
}

// ---- review and practice --------------------------------------------------

QCoro::Task<QJsonObject> Api::stats()
{
    co_return asObject(co_await _get(u"/srs/stats"_s));
}

QCoro::Task<QJsonArray> Api::dueCards()
{
    co_return listUnder(co_await _get(u"/srs/due?limit=50"_s), u"cards"_s, false);
}

QCoro::Task<QJsonObject> Api::review(QString cardId, QString grade)
{
    const QJsonObject body{{u"grade"_s, grade}};
    co_return asObject(co_await _post(u"/srs/"_s + segment(cardId) + u"/review"_s, body));
}

QCoro::Task<QJsonArray> Api::exercises(QString level, QString skill)
{
    // For example level "B1" with an empty skill gives "/content/exercises?limit=10&level=B1";
    // empty filters are left out.
    QStringList query{u"limit=10"_s};
    if (!level.isEmpty())
        query.append(u"level="_s + queryComponent(level));
    if (!skill.isEmpty())
        query.append(u"skill="_s + queryComponent(skill));
    co_return listUnder(co_await _get(u"/content/exercises?"_s + query.join(u'&')), u"items"_s,
                        true);
}

QCoro::Task<QJsonObject> Api::grammar(QString text)
{
    const QJsonObject body{{u"text"_s, text}};
    co_return asObject(co_await _post(u"/ai/grammar"_s, body));
}

QCoro::Task<QJsonObject> Api::tutor(QJsonArray history, bool voice)
{
    // The topic is fixed, and voice is sent only when true.
    QJsonObject body{{u"history"_s, history}, {u"topic"_s, u"daily life"_s}};
    if (voice)
        body.insert(u"voice"_s, true);
    co_return asObject(co_await _post(u"/ai/tutor"_s, body));
}

// ---- exams, classes and courses -------------------------------------------

QCoro::Task<QJsonArray> Api::examList(QString type)
{
    // The type is always sent, so an empty type gives "?type=".
    co_return listUnder(co_await _get(u"/exams?type="_s + queryComponent(type)), u"papers"_s, true);
}

QCoro::Task<QJsonObject> Api::examStart(QString paperId)
{
    // The braces make an empty JSON object, so the body sent is "{}".
    co_return asObject(co_await _post(u"/exams/"_s + segment(paperId) + u"/start"_s, {}));
}

QCoro::Task<QJsonObject> Api::examSubmit(QString attemptId, QJsonObject answers)
{
    const QJsonObject body{{u"answers"_s, answers}};
    co_return asObject(co_await _post(u"/exams/attempt/"_s + segment(attemptId) + u"/submit"_s, body));
}

QCoro::Task<QJsonObject> Api::classesMine()
{
    co_return asObject(co_await _get(u"/class/mine"_s));
}

QCoro::Task<QJsonObject> Api::classJoin(QString code)
{
    const QJsonObject body{{u"code"_s, code}};
    co_return asObject(co_await _post(u"/class/join"_s, body));
}

QCoro::Task<QJsonObject> Api::classDetail(QString classId)
{
    co_return asObject(co_await _get(u"/class/"_s + segment(classId)));
}

QCoro::Task<QJsonArray> Api::classMaterials(QString classId)
{
    co_return listUnder(co_await _get(u"/class/"_s + segment(classId) + u"/materials"_s),
                        u"materials"_s, false);
}

QCoro::Task<QJsonObject> Api::classTests(QString classId)
{
    co_return asObject(co_await _get(u"/class/"_s + segment(classId) + u"/tests"_s));
}

QCoro::Task<QJsonObject> Api::classTestGet(QString testId)
{
    co_return asObject(co_await _get(u"/class/test/"_s + segment(testId)));
}

QCoro::Task<QJsonObject> Api::classTestSubmit(QString testId, QJsonArray answers)
{
    const QJsonObject body{{u"answers"_s, answers}};
    co_return asObject(co_await _post(u"/class/test/"_s + segment(testId) + u"/submit"_s, body));
}

QCoro::Task<QJsonArray> Api::courseCatalog()
{
    co_return listUnder(co_await _get(u"/course/catalog"_s), u"courses"_s, false);
}

QCoro::Task<QJsonObject> Api::courseEnroll(QString courseId)
{
    co_return asObject(co_await _post(u"/course/"_s + segment(courseId) + u"/enroll"_s, {}));
}

QCoro::Task<QJsonObject> Api::courseDetail(QString courseId)
{
    co_return asObject(co_await _get(u"/course/"_s + segment(courseId)));
}

QCoro::Task<QJsonObject> Api::courseCertificate(QString courseId)
{
    co_return asObject(co_await _get(u"/course/"_s + segment(courseId) + u"/certificate"_s));
}

QCoro::Task<QJsonObject> Api::courseLesson(QString lessonId)
{
    co_return asObject(co_await _get(u"/course/lesson/"_s + segment(lessonId)));
}

QCoro::Task<QJsonArray> Api::courseComments(QString lessonId)
{
    co_return listUnder(co_await _get(u"/course/lesson/"_s + segment(lessonId) + u"/comments"_s),
                        u"comments"_s, false);
}

QCoro::Task<> Api::coursePostComment(QString lessonId, QString text)
{
    const QJsonObject body{{u"body"_s, text}};
    co_await _post(u"/course/lesson/"_s + segment(lessonId) + u"/comments"_s, body);
}

// ---- speaking device ------------------------------------------------------

QCoro::Task<QJsonArray> Api::devicesMine()
{
    co_return listUnder(co_await _get(u"/xiaozhi/device/mine"_s), u"devices"_s, false);
}

QCoro::Task<QJsonObject> Api::deviceBind(QString code)
{
    const QJsonObject body{{u"code"_s, code}};
    co_return asObject(co_await _post(u"/xiaozhi/device/bind"_s, body));
}

QCoro::Task<> Api::deviceUnbind(QString deviceId)
{
    // The identifier travels in the JSON body, not in the path, so it does not go through segment.
    const QJsonObject body{{u"deviceId"_s, deviceId}};
    co_await _post(u"/xiaozhi/device/unbind"_s, body);
}

// ---- the one instance -----------------------------------------------------

Api& api()
{
    // Parented to the application so its network manager goes before Qt does.
    static QPointer<Api> instance;
    // The QPointer becomes null once the application deletes the instance, so a later call builds
    // a new one.
    if (!instance) {
        // The environment variable, when set and non-empty, overrides the base URL built into the
        // program.
        QString base = qEnvironmentVariable("LUMO_API_BASE_URL");
        if (base.isEmpty())
            base = QStringLiteral(LUMO_API_BASE_URL);
        auto& services = platform::registry();
        // The stores are looked up once, at creation; a service registered later reaches only an
        // instance created after it.
        instance = new Api(base, services.get<platform::CredentialStore>(),
                           services.get<platform::PreferenceStore>(),
                           QCoreApplication::instance());
    }
    return *instance;
}

} // namespace lumo
