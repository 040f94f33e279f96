// The tutor through the client's Api against the real lumo-server: a new learner chats
// with the offline tutor and gets corrections, and with a chat model set in the server's
// environment the replies and corrections come from that model.

#include "api.h"
#include "platform/services/registry.h"
#include "support/await.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "support/real_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// One chat message in the {role, content} shape that the tutor history holds.
QJsonObject turn(const QString& role, const QString& content)
{
    return {{u"role"_s, role}, {u"content"_s, content}};
}

} // namespace

// Each test starts its own RealServer and points the shared api() at it through signUp, so no
// account or token carries over from one test to the next.
class TutorEndToEndTest : public QObject {
    Q_OBJECT

    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();

    // The old token is cleared before registering, so no token from an earlier test's server goes
    // to the new server.
    void signUp(const test::RealServer& server, const QString& email)
    {
        api().baseUrl = server.origin() + u"/v1"_s;
        api().token.reset();
        test::await(api().registerAccount(email, u"mat-khau-1"_s));
    }

private Q_SLOTS:
    // The memory credential store is provided once for all tests.
    void initTestCase() { test::provideMemoryStores(_store); }

    void aNewLearnerChatsWithTheOfflineTutorAndGetsCorrections()
    {
        test::RealServer server;
        // On failure, the server log is shown.
        QVERIFY2(server.start(), server.log().constData());
        signUp(server, u"lan.tutor@example.com"_s);

        QJsonArray history{turn(u"user"_s, u"Yesterday I go to scool with my freind."_s)};
        const QJsonObject first = test::await(api().tutor(history, false));
        const QString reply = first.value(u"reply"_s).toString();
        // The offline tutor's reply must contain this fixed Vietnamese phrase; the second turn
        // checks that it appears only in the first reply.
        QVERIFY2(reply.contains(u"mô hình ngôn ngữ"_s), qPrintable(reply));
        const QJsonArray corrections = first.value(u"corrections"_s).toArray();
        QVERIFY2(!corrections.isEmpty(), QJsonDocument(first).toJson().constData());
        QStringList wrong;
        for (const auto& c : corrections)
            wrong << c.toObject().value(u"wrong"_s).toString();
        // Both misspellings must be among the flagged "wrong" texts.
        QVERIFY2(wrong.contains(u"scool"_s) && wrong.contains(u"freind"_s), qPrintable(wrong.join(u", "_s)));

        // The history grows to three turns: the first user message, the tutor's reply, and the new
        // question.
        history.append(turn(u"assistant"_s, reply));
        history.append(turn(u"user"_s, u"Do you like football?"_s));
        const QJsonObject second = test::await(api().tutor(history, true));
        const QString next = second.value(u"reply"_s).toString();
        // The second reply must respond to the new question and differ from the first.
        QVERIFY2(next.contains(u"football"_s), qPrintable(next));
        QVERIFY2(!next.contains(u"mô hình ngôn ngữ"_s), qPrintable(next));
        QVERIFY(next != reply);
    }

    void withAModelConfiguredTheRepliesComeFromIt()
    {
        // Acts as the chat model: one canned completion whose message content is itself a JSON
        // object with a reply and corrections. The server is expected to parse it and pass both
        // on.
        test::FakeServer model;
        model.on("POST", u"/v1/chat/completions"_s)
            .reply(200, QJsonDocument(QJsonObject{
                            {u"object"_s, u"chat.completion"_s},
                            {u"choices"_s,
                             QJsonArray{QJsonObject{
                                 {u"index"_s, 0},
                                 {u"finish_reason"_s, u"stop"_s},
                                 {u"message"_s,
                                  QJsonObject{{u"role"_s, u"assistant"_s},
                                              {u"content"_s,
                                               uR"({"reply": "Football is fun! Who is your favourite player?",
                                                    "corrections": [{"wrong": "I playing", "right": "I play",
                                                                     "why": "Thì hiện tại đơn: I play."}]})"_s}}}}}}})
                            .toJson());
        test::RealServer server;
        // Points the server at the fake model; the model name and key are set alongside.
        server.setEnv(u"LUMO_LLM_URL"_s, model.baseUrl());
        server.setEnv(u"LUMO_LLM_MODEL"_s, u"tutor-e2e"_s);
        server.setEnv(u"LUMO_LLM_KEY"_s, u"sk-e2e-secret-7"_s);
        QVERIFY2(server.start(), server.log().constData());
        signUp(server, u"hung.tutor@example.com"_s);

        const QJsonObject answer =
            test::await(api().tutor(QJsonArray{turn(u"user"_s, u"I playing football every day."_s)}, false));
        // Reply and correction must arrive unchanged from the model's content.
        QCOMPARE(answer.value(u"reply"_s).toString(), u"Football is fun! Who is your favourite player?"_s);
        const QJsonArray corrections = answer.value(u"corrections"_s).toArray();
        QCOMPARE(corrections.size(), 1);
        QCOMPARE(corrections[0].toObject().value(u"right"_s).toString(), u"I play"_s);

        // One tutor call makes exactly one request to the model. That request carries the
        // configured key as a bearer token and the configured model name.
        QCOMPARE(model.requests().size(), 1);
        const auto& sent = model.requests().last();
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer sk-e2e-secret-7"));
        QCOMPARE(sent.json().value(u"model"_s).toString(), u"tutor-e2e"_s);
        // The configured key must appear nowhere in the server's log.
        server.stop();
        QVERIFY(!server.log().contains("sk-e2e-secret-7"));
    }

    // A plain-http model address off this machine, configured together with a key, must stop the
    // server at startup. The log must point to https and must not echo the key.
    void aKeyForAPlainHttpAddressOffThisMachineStopsTheServer()
    {
        test::RealServer server;
        server.setEnv(u"LUMO_LLM_URL"_s, u"http://192.0.2.10:11434/v1"_s);
        server.setEnv(u"LUMO_LLM_MODEL"_s, u"tutor-e2e"_s);
        server.setEnv(u"LUMO_LLM_KEY"_s, u"sk-e2e-secret-7"_s);
        QVERIFY(!server.start());
        QVERIFY2(server.log().contains("https://"), server.log().constData());
        QVERIFY(!server.log().contains("sk-e2e-secret-7"));
    }
};

QTEST_MAIN(TutorEndToEndTest)
#include "e2e_tutor_test.moc"
