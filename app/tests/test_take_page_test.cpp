// The test page against FakeServer: an input per question kind and the
// answers sent, the countdown driven by a fake clock (its colours, the
// automatic submission, exactly once), every refusal, and the result.

#include "class_views_fixture.h"
#include "screens/class_screen/test_take_page.h"
#include "screens/class_screen/test_take_page_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Fixed clock value in milliseconds. init() resets the fake clock to it, and every deadline below
// is written as an offset from it.
constexpr qint64 t0 = 1'741'132'800'000; // 5/3/2025 00:00 UTC

// Six questions: mcq, truefalse, fill, one with no kind, an mcq without options, and an unknown
// kind. The ids mix numbers and a string, and one mcq option is a number, so the test can check
// how each is shown and sent.
const QByteArray fourKinds =
    R"({"test":{"title":"T"},"questions":[)"
    R"({"id":1,"kind":"mcq","prompt":"Pick","points":2,"options":["red","green",3]},)"
    R"({"id":"q2","kind":"truefalse","prompt":"Sky is blue","points":1,"options":["A","B","C"]},)"
    R"({"id":3,"kind":"fill","prompt":"Fill","points":1},)"
    R"({"id":4,"prompt":"Write","points":5},)"
    R"({"id":5,"kind":"mcq","prompt":"No options","points":1},)"
    R"({"id":6,"kind":"essay","prompt":"Other kind","points":1}]})";

// Builds a one-question fill test whose deadline is spliced in as raw JSON text, so callers can
// pass a number, a fractional number or a quoted string.
QByteArray withDeadline(const QString& deadline)
{
    return (uR"({"test":{"deadline":%1},"questions":[{"id":1,"kind":"fill","prompt":"x","points":1}]})"_s)
        .arg(deadline)
        .toUtf8();
}

// A graded result with two answer entries; only the first one carries feedback.
const QByteArray graded = R"({"score":7,"maxScore":10,"answers":[{"points":2,"maxPoints":2,"feedback":"Đúng rồi."},{"points":0,"maxPoints":1}]})";

} // namespace

class TestTakePageTest : public QObject {
    Q_OBJECT

    ClassViewsFixture f;
    // TestTakePage::clock reads this through the lambda installed in init(), so a test moves time
    // by assigning to it.
    qint64 now = t0;
    // A QPointer, so a test can see the page become null once it is destroyed.
    QPointer<TestTakePage> page;
    // Holds the value TestTakePage::open resolved with; it is reset on each open so a stale value
    // cannot satisfy a later check.
    std::optional<QVariant> closedWith;

    // Pushes the page for test 9 above an empty root.
    void open(const QByteArray& answer)
    {
        // The route is scripted before the page is shown, so the page's first load gets this
        // answer.
        f.server->on("GET", u"/v1/class/test/9"_s).reply(200, answer);
        f.show(new QWidget);
        closedWith.reset();
        watch();
        // topPage is read straight after watch() starts, which relies on open() pushing the page
        // before it first suspends.
        page = qobject_cast<TestTakePage*>(f.nav->topPage());
        QVERIFY(page);
        QTRY_VERIFY(!page->loading());
        f.settle();
    }

    // A member, not a lambda: the coroutine outlives the call that starts it.
    QCoro::Task<> watch() { closedWith = co_await TestTakePage::open(f.nav, u"9"_s, u"Kiểm tra giữa kỳ"_s); }

    // Clicks 8 pixels in from the left edge at mid-height, rather than at the widget's centre.
    static void pick(QRadioButton* r) { QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(8, r->height() / 2)); }

    int submissions() const { return f.count("POST", u"/v1/class/test/9/submit"_s); }
    QJsonArray sentAnswers() const
    {
        // Returns the answers of the first submission found; any later submissions are ignored.
        for (const auto& r : f.server->requests())
            if (r.path == u"/v1/class/test/9/submit"_s)
                return r.json().value(u"answers"_s).toArray();
        return {};
    }
    QList<QWidget*> questionCards() const { return shown<QWidget>(page, u"QuestionCard"_s); }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        now = t0;
        // Installs the fake clock and a 10 ms tick, so countdown updates show up within QTRY's
        // polling.
        TestTakePage::clock = [this] { return now; };
        TestTakePage::tickInterval = 10ms;
    }
    void cleanup() { f.tearDown(); }

    void countdownArithmetic_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds") << 5 << u"00:05"_s;
        QTest::newRow("a minute and a half") << 91 << u"01:31"_s;
        QTest::newRow("75 minutes") << 75 * 60 << u"75:00"_s;
        // Minutes are not carried into hours: 7200 s shows as 120:00.
        QTest::newRow("two hours") << 7200 << u"120:00"_s;
        // Negative seconds are clamped to 00:00.
        QTest::newRow("never below zero") << -3 << u"00:00"_s;
    }

    void countdownArithmetic()
    {
        QFETCH(int, seconds);
        QTEST(detail::countdownText(seconds), "text");
    }

    void deadlineAndRounding()
    {
        // A fractional deadline is truncated, so 1741132800123.9 becomes 1741132800123.
        QCOMPARE(detail::deadlineOf(QJsonValue(1741132800123.9)), std::optional<qint64>(1741132800123));
        QCOMPARE(detail::deadlineOf(QJsonValue(qint64(t0))), std::optional<qint64>(t0));
        // A numeric string is not accepted as a deadline; only JSON numbers count.
        QCOMPARE(detail::deadlineOf(QJsonValue(u"1741132800000"_s)), std::nullopt);
        QCOMPARE(detail::deadlineOf(QJsonValue()), std::nullopt);
        // secondsUntil rounds up: 90 400 ms left gives 91 s, exactly 60 000 ms gives 60, and a
        // single millisecond still counts as 1.
        QCOMPARE(detail::secondsUntil(t0 + 90'400, t0), 91);
        QCOMPARE(detail::secondsUntil(t0 + 60'000, t0), 60);
        QCOMPARE(detail::secondsUntil(t0 + 1, t0), 1);
        QCOMPARE(detail::secondsUntil(t0, t0), 0);
        // Once the deadline has passed, only a non-positive result is required.
        QVERIFY(detail::secondsUntil(t0 - 1500, t0) <= 0);
    }

    // ---- questions and answers

    void eachKindHasItsInputAndAnswersGoOutInOrder()
    {
        open(fourKinds);
        QCOMPARE(f.barTitle(), u"Kiểm tra giữa kỳ"_s);
        const auto cards = questionCards();
        // Every question gets a card, including the one with no kind and the one with an unknown
        // kind.
        QCOMPARE(cards.size(), 6);
        QVERIFY(shownTexts(cards[0]).contains(u"Câu 1 · 2 điểm"_s));
        QVERIFY(shownTexts(cards[3]).contains(u"Câu 4 · 5 điểm"_s));
        auto radioTexts = [](QWidget* card) {
            QStringList out;
            for (auto* r : shown<QRadioButton>(card))
                out << r->text();
            return out;
        };
        // Options alone, no letters; true–false ignores the question's options.
        QCOMPARE(radioTexts(cards[0]), (QStringList{u"red"_s, u"green"_s, u"3"_s}));
        QCOMPARE(radioTexts(cards[1]), (QStringList{u"Đúng"_s, u"Sai"_s}));
        QCOMPARE(shown<QLineEdit>(cards[2]).size(), 1);
        QCOMPARE(shown<QLineEdit>(cards[2]).first()->placeholderText(), u"Điền đáp án…"_s);
        // Cards 3 to 5 (no kind, mcq without options, unknown kind) all fall back to a single
        // free-text box.
        for (int i : {3, 4, 5}) {
            QCOMPARE(shown<QPlainTextEdit>(cards[i]).size(), 1);
            QCOMPARE(shown<QPlainTextEdit>(cards[i]).first()->placeholderText(), u"Câu trả lời của bạn…"_s);
            QVERIFY(radioTexts(cards[i]).isEmpty());
        }
        QVERIFY(!page->banner());

        // Picks the second radio in each radio question: green for the mcq, Sai for true–false.
        pick(shown<QRadioButton>(cards[0])[1]);
        pick(shown<QRadioButton>(cards[1])[1]);
        // Spaces around the word are typed to check that the answer is sent untrimmed.
        QTest::keyClicks(shown<QLineEdit>(cards[2]).first(), u"  went  "_s);
        QTest::keyClicks(shown<QPlainTextEdit>(cards[3]).first(), u"I think so."_s);
        f.server->on("POST", u"/v1/class/test/9/submit"_s).reply(200, graded);
        QTest::mouseClick(page->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(submissions(), 1);
        // Ids are sent as strings, the mcq answer is the option index "1", true–false sends
        // "false", typed text passes as is, and unanswered questions send an empty answer, all in
        // question order.
        const QJsonArray expected = QJsonDocument::fromJson(
            R"([{"questionId":"1","answer":"1"},{"questionId":"q2","answer":"false"},)"
            R"({"questionId":"3","answer":"  went  "},{"questionId":"4","answer":"I think so."},)"
            R"({"questionId":"5","answer":""},{"questionId":"6","answer":""}])").array();
        QCOMPARE(sentAnswers(), expected);
    }

    void noDeadlineNeverCountsDown()
    {
        // A quoted deadline is not a number, so no countdown starts; an hour of fake time then
        // passes without any submission.
        open(withDeadline(u"\"soon\""_s));
        QVERIFY(!page->deadline());
        QVERIFY(!page->banner());
        QVERIFY(!page->counting());
        now += 3'600'000;
        QTest::qWait(50);
        QCOMPARE(submissions(), 0);
    }

    // ---- the countdown

    void countdownTurnsRedAndSubmitsOnceAtZero()
    {
        // The delay keeps the submission in flight long enough to check the submitting state and
        // that nothing resubmits meanwhile.
        f.server->on("POST", u"/v1/class/test/9/submit"_s).reply(200, graded).delay(200ms);
        // A deadline of t0 + 90 400.4 ms is truncated to 90 400 ms, which rounds up to 91 s and
        // shows as 01:31.
        open(withDeadline(QString::number(t0 + 90'400) + u".4"_s));
        QVERIFY(page->banner());
        QCOMPARE(page->banner()->text(), u"01:31"_s);
        QVERIFY(!page->banner()->urgent());
        QCOMPARE(page->banner()->color(), QColor::fromRgba(0xFF0F766E));
        QVERIFY(page->counting());

        now = t0 + 30'400; // exactly 60 s left
        QTRY_COMPARE(page->banner()->text(), u"01:00"_s);
        // At 60 seconds left the banner turns urgent, but nothing is submitted yet.
        QVERIFY(page->banner()->urgent());
        QCOMPARE(page->banner()->color(), QColor::fromRgba(0xFFEF4444));
        QCOMPARE(submissions(), 0);

        // Reaching the deadline triggers the automatic submission, exactly once.
        now = t0 + 90'400;
        QTRY_COMPARE(submissions(), 1);
        QCOMPARE(page->banner()->text(), u"00:00"_s);
        QVERIFY(!page->counting());
        QVERIFY(page->submitting());
        QCOMPARE(page->submitButton()->text(), u"Đang chấm…"_s);
        QVERIFY(!page->submitButton()->isEnabled());
        // A press while it is sent, and more time passing, send nothing more.
        page->_submit();
        now += 5000;
        QTRY_VERIFY(page->result());
        QTest::qWait(60);
        QCOMPARE(submissions(), 1);
        // The whole run produces a single medium haptic pulse.
        QCOMPARE(f.haptics->pulses, QList<platform::Haptics::Pulse>{platform::Haptics::Pulse::medium});
    }

    void pastDeadlineSubmitsAtOnceAndTimeUpIsSaid()
    {
        f.server->on("POST", u"/v1/class/test/9/submit"_s).reply(403, R"({"error":"time_up"})");
        // A deadline 5 s in the past submits immediately after loading.
        open(withDeadline(QString::number(t0 - 5000)));
        QTRY_COMPARE(submissions(), 1);
        QTRY_VERIFY(!page->submitting());
        QCOMPARE(f.noticeText(), u"Đã hết giờ làm bài."_s);
        QCOMPARE(page->banner()->text(), u"00:00"_s);
        // Stopped for good: no more submissions by itself, one more by hand.
        QTest::qWait(60);
        QCOMPARE(submissions(), 1);
        QVERIFY(!page->counting());
        // After the refusal the button is enabled again, so a submission by hand still goes out.
        QVERIFY(page->submitButton()->isEnabled());
        QTest::mouseClick(page->submitButton(), Qt::LeftButton);
        QTRY_COMPARE(submissions(), 2);
    }

    void refusalsSayWhy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("notice");
        QTest::newRow("already submitted") << 409 << QByteArray(R"({"error":"already_submitted"})")
                                           << u"Bạn đã nộp bài này rồi."_s;
        QTest::newRow("too late") << 403 << QByteArray(R"({"error":"time_up"})") << u"Đã hết giờ làm bài."_s;
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"db"})") << u"Không nộp được."_s;
        // A negative status marks the case where the server closes the connection without
        // answering; it gets the same generic notice as a 500.
        QTest::newRow("lost connection") << -1 << QByteArray() << u"Không nộp được."_s;
    }

    void refusalsSayWhy()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, notice);
        auto& route = f.server->on("POST", u"/v1/class/test/9/submit"_s);
        if (status < 0)
            route.drop();
        else
            route.reply(status, body);
        // With ten minutes left the countdown is running, and the banner reads 10:00 before the
        // submission.
        open(withDeadline(QString::number(t0 + 600'000)));
        QTest::keyClicks(shown<QLineEdit>(page).first(), u"abc"_s);
        QTest::mouseClick(page->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.noticeText().isEmpty());
        QCOMPARE(f.noticeText(), notice);
        // The answers stay, the countdown stays stopped where it was.
        QVERIFY(!page->result());
        QCOMPARE(shown<QLineEdit>(page).first()->text(), u"abc"_s);
        QVERIFY(!page->counting());
        // Two more minutes of fake time leave the banner at 10:00, which shows the countdown
        // stayed stopped after the refusal.
        now += 120'000;
        QTest::qWait(50);
        QCOMPARE(page->banner()->text(), u"10:00"_s);
        // The button returns to its idle caption once the refusal has been shown.
        QCOMPARE(page->submitButton()->text(), u"Nộp bài"_s);
    }

    // ---- the result and leaving

    void resultShowsPointsAndFeedbackAndXongReturnsTrue()
    {
        f.server->on("POST", u"/v1/class/test/9/submit"_s).reply(200, graded);
        open(fourKinds);
        // Submitting with every answer empty still leads to the result view.
        QTest::mouseClick(page->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(page->result());
        QVERIFY(questionCards().isEmpty());
        const QStringList texts = shownTexts(page);
        // The totals come first, then one line per answer numbered from 1; the second answer has
        // no feedback line.
        for (const QString& expected : {u"7/10"_s, u"điểm"_s, u"Câu 1: 2/2"_s, u"Đúng rồi."_s, u"Câu 2: 0/1"_s})
            QVERIFY2(texts.contains(expected), qPrintable(texts.join(u'|')));
        // One graded item is shown for each answer entry in the response.
        QCOMPARE(shown<QWidget>(page, u"GradedItem"_s).size(), 2);
        QTest::mouseClick(shownButton(page, u"Xong"_s), Qt::LeftButton);
        QTRY_VERIFY(closedWith);
        // Closing from the result resolves open() with true and pops the page off the stack.
        QCOMPARE(*closedWith, QVariant(true));
        QCOMPARE(f.nav->depth(), 0);
    }

    void backArrowReturnsNothingAndStopsTheCountdown()
    {
        open(withDeadline(QString::number(t0 + 30'000)));
        QVERIFY(page->counting());
        // Going back resolves open() with an invalid QVariant and destroys the page.
        f.back();
        QTRY_VERIFY(closedWith);
        QVERIFY(!closedWith->isValid());
        QTRY_VERIFY(!page);
        // Passing the deadline after the page is gone must not trigger a submission.
        now = t0 + 40'000;
        QTest::qWait(50);
        QCOMPARE(submissions(), 0);
    }

    void failedLoadOffersRetry()
    {
        f.server->on("GET", u"/v1/class/test/9"_s).reply(500, R"({"error":"db"})");
        f.show(new QWidget);
        // Not awaited; only the page it pushes is inspected.
        TestTakePage::open(f.nav, u"9"_s, u"T"_s);
        page = qobject_cast<TestTakePage*>(f.nav->topPage());
        QTRY_VERIFY(page->error());
        QCOMPARE(*page->error(), u"Không tải được đề."_s);
        QCOMPARE(shown<EmptyState>(page).first()->message(), u"Không tải được đề."_s);
        // The route is rescripted before Retry, so the second load succeeds.
        f.server->on("GET", u"/v1/class/test/9"_s).reply(200, fourKinds);
        QTest::mouseClick(shownButton(page, u"Thử lại"_s), Qt::LeftButton);
        QTRY_COMPARE(questionCards().size(), 6);
    }
};

QTEST_MAIN(TestTakePageTest)
#include "test_take_page_test.moc"
