// The classes section against FakeServer: the class list, joining by code and
// each refusal, the class page with its three sections, and opening tests.

#include "class_views_fixture.h"
#include "screens/class_screen/class_detail_page.h"
#include "screens/class_screen/class_screen.h"
#include "screens/class_screen/class_screen_p.h"
#include "screens/class_screen/courses_view.h"
#include "screens/class_screen/test_take_page.h"
#include "toolkit/segmented_switch.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QSignalSpy>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The second class has a string id, no name and archived 1, so it exercises the default name, the
// closed mark and non-numeric ids.
const QByteArray twoClasses = R"({"learning":[ {"id":7,"name":"IELTS tối","teacher":"Cô Lan","archived":0}, {"id":"c9","teacher":"Thầy Minh","archived":1}]})";

const QByteArray classDetail = R"({"class":{"id":7,"name":"IELTS tối"}, "assignments":[{"title":"Từ vựng tuần 1","termCount":12}]})";
// Three materials: one with body and link, one with only a link, and one with only a title, to
// cover each expanded form.
const QByteArray materials = R"({"materials":[ {"title":"Thì hiện tại","body":"Dùng cho thói quen.","url":"https://example.com/a"}, {"title":"Chỉ liên kết","url":"https://example.com/b"}, {"title":"Trống"}]})";
// Test 31 is done with a score, 32 has done as the number 1, and 33 has no type, to cover each tag
// and status line.
const QByteArray tests = R"({"tests":[ {"id":31,"title":"Kiểm tra 15 phút","type":"exit","maxScore":10,"done":true,"score":8,"myMax":10}, {"id":32,"title":"Bài đầu vào","type":"placement","maxScore":20,"done":1}, {"id":33,"title":"Không loại","maxScore":5}]})";

} // namespace

class ClassScreenTest : public QObject {
    Q_OBJECT

    ClassViewsFixture f;
    // QPointer reads as null once the widget is deleted, so a screen destroyed during teardown is
    // not left dangling between tests.
    QPointer<ClassScreen> screen;

    void open(const QByteArray& mine = twoClasses)
    {
        // The route is registered before the screen is created so that its first load of the class
        // list finds it.
        f.server->on("GET", u"/v1/class/mine"_s).reply(200, mine);
        screen = new ClassScreen;
        f.show(screen);
        QTRY_VERIFY(!screen->loading());
        // Lets pending layout and events finish so the shown-widget helpers see the final state.
        f.settle();
    }

    void serveClass(const QString& id)
    {
        f.server->on("GET", u"/v1/class/"_s + id).reply(200, classDetail);
        f.server->on("GET", u"/v1/class/"_s + id + u"/materials"_s).reply(200, materials);
        f.server->on("GET", u"/v1/class/"_s + id + u"/tests"_s).reply(200, tests);
    }

    ClassDetailPage* openedPage()
    {
        // QTRY macros end the enclosing function with a bare return on failure, which a function
        // returning a pointer cannot do, so each wait runs inside a void lambda.
        [&] { QTRY_COMPARE(f.nav->depth(), 1); }();
        auto* page = qobject_cast<ClassDetailPage*>(f.nav->topPage());
        if (page)
            [&] { QTRY_VERIFY(!page->loading()); }();
        f.settle();
        return page;
    }

    // Searches from the navigator so that cards on pushed pages are found as well as those on the
    // screen.
    QList<QWidget*> cards(const QString& name) const { return shown<QWidget>(f.nav, name); }

private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    // ---- the list

    void listShowsEachClassWithItsTeacherAndClosedMark()
    {
        open();
        const QStringList texts = shownTexts(screen);
        QVERIFY2(texts.contains(u"IELTS tối"_s) && texts.contains(u"GV: Cô Lan"_s), qPrintable(texts.join(u'|')));
        // Without a name the class is "Lớp"; closed only when archived is 1.
        QVERIFY(texts.contains(u"Lớp"_s));
        QVERIFY(texts.contains(u"GV: Thầy Minh · đã đóng"_s));
        QCOMPARE(cards(u"ClassCard"_s).size(), 2);
        // With false, the subtitle has only the teacher and no closed mark.
        QCOMPARE(detail::classSubtitle(u"A"_s, false), u"GV: A"_s);
    }

    void archivedTrueIsNotClosed()
    {
        // Only archived equal to the number 1 marks a class closed; the boolean true does not.
        open(R"({"learning":[{"id":1,"name":"A","teacher":"T","archived":true}]})");
        QVERIFY(shownTexts(screen).contains(u"GV: T"_s));
    }

    void emptyOrMissingListSaysSo()
    {
        // An answer with no learning list shows the empty message, just as an empty list does.
        open("{}");
        QVERIFY(shownTexts(screen).contains(u"Bạn chưa vào lớp nào."_s));
        QVERIFY(cards(u"ClassCard"_s).isEmpty());
    }

    void failedListShowsErrorAndRetryRecovers()
    {
        f.server->on("GET", u"/v1/class/mine"_s).reply(500, R"({"error":"db"})");
        screen = new ClassScreen;
        f.show(screen);
        QTRY_VERIFY(!screen->loading());
        QCOMPARE(screen->error(), std::optional<QString>(u"Không tải được lớp học."_s));
        const auto error = shown<EmptyState>(screen);
        QCOMPARE(error.size(), 1);
        QCOMPARE(error.first()->message(), u"Không tải được lớp học."_s);
        // The route is switched to a good answer before retrying, so the second load succeeds.
        f.server->on("GET", u"/v1/class/mine"_s).reply(200, twoClasses);
        QTest::mouseClick(shownButton(screen, u"Thử lại"_s), Qt::LeftButton);
        QTRY_COMPARE(cards(u"ClassCard"_s).size(), 2);
        QVERIFY(!screen->error());
    }

    void closedClassOpensAndClosingThePageReloadsTheList()
    {
        open();
        serveClass(u"c9"_s);
        // One load so far, from opening the screen; closing the page should cause a second.
        QCOMPARE(f.count("GET", u"/v1/class/mine"_s), 1);
        // The keyboard reaches a card as the mouse does.
        QWidget* closed = cards(u"ClassCard"_s).at(1);
        closed->setFocus();
        QTest::keyClick(closed, Qt::Key_Return);
        ClassDetailPage* page = openedPage();
        QVERIFY(page);
        QCOMPARE(page->classId(), u"c9"_s);
        // Escape goes back as the arrow does.
        page->setFocus();
        QTest::keyClick(page, Qt::Key_Escape);
        // Leaving the class page loads the class list again.
        QTRY_COMPARE(f.count("GET", u"/v1/class/mine"_s), 2);
        QCOMPARE(f.nav->depth(), 0);
    }

    // ---- joining

    void joinSendsTheTrimmedCodeInCapitals_data()
    {
        QTest::addColumn<QString>("typed");
        // The typed code is trimmed and upper-cased; three characters left after trimming send
        // nothing, four are sent.
        QTest::addColumn<QString>("sent"); // empty: nothing is sent
        QTest::newRow("lower case with spaces") << u"  ab12 "_s << u"AB12"_s;
        QTest::newRow("three characters after trimming") << u" ab1  "_s << QString();
        QTest::newRow("four characters") << u"wxyz"_s << u"WXYZ"_s;
    }

    void joinSendsTheTrimmedCodeInCapitals()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        open();
        f.server->on("POST", u"/v1/class/join"_s).reply(200, "{}");
        screen->codeField()->setText(typed);
        QTest::keyClick(screen->codeField(), Qt::Key_Return);
        if (sent.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(f.count("POST", u"/v1/class/join"_s), 0);
            QVERIFY(!screen->joining());
            QCOMPARE(f.noticeText(), QString());
            return;
        }
        QTRY_COMPARE(f.count("POST", u"/v1/class/join"_s), 1);
        QString code;
        // Keeps the code of the last join request seen.
        for (const auto& r : f.server->requests())
            if (r.path == u"/v1/class/join"_s)
                code = r.json().value(u"code"_s).toString();
        QCOMPARE(code, sent);
    }

    void joinRefusalsShowTheirText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("notice");
        QTest::newRow("invalid code") << 404 << QByteArray(R"({"error":"invalid_code"})") << u"Mã lớp không đúng."_s;
        QTest::newRow("archived") << 409 << QByteArray(R"({"error":"class_archived"})") << u"Lớp đã đóng."_s;
        QTest::newRow("teacher") << 409 << QByteArray(R"({"error":"you_are_teacher"})")
                                 << u"Bạn là giáo viên lớp này."_s;
        QTest::newRow("full") << 409 << QByteArray(R"({"error":"class_full"})") << u"Lớp đã đầy."_s;
        QTest::newRow("other code") << 400 << QByteArray(R"({"error":"bad_request"})") << u"Không vào được lớp."_s;
        // Status -1 makes the route drop the connection, which shows the same generic text as an
        // unknown error code.
        QTest::newRow("lost connection") << -1 << QByteArray() << u"Không vào được lớp."_s;
    }

    void joinRefusalsShowTheirText()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, notice);
        open();
        auto& route = f.server->on("POST", u"/v1/class/join"_s);
        if (status < 0)
            route.drop();
        else
            route.reply(status, body).delay(100ms);
        screen->codeField()->setText(u"abcd"_s);
        QTest::mouseClick(screen->joinButton(), Qt::LeftButton);
        if (status >= 0) {
            // Busy while the request runs.
            QVERIFY(screen->joining());
            QCOMPARE(screen->joinButton()->text(), u"…"_s);
            QVERIFY(!screen->joinButton()->isEnabled());
        }
        QTRY_VERIFY(!screen->joining());
        QCOMPARE(f.noticeText(), notice);
        // After a refusal the field keeps the code as it was sent, in capitals.
        QCOMPARE(screen->codeField()->text(), u"ABCD"_s);
        QCOMPARE(screen->joinButton()->text(), u"Vào lớp"_s);
        QVERIFY(screen->joinButton()->isEnabled());
        QCOMPARE(f.nav->depth(), 0);
        // No haptic pulse on refusal; success gives one medium pulse.
        QVERIFY(f.haptics->pulses.isEmpty());
    }

    void joinAnswerChoosesTheClassToOpen_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("opened"); // empty: none
        // The class to open comes from classId, else from class.id; with neither, nothing opens.
        QTest::newRow("classId") << QByteArray(R"({"classId":7})") << u"7"_s;
        QTest::newRow("only class and its id") << QByteArray(R"({"class":{"id":"c9"}})") << u"c9"_s;
        QTest::newRow("neither") << QByteArray(R"({"ok":true})") << QString();
    }

    void joinAnswerChoosesTheClassToOpen()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, opened);
        open();
        serveClass(u"7"_s);
        serveClass(u"c9"_s);
        f.server->on("POST", u"/v1/class/join"_s).reply(200, answer);
        screen->codeField()->setText(u"abcd"_s);
        QTest::mouseClick(screen->joinButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen->joining());
        // The list is loaded again first, whatever opens.
        QCOMPARE(f.count("GET", u"/v1/class/mine"_s), 2);
        // A successful join clears the code field.
        QCOMPARE(screen->codeField()->text(), QString());
        QCOMPARE(f.haptics->pulses, QList<platform::Haptics::Pulse>{platform::Haptics::Pulse::medium});
        if (opened.isEmpty()) {
            QTest::qWait(100);
            QCOMPARE(f.nav->depth(), 0);
            return;
        }
        ClassDetailPage* page = openedPage();
        QVERIFY(page);
        QCOMPARE(page->classId(), opened);
    }

    void enterJoinsAgainWhileAJoinRuns()
    {
        open();
        // The 300 ms delay keeps the first join pending while the second attempt is made.
        f.server->on("POST", u"/v1/class/join"_s).reply(404, R"({"error":"invalid_code"})").delay(300ms);
        screen->codeField()->setText(u"abcd"_s);
        QTest::keyClick(screen->codeField(), Qt::Key_Return);
        QTRY_VERIFY(screen->joining());
        // The disabled button ignores the click, but Return in the field still starts another
        // request, so two joins reach the server.
        QTest::mouseClick(screen->joinButton(), Qt::LeftButton); // disabled: nothing
        QTest::keyClick(screen->codeField(), Qt::Key_Return);
        QTRY_COMPARE(f.count("POST", u"/v1/class/join"_s), 2);
    }

    // ---- the class page

    void classPageShowsLecturesAssignmentsAndTests()
    {
        open();
        serveClass(u"7"_s);
        QTest::mouseClick(cards(u"ClassCard"_s).at(0), Qt::LeftButton);
        ClassDetailPage* page = openedPage();
        QVERIFY(page);
        // One after the other, with the page's class id.
        QStringList paths;
        for (const auto& r : f.server->requests())
            if (r.path.startsWith(u"/v1/class/7"_s))
                paths << r.path;
        // The three requests go out in this order, each with the page's class id.
        QCOMPARE(paths, (QStringList{u"/v1/class/7"_s, u"/v1/class/7/materials"_s, u"/v1/class/7/tests"_s}));
        QCOMPARE(f.barTitle(), u"IELTS tối"_s);

        const QStringList texts = shownTexts(page);
        for (const QString& expected :
             {u"📄 Bài giảng"_s, u"📚 Bài giao"_s, u"📝 Bài kiểm tra"_s, u"Từ vựng tuần 1"_s, u"12 từ · đã vào Ôn tập"_s,
              u"10 điểm · ✓ 8/10 điểm"_s, u"20 điểm · Chưa làm"_s, u"5 điểm · Chưa làm"_s})
            QVERIFY2(texts.contains(expected), qPrintable(expected + u" not in "_s + texts.join(u'|')));
        QStringList tags;
        for (auto* c : shown<Chip>(page, u"TestTag"_s))
            tags << c->text();
        // Types exit and placement get their own tags, and a test with no type gets the short tag;
        // quiz maps to another label, checked below.
        QCOMPARE(tags, (QStringList{u"Đầu ra"_s, u"Đầu vào"_s, u"KT"_s}));
        QCOMPARE(detail::testTypeTag(u"quiz"_s), u"Bài KT"_s);
        // Lectures are closed until tapped.
        QVERIFY(!texts.contains(u"Dùng cho thói quen."_s));
        QVERIFY(!texts.contains(u"🔗 https://example.com/b"_s));
    }

    void aLectureExpandsToWhatItHas()
    {
        open();
        serveClass(u"7"_s);
        QTest::mouseClick(cards(u"ClassCard"_s).at(0), Qt::LeftButton);
        ClassDetailPage* page = openedPage();
        QVERIFY(page);
        const auto lectures = shown<QWidget>(page, u"LectureCard"_s);
        QCOMPARE(lectures.size(), 3);
        // Drops the first text, the card's title, so only the expanded content is compared.
        auto textsOf = [](QWidget* card) {
            QStringList out = shownTexts(card);
            out.removeFirst(); // the title
            return out;
        };
        for (QWidget* card : lectures)
            QTest::mouseClick(card, Qt::LeftButton);
        QCOMPARE(textsOf(lectures[0]), (QStringList{u"Dùng cho thói quen."_s, u"🔗 https://example.com/a"_s}));
        QCOMPARE(textsOf(lectures[1]), (QStringList{u"🔗 https://example.com/b"_s}));
        // A material with only a title expands to nothing.
        QCOMPARE(textsOf(lectures[2]), QStringList());
        // A second click collapses the card again.
        QTest::mouseClick(lectures[0], Qt::LeftButton);
        QCOMPARE(textsOf(lectures[0]), QStringList());
    }

    void emptySectionsSaySo()
    {
        open();
        f.server->on("GET", u"/v1/class/7"_s).reply(200, R"({"class":{}})");
        f.server->on("GET", u"/v1/class/7/materials"_s).reply(200, R"({"materials":[]})");
        f.server->on("GET", u"/v1/class/7/tests"_s).reply(200, "{}");
        QTest::mouseClick(cards(u"ClassCard"_s).at(0), Qt::LeftButton);
        ClassDetailPage* page = openedPage();
        QVERIFY(page);
        const QStringList texts = shownTexts(page);
        QVERIFY(texts.contains(u"Chưa có bài giảng."_s));
        QVERIFY(texts.contains(u"Chưa có bài giao."_s));
        QVERIFY(texts.contains(u"Chưa có bài kiểm tra."_s));
        // With no class name, the bar falls back to the section title.
        QCOMPARE(f.barTitle(), u"Lớp học"_s);
    }

    void classPageFailsWhenAnyPartFails_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("detail fails") << u"/v1/class/7"_s << QByteArray();
        QTest::newRow("materials fail") << u"/v1/class/7/materials"_s << QByteArray();
        QTest::newRow("tests fail") << u"/v1/class/7/tests"_s << QByteArray();
        // A successful answer that lacks the class object, or the materials list, still fails the
        // whole page.
        QTest::newRow("no class in the answer") << u"/v1/class/7"_s << QByteArray(R"({"assignments":[]})");
        QTest::newRow("no materials list") << u"/v1/class/7/materials"_s << QByteArray("{}");
    }

    void classPageFailsWhenAnyPartFails()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        open();
        serveClass(u"7"_s);
        // An empty body in the data means the part answers with a server error.
        if (body.isEmpty())
            f.server->on("GET", path).reply(500, R"({"error":"db"})");
        else
            f.server->on("GET", path).reply(200, body);
        QTest::mouseClick(cards(u"ClassCard"_s).at(0), Qt::LeftButton);
        ClassDetailPage* page = openedPage();
        QVERIFY(page);
        QCOMPARE(page->error(), std::optional<QString>(u"Không mở được lớp."_s));
        QVERIFY(!page->classRecord());
        QCOMPARE(f.barTitle(), u"Lớp học"_s);
        // Retry loads it all again.
        serveClass(u"7"_s);
        QTest::mouseClick(shownButton(page, u"Thử lại"_s), Qt::LeftButton);
        QTRY_VERIFY(page->classRecord());
        QVERIFY(!page->error());
        QCOMPARE(f.barTitle(), u"IELTS tối"_s);
    }

    void takenTestDoesNotOpenAndOnlyXongReloadsThePage()
    {
        open();
        serveClass(u"7"_s);
        f.server->on("GET", u"/v1/class/test/32"_s).reply(200, R"({"test":{},"questions":[{"id":1,"kind":"fill"}]})");
        f.server->on("POST", u"/v1/class/test/32/submit"_s).reply(200, R"({"score":1,"maxScore":1,"answers":[]})");
        QTest::mouseClick(cards(u"ClassCard"_s).at(0), Qt::LeftButton);
        ClassDetailPage* page = openedPage();
        QVERIFY(page);
        const auto testCards = shown<QWidget>(page, u"TestCard"_s);
        QCOMPARE(testCards.size(), 3);
        // A test with done true does not open, so the depth stays at one.
        QTest::mouseClick(testCards[0], Qt::LeftButton); // done: true
        QTest::qWait(50);
        QCOMPARE(f.nav->depth(), 1);

        // done equal to 1 is still open; the back arrow after submitting
        // returns nothing, so the page does not reload.
        QTest::mouseClick(testCards[1], Qt::LeftButton);
        QTRY_COMPARE(f.nav->depth(), 2);
        auto* test = qobject_cast<TestTakePage*>(f.nav->topPage());
        QVERIFY(test);
        QCOMPARE(test->testId(), u"32"_s);
        QCOMPARE(f.barTitle(), u"Bài đầu vào"_s);
        QTRY_VERIFY(test->submitButton());
        QTest::mouseClick(test->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(test->result());
        f.back();
        QTRY_COMPARE(f.nav->depth(), 1);
        QTest::qWait(100);
        // The tests list was loaded only once, so returning by the back arrow reloaded nothing.
        QCOMPARE(f.count("GET", u"/v1/class/7/tests"_s), 1);

        // "Xong" returns true: the page loads again.
        QTest::mouseClick(shown<QWidget>(page, u"TestCard"_s)[1], Qt::LeftButton);
        QTRY_COMPARE(f.nav->depth(), 2);
        test = qobject_cast<TestTakePage*>(f.nav->topPage());
        QTRY_VERIFY(test->submitButton());
        QTest::mouseClick(test->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(shownButton(test, u"Xong"_s));
        QTest::mouseClick(shownButton(test, u"Xong"_s), Qt::LeftButton);
        // Pressing the done button after submitting returns to the class page and loads its tests
        // again.
        QTRY_COMPARE(f.count("GET", u"/v1/class/7/tests"_s), 2);
        QCOMPARE(f.nav->depth(), 1);
    }

    // ---- the switch

    void switchShowsAFreshCatalogueEachTime()
    {
        open();
        f.server->on("GET", u"/v1/course/catalog"_s).reply(200, R"({"courses":[]})");
        // Segment 1 is the courses view; each switch to it loads the catalogue again.
        QTest::mouseClick(screen->viewSwitch()->segment(1), Qt::LeftButton);
        QCOMPARE(screen->selectedView(), 1);
        QVERIFY(screen->coursesView());
        QTRY_VERIFY(screen->coursesView()->isVisible());
        QTRY_COMPARE(f.count("GET", u"/v1/course/catalog"_s), 1);
        // The join field belongs to the class list view, so it is hidden while courses show.
        QVERIFY(!screen->codeField()->isVisible());
        QTest::mouseClick(screen->viewSwitch()->segment(0), Qt::LeftButton);
        QTRY_VERIFY(screen->codeField()->isVisible());
        QTest::mouseClick(screen->viewSwitch()->segment(1), Qt::LeftButton);
        QTRY_COMPARE(f.count("GET", u"/v1/course/catalog"_s), 2);
    }
};

QTEST_MAIN(ClassScreenTest)
#include "class_screen_test.moc"
