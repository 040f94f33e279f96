// The course views against FakeServer: the catalogue and enrolment, the
// course page with its progress, certificate button and locked chapters, the
// certificate, and the lesson page with its quizzes and discussion.

#include "class_views_fixture.h"
#include "screens/class_screen/certificate_page.h"
#include "screens/class_screen/class_common.h"
#include "screens/class_screen/course_detail_page.h"
#include "screens/class_screen/course_lesson_page.h"
#include "screens/class_screen/courses_view.h"
#include "screens/class_screen/courses_view_p.h"
#include "screens/class_screen/test_take_page.h"

#include <QJsonDocument>
#include <QLineEdit>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The first course is enrolled (true) and has every meta field. The second has only a count and
// enrolled 1, which the view treats as not enrolled.
const QByteArray catalogue =
    R"({"courses":[{"id":1,"title":"Giao tiếp cơ bản","subtitle":"30 ngày","rating":4.8,"items":12,)"
    R"("level":"beginner","durationText":"6 giờ","enrolled":true},)"
    R"({"id":2,"title":"IELTS","items":20,"enrolled":1}]})";

// Chapter one is 1 of 2 done. Chapter two is locked, has an unlockAt and holds one item that must
// not be listed. Chapter three is locked with no unlockAt and no items. The certificate is neither
// issued nor eligible, so no button should show.
const QByteArray course =
    R"({"course":{"title":"Giao tiếp cơ bản","subtitle":"30 ngày","description":"Học nói.","outcomes":["Chào hỏi","Hỏi đường"]},)"
    R"("modules":[{"title":"Mở đầu","doneCount":1,"itemCount":2,"items":[)"
    R"({"id":11,"title":"Xin chào","type":"video","done":true},{"id":12,"title":"Từ mới","type":"vocab"}]},)"
    R"({"title":"Nâng cao","locked":true,"unlockAt":1741132800000,"items":[{"id":13,"title":"Ẩn"}]},)"
    R"({"title":"Sau cùng","locked":true,"items":[]}],)"
    R"("progress":{"done":1,"total":3,"percent":33},"rating":{"avg":4.5,"count":8},)"
    R"("certificate":{"issued":false,"eligible":false}})";

// Quiz 41 is done with 3 of 4 points. Quiz 42 has no title and no score.
const QByteArray lesson =
    R"({"lesson":{"title":"Xin chào","type":"video","url":"https://v.example/1","body":"Nghe và nhắc lại.","termCount":4},)"
    R"("tests":[{"id":41,"title":"Quiz 1","done":true,"score":3,"maxScore":4},{"id":42,"maxScore":5}]})";

// Only the first comment carries a createdAt, so the two rows show the time line differently.
const QByteArray twoComments =
    R"({"comments":[{"name":"Lan","createdAt":1741132800000,"body":"Hay quá"},{"name":"Minh","body":"Cảm ơn"}]})";

} // namespace

class CoursesTest : public QObject {
    Q_OBJECT

    ClassViewsFixture f;

    // Returns the top page as `Page`, or null if it is another type. For a matching page, it first
    // waits until loading ends and then lets new rows appear. QTRY_VERIFY leaves its function with
    // a bare return on failure, which cannot compile in a function returning a pointer, so it runs
    // inside a void lambda.
    template <typename Page>
    Page* top()
    {
        auto* page = qobject_cast<Page*>(f.nav->topPage());
        if (page)
            [&] { QTRY_VERIFY(!page->loading()); }();
        f.settle();
        return page;
    }

    // Always serves course 5 and pushes it over an empty root, so the course page sits at depth 1.
    CourseDetailPage* openCourse(const QByteArray& answer)
    {
        f.server->on("GET", u"/v1/course/5"_s).reply(200, answer);
        f.show(new QWidget);
        f.nav->push(new CourseDetailPage(u"5"_s), u"Khóa học"_s);
        return top<CourseDetailPage>();
    }

    // The defaults give the full lesson 11 and the two-comment list. Both routes are registered
    // before the page is pushed.
    CourseLessonPage* openLesson(const QByteArray& answer = lesson, const QByteArray& comments = twoComments)
    {
        f.server->on("GET", u"/v1/course/lesson/11"_s).reply(200, answer);
        f.server->on("GET", u"/v1/course/lesson/11/comments"_s).reply(200, comments);
        f.show(new QWidget);
        f.nav->push(new CourseLessonPage(u"11"_s, u"Giao tiếp cơ bản"_s), u"Giao tiếp cơ bản"_s);
        return top<CourseLessonPage>();
    }

private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    // ---- catalogue

    void cardLine_data()
    {
        QTest::addColumn<QByteArray>("course");
        QTest::addColumn<QString>("line");
        // Traces courseMeta. Rating takes "⭐", items becomes "N mục", a known level maps to its
        // label and duration takes "⏳", all joined by " · ". Absent fields drop out, as in "12
        // mục". A level not in the table is shown as sent ("B2"). An empty durationText is left
        // out, as in "1 mục · Nâng cao".
        QTest::newRow("everything") << QByteArray(R"({"rating":4.8,"items":12,"level":"intermediate","durationText":"6 giờ"})")
                                    << u"⭐ 4.8 · 12 mục · Trung cấp · ⏳ 6 giờ"_s;
        QTest::newRow("only the count") << QByteArray(R"({"items":12})") << u"12 mục"_s;
        QTest::newRow("level outside the table") << QByteArray(R"({"items":3,"level":"B2"})") << u"3 mục · B2"_s;
        QTest::newRow("advanced, empty duration") << QByteArray(R"({"items":1,"level":"advanced","durationText":""})")
                                                  << u"1 mục · Nâng cao"_s;
    }

    void cardLine()
    {
        QFETCH(QByteArray, course);
        QTEST(detail::courseMeta(QJsonDocument::fromJson(course).object()), "line");
    }

    void catalogueOffersEnrolOrEnter()
    {
        f.server->on("GET", u"/v1/course/catalog"_s).reply(200, catalogue);
        auto* view = new CoursesView;
        f.show(view);
        QTRY_VERIFY(!view->loading());
        f.settle();
        const QStringList texts = shownTexts(view);
        QVERIFY(texts.contains(u"Khóa tự học 📕"_s));
        // Level "beginner" maps to "Cơ bản" inside the full line.
        QVERIFY(texts.contains(u"⭐ 4.8 · 12 mục · Cơ bản · ⏳ 6 giờ"_s));
        // The second card has only an item count, so its meta line is just "20 mục".
        QVERIFY(texts.contains(u"20 mục"_s));
        const auto cards = shown<QWidget>(view, u"CourseCard"_s);
        QCOMPARE(cards.size(), 2);
        QVERIFY(shownButton(cards[0], u"Vào học"_s));
        // enrolled equal to 1 is not enrolled.
        QVERIFY(shownButton(cards[1], u"Đăng ký"_s));
    }

    void emptyAndFailedCatalogue()
    {
        // An empty list is a success with a message. The next reply has no courses key at all and
        // is treated as a failure.
        f.server->on("GET", u"/v1/course/catalog"_s).reply(200, R"({"courses":[]})");
        auto* view = new CoursesView;
        f.show(view);
        QTRY_VERIFY(!view->loading());
        f.settle();
        QVERIFY(shownTexts(view).contains(u"Chưa có khóa học nào."_s));
        f.server->on("GET", u"/v1/course/catalog"_s).reply(200, "{}"); // no list: a failure
        // Reloads directly instead of through the UI, so the second reply is what `_load`
        // receives.
        view->_load();
        QTRY_VERIFY(view->error());
        QCOMPARE(shown<EmptyState>(view).first()->message(), u"Không tải được khóa học."_s);
    }

    void enrollingOpensTheCourseAndClosingItShowsVaoHoc()
    {
        f.server->on("GET", u"/v1/course/catalog"_s).reply(200, catalogue);
        // Enrolling is a POST. Success pushes the course page for id 2, whose GET is served here.
        f.server->on("POST", u"/v1/course/2/enroll"_s).reply(200, "{}");
        f.server->on("GET", u"/v1/course/2"_s).reply(200, course);
        auto* view = new CoursesView;
        f.show(view);
        QTRY_VERIFY(!view->loading());
        f.settle();
        QTest::mouseClick(shownButton(view, u"Đăng ký"_s), Qt::LeftButton);
        // Depth counts pages pushed above the root, so 1 means the course page opened from the
        // catalogue.
        QTRY_COMPARE(f.nav->depth(), 1);
        auto* page = top<CourseDetailPage>();
        QVERIFY(page);
        QCOMPARE(page->courseId(), u"2"_s);
        QCOMPARE(f.barTitle(), u"Giao tiếp cơ bản"_s);
        // The catalogue route is replaced before going back, so the reload returns course 2 as
        // enrolled.
        f.server->on("GET", u"/v1/course/catalog"_s)
            .reply(200, QByteArray(catalogue).replace(R"("enrolled":1)", R"("enrolled":true)"));
        f.back();
        // Back on the catalogue, both cards show a button again and neither is "Đăng ký". The
        // request count proves the catalogue was fetched a second time on return.
        QTRY_COMPARE(shown<QPushButton>(view).size(), 2);
        QTRY_VERIFY(!shownButton(view, u"Đăng ký"_s));
        QCOMPARE(f.count("GET", u"/v1/course/catalog"_s), 2);
    }

    void failedEnrolmentSaysSo_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        // 409 gets the generic refusal, and 503 gets the maintenance message. In both cases the
        // catalogue stays at depth 0.
        QTest::newRow("refused") << 409 << u"Không đăng ký được khóa."_s;
        QTest::newRow("maintenance") << 503 << u"Máy chủ đang bảo trì tính năng này. Thử lại sau."_s;
    }

    void failedEnrolmentSaysSo()
    {
        QFETCH(int, status);
        f.server->on("GET", u"/v1/course/catalog"_s).reply(200, catalogue);
        f.server->on("POST", u"/v1/course/2/enroll"_s).reply(status, R"({"error":"nope"})");
        auto* view = new CoursesView;
        f.show(view);
        QTRY_VERIFY(!view->loading());
        f.settle();
        QTest::mouseClick(shownButton(view, u"Đăng ký"_s), Qt::LeftButton);
        // Waits for any notice before comparing the exact text.
        QTRY_VERIFY(!f.noticeText().isEmpty());
        QTEST(f.noticeText(), "notice");
        QCOMPARE(f.nav->depth(), 0);
    }

    // ---- the course page

    void coursePageShowsProgressChaptersAndLocks()
    {
        auto* page = openCourse(course);
        QVERIFY(page);
        QCOMPARE(f.barTitle(), u"Giao tiếp cơ bản"_s);
        const QStringList texts = shownTexts(page);
        // Chapters are numbered from 1. Unlocked ones append "  (done/items)" after two spaces.
        // Locked ones get a 🔒 prefix and no count. Progress reads "Hoàn thành done/total mục ·
        // percent%".
        for (const QString& expected :
             {u"30 ngày"_s, u"⭐ 4.5 (8 đánh giá)"_s, u"Hoàn thành 1/3 mục · 33%"_s, u"🎓 Bạn sẽ học được gì"_s,
              u"• Chào hỏi"_s, u"Giới thiệu"_s, u"Học nói."_s, u"Nội dung khóa học"_s, u"Chương 1: Mở đầu  (1/2)"_s,
              u"🔒 Chương 2: Nâng cao"_s, u"🔒 Chương 3: Sau cùng"_s, u"Mở khoá vào "_s})
            QVERIFY2(texts.contains(expected), qPrintable(expected + u" not in "_s + texts.join(u'|')));
        // The unlock date in the device's zone; locked lessons are not listed.
        QVERIFY(texts.contains(u"Mở khoá vào "_s + CourseDetailPage::_fmtDate(1741132800000)));
        // The hidden item's title belongs to a locked chapter, so it never appears.
        QVERIFY(!texts.contains(u"Ẩn"_s));
        // Only the two items of the unlocked chapter become rows. The done one shows checkCircle,
        // and the undone vocab item shows flashCards.
        const auto rows = shown<QWidget>(page, u"LessonRow"_s);
        QCOMPARE(rows.size(), 2);
        auto icons = shown<detail::IconLabel>(rows[0]);
        QCOMPARE(icons.first()->kind(), IconKind::checkCircle);
        icons = shown<detail::IconLabel>(rows[1]);
        QCOMPARE(icons.first()->kind(), IconKind::flashCards);
        QVERIFY(!shownButton(page, u"Nhận chứng chỉ"_s) && !shownButton(page, u"Xem chứng chỉ"_s));
    }

    void barePageShowsZeroProgressAndNoRating()
    {
        // With no title, the bar keeps the pushed "Khóa học". Missing progress reads 0/0 and 0%. A
        // rating with count 0 is hidden even with avg 5.
        auto* page = openCourse(R"({"course":{},"rating":{"avg":5,"count":0}})");
        QVERIFY(page);
        QCOMPARE(f.barTitle(), u"Khóa học"_s);
        const QStringList texts = shownTexts(page);
        QVERIFY(texts.contains(u"Hoàn thành 0/0 mục · 0%"_s));
        QVERIFY(!texts.join(u'|').contains(u"đánh giá"_s));
        QVERIFY(texts.contains(u"Nội dung khóa học"_s));
    }

    void certificateButton_data()
    {
        QTest::addColumn<QByteArray>("certificate");
        QTest::addColumn<QString>("label"); // empty: no button
        // An issued certificate shows "Xem chứng chỉ" even when it is not eligible, and eligible
        // alone shows "Nhận chứng chỉ". Only JSON true counts, so 1 for both gives no button.
        QTest::newRow("neither") << QByteArray(R"({"issued":false,"eligible":false})") << QString();
        QTest::newRow("issued wins") << QByteArray(R"({"issued":true,"eligible":false})") << u"Xem chứng chỉ"_s;
        QTest::newRow("eligible") << QByteArray(R"({"eligible":true})") << u"Nhận chứng chỉ"_s;
        QTest::newRow("not true but 1") << QByteArray(R"({"issued":1,"eligible":1})") << QString();
    }

    void certificateButton()
    {
        QFETCH(QByteArray, certificate);
        QFETCH(QString, label);
        // The row's certificate object is spliced into an otherwise minimal course reply.
        auto* page = openCourse(R"({"course":{"title":"C"},"certificate":)" + certificate + "}");
        QVERIFY(page);
        const bool any = shownButton(page, u"Xem chứng chỉ"_s) || shownButton(page, u"Nhận chứng chỉ"_s);
        QCOMPARE(any, !label.isEmpty());
        if (!label.isEmpty())
            QVERIFY(shownButton(page, label));
    }

    void certificateOpensOrExplainsWhatIsMissing_data()
    {
        QTest::addColumn<int>("status"); // -1: the connection is lost
        QTest::newRow("granted") << 200;
        QTest::newRow("not complete") << 403;
        QTest::newRow("lost connection") << -1;
    }

    void certificateOpensOrExplainsWhatIsMissing()
    {
        QFETCH(int, status);
        // The route is taken by reference, so it can be set to drop the connection, grant or
        // refuse before the page asks.
        auto& route = f.server->on("GET", u"/v1/course/5/certificate"_s);
        if (status < 0)
            route.drop();
        else if (status == 200)
            route.reply(200, R"({"certificate":{"issuedAt":1741132800000,"studentEmail":"an.nguyen@example.com",)"
                             R"("courseTitle":"Giao tiếp cơ bản","grade":92,"code":"LM-7Q2"}})");
        else
            route.reply(status, R"({"error":"not_eligible"})");
        auto* page = openCourse(R"({"course":{"title":"C"},"certificate":{"eligible":true}})");
        QVERIFY(page);
        QTest::mouseClick(shownButton(page, u"Nhận chứng chỉ"_s), Qt::LeftButton);
        // A refusal and a lost connection both give the same notice, and the course page stays on
        // top.
        if (status != 200) {
            QTRY_COMPARE(f.noticeText(), u"Cần hoàn thành 100% để nhận chứng chỉ."_s);
            QCOMPARE(f.nav->depth(), 1);
            return;
        }
        QTRY_COMPARE(f.nav->depth(), 2);
        auto* cert = qobject_cast<CertificatePage*>(f.nav->topPage());
        QVERIFY(cert);
        QCOMPARE(f.barTitle(), u"Chứng chỉ"_s);
        const QStringList texts = shownTexts(cert);
        // The holder is the email's part before the at sign, the grade takes a percent sign, and
        // the date and code share a line joined by " · ".
        for (const QString& expected : {u"🎓"_s, u"Giao tiếp cơ bản"_s, u"Cấp cho: an.nguyen"_s, u"Điểm tổng: 92%"_s,
                                        u"Ngày "_s + detail::fmtDate(1741132800000) + u" · Mã: LM-7Q2"_s})
            QVERIFY2(texts.contains(expected), qPrintable(expected + u" not in "_s + texts.join(u'|')));
        QVERIFY(!texts.join(u'|').contains(u"example.com"_s));
        // Closing the certificate does not reload the course.
        const int loads = f.count("GET", u"/v1/course/5"_s);
        f.back();
        QTest::qWait(50);
        QCOMPARE(f.count("GET", u"/v1/course/5"_s), loads);
    }

    void holderNameIsThePartBeforeTheAtSign()
    {
        // The name is cut at the first at sign. Without one, the whole string is kept, and empty
        // stays empty.
        QCOMPARE(CertificatePage::holderName(u"an@x.vn"_s), u"an"_s);
        QCOMPARE(CertificatePage::holderName(u"an"_s), u"an"_s);
        QCOMPARE(CertificatePage::holderName(u"a@b@c"_s), u"a"_s);
        QCOMPARE(CertificatePage::holderName({}), QString());
    }

    void datesFollowTheDeviceZone_data()
    {
        QTest::addColumn<int>("offsetHours");
        QTest::addColumn<QString>("date");
        // The same instant, formatted as day/month/year in each zone. The zone five hours west of
        // UTC falls on the previous day.
        QTest::newRow("Vietnam") << 7 << u"5/3/2025"_s;
        QTest::newRow("UTC") << 0 << u"5/3/2025"_s;
        QTest::newRow("west of UTC") << -5 << u"4/3/2025"_s;
    }

    void datesFollowTheDeviceZone()
    {
        QFETCH(int, offsetHours);
        // QTimeZone built from seconds east of UTC, so 7 hours is 25200.
        QTEST(detail::fmtDate(1741132800000, QTimeZone(offsetHours * 3600)), "date");
    }

    void openingALessonReloadsTheCourseOnReturn()
    {
        auto* page = openCourse(course);
        QVERIFY(page);
        f.server->on("GET", u"/v1/course/lesson/12"_s).reply(200, R"({"lesson":{"title":"Từ mới","type":"vocab"}})");
        f.server->on("GET", u"/v1/course/lesson/12/comments"_s).reply(200, R"({"comments":[]})");
        // The second row is lesson 12, so routes for it and its comments are added first.
        QWidget* row = shown<QWidget>(page, u"LessonRow"_s)[1];
        row->setFocus();
        // Opens the lesson by keyboard. The row takes focus first so that Space reaches it.
        QTest::keyClick(row, Qt::Key_Space);
        QTRY_COMPARE(f.nav->depth(), 2);
        auto* lessonPage = qobject_cast<CourseLessonPage*>(f.nav->topPage());
        QVERIFY(lessonPage);
        QCOMPARE(lessonPage->lessonId(), u"12"_s);
        QTRY_COMPARE(f.barTitle(), u"Từ mới"_s);
        f.back();
        // Returning from a lesson refetches the course, so the request count goes from 1 to 2.
        QTRY_COMPARE(f.count("GET", u"/v1/course/5"_s), 2);
    }

    void failedCourseOffersRetry()
    {
        // A 500 shows the empty state with a retry button. The route is then swapped so the retry
        // succeeds and the two lesson rows appear.
        f.server->on("GET", u"/v1/course/5"_s).reply(500, "{}");
        f.show(new QWidget);
        f.nav->push(new CourseDetailPage(u"5"_s), u"Khóa học"_s);
        auto* page = qobject_cast<CourseDetailPage*>(f.nav->topPage());
        QTRY_VERIFY(page->error());
        QCOMPARE(shown<EmptyState>(page).first()->message(), u"Không mở được khóa."_s);
        f.server->on("GET", u"/v1/course/5"_s).reply(200, course);
        QTest::mouseClick(shownButton(page, u"Thử lại"_s), Qt::LeftButton);
        QTRY_COMPARE(shown<QWidget>(page, u"LessonRow"_s).size(), 2);
    }

    // ---- the lesson page

    void lessonShowsItsContentQuizzesAndComments()
    {
        auto* page = openLesson();
        QVERIFY(page);
        QCOMPARE(f.barTitle(), u"Xin chào"_s);
        const QStringList texts = shownTexts(page);
        // termCount 4 gives the "📚 4 từ" line. A done quiz shows "✓ score/max", and an undone one
        // shows "max điểm · Chưa làm". A comment without createdAt shows the name alone.
        for (const QString& expected :
             {u"Xin chào"_s, u"Nghe và nhắc lại."_s, u"📚 4 từ đã vào tab Ôn tập."_s, u"Bài kiểm tra"_s, u"Quiz 1"_s,
              u"✓ 3/4"_s, u"5 điểm · Chưa làm"_s, u"💬 Thảo luận"_s, u"Hay quá"_s, u"Minh"_s, u"Cảm ơn"_s})
            QVERIFY2(texts.contains(expected), qPrintable(expected + u" not in "_s + texts.join(u'|')));
        QVERIFY(texts.contains(u"Lan · "_s + detail::fmtTime(QJsonValue(1741132800000.0))));
        // The video button's label carries the lesson url.
        QVERIFY(shownButton(page, u"Mở video: https://v.example/1"_s));
        QCOMPARE(shown<QWidget>(page, u"QuizCard"_s).size(), 2);
    }

    void videoButtonAndWordLineOnlyWhenTheyApply_data()
    {
        QTest::addColumn<QByteArray>("lessonMap");
        // Both rows lack a video button. Reading has a url but is not a video, and video has an
        // empty url. termCount 0 or absent hides the word line. A missing title falls back to "Mục
        // học", and no tests means no quiz cards.
        QTest::newRow("reading with a url") << QByteArray(R"({"type":"reading","url":"https:\/\/x.example","termCount":0})");
        QTest::newRow("video without a url") << QByteArray(R"({"type":"video","url":""})");
    }

    void videoButtonAndWordLineOnlyWhenTheyApply()
    {
        QFETCH(QByteArray, lessonMap);
        auto* page = openLesson(R"({"lesson":)" + lessonMap + "}", R"({"comments":[]})");
        QVERIFY(page);
        QVERIFY(shown<QWidget>(page, u"VideoButton"_s).isEmpty());
        QVERIFY(!shownTexts(page).join(u'|').contains(u"tab Ôn tập"_s));
        QCOMPARE(f.barTitle(), u"Mục học"_s);
        QVERIFY(shown<QWidget>(page, u"QuizCard"_s).isEmpty());
    }

    void lockedOrFailedLessonShowsOnlyText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        // 423 means not yet open, and any other status gets the generic text. Either way that text
        // is the only thing shown, with no retry, no comment field and the pushed title kept.
        QTest::newRow("not yet open") << 423 << u"🔒 Mục này chưa tới lịch mở."_s;
        QTest::newRow("other failure") << 500 << u"Không mở được mục."_s;
    }

    void lockedOrFailedLessonShowsOnlyText()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        f.server->on("GET", u"/v1/course/lesson/11"_s).reply(status, R"({"error":"locked"})");
        f.show(new QWidget);
        f.nav->push(new CourseLessonPage(u"11"_s, u"Giao tiếp cơ bản"_s), u"Giao tiếp cơ bản"_s);
        auto* page = qobject_cast<CourseLessonPage*>(f.nav->topPage());
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->error(), std::optional<QString>(text));
        QCOMPARE(shownTexts(page), QStringList{text});
        QVERIFY(!shownButton(page, u"Thử lại"_s));
        QVERIFY(!page->commentField()->isVisible());
        QCOMPARE(f.barTitle(), u"Giao tiếp cơ bản"_s);
    }

    void postingAComment_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("postStatus");     // 0: not sent
        QTest::addColumn<int>("commentsStatus"); // of the list asked for after the post
        QTest::addColumn<QString>("fieldAfter");
        QTest::addColumn<QString>("notice");
        // Only spaces: nothing is sent and the field keeps the spaces. Posted: the trimmed text is
        // sent and the refetched list replaces the old one. A refused post or a failed refetch
        // gives the same notice and puts the trimmed text back in the field.
        QTest::newRow("only spaces") << u"   "_s << 0 << 200 << u"   "_s << QString();
        QTest::newRow("posted") << u"  Rất hay  "_s << 200 << 200 << QString() << QString();
        QTest::newRow("post refused") << u"  Rất hay  "_s << 400 << 200 << u"Rất hay"_s
                                      << u"Không gửi được bình luận."_s;
        QTest::newRow("list fails after the post") << u"Rất hay"_s << 200 << 500 << u"Rất hay"_s
                                                   << u"Không gửi được bình luận."_s;
    }

    void postingAComment()
    {
        QFETCH(QString, typed);
        QFETCH(int, postStatus);
        QFETCH(int, commentsStatus);
        QFETCH(QString, fieldAfter);
        QFETCH(QString, notice);
        auto* page = openLesson();
        QVERIFY(page);
        // Registered after openLesson, so the first comment load already used twoComments. The
        // replaced GET only serves the refetch that follows a post.
        f.server->on("POST", u"/v1/course/lesson/11/comments"_s).reply(postStatus, R"({"error":"bad"})");
        const QByteArray fresh =
            R"({"comments":[{"name":"Lan","body":"Hay quá"},{"name":"Tôi","body":"Rất hay"},{"name":"Minh","body":"Cảm ơn"}]})";
        f.server->on("GET", u"/v1/course/lesson/11/comments"_s)
            .reply(commentsStatus, commentsStatus == 200 ? fresh : QByteArray(R"({"error":"db"})"));
        page->commentField()->setText(typed);
        QTest::keyClick(page->commentField(), Qt::Key_Return);
        if (postStatus == 0) {
            QTest::qWait(100);
            QCOMPARE(f.count("POST", u"/v1/course/lesson/11/comments"_s), 0);
            QCOMPARE(page->commentField()->text(), fieldAfter);
            return;
        }
        // The field empties at once.
        QCOMPARE(page->commentField()->text(), QString());
        QTRY_COMPARE(f.count("POST", u"/v1/course/lesson/11/comments"_s), 1);
        for (const auto& r : f.server->requests())
            if (r.method == "POST")
                QCOMPARE(r.json().value(u"body"_s).toString(), typed.trimmed());
        if (notice.isEmpty()) {
            // The server's fresh list, in its order.
            QTRY_COMPARE(page->comments().size(), 3);
            // A layout shows the new rows on a later turn of the event loop.
            const auto order = [&] {
                const QStringList texts = shownTexts(page);
                // indexOf gives -1 for a missing text, so `first >= 0` together with the two `<`
                // checks requires all three, in the server's order.
                const auto first = texts.indexOf(u"Hay quá"_s), second = texts.indexOf(u"Rất hay"_s);
                return first >= 0 && first < second && second < texts.indexOf(u"Cảm ơn"_s);
            };
            QTRY_VERIFY2(order(), qPrintable(shownTexts(page).join(u'|')));
            QCOMPARE(page->commentField()->text(), QString());
            return;
        }
        QTRY_COMPARE(f.noticeText(), notice);
        // On failure the old two comments remain, and the field holds the trimmed text rather than
        // what was typed.
        QCOMPARE(page->commentField()->text(), fieldAfter);
        QCOMPARE(page->comments().size(), 2);
    }

    void takenQuizStaysShutAndLeavingAQuizReloads()
    {
        auto* page = openLesson();
        QVERIFY(page);
        f.server->on("GET", u"/v1/class/test/42"_s).reply(200, R"({"test":{},"questions":[]})");
        const auto quizzes = shown<QWidget>(page, u"QuizCard"_s);
        // The first quiz is done, so clicking it pushes nothing. The 50 ms wait gives any push
        // time to happen before depth is checked.
        QTest::mouseClick(quizzes[0], Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(f.nav->depth(), 1);
        QTest::mouseClick(quizzes[1], Qt::LeftButton);
        QTRY_COMPARE(f.nav->depth(), 2);
        auto* test = qobject_cast<TestTakePage*>(f.nav->topPage());
        QVERIFY(test);
        QCOMPARE(test->testId(), u"42"_s);
        QCOMPARE(f.barTitle(), u"Bài KT"_s);
        // Left by the back arrow, without a result: the lesson loads again.
        f.back();
        // Leaving the test by the back arrow, without a result, refetches lesson 11, so its count
        // reaches 2.
        QTRY_COMPARE(f.count("GET", u"/v1/course/lesson/11"_s), 2);
    }
};

QTEST_MAIN(CoursesTest)
#include "courses_test.moc"
