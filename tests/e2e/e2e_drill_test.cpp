// A new learner's drills against the real lumo-server: a set of each kind
// answered on the cards, the listening recording fetched as the player would,
// and an exercise made from a word the learner saved.

#include "api.h"
#include "platform/services/registry.h"
#include "screens/drill_screen.h"
#include "screens/drill_screen_p.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/real_server.h"
#include "theme.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <signal.h>
#include <sys/prctl.h>

using namespace lumo;
using namespace Qt::StringLiterals;

// Drives the drill screen inside a themed window through whole sets against a real server. It
// checks the prompts each set shows and, for listening, the recording URL the card hands to a fake
// audio player. initTestCase seeds the server's share directory with the drill bank and lexicon
// files, starts the server, registers a fresh account and saves one word with its sentence. Every
// slot then reuses that one screen. The slots run in declaration order and depend on it: the
// listening slot leaves a card open, and the vocabulary slot finishes it before starting its own
// set.
class DrillEndToEndTest : public QObject {
    Q_OBJECT

    test::RealServer _server;
    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();
    // Registered as the audio player factory; its made list holds every player the screen asked
    // for, which the listening slot inspects.
    std::shared_ptr<test::FakeAudioPlayerFactory> _players = std::make_shared<test::FakeAudioPlayerFactory>();
    std::unique_ptr<ThemeScope> _scope;
    DrillScreen* _screen = nullptr;

    // Returns the first visible button whose text matches exactly, or nullptr; hidden buttons are
    // skipped, so a label that recurs across views resolves to the one now on screen.
    QAbstractButton* button(const QString& text) const
    {
        for (auto* b : _scope->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text() == text)
                return b;
        return nullptr;
    }
    bool shows(const QString& text) const
    {
        for (auto* l : _scope->findChildren<QLabel*>())
            if (l->isVisible() && l->text() == text)
                return true;
        return false;
    }

    // Plays one whole set of the chosen kind, answering every card; collects the prompts seen.
    void runSet(const QString& kindLabel, QStringList& prompts)
    {
        // Picks the kind, then starts the set; a set only counts as loaded once loading() turns
        // false, which may take up to 20 s.
        QTest::mouseClick(button(kindLabel), Qt::LeftButton);
        QTest::mouseClick(button(u"Bắt đầu"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!_screen->loading(), 20000);
        // If no card appears after loading, the last 2000 bytes of the server log become the
        // failure message.
        QVERIFY2(_screen->card(), qPrintable(QString::fromUtf8(_server.log().right(2000))));
        // Each pass answers the current card and advances; the guard caps a set at 50 cards so a
        // screen that never runs out cannot hang the run.
        for (int guard = 0; _screen->card() && guard < 50; ++guard) {
            detail::QuestionCard* card = _screen->card();
            if (auto* prompt = card->findChild<QLabel*>(u"prompt"_s))
                prompts << prompt->text();
            // A card with a non-empty bank is answered by clicking its options in the order
            // card->options() gives them and then pressing "Kiểm tra"; any other card takes the 1
            // key, choosing its first option.
            if (!card->bank().isEmpty()) {
                for (const QString& w : card->options())
                    QTest::mouseClick(button(w), Qt::LeftButton);
                QTest::mouseClick(button(u"Kiểm tra"_s), Qt::LeftButton);
            } else {
                QTest::keyClick(card, Qt::Key_1);
            }
            // Either path must leave the card answered before Return on the focused widget moves
            // on.
            QVERIFY(card->answered());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        // After the last card the button "Chọn bộ khác" appears; clicking it returns to the kind
        // choice, so the next runSet starts from there.
        QTRY_VERIFY(button(u"Chọn bộ khác"_s));
        QTest::mouseClick(button(u"Chọn bộ khác"_s), Qt::LeftButton);
    }
    QStringList promptsOf(const QString& kindLabel)
    {
        QStringList prompts;
        runSet(kindLabel, prompts);
        // A failed QVERIFY inside runSet only returns from runSet, so this marker makes the
        // caller's comparison fail too instead of comparing a partial list.
        if (QTest::currentTestFailed())
            prompts << u"(failed)"_s;
        return prompts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The files are copied into the share directory before start(), so the server starts with
        // the bank and lexicon in place.
        const QString share = _server.makeShareDir();
        QDir(share).mkpath(u"exercises"_s);
        QDir(share).mkpath(u"lexicon"_s);
        const QDir bank(QStringLiteral(LUMO_TEST_DRILL_BANK));
        for (const QString& f : bank.entryList({u"*.jsonl"_s}, QDir::Files))
            QVERIFY(QFile::copy(bank.filePath(f), share + u"/exercises/"_s + f));
        const QDir lexicon(QStringLiteral(LUMO_TEST_LEXICON));
        for (const QString& f : lexicon.entryList({u"*.jsonl"_s}, QDir::Files))
            QVERIFY(QFile::copy(lexicon.filePath(f), share + u"/lexicon/"_s + f));
        QVERIFY2(_server.start(), _server.log().constData());

        test::provideMemoryStores(_store);
        platform::registry().provide<platform::Accessibility>(std::make_shared<test::FakeAccessibility>(), u"a11y"_s);
        platform::registry().provide<platform::AudioPlayerFactory>(_players, u"audio"_s);
        // Every api call below, and the screen's own requests, go to the started server; resetting
        // the token makes registration begin with no signed-in user.
        api().baseUrl = _server.origin() + u"/v1"_s;
        api().token.reset();
        test::await(api().registerAccount(u"minh.drill@example.com"_s, u"mat-khau-1"_s));
        // This word and its sentence feed the vocabulary slot: with the term blanked, the sentence
        // becomes "Children are often more ___ than adults.".
        test::await(api().saveVocab(QJsonObject{{u"term"_s, u"resilient"_s},
                                                {u"meaningVi"_s, u"kiên cường"_s},
                                                {u"sourceType"_s, u"manual"_s},
                                                {u"sourceSentence"_s, u"Children are often more resilient than adults."_s}}));

        _scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(_scope.get());
        _screen = new DrillScreen;
        layout->addWidget(_screen);
        _scope->resize(700, 900);
        _scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(_scope.get()));
        // Clicked once here, before any slot runs, so every set below is chosen with it in effect.
        QTest::mouseClick(button(u"Mọi trình độ"_s), Qt::LeftButton);
    }

    void cleanupTestCase()
    {
        _scope.reset();
        _server.stop();
    }

    void aSetOfEachKindRunsToItsScore()
    {
        // Each set from the copied bank has exactly one card, so the whole list of prompts is
        // compared.
        QCOMPARE(promptsOf(u"Ngữ pháp"_s), QStringList{u"I ___ here since 2019."_s});
        QCOMPARE(promptsOf(u"Sắp xếp câu"_s), QStringList{u"Cô ấy chưa bao giờ đến Huế."_s});
        QCOMPARE(promptsOf(u"Đọc hiểu"_s), QStringList{u"Why does Lan take the bus?"_s});
    }

    void theListeningRecordingIsTheServersUsVoice()
    {
        QCOMPARE(promptsOf(u"Nghe hiểu"_s), QStringList{u"When will the library close today?"_s});
        // The card handed its player the server's address; fetch it as the player would.
        QVERIFY(!_players->made.isEmpty());
        // A second listening set is started and left open on its first card; the next slot answers
        // it.
        QTest::mouseClick(button(u"Nghe hiểu"_s), Qt::LeftButton);
        QTest::mouseClick(button(u"Bắt đầu"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(_screen->card(), 20000);
        auto* listen = _scope->findChild<QAbstractButton*>(u"listenButton"_s);
        QVERIFY(listen);
        QTest::mouseClick(listen, Qt::LeftButton);
        // The fake player records each URL it is asked to play; one click must give exactly one
        // entry.
        QTRY_COMPARE(_players->made.last()->played.size(), 1);
        const QUrl url = _players->made.last()->played.first();
        QCOMPARE(url.toString(), _server.origin() + u"/v1/audio/listening/listening-b1-001.wav"_s);
        QNetworkAccessManager net;
        std::unique_ptr<QNetworkReply> reply(net.get(QNetworkRequest(url)));
        QEventLoop loop;
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), u"audio/wav"_s);
        const QByteArray wav = reply->readAll();
        QVERIFY(wav.startsWith("RIFF"));
        // Besides the RIFF header, the body must be larger than 44000 bytes, so a header-only or
        // cut-off file fails.
        QVERIFY2(wav.size() > 44 * 1000, QByteArray::number(wav.size()).constData());
    }

    void theLearnersOwnWordBecomesAVocabularyExercise()
    {
        // Finish the listening card left open above.
        QTest::keyClick(_screen->card(), Qt::Key_1);
        // Return on the focused widget advances past the answered card, as in runSet.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(button(u"Chọn bộ khác"_s));
        QTest::mouseClick(button(u"Chọn bộ khác"_s), Qt::LeftButton);
        const QStringList prompts = promptsOf(u"Từ vựng"_s);
        // Both prompts come from the word saved in initTestCase: one asks its meaning by term, the
        // other is its source sentence with the term blanked.
        QVERIFY2(prompts.contains(u"Từ \"resilient\" trong sổ từ của bạn nghĩa là gì?"_s), qPrintable(prompts.join(u" | "_s)));
        QVERIFY2(prompts.contains(u"Children are often more ___ than adults."_s), qPrintable(prompts.join(u" | "_s)));
    }
};

QTEST_MAIN(DrillEndToEndTest)
#include "e2e_drill_test.moc"
