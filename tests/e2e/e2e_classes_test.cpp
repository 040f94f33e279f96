// A class and a course against the real lumo-server, on a real display: a
// teacher makes a class and a test from a file with the server's commands; a
// learner joins by the code, takes the test and sees the graded result; then
// finishes a one-lesson course and sees its certificate.

#include "api.h"
#include "platform/services/registry.h"
#include "screens/class_screen/certificate_page.h"
#include "screens/class_screen/class_detail_page.h"
#include "screens/class_screen/class_screen.h"
#include "screens/class_screen/course_detail_page.h"
#include "screens/class_screen/course_lesson_page.h"
#include "screens/class_screen/courses_view.h"
#include "screens/class_screen/test_take_page.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/real_server.h"
#include "theme.h"
#include "toolkit/navigator.h"
#include "toolkit/segmented_switch.h"
#include "toolkit/styled_text.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// Prepares a class, a test and a course through the server's own command line, then drives the
// learner side through ClassScreen inside a Navigator. initTestCase creates a teacher account,
// parses the new class's id and join code from the command output, and writes JSON files for the
// test and course into a temporary directory. It then registers the learner through api(). The
// slots find widgets only by visible StyledText, button text or object name, and use the
// Navigator's depth to know which page is on top. They share _screen, _nav and _code and run in
// order: the first leaves the learner in the class, and the second starts from the class list.
constexpr int slow = 20000; // every step that goes to the server

// Only visible StyledText widgets count, so hidden pages and collapsed parts add nothing.
QStringList textsUnder(const QWidget* root)
{
    QStringList out;
    for (auto* t : root->findChildren<StyledText*>())
        if (t->isVisible())
            out << t->text();
    return out;
}

QPushButton* buttonUnder(const QWidget* root, const QString& text)
{
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

// Returns the visible widgets with this object name, in findChildren order.
QList<QWidget*> named(const QWidget* root, const QString& name)
{
    QList<QWidget*> out;
    for (auto* w : root->findChildren<QWidget*>(name))
        if (w->isVisible())
            out << w;
    return out;
}

} // namespace

class ClassesEndToEndTest : public QObject {
    Q_OBJECT

    test::RealServer _server;
    QTemporaryDir _files;
    std::unique_ptr<ThemeScope> _scope;
    Navigator* _nav = nullptr;
    ClassScreen* _screen = nullptr;
    QString _code;

    // Returns the file's full path, or an empty string when it cannot be opened.
    QString write(const QString& name, const QByteArray& json)
    {
        QFile f(_files.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(json);
        return f.fileName();
    }

    // Runs a teacher command as the teacher account. On a non-zero exit it logs stderr and returns
    // empty output, which callers check with isEmpty.
    QByteArray teacher(const QStringList& args)
    {
        const auto r = _server.run(QStringList{u"teacher"_s, u"--as"_s, u"co.lan@example.com"_s} + args);
        if (r.exitCode != 0)
            qWarning() << "teacher" << args << "failed:" << r.err;
        return r.exitCode == 0 ? r.out : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(_server.start(), _server.log().constData());
        // The new account's password is given on stdin.
        const auto made = _server.run({u"admin"_s, u"create-user"_s, u"co.lan@example.com"_s, u"--teacher"_s},
                                      "giao-vien-1\n");
        QVERIFY2(made.exitCode == 0, made.err.constData());

        const QByteArray created = teacher({u"create-class"_s, u"Lớp IELTS tối"_s});
        // Pulls the class id and the join code out of the create-class output.
        const auto match = QRegularExpression(u"created class (\\S+) .*join code (\\S+)"_s).match(QString::fromUtf8(created));
        QVERIFY2(match.hasMatch(), created.constData());
        const QString classId = match.captured(1);
        _code = match.captured(2);
        // The points total 2 + 1 + 1 = 4, which is the "4 điểm" and "4/4" checked later.
        const QString testFile = write(u"test.json"_s, R"({"title":"Kiểm tra 15 phút","type":"quiz","durationMin":15,)"
                                                       R"("questions":[)"
                                                       R"({"kind":"mcq","prompt":"Hello = ?","options":["tạm biệt","xin chào"],"answer":1,"points":2,"feedback":"Hello là lời chào."},)"
                                                       R"({"kind":"truefalse","prompt":"Nurse là y tá.","answer":true,"points":1,"feedback":"Nurse nghĩa là y tá."},)"
                                                       R"({"kind":"fill","prompt":"It is ___ the bank and the café.","answers":["between"],"points":1,"feedback":"between A and B: ở giữa."}]})");
        QVERIFY(!teacher({u"create-test"_s, classId, testFile}).isEmpty());
        const QString courseFile = write(
            u"course.json"_s, R"({"id":"e2e-short","title":"Khóa ngắn","subtitle":"Một bài đọc","level":"beginner",)"
                              R"("chapters":[{"title":"Làm quen","lessons":[)"
                              R"({"id":"e2e-short-1","title":"Chào hỏi","type":"reading","body":"Hello nghĩa là xin chào."}]}]})");
        QVERIFY(!teacher({u"create-course"_s, courseFile}).isEmpty());

        test::provideMemoryStores(std::make_shared<test::MemoryCredentialStore>());
        api().baseUrl = _server.origin() + u"/v1"_s;
        // The token is cleared, so the login comes only from this registration.
        api().token.reset();
        test::await(api().registerAccount(u"an.nguyen@example.com"_s, u"mat-khau-1"_s));
        QVERIFY(api().token);

        _scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(_scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        _screen = new ClassScreen;
        _nav = new Navigator(_screen);
        layout->addWidget(_nav);
        _scope->resize(800, 900);
        _scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(_scope.get()));
        _scope->activateWindow();
        // Waits for the first load from the server before any slot runs.
        QTRY_VERIFY_WITH_TIMEOUT(!_screen->loading(), slow);
    }

    void learnerJoinsTakesTheTestAndSeesTheResult()
    {
        QTRY_VERIFY(textsUnder(_screen).contains(u"Bạn chưa vào lớp nào."_s));
        // Typed as a person would: lower case, Enter to join.
        _screen->codeField()->setFocus();
        // The code is typed in lower case with spaces around it, so joining must trim it and
        // ignore case.
        QTest::keyClicks(_screen->codeField(), u" "_s + _code.toLower() + u" "_s);
        QTest::keyClick(_screen->codeField(), Qt::Key_Return);
        // Depth 1 means the class's detail page has been pushed.
        QTRY_COMPARE_WITH_TIMEOUT(_nav->depth(), 1, slow);
        auto* page = qobject_cast<ClassDetailPage*>(_nav->topPage());
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->loading(), slow);
        QVERIFY2(!page->error(), qPrintable(page->error().value_or(QString())));
        QTRY_COMPARE(named(page, u"TestCard"_s).size(), 1);
        QVERIFY(textsUnder(page).contains(u"Kiểm tra 15 phút"_s));
        QVERIFY(textsUnder(page).contains(u"4 điểm · Chưa làm"_s));

        QTest::mouseClick(named(page, u"TestCard"_s).first(), Qt::LeftButton);
        QTRY_COMPARE(_nav->depth(), 2);
        auto* test = qobject_cast<TestTakePage*>(_nav->topPage());
        QVERIFY(test);
        QTRY_VERIFY_WITH_TIMEOUT(!test->loading(), slow);
        QVERIFY2(!test->error(), qPrintable(test->error().value_or(QString())));
        QTRY_COMPARE(named(test, u"QuestionCard"_s).size(), 3);
        // The test has a time limit: the countdown runs.
        QVERIFY(test->banner());
        QVERIFY(test->secondsLeft() > 0);
        const auto cards = named(test, u"QuestionCard"_s);
        auto radio = [](QWidget* card, const QString& text) -> QRadioButton* {
            for (auto* r : card->findChildren<QRadioButton*>())
                if (r->text() == text)
                    return r;
            return nullptr;
        };
        // QTest clicks the centre by default; (8,8) lands near the left edge, where the radio's
        // indicator is drawn in a left-to-right layout.
        QTest::mouseClick(radio(cards[0], u"xin chào"_s), Qt::LeftButton, {}, QPoint(8, 8));
        QTest::mouseClick(radio(cards[1], u"Đúng"_s), Qt::LeftButton, {}, QPoint(8, 8));
        auto* fill = cards[2]->findChild<QLineEdit*>();
        QVERIFY(fill);
        QTest::keyClicks(fill, u"between"_s);
        // All three answers are correct (option 1, true, "between"), which is what gives 4/4 and
        // 2/2 for the first question.
        QTest::mouseClick(test->submitButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(test->result(), slow);
        QTRY_VERIFY(textsUnder(test).contains(u"4/4"_s));
        QVERIFY(textsUnder(test).contains(u"Câu 1: 2/2"_s));
        QVERIFY2(textsUnder(test).contains(u"Đúng. Hello là lời chào."_s), qPrintable(textsUnder(test).join(u'|')));

        QTest::mouseClick(buttonUnder(test, u"Xong"_s), Qt::LeftButton);
        QTRY_COMPARE(_nav->depth(), 1);
        // Back on the class page, the test card must show the submitted score.
        QTRY_VERIFY_WITH_TIMEOUT(textsUnder(page).contains(u"4 điểm · ✓ 4/4 điểm"_s), slow);
        // Popping back to the class list leaves depth 0, which the next slot relies on.
        _nav->pop();
        QTRY_COMPARE_WITH_TIMEOUT(named(_screen, u"ClassCard"_s).size(), 1, slow);
        QVERIFY(textsUnder(_screen).contains(u"Lớp IELTS tối"_s));
    }

    void learnerFinishesAShortCourseAndSeesTheCertificate()
    {
        // Segment 1 of the view switch shows the courses.
        QTest::mouseClick(_screen->viewSwitch()->segment(1), Qt::LeftButton);
        CoursesView* courses = _screen->coursesView();
        QVERIFY(courses);
        QTRY_VERIFY_WITH_TIMEOUT(!courses->loading(), slow);
        QVERIFY2(!courses->error(), _server.log().right(1500).constData());
        QWidget* card = nullptr;
        // Keeps the last course card whose texts include the course title, polling until one
        // appears.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (QWidget* c : named(courses, u"CourseCard"_s))
                if (textsUnder(c).contains(u"Khóa ngắn"_s))
                    card = c;
            return card != nullptr;
        }(), slow);
        QVERIFY2(card, qPrintable(textsUnder(courses).join(u'|')));
        // Enrolling pushes the course page at depth 1, because the class page was popped at the
        // end of the previous slot.
        QTest::mouseClick(buttonUnder(card, u"Đăng ký"_s), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(_nav->depth(), 1, slow);
        auto* coursePage = qobject_cast<CourseDetailPage*>(_nav->topPage());
        QVERIFY(coursePage);
        QTRY_VERIFY_WITH_TIMEOUT(!coursePage->loading(), slow);
        QTRY_VERIFY(textsUnder(coursePage).contains(u"Hoàn thành 0/1 mục · 0%"_s));
        // Nothing is finished yet, so there is no certificate button.
        QVERIFY(!buttonUnder(coursePage, u"Nhận chứng chỉ"_s));

        QTRY_COMPARE(named(coursePage, u"LessonRow"_s).size(), 1);
        QTest::mouseClick(named(coursePage, u"LessonRow"_s).first(), Qt::LeftButton);
        QTRY_COMPARE(_nav->depth(), 2);
        auto* lesson = qobject_cast<CourseLessonPage*>(_nav->topPage());
        QVERIFY(lesson);
        QTRY_VERIFY_WITH_TIMEOUT(!lesson->loading(), slow);
        QTRY_VERIFY(textsUnder(lesson).contains(u"Hello nghĩa là xin chào."_s));
        // The comment has spaces around it, and the page must show it trimmed.
        lesson->commentField()->setText(u"  Bài dễ hiểu.  "_s);
        QTest::keyClick(lesson->commentField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(textsUnder(lesson).contains(u"Bài dễ hiểu."_s), slow);

        _nav->pop();
        // Returning from the lesson must show the course as fully done, which brings up the
        // certificate button.
        QTRY_VERIFY_WITH_TIMEOUT(textsUnder(coursePage).contains(u"Hoàn thành 1/1 mục · 100%"_s), slow);
        QTRY_VERIFY(buttonUnder(coursePage, u"Nhận chứng chỉ"_s));
        QTest::mouseClick(buttonUnder(coursePage, u"Nhận chứng chỉ"_s), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(_nav->depth(), 2, slow);
        auto* certificate = qobject_cast<CertificatePage*>(_nav->topPage());
        QVERIFY(certificate);
        // The certificate shows the name before the '@' of the email, never the domain.
        QTRY_VERIFY(textsUnder(certificate).contains(u"Cấp cho: an.nguyen"_s));
        QVERIFY(textsUnder(certificate).contains(u"Khóa ngắn"_s));
        QVERIFY(!textsUnder(certificate).join(u'|').contains(u"example.com"_s));
    }

    void cleanupTestCase()
    {
        // The widgets are deleted before the server stops.
        _scope.reset();
        _server.stop();
    }
};

QTEST_MAIN(ClassesEndToEndTest)
#include "e2e_classes_test.moc"
