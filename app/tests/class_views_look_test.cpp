// The class and course views in the light and dark themes at three widths:
// each face keeps the theme's page background where it draws nothing, and
// with LUMO_SCREENSHOT_DIR set every face is also saved there.

#include "class_views_fixture.h"
#include "screens/class_screen/certificate_page.h"
#include "screens/class_screen/class_detail_page.h"
#include "screens/class_screen/class_screen.h"
#include "screens/class_screen/course_detail_page.h"
#include "screens/class_screen/course_lesson_page.h"
#include "screens/class_screen/test_take_page.h"

#include <QDateTime>
#include <QJsonDocument>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;

class ClassViewsLookTest : public QObject {
    Q_OBJECT

    ClassViewsFixture f;

    // Resizes the window to each of three widths (500, 700, 1000) at a fixed height of 760 and
    // grabs it each time. When `page` is true, it checks one pixel against the theme's page
    // background. When LUMO_SCREENSHOT_DIR is set, it also saves the image. For example, name
    // "course" in the dark theme at 700 gives "course-dark-700.png".
    void shoot(const QString& name, bool page = true)
    {
        // Read once, before the loop. If it is empty or unset, the shots are only checked and
        // never written.
        const QString dir = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
        for (int w : {500, 700, 1000}) {
            f.scope->resize(w, 760);
            // A resize relayouts and repaints on later turns of the event loop, so the grab waits
            // for them.
            QTest::qWait(200);
            const QImage img = f.scope->grab().toImage();
            // A pushed page keeps the theme's page background where it draws nothing.
            if (page) {
                // The sample is two pixels in from the left edge and three up from the bottom, so
                // it stays clear of the window's outermost pixels.
                const QColor corner = img.pixelColor(2, img.height() - 3);
                // The expected colour is looked up from the navigator, so it follows whichever
                // theme `f.a11y->dark` selected.
                const QColor expected = LmThemeX::of(f.nav).pageBackground;
                // Each channel may differ by up to 2. On failure, the message names the colour
                // found and the face being shot.
                QVERIFY2(std::abs(corner.red() - expected.red()) <= 2 && std::abs(corner.green() - expected.green()) <= 2 &&
                             std::abs(corner.blue() - expected.blue()) <= 2,
                         qPrintable(corner.name() + u" on "_s + name));
            }
            // If writing the file fails, the test fails, so a bad directory shows up instead of
            // silently producing no images.
            if (!dir.isEmpty())
                QVERIFY(img.save(dir + u'/' + name + u'-' + (f.a11y->dark ? u"dark"_s : u"light"_s) + u'-' +
                                 QString::number(w) + u".png"_s));
        }
    }

    // Registers a canned reply for every path that everyFaceInBothThemes walks through. It runs
    // before anything is shown, so each page's first request finds its route.
    void serve()
    {
        auto& s = *f.server;
        // Two learning classes, one with archived 0 and one with archived 1, so the list shows
        // both states.
        s.on("GET", u"/v1/class/mine"_s)
            .reply(200, R"({"learning":[{"id":7,"name":"IELTS buổi tối","teacher":"Cô Lan","archived":0},)"
                        R"({"id":8,"name":"Tiếng Anh giao tiếp K12","teacher":"Thầy Minh","archived":1}]})");
        s.on("GET", u"/v1/class/7"_s)
            .reply(200, R"({"class":{"id":7,"name":"IELTS buổi tối"},)"
                        R"("assignments":[{"title":"Từ vựng tuần 1: Môi trường","termCount":12}]})");
        s.on("GET", u"/v1/class/7/materials"_s)
            .reply(200, R"({"materials":[{"title":"Thì hiện tại hoàn thành","body":"Dùng để nói về trải nghiệm và )"
                        R"(việc vừa xảy ra.","url":"https:\/\/example.com\/present-perfect"},{"title":"Cách viết mở bài"}]})");
        s.on("GET", u"/v1/class/7/tests"_s)
            .reply(200, R"({"tests":[{"id":31,"title":"Kiểm tra đầu vào","type":"placement","maxScore":10,"done":true,)"
                        R"("score":8,"myMax":10},{"id":32,"title":"Kiểm tra 15 phút: Unit 3","type":"quiz","maxScore":10}]})");
        // The deadline is computed from the current time, so the test page always sees it the same
        // fixed span in the future. There are four questions: mcq, truefalse, fill and one with no
        // kind. That count is what the test waits for after opening the test.
        s.on("GET", u"/v1/class/test/32"_s)
            .reply(200, R"({"test":{"deadline":)" + QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 754000) +
                            R"(},"questions":[{"id":1,"kind":"mcq","prompt":"She ___ to Hà Nội three times.","points":2,)"
                            R"("options":["has been","was","is"]},{"id":2,"kind":"truefalse","prompt":"Sustainable )"
                            R"(means bền vững.","points":1},{"id":3,"kind":"fill","prompt":"I am looking forward ___ )"
                            R"(meeting you.","points":1},{"id":4,"prompt":"Describe your hometown in two sentences.","points":5}]})");
        // The course has one unlocked chapter with 2 of 3 items done and one locked chapter with
        // an unlockAt and no items. The certificate is eligible, so the face includes the
        // certificate button.
        s.on("GET", u"/v1/course/9"_s)
            .reply(200, R"({"course":{"title":"Giao tiếp cơ bản","subtitle":"30 ngày tự tin nói tiếng Anh",)"
                        R"("description":"Chào hỏi, hỏi đường và gọi món.","outcomes":["Chào hỏi tự nhiên","Hỏi và chỉ đường"]},)"
                        R"("modules":[{"title":"Làm quen","doneCount":2,"itemCount":3,"items":[)"
                        R"({"id":11,"title":"Xin chào","type":"video","done":true},{"id":12,"title":"Đọc: Gặp gỡ",)"
                        R"("type":"reading","done":true},{"id":13,"title":"Từ vựng chào hỏi","type":"vocab"}]},)"
                        R"({"title":"Hỏi đường","locked":true,"unlockAt":1741132800000,"items":[]}],)"
                        R"("progress":{"done":2,"total":6,"percent":33},"rating":{"avg":4.7,"count":21},)"
                        R"("certificate":{"eligible":true}})");
        s.on("GET", u"/v1/course/lesson/11"_s)
            .reply(200, R"({"lesson":{"title":"Xin chào","type":"video","url":"https:\/\/videos.example\/hello",)"
                        R"("body":"Xem video rồi nhắc lại từng câu chào.","termCount":6},"tests":[{"id":41,)"
                        R"("title":"Quiz: chào hỏi","done":true,"score":4,"maxScore":5},{"id":42,"title":"Quiz: giới thiệu","maxScore":5}]})");
        s.on("GET", u"/v1/course/lesson/11/comments"_s)
            .reply(200, R"({"comments":[{"name":"Lan","createdAt":1741132800000,"body":"Video dễ hiểu quá!"},)"
                        R"({"name":"Minh","createdAt":1741219200000,"body":"Cảm ơn thầy."}]})");
    }

private Q_SLOTS:
    // init and cleanup wrap every data row, so the light and dark runs each get a fresh server,
    // registry entries and window.
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void everyFaceInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void everyFaceInBothThemes()
    {
        QFETCH(bool, dark);
        // Set before show, and read again by shoot to name the files.
        f.a11y->dark = dark;
        serve();
        // The class list is the navigator's root rather than a pushed page, so shoot skips the
        // background check for it.
        f.show(new ClassScreen, 700);
        QTest::qWait(300);
        shoot(u"classes"_s, false);

        // The bar starts with the pushed title. It changes to the class name only once /v1/class/7
        // has answered, so waiting on it waits for the load.
        f.nav->push(new ClassDetailPage(u"7"_s), u"Lớp học"_s);
        QTRY_COMPARE(f.barTitle(), u"IELTS buổi tối"_s);
        f.settle();
        // Clicks the first visible LectureCard so that the shot shows the page after that click.
        QTest::mouseClick(shown<QWidget>(f.nav, u"LectureCard"_s).first(), Qt::LeftButton);
        shoot(u"class-page"_s);

        TestTakePage::open(f.nav, u"32"_s, u"Kiểm tra 15 phút: Unit 3"_s);
        // Waits until all four served questions have cards, so the shot is not taken mid-load.
        QTRY_COMPARE(shown<QWidget>(f.nav, u"QuestionCard"_s).size(), 4);
        shoot(u"test"_s);
        // Two pops leave the test page and then the class page, returning to the class list before
        // the course is pushed.
        f.nav->pop();
        f.nav->pop();

        auto* course = new CourseDetailPage(u"9"_s);
        f.nav->push(course, u"Khóa học"_s);
        QTRY_VERIFY(!course->loading());
        // If the course page reports an error, the last requested path is printed to point at the
        // route that failed.
        QVERIFY2(!course->error(), qPrintable(f.server->requests().last().path));
        QTRY_COMPARE(f.barTitle(), u"Giao tiếp cơ bản"_s);
        shoot(u"course"_s);
        f.nav->push(new CourseLessonPage(u"11"_s, u"Giao tiếp cơ bản"_s), u"Giao tiếp cơ bản"_s);
        QTRY_COMPARE(f.barTitle(), u"Xin chào"_s);
        shoot(u"lesson"_s);
        // Back to the course page. The certificate page then gets its data straight from inline
        // JSON, with no server route.
        f.nav->pop();
        f.nav->push(new CertificatePage(QJsonDocument::fromJson(
                        R"({"issuedAt":1741132800000,"studentEmail":"an.nguyen@example.com",)"
                        R"("courseTitle":"Giao tiếp cơ bản","grade":92,"code":"LM-7Q2K"})").object()),
                    u"Chứng chỉ"_s);
        shoot(u"certificate"_s);
    }
};

QTEST_MAIN(ClassViewsLookTest)
#include "class_views_look_test.moc"
