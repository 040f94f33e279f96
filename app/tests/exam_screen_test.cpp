// Exams against FakeServer: the published list and its chips, an attempt's
// whole paper with every kind of answer in the form it is sent, grading and
// its failures, the result rows, the listening button, the web links, and the
// state kept across a switch of section.
#include "api.h"
#include "main.h"
#include "platform/services/registry.h"
#include "platform/services/url_opener.h"
#include "screens/exam_screen.h"
#include "screens/exam_screen_p.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "support/finders.h"
#include "theme.h"
#include "toolkit/navigator.h"
#include "toolkit/notice.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Stands in for the platform's URL opener. Every URL passed to open() is recorded, and the outcome
// of each call is replayed from a script. canOpen always answers true, so the screen under test
// always goes on to open().
class FakeUrlOpener : public platform::UrlOpener {
public:
    // Every URL passed to open(), in call order. A call that throws has already been added here.
    QList<QUrl> asked;
    QList<int> outcomes;  // per call: 1 opened, 0 not opened, -1 throws; then 1
    bool canOpen(const QUrl&) const override { return true; }
    QCoro::Task<bool> open(QUrl url) override
    {
        asked << url;
        // takeFirst consumes the script, so the n-th call gets the n-th entry. For example, {0, 1}
        // makes the first call report not opened and the second report opened. A third call would
        // then get the default 1.
        const int outcome = outcomes.isEmpty() ? 1 : outcomes.takeFirst();
        // The exception is thrown inside the coroutine, so it reaches whoever awaits the task
        // rather than the caller of open().
        if (outcome < 0)
            throw std::runtime_error("no browser");
        // Only an outcome of exactly 1 yields true.
        co_return outcome == 1;
    }
};

// Serialises an object compactly into the byte body that FakeServer replies with.
QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Builds one list entry whose title is "Đề " followed by the id, with a 45-minute limit. The
// published key is added only when the value is defined, so passing QJsonValue::Undefined gives an
// entry with no published key at all, which the "missing" row relies on.
QJsonObject paperItem(const QString& id, const QJsonValue& published)
{
    QJsonObject o{{u"id"_s, id}, {u"title"_s, u"Đề "_s + id}, {u"timeLimitMin"_s, 45}};
    if (!published.isUndefined())
        o.insert(u"published"_s, published);
    return o;
}

// A paper with every kind of question, a listening part and a passage.
QJsonObject fullPaper()
{
    // Builds one question. An empty kind leaves the kind key out, which is how q1 becomes a
    // question with no kind. An empty options array leaves the options key out, as for the
    // truefalse question. The id is a QJsonValue so that question 7 can carry a number instead of
    // a string.
    const auto q = [](const QJsonValue& id, const QString& kind, const QString& prompt, const QJsonArray& options = {}) {
        QJsonObject o{{u"id"_s, id}, {u"prompt"_s, prompt}};
        if (!kind.isEmpty())
            o.insert(u"kind"_s, kind);
        if (!options.isEmpty())
            o.insert(u"options"_s, options);
        return o;
    };
    // One listening part with an audioUrl. theListeningButtonPlaysFromTheStartOnEveryPress
    // compares the played URL against this exact value.
    const QJsonArray listening{QJsonObject{
        {u"title"_s, u"Part 2: Question–Response"_s},
        {u"instructions"_s, u"Nghe và chọn câu đáp."_s},
        {u"audioUrl"_s, u"http://127.0.0.1:9/v1/audio/exams/t-s0p0.wav"_s},
        {u"questions"_s, QJsonArray{q(u"q1"_s, {}, u"Câu 1"_s, {u"A"_s, u"B"_s, u"C"_s}),
                                    q(7, u"truefalse"_s, u"Không có lựa chọn"_s)}}}};
    // One reading part with a passage and three questions. q3 is an mcq with three options, q4 is
    // a matching question with two options, and q5 is a short answer. The tests expect q4 as the
    // only combo box and q5 as a one-line field.
    const QJsonArray reading{QJsonObject{
        {u"title"_s, u"Part 7"_s},
        {u"passage"_s, u"NOTICE: The cafeteria is closed on Friday."_s},
        {u"questions"_s,
         QJsonArray{q(u"q3"_s, u"mcq"_s, u"Why is it closed?"_s, {u"Repairs"_s, u"Holiday"_s, u"Party"_s}),
                    q(u"q4"_s, u"matching"_s, u"Which day?"_s, {u"Monday"_s, u"Friday — the last working day of the week"_s}),
                    q(u"q5"_s, u"short"_s, u"Where is lunch served?"_s)}}}};
    // The writing and speaking parts have no part title and one question each: essay q6 and
    // speaking q7. Each gets a multi-line field with its own placeholder.
    const QJsonArray writing{QJsonObject{{u"questions"_s, QJsonArray{q(u"q6"_s, u"essay"_s, u"Write an email."_s)}}}};
    const QJsonArray speaking{
        QJsonObject{{u"questions"_s, QJsonArray{q(u"q7"_s, u"speaking"_s, u"Describe your town."_s)}}}};
    // Only the first section has a title; the other three carry just a skill.
    // theWholePaperShowsOnOnePage still expects upper-case READING and WRITING headings for them.
    return QJsonObject{{u"title"_s, u"TOEIC rút gọn 1"_s},
                       {u"sections"_s, QJsonArray{QJsonObject{{u"title"_s, u"Listening"_s}, {u"skill"_s, u"listening"_s},
                                                              {u"parts"_s, listening}},
                                                  QJsonObject{{u"skill"_s, u"reading"_s}, {u"parts"_s, reading}},
                                                  QJsonObject{{u"skill"_s, u"writing"_s}, {u"parts"_s, writing}},
                                                  QJsonObject{{u"skill"_s, u"speaking"_s}, {u"parts"_s, speaking}}}}};
}

} // namespace

// Drives ExamScreen through real mouse and key events against a FakeServer. init installs a fresh
// server, audio factory and URL opener for each test. open() or startFullPaper() then builds the
// screen inside a ThemeScope after the routes are registered. cleanup destroys the scope, and with
// it the screen, before the server.
class ExamScreenTest : public QObject {
    Q_OBJECT
    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();
    // Replaced in init before every test, so plays and asked URLs never carry over from one test
    // to the next.
    std::shared_ptr<test::FakeAudioPlayerFactory> _players;
    std::shared_ptr<FakeUrlOpener> _opener;
    std::unique_ptr<test::FakeServer> _server;
    std::unique_ptr<ThemeScope> _scope;
    // Owned by the scope's widget tree, not by the test. It is set back to null in cleanup once
    // the scope is gone.
    ExamScreen* _screen = nullptr;

    // The query string is part of the matched path, so each exam type needs its own route. A type
    // with no route gets whatever FakeServer does for unknown paths.
    void serveList(const QString& type, const QJsonArray& papers)
    {
        _server->on("GET", u"/v1/exams?type="_s + type).reply(200, json({{u"papers"_s, papers}}));
    }
    // Routes must be registered before this call, because the screen loads the list as soon as it
    // is built. Waiting until loading() is false lets callers look for cards straight away.
    void open()
    {
        _scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(_scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        _screen = new ExamScreen;
        layout->addWidget(_screen);
        _scope->resize(800, 900);
        _scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(_scope.get()));
        QTRY_VERIFY(!_screen->loading());
    }
    // Matches exact text or accessible name on visible labels only, so a label hidden by a page
    // change no longer counts.
    bool shows(const QString& text) const
    {
        for (auto* l : test::visibleChildren<QLabel>(_scope.get()))
            if (l->text() == text || l->accessibleName() == text)
                return true;
        return false;
    }
    // A paper card is recognised by a valid paperId property, and its accessible name is the paper
    // title. For example, id t1 gives "Đề t1".
    QWidget* card(const QString& title) const
    {
        for (auto* w : test::visibleChildren<QWidget>(_scope.get()))
            if (w->accessibleName() == title && w->property("paperId").isValid())
                return w;
        return nullptr;
    }
    QList<QWidget*> paperCards() const
    {
        QList<QWidget*> out;
        for (auto* w : test::visibleChildren<QWidget>(_scope.get()))
            if (w->property("paperId").isValid())
                out << w;
        return out;
    }
    // Presses 20 px in from the left at mid-height.
    void click(QWidget* w)
    {
        QVERIFY(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, w->height() / 2));
    }
    QRadioButton* radio(const QString& text) const
    {
        for (auto* r : test::visibleChildren<QRadioButton>(_scope.get()))
            if (r->text() == text)
                return r;
        return nullptr;
    }
    // On the option's label, where a person clicks.
    void pick(const QString& text)
    {
        QRadioButton* r = radio(text);
        QVERIFY2(r, qPrintable(text));
        QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(12, r->height() / 2));
    }
    // Finds a visible multi-line field by its exact placeholder text.
    QPlainTextEdit* longField(const QString& hint) const
    {
        for (auto* f : test::visibleChildren<QPlainTextEdit>(_scope.get()))
            if (f->placeholderText() == hint)
                return f;
        return nullptr;
    }
    // Opens the full paper as attempt "a1" (or without an attempt id).
    void startFullPaper(bool withAttempt = true)
    {
        serveList(u"toeic"_s, {paperItem(u"t1"_s, true)});
        QJsonObject start{{u"paper"_s, fullPaper()}};
        if (withAttempt)
            start.insert(u"attemptId"_s, u"a1"_s);
        _server->on("POST", u"/v1/exams/t1/start"_s).reply(200, json(start));
        open();
        click(card(u"Đề t1"_s));
        QTRY_VERIFY(_screen->currentPaper().has_value());
    }

private Q_SLOTS:
    // The credential stores and the accessibility fake are provided once for the whole run.
    // anOpenPaperFollowsASwitchToDark swaps in its own accessibility fake and puts a fresh one
    // back at its end.
    void initTestCase()
    {
        test::provideMemoryStores(_store);
        platform::registry().provide<platform::Accessibility>(std::make_shared<test::FakeAccessibility>(), u"a11y"_s);
    }

    // Points the API client at this test's server with token "tok". It also sets the web base that
    // the link cards build their URLs from, as checked in
    // webLinksOpenThroughThePlatformAndReportWhenTheyCannot.
    void init()
    {
        _players = std::make_shared<test::FakeAudioPlayerFactory>();
        platform::registry().provide<platform::AudioPlayerFactory>(_players, u"audio"_s);
        _opener = std::make_shared<FakeUrlOpener>();
        platform::registry().provide<platform::UrlOpener>(_opener, u"url"_s);
        _server = std::make_unique<test::FakeServer>();
        api().baseUrl = _server->baseUrl();
        api().token = u"tok"_s;
        qputenv("LUMO_WEB_BASE", "https://lumo.example/");
    }

    // The scope goes first, so no screen is left holding requests to a server that no longer
    // exists.
    void cleanup()
    {
        _scope.reset();
        _screen = nullptr;
        _server.reset();
    }

    // Only the JSON number 1 and boolean true count as published. Number 0, false, the string "1"
    // and an absent key all keep the paper off the list.
    void onlyPublishedPapersAreListed_data()
    {
        QTest::addColumn<QJsonValue>("published");
        QTest::addColumn<bool>("listed");
        QTest::newRow("number 1") << QJsonValue(1) << true;
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("number 0") << QJsonValue(0) << false;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("text 1") << QJsonValue(u"1"_s) << false;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
    }
    void onlyPublishedPapersAreListed()
    {
        QFETCH(QJsonValue, published);
        QFETCH(bool, listed);
        // The "shown" paper is always published, so the list is never empty and the card count
        // alone tells the two cases apart: 2 or 1.
        serveList(u"toeic"_s, {paperItem(u"x"_s, published), paperItem(u"shown"_s, true)});
        open();
        // With no chip pressed, the first request is the list for toeic.
        QCOMPARE(_server->requests().first().path, u"/v1/exams?type=toeic"_s);
        QCOMPARE(card(u"Đề x"_s) != nullptr, listed);
        QVERIFY(card(u"Đề shown"_s));
        QCOMPARE(paperCards().size(), listed ? 2 : 1);
    }

    // Level and minutes are joined by " · ", and minutes get the suffix " phút". Either one alone
    // stands by itself, and neither gives an empty string. Keys other than these two are ignored.
    void subtitleJoinsLevelAndMinutes_data()
    {
        QTest::addColumn<QJsonObject>("paper");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("neither") << QJsonObject{{u"id"_s, 1}} << QString();
        QTest::newRow("minutes only") << QJsonObject{{u"timeLimitMin"_s, 45}} << u"45 phút"_s;
        QTest::newRow("both") << QJsonObject{{u"targetLevel"_s, u"B1–B2"_s}, {u"timeLimitMin"_s, 45}}
                              << u"B1–B2 · 45 phút"_s;
        QTest::newRow("level only") << QJsonObject{{u"targetLevel"_s, u"550–750"_s}} << u"550–750"_s;
    }
    void subtitleJoinsLevelAndMinutes()
    {
        QFETCH(QJsonObject, paper);
        QFETCH(QString, subtitle);
        QCOMPARE(detail::paperSubtitle(paper), subtitle);
    }

    // Pressing the chip that is already selected fetches its list again. The request count rises
    // by exactly one, and the path is the same vstep query.
    void theChipsLoadTheirTypeAgainEvenWhenSelected()
    {
        serveList(u"toeic"_s, {paperItem(u"t1"_s, true)});
        serveList(u"vstep"_s, {});
        open();
        QVERIFY(shows(u"Thi thử — đề chuẩn hóa"_s));
        QPushButton* vstep = test::pushButton(_scope.get(), u"VSTEP"_s);
        QVERIFY(vstep);
        QTest::mouseClick(vstep, Qt::LeftButton);
        QTRY_COMPARE(_server->requests().last().path, u"/v1/exams?type=vstep"_s);
        QTRY_VERIFY(shows(u"Chưa có đề cho loại này."_s));
        QCOMPARE(_screen->selectedType(), u"vstep"_s);
        // Counted after the first vstep list has loaded, so the +1 below can only come from the
        // second press.
        const auto before = _server->requests().size();
        QTest::mouseClick(vstep, Qt::LeftButton);
        QTRY_COMPARE(_server->requests().size(), before + 1);
        QCOMPARE(_server->requests().last().path, u"/v1/exams?type=vstep"_s);
    }

    // A 500 on the ielts list leaves the toeic cards in place and shows a fixed message. The
    // server's own error text never reaches the screen.
    void aFailedListKeepsThePreviousOne()
    {
        serveList(u"toeic"_s, {paperItem(u"t1"_s, true)});
        open();
        QVERIFY(card(u"Đề t1"_s));
        _server->on("GET", u"/v1/exams?type=ielts"_s).reply(500, R"({"error":"boom"})");
        QTest::mouseClick(test::pushButton(_scope.get(), u"IELTS"_s), Qt::LeftButton);
        QTRY_VERIFY(shows(u"Không tải được danh sách đề. Kiểm tra mạng."_s));
        QVERIFY(card(u"Đề t1"_s));
        QVERIFY(!shows(u"boom"_s));
    }

    // Opening fails either on an HTTP error or on a 200 whose paper field is not an object; here
    // it is an array.
    void aFailedStartStaysOnTheList_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"not_found"})");
        QTest::newRow("no paper map") << 200 << QByteArray(R"({"paper":[1],"attemptId":"a1"})");
    }
    void aFailedStartStaysOnTheList()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        serveList(u"toeic"_s, {paperItem(u"t1"_s, 1)});
        _server->on("POST", u"/v1/exams/t1/start"_s).reply(status, body);
        open();
        click(card(u"Đề t1"_s));
        QTRY_VERIFY(shows(u"Không mở được đề."_s));
        QVERIFY(!_screen->currentPaper());
        QVERIFY(card(u"Đề t1"_s));
    }

    // The start request has an empty JSON object as its body. The six radios are the three options
    // of q1 plus the three of q3. The truefalse question without options adds none, and q4 is the
    // single combo box.
    void theWholePaperShowsOnOnePage()
    {
        startFullPaper();
        QCOMPARE(_server->requests().last().path, u"/v1/exams/t1/start"_s);
        QCOMPARE(_server->requests().last().json(), QJsonObject());
        for (const QString& text : {u"LISTENING"_s, u"READING"_s, u"WRITING"_s, u"Part 2: Question–Response"_s,
                                    u"Nghe và chọn câu đáp."_s, u"NOTICE: The cafeteria is closed on Friday."_s,
                                    u"Không có lựa chọn"_s, u"Write an email."_s})
            QVERIFY2(shows(text), qPrintable(text));
        QVERIFY(radio(u"A. A"_s));     // no kind: a choice question
        QVERIFY(radio(u"C. Party"_s));
        QCOMPARE(test::visibleChildren<QRadioButton>(_scope.get()).size(), 6);  // truefalse without options has none
        QCOMPARE(test::visibleChildren<QComboBox>(_scope.get()).size(), 1);
        QVERIFY(test::fieldWithHint(_scope.get(), u"Câu trả lời…"_s));
        QVERIFY(longField(u"Viết bài của bạn…"_s));
        QVERIFY(longField(u"Gõ hoặc dùng mic bàn phím để nói…"_s));
        // The essay field is at least five text lines tall.
        QVERIFY(longField(u"Viết bài của bạn…"_s)->height() >= longField(u"Viết bài của bạn…"_s)->fontMetrics().lineSpacing() * 5);
        QVERIFY(test::pushButton(_scope.get(), u"Nghe (bấm để nghe lại)"_s));
        QVERIFY(test::pushButton(_scope.get(), u"Nộp bài & chấm điểm"_s));
    }

    // Choices are sent as option indexes in string form. "B. B" is index 1 of q1 and "B. Holiday"
    // is index 1 of q3. Two Down presses from the placeholder select q4's second entry, index 1.
    // Three spaces in the short field are sent as "", and the essay is sent trimmed. Untouched q7
    // and the numeric-id question are absent from the map.
    void answersAreStoredAndSentInTheirForms()
    {
        startFullPaper();
        pick(u"B. B"_s);
        pick(u"B. Holiday"_s);
        QComboBox* box = test::visibleChildren<QComboBox>(_scope.get()).first();
        QCOMPARE(box->placeholderText(), u"— Chọn —"_s);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);  // the first entry
        QTest::keyClick(box, Qt::Key_Down);  // the second
        QLineEdit* shortField = test::fieldWithHint(_scope.get(), u"Câu trả lời…"_s);
        QTest::keyClicks(shortField, u"   "_s);
        QPlainTextEdit* essay = longField(u"Viết bài của bạn…"_s);
        essay->setFocus();
        QTest::keyClicks(essay, u"  Dear Sir,  "_s);
        QCOMPARE(essay->toPlainText(), u"  Dear Sir,  "_s);  // kept as typed

        // Submission goes to the attempt's own path, built from attemptId a1.
        _server->on("POST", u"/v1/exams/attempt/a1/submit"_s)
            .reply(200, R"({"scores":{"label":"TOEIC","listening":300,"reading":250,"total":550}})");
        QTest::mouseClick(test::pushButton(_scope.get(), u"Nộp bài & chấm điểm"_s), Qt::LeftButton);
        QTRY_VERIFY(_screen->scores().has_value());
        const QJsonObject sent = _server->requests().last().json();
        QCOMPARE(sent.value(u"answers"_s).toObject(),
                 (QJsonObject{{u"q1"_s, u"1"_s}, {u"q3"_s, u"1"_s}, {u"q4"_s, u"1"_s}, {u"q5"_s, u""_s},
                              {u"q6"_s, u"Dear Sir,"_s}}));
        QVERIFY(shows(u"TOEIC"_s));
    }

    // Nothing touched sends {"answers":{}}. The label becomes the heading, not a row. Writing
    // "n/a" is dropped because it is not a number. Known skill keys get display names, while band
    // keeps its key.
    void submittingUntouchedSendsAnEmptyMapAndShowsTheRowsThatAreNumbers()
    {
        startFullPaper();
        _server->on("POST", u"/v1/exams/attempt/a1/submit"_s)
            .reply(200, R"({"scores":{"label":"IELTS ước tính","listening":6.5,"reading":7,"writing":"n/a","speaking":7.0,"band":5}})");
        QTest::mouseClick(test::pushButton(_scope.get(), u"Nộp bài & chấm điểm"_s), Qt::LeftButton);
        QTRY_VERIFY(shows(u"IELTS ước tính"_s));
        QCOMPARE(_server->requests().last().json(), (QJsonObject{{u"answers"_s, QJsonObject()}}));
        QStringList rows;
        for (auto* row : test::visibleChildren<QWidget>(_scope.get()))
            if (row->objectName() == u"scoreRow"_s)
                rows << row->findChild<QLabel*>(u"scoreName"_s)->text() + u"="_s + row->findChild<QLabel*>(u"scoreValue"_s)->text();
        // Qt's JSON reader keeps 7.0 as the integer 7: the type is gone before the screen sees it.
        QCOMPARE(rows, (QStringList{u"Nghe=6.5"_s, u"Đọc=7"_s, u"Nói=7"_s, u"band=5"_s}));
        // The back-to-list button on the result returns to the cards and clears currentPaper.
        QTest::mouseClick(test::pushButton(_scope.get(), u"Về danh sách đề"_s), Qt::LeftButton);
        QVERIFY(card(u"Đề t1"_s));
        QVERIFY(!_screen->currentPaper());
    }

    // With no label, the heading falls back to a fixed title, and total is shown as its own named
    // row with value 990.
    void scoresWithoutALabelAreHeadedResult()
    {
        startFullPaper();
        _server->on("POST", u"/v1/exams/attempt/a1/submit"_s).reply(200, R"({"scores":{"total":990}})");
        QTest::mouseClick(test::pushButton(_scope.get(), u"Nộp bài & chấm điểm"_s), Qt::LeftButton);
        QTRY_VERIFY(shows(u"Kết quả"_s));
        QVERIFY(shows(u"Tổng"_s));
        QVERIFY(shows(u"990"_s));
    }

    // With no attemptId, submitting sends no request and never enters the submitting state. The
    // 100 ms wait gives any stray request time to arrive.
    void withoutAnAttemptIdSubmitDoesNothing()
    {
        startFullPaper(false);
        const auto before = _server->requests().size();
        QTest::mouseClick(test::pushButton(_scope.get(), u"Nộp bài & chấm điểm"_s), Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(_server->requests().size(), before);
        QVERIFY(!_screen->submitting());
    }

    // Grading fails on an HTTP error such as 409, or on a 200 whose scores field is not an object.
    void aFailedGradingKeepsTheAnswersAndTellsTheList_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("time up") << 409 << QByteArray(R"({"error":"time_up"})");
        QTest::newRow("no scores map") << 200 << QByteArray(R"({"scores":"soon"})");
    }
    // After a failed grade, the notice appears, the paper stays open, and the choice of "C. C"
    // stays checked. That choice is stored as index "2". Submit is enabled again. Going back then
    // shows the shorter error on the list.
    void aFailedGradingKeepsTheAnswersAndTellsTheList()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        startFullPaper();
        pick(u"C. C"_s);
        _server->on("POST", u"/v1/exams/attempt/a1/submit"_s).reply(status, body);
        QTest::mouseClick(test::pushButton(_scope.get(), u"Nộp bài & chấm điểm"_s), Qt::LeftButton);
        QTRY_VERIFY(Notice::current(_screen));
        QCOMPARE(Notice::current(_screen)->text(), u"Lỗi chấm bài, thử lại."_s);
        QVERIFY(_screen->currentPaper());
        QVERIFY(radio(u"C. C"_s)->isChecked());
        QCOMPARE(_screen->answers().value(u"q1"_s).toString(), u"2"_s);
        QVERIFY(test::pushButton(_scope.get(), u"Nộp bài & chấm điểm"_s)->isEnabled());
        QTest::mouseClick(_scope->findChild<QPushButton*>(u"examBack"_s), Qt::LeftButton);
        QVERIFY(shows(u"Lỗi chấm bài."_s));
    }

    // While the 300 ms grade is pending, submit is disabled and has no label. Going back shows the
    // list at once, and the result replaces it when the reply arrives.
    void goingBackWhileGradingShowsTheResultWhenItArrives()
    {
        startFullPaper();
        _server->on("POST", u"/v1/exams/attempt/a1/submit"_s)
            .reply(200, R"({"scores":{"label":"Xong","total":500}})")
            .delay(300ms);
        QPushButton* submit = test::pushButton(_scope.get(), u"Nộp bài & chấm điểm"_s);
        QTest::mouseClick(submit, Qt::LeftButton);
        QVERIFY(_screen->submitting());
        QVERIFY(!submit->isEnabled());
        QCOMPARE(submit->text(), QString());  // the spinner in place of the label
        QTest::mouseClick(_scope->findChild<QPushButton*>(u"examBack"_s), Qt::LeftButton);
        QVERIFY(card(u"Đề t1"_s));
        QTRY_VERIFY(shows(u"Xong"_s));
        QTest::mouseClick(test::pushButton(_scope.get(), u"Về danh sách đề"_s), Qt::LeftButton);
        QVERIFY(card(u"Đề t1"_s));
    }

    void aGradeForAPaperLeftBehindStaysOutOfTheNextOne_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("graded") << 200;
        QTest::newRow("grading failed") << 503;
    }
    // The first attempt's reply is held for 1000 ms while a second start returns a2. The second
    // attempt must be neither submitting nor disturbed when a1's score or error lands.
    void aGradeForAPaperLeftBehindStaysOutOfTheNextOne()
    {
        QFETCH(int, status);
        startFullPaper();
        _server->on("POST", u"/v1/exams/attempt/a1/submit"_s)
            .reply(status, status == 200 ? R"({"scores":{"label":"Xong","total":500}})" : R"({"error":"busy"})")
            .delay(1000ms); // longer than opening the next paper takes, even on a busy machine
        QTest::mouseClick(test::pushButton(_scope.get(), u"Nộp bài & chấm điểm"_s), Qt::LeftButton);
        QTest::mouseClick(_scope->findChild<QPushButton*>(u"examBack"_s), Qt::LeftButton);
        // A second paper, taken while the first is still being graded.
        _server->on("POST", u"/v1/exams/t1/start"_s)
            .reply(200, json(QJsonObject{{u"paper"_s, fullPaper()}, {u"attemptId"_s, u"a2"_s}}));
        click(card(u"Đề t1"_s));
        // The start reply for a2 replaces the route registered by startFullPaper, so the second
        // press opens a new attempt.
        QTRY_COMPARE(_screen->attemptId(), std::optional<QString>(u"a2"_s));
        QVERIFY(!_screen->submitting());
        QVERIFY(test::pushButton(_scope.get(), u"Nộp bài & chấm điểm"_s)->isEnabled());
        QTest::qWait(1300); // the first grade has come and gone
        QCOMPARE(_screen->attemptId(), std::optional<QString>(u"a2"_s));
        QVERIFY(!_screen->scores().has_value());
        QVERIFY(!shows(u"Xong"_s));
        QVERIFY(!shows(u"Lỗi chấm bài, thử lại."_s));
        QVERIFY(test::pushButton(_scope.get(), u"Nộp bài & chấm điểm"_s)->isEnabled());
    }

    // Two presses must give two plays of the part's audioUrl. The button is a detail::AudioButton
    // whose player comes from the fake factory installed in init.
    void theListeningButtonPlaysFromTheStartOnEveryPress()
    {
        startFullPaper();
        QPushButton* listen = test::pushButton(_scope.get(), u"Nghe (bấm để nghe lại)"_s);
        QTest::mouseClick(listen, Qt::LeftButton);
        QTest::mouseClick(listen, Qt::LeftButton);
        auto* button = qobject_cast<detail::AudioButton*>(listen);
        QVERIFY(button);
        auto* player = qobject_cast<test::FakeAudioPlayer*>(button->player());
        QVERIFY(player);
        QTRY_COMPARE(player->played.size(), 2);
        QCOMPARE(player->played.first(), QUrl(u"http://127.0.0.1:9/v1/audio/exams/t-s0p0.wav"_s));
    }

    // Opening is tried at most twice. A notice appears only when both tries fail, whether by
    // returning false or by throwing. One success on either try is enough.
    void webLinksOpenThroughThePlatformAndReportWhenTheyCannot_data()
    {
        QTest::addColumn<QList<int>>("outcomes");
        QTest::addColumn<int>("calls");
        QTest::addColumn<bool>("notice");
        QTest::newRow("opened") << QList<int>{1} << 1 << false;
        QTest::newRow("not taken, then opened") << QList<int>{0, 1} << 2 << false;
        QTest::newRow("throws, then opened") << QList<int>{-1, 1} << 2 << false;
        QTest::newRow("throws twice") << QList<int>{-1, -1} << 2 << true;
        QTest::newRow("never taken") << QList<int>{0, 0} << 2 << true;
    }
    void webLinksOpenThroughThePlatformAndReportWhenTheyCannot()
    {
        QFETCH(QList<int>, outcomes);
        QFETCH(int, calls);
        QFETCH(bool, notice);
        serveList(u"toeic"_s, {});
        open();
        _opener->outcomes = outcomes;
        QWidget* game = nullptr;
        for (auto* w : test::visibleChildren<QWidget>(_scope.get()))
            if (w->accessibleName() == u"Game luyện Aptis"_s)
                game = w;
        QVERIFY(game);
        click(game);
        // calls is the number of open() calls, so "opened" stops after one and every other row
        // makes two.
        QTRY_COMPARE(_opener->asked.size(), calls);
        QCOMPARE(_opener->asked.first(), QUrl(u"https://lumo.example/lumo/web/aptis-game.html"_s));
        // Gives a notice posted after the last try time to show, so rows that expect none are
        // checked fairly too.
        QTest::qWait(50);
        QCOMPARE(Notice::current(_screen) != nullptr, notice);
        if (notice)
            QCOMPARE(Notice::current(_screen)->text(),
                     u"Không mở được. Vào trình duyệt: https://lumo.example/lumo/web/aptis-game.html"_s);
        // The other card, by keyboard.
        for (auto* w : test::visibleChildren<QWidget>(_scope.get()))
            if (w->accessibleName() == u"Luyện Viết & Nói Aptis"_s) {
                w->setFocus();
                QTest::keyClick(w, Qt::Key_Return);
            }
        QTRY_COMPARE(_opener->asked.last(), QUrl(u"https://lumo.example/lumo/web/aptis-ws.html"_s));
    }

    // The values are parsed from JSON text, so each carries the reader's own number type. Whole
    // values print without decimals, so 7.0 gives "7", while 6.5 and 0.25 print as they are.
    void scoresPrintAsTheirNumbers_data()
    {
        QTest::addColumn<QJsonValue>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << QJsonDocument::fromJson("[495]").array().first() << u"495"_s;
        QTest::newRow("half band") << QJsonDocument::fromJson("[6.5]").array().first() << u"6.5"_s;
        QTest::newRow("whole real") << QJsonDocument::fromJson("[7.0]").array().first() << u"7"_s;
        QTest::newRow("small real") << QJsonDocument::fromJson("[0.25]").array().first() << u"0.25"_s;
    }
    void scoresPrintAsTheirNumbers()
    {
        QFETCH(QJsonValue, number);
        QFETCH(QString, text);
        QCOMPARE(detail::scoreText(number), text);
    }

    void anOpenPaperFollowsASwitchToDark()
    {
        // Provided before startFullPaper, so the scope built in open() follows this instance
        // rather than the one from initTestCase.
        auto a11y = std::make_shared<test::FakeAccessibility>();
        platform::registry().provide<platform::Accessibility>(a11y, u"a11y"_s);
        startFullPaper();
        a11y->set(false, 1.0, true);
        QTRY_COMPARE(_scope->brightness(), Brightness::dark);
        QTRY_VERIFY(!_scope->isTransitioning());
        // After the transition ends, the open paper's option text must use the dark scheme's
        // onSurface colour.
        QTest::qWait(50);
        const QColor dark = buildTheme(Brightness::dark).scheme.onSurface;
        QRadioButton* option = radio(u"A. A"_s);
        QCOMPARE(option->palette().color(QPalette::WindowText).name(), dark.name());
        // Puts back a fresh fake, so later tests do not start with the dark setting.
        platform::registry().provide<platform::Accessibility>(std::make_shared<test::FakeAccessibility>(), u"a11y"_s);
    }

    // The token is placed in the credential store and cleared from the API client, so RootShell
    // logs in from the store. Every section is a plain widget except 6, the exam screen. A choice
    // and a short answer must survive switching to section 1 and back.
    void theAttemptSurvivesASwitchOfSection()
    {
        serveList(u"toeic"_s, {paperItem(u"t1"_s, true)});
        _server->on("POST", u"/v1/exams/t1/start"_s)
            .reply(200, json({{u"paper"_s, fullPaper()}, {u"attemptId"_s, u"a1"_s}}));
        _store->items.insert(u"lm_token"_s, u"tok"_s);
        api().token.reset();
        SectionFactories f;
        for (int i = 0; i < sectionCount; ++i)
            f[i] = [] { return new QWidget; };
        // Index 6 is the same index used by select(6) and sectionView(6) below.
        f[6] = [] { return new ExamScreen; };
        _scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(_scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* shell = new RootShell(f);
        layout->addWidget(new Navigator(shell));
        _scope->resize(1000, 900);
        _scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(_scope.get()));
        QTRY_VERIFY(shell->isLoggedIn());
        shell->select(6);
        QTRY_VERIFY(card(u"Đề t1"_s));
        click(card(u"Đề t1"_s));
        QTRY_VERIFY(radio(u"B. B"_s));
        pick(u"B. B"_s);
        QTest::keyClicks(test::fieldWithHint(_scope.get(), u"Câu trả lời…"_s), u"Room 204"_s);
        shell->select(1);
        // The radio disappearing shows the exam section has actually been hidden.
        QTRY_VERIFY(!radio(u"B. B"_s));
        shell->select(6);
        QTRY_VERIFY(radio(u"B. B"_s));
        QVERIFY(radio(u"B. B"_s)->isChecked());
        QCOMPARE(test::fieldWithHint(_scope.get(), u"Câu trả lời…"_s)->text(), u"Room 204"_s);
        // sectionView(6) must be the same ExamScreen, still holding q5's typed text in its answers
        // map.
        auto* screen = qobject_cast<ExamScreen*>(shell->sectionView(6));
        QVERIFY(screen);
        QCOMPARE(screen->answers().value(u"q5"_s).toString(), u"Room 204"_s);
    }
};

QTEST_MAIN(ExamScreenTest)
#include "exam_screen_test.moc"
