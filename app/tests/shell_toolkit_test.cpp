// The window toolkit: pages with a back arrow that return a result, the
// bottom sheet, transient notices and the segmented switch.

#include "platform/services/registry.h"
#include "support/fake_services.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/navigator.h"
#include "toolkit/notice.h"
#include "toolkit/segmented_switch.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// The optional is set only when the push completes, so an empty one means the page is still open;
// the referenced objects must outlive the task.
QCoro::Task<> pushAndRecord(Navigator& nav, QWidget* page, std::optional<QVariant>& out)
{
    out = co_await nav.push(page);
}

QCoro::Task<> showSheetAndRecord(QWidget* anchor, QWidget* content, std::optional<QVariant>& out)
{
    // Same as pushAndRecord, for a sheet shown over anchor.
    out = co_await BottomSheet::show(anchor, content);
}

} // namespace

class ShellToolkitTest : public QObject {
    Q_OBJECT

    std::shared_ptr<test::FakeAccessibility> _a11y = std::make_shared<test::FakeAccessibility>();

private Q_SLOTS:
    void initTestCase()
    {
        // Cleared so only the accessibility fake is present and the toolkit is tested without the
        // app's stores.
        platform::registry().clear();
        platform::registry().provide<platform::Accessibility>(_a11y, u"a11y"_s);
    }

    void pushedPageReturnsItsResult()
    {
        auto* root = new QWidget;
        Navigator nav(root);
        nav.resize(600, 400);
        nav.show();
        std::optional<QVariant> result;
        auto* page = new QWidget;
        auto* inner = new QLineEdit(page);
        pushAndRecord(nav, page, result);
        QCOMPARE(nav.depth(), 1);
        QVERIFY(page->isVisible());
        // The root page is hidden while a page lies over it.
        QVERIFY(!root->isVisible());
        QVERIFY(!result);
        // Closed from a widget inside the page, with a value.
        Navigator::popFrom(inner, 42);
        // Retried because the awaiting task resumes after the pop.
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->toInt(), 42);
        QCOMPARE(nav.depth(), 0);
        QVERIFY(root->isVisible());
    }

    void backArrowClosesTopPageWithoutValue()
    {
        Navigator nav(new QWidget);
        nav.resize(600, 400);
        nav.show();
        std::optional<QVariant> first, second;
        pushAndRecord(nav, new QWidget, first);
        auto* top = new QWidget;
        pushAndRecord(nav, top, second);
        QCOMPARE(nav.depth(), 2);
        QCOMPARE(nav.topPage(), top);
        QList<QToolButton*> arrows;
        // Only visible arrows count, since hidden ones for lower pages may exist under the same
        // object name.
        for (auto* b : nav.findChildren<QToolButton*>(u"NavigatorBack"_s))
            if (b->isVisible())
                arrows << b;
        QCOMPARE(arrows.size(), 1);
        QCOMPARE(arrows.first()->toolTip(), u"Back"_s);
        QTest::mouseClick(arrows.first(), Qt::LeftButton);
        QTRY_VERIFY(second.has_value());
        // The back arrow closes the top page with an invalid value, while the page below stays
        // pending.
        QVERIFY(!second->isValid());
        QVERIFY(!first.has_value());
        QCOMPARE(nav.depth(), 1);
    }

    void pendingPushEndsWhenNavigatorGoes()
    {
        std::optional<QVariant> result;
        {
            // Destroying the navigator with a page still open ends that push.
            Navigator nav(new QWidget);
            pushAndRecord(nav, new QWidget, result);
        }
        QTRY_VERIFY(result.has_value());
        // The pending push is ended with an invalid value.
        QVERIFY(!result->isValid());
    }

    void ofFindsTheNearestNavigator()
    {
        auto* root = new QWidget;
        auto* child = new QWidget(root);
        Navigator nav(root);
        QCOMPARE(&Navigator::of(child), &nav);
        QWidget stray;
        // A widget under no navigator makes of throw.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, Navigator::of(&stray));
    }

    void sheetRisesCappedAndClosesOnEscape()
    {
        // The first flag is false here and true in the no-animation test below.
        _a11y->set(false, 1.0, false);
        QWidget window;
        window.resize(500, 600);
        auto* layout = new QVBoxLayout(&window);
        auto* below = new QLineEdit;
        layout->addWidget(below);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* tall = new QWidget;
        tall->setMinimumHeight(2000);
        auto* field = new QLineEdit(tall);
        std::optional<QVariant> result;
        showSheetAndRecord(below, tall, result);
        BottomSheet* sheet = BottomSheet::openOver(below);
        QVERIFY(sheet);
        // The sheet covers the whole window, with the panel inside it.
        QCOMPARE(sheet->geometry(), window.rect());
        // The rise animates when animations are on, and ends at the bottom edge.
        QTRY_COMPARE(sheet->panel()->geometry().bottom(), window.height() - 1);
        // Content 2000 pixels tall is capped at maxHeightFactor times the window's 600.
        QVERIFY(sheet->panel()->height() <= int(window.height() * BottomSheet::maxHeightFactor));
        // Opening moves focus to the first field of the content.
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(result.has_value());
        QVERIFY(!BottomSheet::openOver(below));
    }

    void sheetWithoutAnimationIsInPlaceAtOnceAndReturnsItsValue()
    {
        _a11y->set(true, 1.0, false);
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto* content = new QWidget;
        content->setFixedHeight(200);
        std::optional<QVariant> result;
        showSheetAndRecord(&window, content, result);
        BottomSheet* sheet = BottomSheet::openOver(&window);
        QVERIFY(sheet);
        // Without animation the panel is in its final place at once, so no retry is needed.
        QCOMPARE(sheet->panel()->geometry().bottom(), window.height() - 1);
        // The panel is no wider than 640 even in an 800 wide window.
        QVERIFY(sheet->panel()->width() <= 640);
        BottomSheet::close(content, u"saved"_s);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->toString(), u"saved"_s);
        // Animations go back on for later tests.
        _a11y->set(false, 1.0, false);
    }

    void sheetClosesOnScrimClick()
    {
        QWidget window;
        window.resize(600, 600);
        window.show();
        auto* content = new QWidget;
        content->setFixedHeight(150);
        std::optional<QVariant> result;
        showSheetAndRecord(&window, content, result);
        BottomSheet* sheet = BottomSheet::openOver(&window);
        // A click inside the panel, which holds the 150 tall content, must keep the sheet open.
        QTest::mouseClick(sheet->panel(), Qt::LeftButton, {}, QPoint(20, 60));
        QVERIFY(!result.has_value()); // a click on the sheet itself keeps it
        // Near the top of a 600 tall window, far above a 150 tall panel, so the click lands on the
        // scrim.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(300, 20));
        QTRY_VERIFY(result.has_value());
    }

    void noticeFloatsAndReplacesThePreviousOne()
    {
        QWidget window;
        window.resize(700, 500);
        window.show();
        Notice* first = Notice::show(&window, u"Đã lưu"_s);
        QCOMPARE(Notice::current(&window), first);
        // The notice floats inside the window, narrower than it.
        QVERIFY(first->geometry().bottom() < window.height());
        QVERIFY(first->width() < window.width());
        // Showing a second notice makes it the current one; its 50 ms life then deletes it,
        // emptying the QPointer.
        QPointer<Notice> second = Notice::show(&window, u"Đã xoá"_s, std::chrono::milliseconds(50));
        QCOMPARE(Notice::current(&window)->text(), u"Đã xoá"_s);
        QTRY_VERIFY(!second);
        // Once the last notice is gone the window has no current notice.
        QVERIFY(!Notice::current(&window));
    }

    void segmentedSwitchReportsOnlyUserChoices()
    {
        SegmentedSwitch s({u"Đăng nhập"_s, u"Đăng ký"_s});
        s.show();
        QSignalSpy changed(&s, &SegmentedSwitch::changed);
        s.setCurrentIndex(1);
        // Setting the index in code emits nothing; only clicks report.
        QCOMPARE(changed.count(), 0);
        QTest::mouseClick(s.segment(0), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), 0);
        // A click on the segment already chosen emits nothing.
        QTest::mouseClick(s.segment(0), Qt::LeftButton); // already selected
        QCOMPARE(changed.count(), 1);
        s.setEnabled(false);
        QTest::mouseClick(s.segment(1), Qt::LeftButton);
        // A disabled switch ignores clicks and keeps index 0.
        QCOMPARE(s.currentIndex(), 0);
    }
};

QTEST_MAIN(ShellToolkitTest)
#include "shell_toolkit_test.moc"
