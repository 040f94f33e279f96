// The signed-in shell: layout by width, sections kept alive, the in-window
// shortcuts, the add sheet and the error card of a failing section.

#include "api.h"
#include "main.h"
#include "main_p.h"
#include "platform/services/registry.h"
#include "responsive.h"
#include "support/fake_services.h"
#include "theme.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/navigation.h"
#include "toolkit/navigator.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QFontDatabase>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using namespace Qt::StringLiterals;

// Registers WindowClass with the meta-type system so QTest::addColumn and QFETCH can carry it in
// the rows of windowClassBoundaries.
Q_DECLARE_METATYPE(lumo::WindowClass)

namespace {

// Hands out section factories that count how many times each section is built, so tests can tell a
// section kept alive from one built again.
struct Counting {
    // Build count per section index, all zero at the start of each test because init assigns a
    // fresh Counting.
    std::array<int, sectionCount> built{};
    // Section 4 throws while it is being built when `failing` is set.
    bool failing = false;

    // Each factory captures this, so the pointer stays valid only while this Counting object
    // lives; assigning `_count = {}` in init keeps the same object, so factories handed to an
    // earlier shell still point at live counters.
    SectionFactories factories()
    {
        SectionFactories f;
        for (int i = 0; i < sectionCount; ++i)
            f[i] = [this, i]() -> QWidget* {
                // The count goes up before the throw, so a failing section 4 still counts as built
                // once.
                ++built[i];
                if (failing && i == 4)
                    throw std::runtime_error("writing screen exploded");
                // Every section is a plain widget named sectionN with one line edit named "field",
                // which tests type into to see whether the same widget comes back.
                auto* w = new QWidget;
                w->setObjectName(u"section%1"_s.arg(i));
                auto* field = new QLineEdit(w);
                field->setObjectName(u"field"_s);
                return w;
            };
        return f;
    }
};

} // namespace

class ShellNavigationTest : public QObject {
    Q_OBJECT

    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();
    // Factories capture a pointer to this member, so it must stay in place; init resets it by
    // assignment, not by replacing the member.
    Counting _count;
    // Owns the whole widget tree of a test; resetting it in cleanup destroys the shell and
    // navigator, so the two raw pointers below are only valid between open and cleanup.
    std::unique_ptr<ThemeScope> _scope;
    Navigator* _nav = nullptr;
    RootShell* _shell = nullptr;

    // A signed-in shell inside a theme and a navigator, `width` wide.
    void open(int width = 1000)
    {
        // Assigning a new scope destroys any scope left from an earlier open in the same test.
        _scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(_scope.get());
        // Zero margins let the navigator take the whole width passed in, which the width-based
        // layout checks rely on.
        layout->setContentsMargins(0, 0, 0, 0);
        _shell = new RootShell(_count.factories());
        // The navigator takes the shell as its root page, so pages and sheets can be opened above
        // it.
        _nav = new Navigator(_shell);
        layout->addWidget(_nav);
        _scope->resize(width, 760);
        _scope->show();
        // Visibility and geometry are only meaningful once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(_scope.get()));
        // Boot must end first; sign-in then succeeds because init stored an lm_token item in the
        // memory store.
        QTRY_VERIFY(!_shell->isBooting());
        QVERIFY(_shell->isLoggedIn());
    }

    // Key events are sent to the focused widget, as real typing would be, falling back to the main
    // frame when the application has no focus widget.
    QWidget* focusTarget() const
    {
        QWidget* f = QApplication::focusWidget();
        return f ? f : _shell->mainFrame();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Services go into the registry once for the whole test case; every test then builds its
        // shell against these fakes.
        test::provideMemoryStores(_store);
        platform::registry().provide<platform::Accessibility>(
            std::make_shared<test::FakeAccessibility>(), u"a11y"_s);
    }

    void init()
    {
        _count = {};
        // A stored token makes each shell sign in on its own at start, without the login view.
        _store->items.insert(u"lm_token"_s, u"tok"_s);
        // Clearing the API's in-memory token makes each test start from the stored one rather than
        // from one left by an earlier test.
        api().token.reset();
    }

    void cleanup()
    {
        _scope.reset();
        // Both pointers dangle once the scope is gone, so they are cleared.
        _shell = nullptr;
        _nav = nullptr;
    }

    void windowClassBoundaries_data()
    {
        // Rows sit on both sides of each boundary: below 600 compact, 600 to 839 medium, 840 to
        // 1239 expanded, 1240 and up large.
        QTest::addColumn<int>("width");
        QTest::addColumn<WindowClass>("expected");
        QTest::newRow("599") << 599 << WindowClass::compact;
        QTest::newRow("600") << 600 << WindowClass::medium;
        QTest::newRow("839") << 839 << WindowClass::medium;
        QTest::newRow("840") << 840 << WindowClass::expanded;
        QTest::newRow("1239") << 1239 << WindowClass::expanded;
        QTest::newRow("1240") << 1240 << WindowClass::large;
    }
    void windowClassBoundaries()
    {
        QFETCH(int, width);
        QFETCH(WindowClass, expected);
        // Compared as text, so a failing row prints the class names.
        QCOMPARE(toString(windowClassOf(width)), toString(expected));
    }

    void windowClassText()
    {
        // The text form is the type name, a dot and the member name.
        QCOMPARE(toString(WindowClass::compact), u"WindowClass.compact"_s);
        QCOMPARE(toString(WindowClass::large), u"WindowClass.large"_s);
    }

    void navigationByWidth_data()
    {
        QTest::addColumn<int>("width");
        // Compact widths get a bottom bar, medium widths a narrow rail, and both expanded and
        // large widths an extended rail (1239 and 1240 give the same kind).
        QTest::addColumn<QString>("kind"); // bar, narrow, extended
        QTest::newRow("599 bar") << 599 << u"bar"_s;
        QTest::newRow("600 narrow rail") << 600 << u"narrow"_s;
        QTest::newRow("839 narrow rail") << 839 << u"narrow"_s;
        QTest::newRow("840 extended rail") << 840 << u"extended"_s;
        QTest::newRow("1239 extended rail") << 1239 << u"extended"_s;
        QTest::newRow("1240 extended rail") << 1240 << u"extended"_s;
    }
    void navigationByWidth()
    {
        QFETCH(int, width);
        QFETCH(QString, kind);
        open(width);
        auto* frame = _shell->mainFrame();
        // Both are looked up because either may exist while hidden, so each check asks for
        // visibility, not just presence.
        auto* bar = frame->findChild<NavigationBar*>();
        auto* rail = frame->findChild<NavigationRail*>();
        if (kind == u"bar") {
            QVERIFY(bar && bar->isVisible());
            QVERIFY(!rail || !rail->isVisible());
            // Below the sections, across the whole width.
            QCOMPARE(bar->mapTo(frame, QPoint(0, 0)).y() + bar->height(), frame->height());
            // Nine destinations, the same number the rail shows below.
            QCOMPARE(bar->count(), 9);
            // The add button floats over the sections, not over the bar.
            QTRY_VERIFY(frame->addButton()->geometry().bottom() < bar->mapTo(frame, QPoint(0, 0)).y());
            return;
        }
        QVERIFY(rail && rail->isVisible());
        QVERIFY(!bar || !bar->isVisible());
        QCOMPARE(rail->count(), 9);
        // The logo is found by object name; its accessible name tells the two rail forms apart.
        auto* logo = rail->findChild<QWidget*>(u"RailLogo"_s);
        QVERIFY(logo);
        if (kind == u"narrow") {
            QVERIFY(!rail->isExtended());
            QCOMPARE(logo->accessibleName(), u"LM"_s);
        } else {
            QVERIFY(rail->isExtended());
            QCOMPARE(logo->accessibleName(), u"Lumo"_s);
            // An extended rail is never narrower than its declared minimum.
            QVERIFY(rail->width() >= NavigationRail::extendedMinWidth);
        }
    }

    void resizingSwitchesNavigation()
    {
        open(1000);
        QVERIFY(_shell->mainFrame()->findChild<NavigationRail*>());
        // From 1000 (expanded, rail) down to 500 (compact, bar); retried because the navigation is
        // swapped after the resize is handled.
        _scope->resize(500, 760);
        QTRY_VERIFY(_shell->mainFrame()->findChild<NavigationBar*>()
                    && _shell->mainFrame()->findChild<NavigationBar*>()->isVisible());
        // The selection survives the change of navigation.
        _shell->select(5);
        _scope->resize(700, 760);
        QTRY_VERIFY(_shell->mainFrame()->findChild<NavigationRail*>());
        QTRY_COMPARE(_shell->mainFrame()->navigation()->currentIndex(), 5);
    }

    void sectionsBuiltOnFirstSelectionAndKeptAlive()
    {
        open();
        // Opening builds only section 0, the one selected at start.
        QCOMPARE(_count.built[0], 1);
        QCOMPARE(_count.built[2], 0);
        _shell->select(2);
        // Selecting builds at once, so a plain compare suffices here.
        QCOMPARE(_count.built[2], 1);
        QCOMPARE(_count.built[5], 0);
        auto* field = _shell->sectionView(2)->findChild<QLineEdit*>(u"field"_s);
        // The typed text marks this exact widget; finding it again later proves the section was
        // not rebuilt.
        QTest::keyClicks(field, u"hello"_s);

        // Chosen through the navigation, as a person would.
        QTest::mouseClick(_shell->mainFrame()->navigation()->destination(5), Qt::LeftButton);
        QCOMPARE(_shell->index(), 5);
        QCOMPARE(_count.built[5], 1);
        QVERIFY(!_shell->sectionView(2)->isVisible());
        QVERIFY(_shell->sectionView(5)->isVisible());

        QTest::mouseClick(_shell->mainFrame()->navigation()->destination(2), Qt::LeftButton);
        // Coming back builds nothing: both counts stay at one.
        QCOMPARE(_count.built[2], 1);
        QCOMPARE(_count.built[5], 1);
        QCOMPARE(_shell->sectionView(2)->findChild<QLineEdit*>(u"field"_s)->text(), u"hello"_s);
        QVERIFY(_shell->sectionView(2)->isVisible());
        // The visited set holds every section that was ever built: 0 at start, then 2 and 5.
        QCOMPARE(_shell->visited(), (std::set<int>{0, 2, 5}));
        // Unvisited sections have no view at all.
        QVERIFY(!_shell->sectionView(7));
    }

    void addButtonOnlyOnReviewAndWordbook()
    {
        open();
        auto* add = _shell->mainFrame()->addButton();
        // The tooltip names the Ctrl+N shortcut that ctrlNOpensSheetInExams exercises.
        QCOMPARE(add->toolTip(), u"Thêm từ (Ctrl+N)"_s);
        for (int i = 0; i < sectionCount; ++i) {
            _shell->select(i);
            // Only sections 0 and 1 show the button; every other index hides it.
            QCOMPARE(add->isVisible(), i == 0 || i == 1);
        }
        _shell->select(1);
        QTest::mouseClick(add, Qt::LeftButton);
        // Retried because the sheet may appear after the click is handled.
        QTRY_VERIFY(BottomSheet::openOver(_shell));
    }

    void shortcuts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // Ctrl with a digit 1 to 9 selects that digit minus one (ctrl+4 gives 3); ctrl+0, keypad
        // digits, any extra modifier, meta alone or no modifier leave the selection as it was.
        QTest::addColumn<int>("expectedIndex"); // -1: unchanged
        QTest::newRow("ctrl+1") << int(Qt::Key_1) << int(Qt::ControlModifier) << 0;
        QTest::newRow("ctrl+4") << int(Qt::Key_4) << int(Qt::ControlModifier) << 3;
        QTest::newRow("ctrl+9 settings") << int(Qt::Key_9) << int(Qt::ControlModifier) << 8;
        QTest::newRow("ctrl+0") << int(Qt::Key_0) << int(Qt::ControlModifier) << -1;
        QTest::newRow("keypad ctrl+3") << int(Qt::Key_3) << int(Qt::ControlModifier | Qt::KeypadModifier) << -1;
        QTest::newRow("ctrl+shift+3") << int(Qt::Key_3) << int(Qt::ControlModifier | Qt::ShiftModifier) << -1;
        QTest::newRow("ctrl+alt+3") << int(Qt::Key_3) << int(Qt::ControlModifier | Qt::AltModifier) << -1;
        QTest::newRow("meta+3") << int(Qt::Key_3) << int(Qt::MetaModifier) << -1;
        QTest::newRow("plain 3") << int(Qt::Key_3) << int(Qt::NoModifier) << -1;
    }
    void shortcuts()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, expectedIndex);
        open();
        // Starting at 6, which no row targets, so an unchanged index cannot be mistaken for a hit.
        _shell->select(6);
        QTest::keyClick(focusTarget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // A row with -1 expects the index to stay at 6.
        QCOMPARE(_shell->index(), expectedIndex < 0 ? 6 : expectedIndex);
        // No digit shortcut may open the add sheet by accident.
        QVERIFY(!BottomSheet::openOver(_shell));
    }

    void shortcutsWorkAtOnceAndFromInsideASection()
    {
        open();
        // The frame took the focus by itself.
        QTRY_VERIFY(_shell->mainFrame()->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(_shell->index(), 2);
        auto* field = _shell->sectionView(2)->findChild<QLineEdit*>(u"field"_s);
        field->setFocus();
        // From inside a line edit the shortcut still reaches the shell: ctrl+8 gives index 7.
        QTest::keyClick(field, Qt::Key_8, Qt::ControlModifier);
        QCOMPARE(_shell->index(), 7);
        QCOMPARE(field->text(), QString()); // nothing typed into the field
        // Held down: the key repeats the action.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier, QString(), true);
        QApplication::sendEvent(focusTarget(), &repeat);
        QCOMPARE(_shell->index(), 1);
    }

    void shortcutsWorkAtOnceWhenTheShellWasReadyBeforeItShowed()
    {
        // As at start-up: the window is up, and the shell finds a stored
        // session before its content is put on screen.
        _scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(_scope.get());
        _scope->resize(1000, 760);
        _scope->show();
        // The window must be active first, so focus can only come from the shell itself once it
        // shows.
        _scope->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_scope.get()));
        _shell = new RootShell(_count.factories());
        _nav = new Navigator(_shell);
        // Hidden until sign-in completes, so the session is found before the content is on screen.
        _nav->hide();
        layout->addWidget(_nav);
        QTRY_VERIFY(_shell->isLoggedIn());
        _nav->show();
        // Focus must arrive when the content is shown, not only at the moment sign-in completed.
        QTRY_VERIFY(_shell->mainFrame()->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(_shell->index(), 3);
    }

    void ctrlNOpensSheetInExams()
    {
        open();
        _shell->select(6);
        // Section 6 has no visible add button, yet Ctrl+N still opens the sheet.
        QVERIFY(!_shell->mainFrame()->addButton()->isVisible());
        QTest::keyClick(focusTarget(), Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(BottomSheet::openOver(_shell));
        BottomSheet* sheet = BottomSheet::openOver(_shell);
        // The first label inside the sheet's content carries the add title.
        QVERIFY(sheet->findChild<QLabel*>() && sheet->content()->findChildren<QLabel*>().first()->text() == u"Thêm từ"_s);
        // The panel is capped at 90 percent of the navigator's height.
        QTRY_VERIFY(sheet->panel()->height() <= int(_nav->height() * 0.9));
        // A rectangle's bottom is its top plus height minus one, so this puts the panel flush with
        // the sheet's lower edge.
        QTRY_COMPARE(sheet->panel()->geometry().bottom(), sheet->height() - 1);
        // While the sheet is open, the shortcuts of the frame below do nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_2, Qt::ControlModifier);
        // The open sheet takes the keys, so ctrl+2 leaves the index at 6.
        QCOMPARE(_shell->index(), 6);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!BottomSheet::openOver(_shell));
        QCOMPARE(_shell->index(), 6);
    }

    // The card's texts are set in the application's font, like every other
    // text, although the card sizes them itself.
    void errorCardTextIsInTheApplicationFont()
    {
        // When the application font is the system font, both renderings would match anyway and
        // prove nothing.
        if (fontFamily() == QFontDatabase::systemFont(QFontDatabase::GeneralFont).family())
            QSKIP("the application's font is not bundled in this build: both are the system font");
        // Section 4 now throws when built, so selecting it yields an error card as its view.
        _count.failing = true;
        open();
        _shell->select(4);
        auto* card = qobject_cast<detail::ErrorCard*>(_shell->sectionView(4));
        QVERIFY(card);
        // Lets pending layout and style updates land before the labels are rendered.
        QApplication::processEvents();
        const QList<QLabel*> texts = card->findChildren<QLabel*>();
        int compared = 0;
        for (QLabel* label : texts) {
            if (label->text().isEmpty())
                continue; // the icon
            // The same text, size and weight in the application's font, on
            // a label of the same geometry: the two must look alike.
            QLabel reference(label->text());
            // The reference label copies every look-setting of the card's label except the font
            // family, which comes from the application font.
            QFont font(fontFamily());
            font.setPixelSize(label->font().pixelSize());
            font.setBold(label->font().bold());
            reference.setFont(font);
            reference.setStyleSheet(label->styleSheet());
            reference.setAlignment(label->alignment());
            reference.setWordWrap(label->wordWrap());
            reference.resize(label->size());
            // Renders onto an opaque white image with children, so two labels compare pixel for
            // pixel.
            auto render = [](QWidget* w) {
                QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
                img.fill(Qt::white);
                w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
                return img;
            };
            QVERIFY2(render(label) == render(&reference), qPrintable(label->text()));
            ++compared;
        }
        // Exactly three labels with text must have been compared; fewer would mean a label went
        // missing.
        QCOMPARE(compared, 3);
    }

    void failingSectionShowsErrorCardOnlyThere()
    {
        _count.failing = true;
        open();
        _shell->select(4);
        auto* card = qobject_cast<detail::ErrorCard*>(_shell->sectionView(4));
        QVERIFY(card);
        QVERIFY(card->isVisible());
        // The card keeps the message of the exception that the factory threw.
        QCOMPARE(card->error(), u"writing screen exploded"_s);
        auto labels = card->findChildren<QLabel*>();
        auto has = [&](const QString& t) {
            return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == t; });
        };
        QVERIFY(has(u"Màn hình này gặp lỗi"_s));
        QVERIFY(has(u"writing screen exploded"_s));
        // The rest of the window goes on working.
        QTest::keyClick(focusTarget(), Qt::Key_6, Qt::ControlModifier);
        QCOMPARE(_shell->index(), 5);
        QVERIFY(_shell->sectionView(5)->isVisible());
        QVERIFY(!qobject_cast<detail::ErrorCard*>(_shell->sectionView(5)));
    }
};

// Creates the application object and runs every private slot above as a test; the moc include is
// needed because the Q_OBJECT class lives in this source file.
QTEST_MAIN(ShellNavigationTest)
#include "shell_navigation_test.moc"
