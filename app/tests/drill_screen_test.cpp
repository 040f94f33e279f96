// Drills: choosing a set, answering by mouse and keyboard, the score and its
// bands, word ordering and listening, against FakeServer.
#include "api.h"
#include "platform/services/registry.h"
#include "screens/drill_screen.h"
#include "screens/drill_screen_p.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// Builds a four-option multiple-choice item. answer is the zero-based index of the right option,
// so the default 1 is "goes", shown as "B. goes".
QJsonObject mcq(const QString& id, int answer = 1, const QString& skill = u"grammar"_s)
{
    return QJsonObject{{u"id"_s, id},
                       {u"level"_s, u"B1"_s},
                       {u"skill"_s, skill},
                       {u"type"_s, u"mcq"_s},
                       {u"prompt"_s, u"She ___ to school every day."_s},
                       {u"options"_s, QJsonArray{u"go"_s, u"goes"_s, u"going"_s, u"gone"_s}},
                       {u"answer"_s, answer},
                       {u"explanationVi"_s, u"Chủ ngữ \"She\" là ngôi thứ ba số ít nên thêm -s: goes."_s}};
}

// Builds an ordering item. options hold the words in sentence order, and the card's shuffle
// decides how they appear in the bank.
QJsonObject ordering(const QJsonArray& words)
{
    return QJsonObject{{u"id"_s, u"order-a2-001"_s}, {u"level"_s, u"A2"_s},         {u"skill"_s, u"order"_s},
                       {u"type"_s, u"order"_s},      {u"prompt"_s, u"Tôi thích trà."_s}, {u"options"_s, words},
                       {u"explanationVi"_s, u"Chủ ngữ + động từ + tân ngữ."_s}};
}

// Wraps the items in the {"items": [...]} body used to answer the exercises endpoint.
QByteArray itemsBody(const QJsonArray& items) { return QJsonDocument(QJsonObject{{u"items"_s, items}}).toJson(); }

} // namespace

// Each slot opens a new screen in a ThemeScope with a new FakeServer and audio factory. The
// credential store and accessibility fake last for the whole run, so cleanup returns accessibility
// to its non-dark defaults.
class DrillScreenTest : public QObject {
    Q_OBJECT
    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();
    // Remade in init, so the count of made players starts at zero in each test.
    std::shared_ptr<test::FakeAudioPlayerFactory> _players;
    std::shared_ptr<test::FakeAccessibility> _a11y = std::make_shared<test::FakeAccessibility>();
    std::unique_ptr<test::FakeServer> _server;
    std::unique_ptr<ThemeScope> _scope;
    // Owned through the layout by _scope, and set back to null in cleanup after the scope is
    // destroyed.
    DrillScreen* _screen = nullptr;

    // The screen fills a ThemeScope through a margin-free layout. The window must be exposed
    // before clicks and grabs act on it.
    void open()
    {
        _scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(_scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        _screen = new DrillScreen;
        _screen->setAutoFillBackground(true); // as the shell's page behind the section
        layout->addWidget(_screen);
        _scope->resize(700, 900);
        _scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(_scope.get()));
    }

    // Matches the exact text and skips hidden buttons, so widgets kept for another state do not
    // count.
    QList<QAbstractButton*> visibleButtons(const QString& text) const
    {
        QList<QAbstractButton*> out;
        for (auto* b : _scope->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text() == text)
                out.push_back(b);
        return out;
    }
    // Returns null when the text is missing or matches more than one button, so a test that
    // expects one button fails instead of picking the wrong one.
    QAbstractButton* button(const QString& text) const
    {
        const auto all = visibleButtons(text);
        return all.size() == 1 ? all.front() : nullptr;
    }
    // Also matches accessibleName, so a label can be found by its spoken name even when its
    // displayed text differs.
    bool shows(const QString& text) const
    {
        for (auto* l : _scope->findChildren<QLabel*>())
            if (l->isVisible() && (l->text() == text || l->accessibleName() == text))
                return true;
        return false;
    }
    // Fails the test, naming the text, when the button is absent, duplicated or disabled.
    void click(const QString& text)
    {
        auto* b = button(text);
        QVERIFY2(b, qPrintable(text));
        QVERIFY2(b->isEnabled(), qPrintable(text));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Sends the key to whichever widget has focus, so keyboard tests depend on the screen keeping
    // focus where it handles keys.
    void key(Qt::Key k)
    {
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, k);
    }
    // Starts a set that the server answers with `items`.
    void startWith(const QJsonArray& items)
    {
        // The route is replaced on each call, so it answers the next fetch. loading() turning
        // false means the reply has been handled.
        _server->on("GET", u"/v1/content/exercises"_s).reply(200, itemsBody(items));
        click(u"Bắt đầu"_s);
        QTRY_VERIFY(!_screen->loading());
    }
    // The fill of a button as drawn, at its left edge inside the border.
    QColor fillOf(QAbstractButton* b) const
    {
        // grab() paints the button as it stands, so the sampled colour reflects its current answer
        // state.
        const QImage img = b->grab().toImage();
        return img.pixelColor(6, img.height() / 2);
    }

private Q_SLOTS:
    // Registered once for the whole run, while the audio factory is replaced in each init.
    void initTestCase()
    {
        test::provideMemoryStores(_store);
        platform::registry().provide<platform::Accessibility>(_a11y, u"a11y"_s);
    }

    void init()
    {
        _players = std::make_shared<test::FakeAudioPlayerFactory>();
        platform::registry().provide<platform::AudioPlayerFactory>(_players, u"audio"_s);
        _server = std::make_unique<test::FakeServer>();
        // The screen is built with no client, so the shared api() is pointed at this test's server
        // and given a token.
        api().baseUrl = _server->baseUrl();
        api().token = u"tok"_s;
        // Clears any shuffle a previous test installed.
        detail::QuestionCard::setShuffle({});
        open();
    }

    void cleanup()
    {
        // Back to light with the default scale before the scope goes, so the next test starts in
        // light.
        _a11y->set(false, 1.0, false);
        _scope.reset();
        _screen = nullptr;
        _server.reset();
    }

    // Level and skill chips behave as single-choice groups, starting on B1 and all skills, and
    // clicking a checked chip leaves it checked. The query always asks for 10 items and adds level
    // and skill only when one is chosen.
    void chipsKeepOneSelectionPerGroupAndAskForTheChosenSet()
    {
        const auto checked = [&](const QString& label) { return button(label) && button(label)->isChecked(); };
        QVERIFY(checked(u"B1"_s));
        QVERIFY(checked(u"Tất cả"_s));
        QVERIFY(!checked(u"Mọi trình độ"_s));
        click(u"A2"_s);
        QVERIFY(checked(u"A2"_s));
        QVERIFY(!checked(u"B1"_s));
        click(u"A2"_s); // the selected chip stays selected
        QVERIFY(checked(u"A2"_s));
        click(u"Sắp xếp câu"_s);
        QVERIFY(!checked(u"Tất cả"_s));
        // An empty set still makes the request, whose path carries the filters.
        startWith({});
        QCOMPARE(_server->requests().last().path, u"/v1/content/exercises?limit=10&level=A2&skill=order"_s);
        click(u"Mọi trình độ"_s);
        click(u"Tất cả"_s);
        startWith({});
        QCOMPARE(_server->requests().last().path, u"/v1/content/exercises?limit=10"_s);
    }

    // The 300 ms reply delay keeps loading true long enough to see the spinner take the start
    // label's place.
    void anEmptySetLeavesTheSetupWithoutAMessage()
    {
        _server->on("GET", u"/v1/content/exercises"_s).reply(200, itemsBody({})).delay(std::chrono::milliseconds(300));
        click(u"Bắt đầu"_s);
        QVERIFY(_screen->loading());
        QVERIFY(visibleButtons(u"Bắt đầu"_s).isEmpty()); // the spinner replaces the label
        QTRY_VERIFY(!_screen->loading());
        QVERIFY(button(u"Bắt đầu"_s) && button(u"Bắt đầu"_s)->isEnabled());
        // An empty set is not an error: no message appears, no card is built, and the start button
        // can be used again.
        QVERIFY(!shows(u"Không tải được bài tập. Kiểm tra mạng rồi thử lại."_s));
        QVERIFY(!_screen->card());
    }

    // A failed fetch shows its message on the setup panel only; the message does not appear inside
    // a set that has started.
    void aFailedFetchIsReportedOnTheSetupOnly()
    {
        _server->on("GET", u"/v1/content/exercises"_s).reply(500, R"({"error":"internal"})");
        click(u"Bắt đầu"_s);
        QTRY_VERIFY(shows(u"Không tải được bài tập. Kiểm tra mạng rồi thử lại."_s));
        QVERIFY(button(u"Bắt đầu"_s)->isEnabled());

        // From the score panel, a failing new set leaves the panel and the old score.
        startWith({mcq(u"g1"_s)});
        QVERIFY(!shows(u"Không tải được bài tập. Kiểm tra mạng rồi thử lại."_s));
        // Key 2 picks the second option, which is right for mcq's default answer, and Return moves
        // on to the score.
        key(Qt::Key_2);
        key(Qt::Key_Return);
        QTRY_VERIFY(shows(u"Đúng 100%. Tốt lắm!"_s));
        // A 200 reply whose body is not JSON counts as a failed fetch.
        _server->on("GET", u"/v1/content/exercises"_s).reply(200, "not json");
        click(u"Làm bộ mới cùng cài đặt"_s);
        QTRY_VERIFY(!_screen->loading());
        // The old 1/1 score stays after the failed refetch, and the message appears only back on
        // the setup panel.
        QVERIFY(shows(u"1/1"_s));
        QVERIFY(shows(u"Đúng 100%. Tốt lắm!"_s));
        click(u"Chọn bộ khác"_s);
        QTRY_VERIFY(button(u"Bắt đầu"_s));
        QVERIFY(shows(u"Không tải được bài tập. Kiểm tra mạng rồi thử lại."_s));
    }

    // The percentage is correct/total rounded half up: 9/13 = 69.2 gives 69, 7/18 = 38.9 gives 39,
    // and 1/8 = 12.5 gives 13. 70 and above is high and gets the praise text. 40 to 69 is mid and
    // below 40 is low, and both get the practice text.
    void scoreBands_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("correct");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("band");
        QTest::newRow("all right") << 4 << 4 << u"Đúng 100%. Tốt lắm!"_s << int(detail::ScoreBand::high);
        QTest::newRow("70 %") << 10 << 7 << u"Đúng 70%. Tốt lắm!"_s << int(detail::ScoreBand::high);
        QTest::newRow("69 %") << 13 << 9 << u"Đúng 69%. Luyện thêm nhé!"_s << int(detail::ScoreBand::mid);
        QTest::newRow("39 %") << 18 << 7 << u"Đúng 39%. Luyện thêm nhé!"_s << int(detail::ScoreBand::low);
        QTest::newRow("40 % is orange") << 5 << 2 << u"Đúng 40%. Luyện thêm nhé!"_s << int(detail::ScoreBand::mid);
        QTest::newRow("half rounds up") << 8 << 1 << u"Đúng 13%. Luyện thêm nhé!"_s << int(detail::ScoreBand::low);
    }
    void scoreBands()
    {
        QFETCH(int, total);
        QFETCH(int, correct);
        QFETCH(QString, text);
        QFETCH(int, band);
        QJsonArray items;
        for (int i = 0; i < total; ++i)
            items.push_back(mcq(u"g%1"_s.arg(i)));
        startWith(items);
        for (int i = 0; i < total; ++i) {
            // Waits for each new card before answering, because moving on replaces the card.
            QTRY_VERIFY(_screen->card() && _screen->index() == i);
            // 2 is "B. goes", the right one; 3 is wrong.
            key(i < correct ? Qt::Key_2 : Qt::Key_3);
            // A choice key answers at once, and Return then moves on.
            QVERIFY(_screen->card()->answered());
            key(Qt::Key_Return);
        }
        QTRY_VERIFY(shows(text));
        QVERIFY(shows(u"%1/%2"_s.arg(correct).arg(total)));
        QCOMPARE(_screen->answeredCount(), total);
        QLabel* count = _scope->findChild<QLabel*>(u"scoreCount"_s);
        count->ensurePolished();
        // High draws the count green, mid draws it orange, and low uses the theme's error colour.
        // rgb() leaves alpha out of the comparison.
        const QColor expected = band == int(detail::ScoreBand::high) ? QColor(0xFF4CAF50)
                                : band == int(detail::ScoreBand::mid) ? QColor(0xFFFF9800)
                                                                      : LmThemeX::of(_screen).scheme.error;
        QCOMPARE(count->palette().color(QPalette::WindowText).rgb(), expected.rgb());
    }

    void letterKeysPickAndTheLastCardLeadsToTheResult()
    {
        // Letter keys pick options just as digits do. g2 has answer 3, so D is its right option.
        // The next button keeps its "next" label until the last card, where it becomes the result
        // button.
        startWith({mcq(u"g1"_s), mcq(u"g2"_s, 3)});
        QVERIFY(shows(u"Câu 1/2 · B1 · Ngữ pháp"_s));
        key(Qt::Key_B);
        QVERIFY(_screen->card()->correct());
        QVERIFY(button(u"Câu tiếp →"_s));
        key(Qt::Key_Enter);
        QTRY_VERIFY(shows(u"Câu 2/2 · B1 · Ngữ pháp"_s));
        QVERIFY(!_screen->card()->answered()); // a fresh card
        // E is past the fourth option and is ignored.
        key(Qt::Key_E); // past the last option: nothing
        QVERIFY(!_screen->card()->answered());
        key(Qt::Key_D);
        QVERIFY(button(u"Xem kết quả"_s));
        // Both picks were right, hence 2.
        QCOMPARE(_screen->correctCount(), 2);
    }

    // The explanation appears only after answering. A wrong pick disables every option, tints the
    // pick red and the right option green, and leaves the rest neutral.
    void aWrongChoiceMarksThePickAndTheRightOption()
    {
        startWith({mcq(u"g1"_s)});
        QVERIFY(!shows(u"Chủ ngữ \"She\" là ngôi thứ ba số ít nên thêm -s: goes."_s));
        click(u"C. going"_s);
        QVERIFY(shows(u"✗ Chưa đúng"_s));
        QVERIFY(shows(u"Chủ ngữ \"She\" là ngôi thứ ba số ít nên thêm -s: goes."_s));
        for (const QString& o : {u"A. go"_s, u"B. goes"_s, u"C. going"_s, u"D. gone"_s})
            QVERIFY(!button(o)->isEnabled());
        const QColor right = fillOf(button(u"B. goes"_s));
        const QColor wrong = fillOf(button(u"C. going"_s));
        const QColor plain = fillOf(button(u"A. go"_s));
        // A margin of 8 keeps anti-aliasing and theme tints from passing as marks. Neutral means
        // red and green are within 8 of each other.
        QVERIFY2(right.green() > right.red() + 8, qPrintable(right.name()));
        QVERIFY2(wrong.red() > wrong.green() + 8, qPrintable(wrong.name()));
        QVERIFY2(qAbs(plain.red() - plain.green()) < 8, qPrintable(plain.name()));
        QCOMPARE(_screen->correctCount(), 0);
        QCOMPARE(_screen->answeredCount(), 1);
    }

    // With a right pick only that option is tinted, and the other three stay neutral.
    void aRightChoiceMarksOnlyThatOption()
    {
        startWith({mcq(u"g1"_s)});
        click(u"B. goes"_s);
        QVERIFY(shows(u"✓ Chính xác!"_s));
        QVERIFY(fillOf(button(u"B. goes"_s)).green() > fillOf(button(u"B. goes"_s)).red() + 8);
        for (const QString& o : {u"A. go"_s, u"C. going"_s, u"D. gone"_s}) {
            const QColor c = fillOf(button(o));
            QVERIFY2(qAbs(c.red() - c.green()) < 8, qPrintable(o + u' ' + c.name()));
        }
    }

    // At 360 px wide the long option wraps to at least two text lines plus 20 px, while a short
    // option keeps the 48 px single-line height.
    void aLongOptionWrapsInsteadOfBeingCut()
    {
        QJsonObject item = mcq(u"r1"_s, 0, u"reading"_s);
        item[u"passage"_s] = u"A short talk."_s;
        const QString longer = u"Part of the effect credited to real drugs may come from the treatment setting itself."_s;
        item[u"options"_s] = QJsonArray{longer, u"No."_s, u"Yes."_s};
        startWith({item});
        _scope->resize(360, 900);
        QAbstractButton* b = button(u"A. "_s + longer);
        QVERIFY(b);
        // QTRY is needed because the new layout after the resize is applied in the event loop.
        QTRY_VERIFY2(b->height() >= 2 * b->fontMetrics().height() + 20, qPrintable(QString::number(b->height())));
        QCOMPARE(button(u"B. No."_s)->height(), 48);
    }

    // The tapped words must match the sentence exactly, with case counted and every word placed.
    // Equal words are interchangeable, so either copy may go first.
    void wordOrdering_data()
    {
        QTest::addColumn<QStringList>("sentence");
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<bool>("right");
        const QStringList tea{u"I"_s, u"like"_s, u"green"_s, u"tea"_s};
        QTest::newRow("in order") << tea << tea << true;
        QTest::newRow("out of order") << tea << QStringList{u"I"_s, u"green"_s, u"like"_s, u"tea"_s} << false;
        QTest::newRow("partial line") << tea << QStringList{u"I"_s, u"like"_s} << false;
        QTest::newRow("case matters") << QStringList{u"Tom"_s, u"met"_s, u"tom"_s} << QStringList{u"tom"_s, u"met"_s, u"Tom"_s}
                                      << false;
        // Either copy of a repeated word may go first.
        QTest::newRow("repeated word") << QStringList{u"that"_s, u"is"_s, u"that"_s}
                                       << QStringList{u"that"_s, u"is"_s, u"that"_s} << true;
    }
    void wordOrdering()
    {
        QFETCH(QStringList, sentence);
        QFETCH(QStringList, taps);
        QFETCH(bool, right);
        // The bank comes out reversed, so every tap has to find its chip by text, not by position.
        detail::QuestionCard::setShuffle([](QStringList words) {
            std::reverse(words.begin(), words.end());
            return words;
        });
        startWith({ordering(QJsonArray::fromStringList(sentence))});
        QVERIFY(shows(u"Câu 1/1 · A2 · Sắp xếp câu"_s));
        QVERIFY(!button(u"Kiểm tra"_s)->isEnabled());
        for (const QString& w : taps) {
            // Among equal words, the last copy in the bank: the two copies swap places.
            const auto candidates = visibleButtons(w);
            QAbstractButton* chip = nullptr;
            // Chips already placed carry inLine=true. The loop keeps the last candidate that is
            // still in the bank.
            for (auto* c : candidates)
                if (!c->property("inLine").toBool())
                    chip = c;
            QVERIFY2(chip, qPrintable(w));
            const auto before = _screen->card()->line().size();
            QTest::mouseClick(chip, Qt::LeftButton);
            // Each tap must add exactly one word before the next tap is made.
            QTRY_COMPARE(_screen->card()->line().size(), before + 1);
        }
        QTRY_COMPARE(_screen->card()->line(), taps);
        click(u"Kiểm tra"_s);
        // After checking, the verdict and the full right sentence are shown, the check and clear
        // buttons disappear, and every chip is disabled.
        QVERIFY(shows(right ? u"✓ Chính xác!"_s : u"✗ Chưa đúng"_s));
        QVERIFY(shows(u"Câu đúng: "_s + sentence.join(u' ')));
        QVERIFY(visibleButtons(u"Kiểm tra"_s).isEmpty());
        QVERIFY(visibleButtons(u"Xóa"_s).isEmpty());
        for (const QString& w : sentence)
            for (auto* c : visibleButtons(w))
                QVERIFY(!c->isEnabled());
    }

    void aPlacedWordGoesBackAndClearReshuffles()
    {
        int calls = 0;
        // The shuffle reverses only on even calls, so the first bank keeps its order and the
        // second call, made by clearing, reverses it.
        detail::QuestionCard::setShuffle([&calls](QStringList words) {
            if (++calls % 2 == 0)
                std::reverse(words.begin(), words.end());
            return words;
        });
        startWith({ordering({u"I"_s, u"like"_s, u"tea"_s})});
        QCOMPARE(_screen->card()->bank(), (QStringList{u"I"_s, u"like"_s, u"tea"_s}));
        QTest::mouseClick(button(u"like"_s), Qt::LeftButton);
        QTRY_COMPARE(_screen->card()->line(), QStringList{u"like"_s});
        QVERIFY(button(u"Kiểm tra"_s)->isEnabled());
        // Tapping it in the line puts it back at the end of the bank.
        QTest::mouseClick(button(u"like"_s), Qt::LeftButton);
        QTRY_COMPARE(_screen->card()->bank(), (QStringList{u"I"_s, u"tea"_s, u"like"_s}));
        QTest::mouseClick(button(u"I"_s), Qt::LeftButton);
        QTRY_COMPARE(_screen->card()->line(), QStringList{u"I"_s});
        click(u"Xóa"_s);
        QTRY_VERIFY(_screen->card()->line().isEmpty());
        QCOMPARE(_screen->card()->bank(), (QStringList{u"tea"_s, u"like"_s, u"I"_s}));
        // With the line empty, checking is disabled again and the card stays unanswered.
        QVERIFY(!button(u"Kiểm tra"_s)->isEnabled());
        QVERIFY(!_screen->card()->answered());
    }

    // One player serves the card and plays on every press. The button text changes after the first
    // play. A failed play shows a message that the next good press removes. The transcript appears
    // only after answering, and the player is freed with its card.
    void listeningPlaysOnEveryPressAndRevealsTheTranscriptAfterwards()
    {
        QJsonObject item = mcq(u"l1"_s, 0, u"listening"_s);
        item[u"passage"_s] = u"The train to Hanoi leaves at nine."_s;
        item[u"audioUrl"_s] = _server->origin() + u"/v1/audio/listening/l1.wav"_s;
        startWith({item});
        QVERIFY(shows(u"Câu 1/1 · B1 · Nghe hiểu"_s));
        QVERIFY(shows(u"🎧 Nghe rồi chọn đáp án"_s));
        QVERIFY(!shows(u"The train to Hanoi leaves at nine."_s));
        QAbstractButton* listen = _scope->findChild<QAbstractButton*>(u"listenButton"_s);
        QVERIFY(listen && listen->isVisible());
        QTest::mouseClick(listen, Qt::LeftButton);
        QTest::mouseClick(listen, Qt::LeftButton);
        // Two presses made only one player, which plays on each press.
        QCOMPARE(_players->made.size(), 1);
        QTRY_COMPARE(_players->made.last()->played.size(), 2);
        QCOMPARE(_players->made.last()->played.last(), QUrl(item[u"audioUrl"_s].toString()));
        QCOMPARE(listen->text(), u"Nghe (bấm để nghe lại)"_s);
        QVERIFY(!listen->icon().isNull());
        // A recording that cannot be opened says so; the next press tries again.
        const QString failed = u"Không phát được âm thanh. Kiểm tra mạng rồi bấm nghe lại."_s;
        QVERIFY(!shows(failed));
        // Makes the next play fail.
        _players->made.last()->failing = true;
        QTest::mouseClick(listen, Qt::LeftButton);
        QTRY_VERIFY(shows(failed));
        _players->made.last()->failing = false;
        QTest::mouseClick(listen, Qt::LeftButton);
        QTRY_COMPARE(_players->made.last()->played.size(), 3);
        QVERIFY(!shows(failed));
        key(Qt::Key_1);
        QVERIFY(shows(u"Nội dung nghe: The train to Hanoi leaves at nine."_s));
        // The QPointer turns null when the player is deleted, which is how its release is seen
        // after Return moves on.
        QPointer<test::FakeAudioPlayer> player = _players->made.last();
        key(Qt::Key_Return);
        QTRY_VERIFY(!player); // released with its card
    }

    // An empty audioUrl means no listen button, and the passage shows up front as text. Without a
    // prompt, the prompt label stays visible but empty. Without an explanation, no label is added
    // to the feedback.
    void listeningWithoutAudioShowsItsTranscriptAsAPassage()
    {
        QJsonObject item = mcq(u"l1"_s, 0, u"listening"_s);
        item[u"passage"_s] = u"The shop opens at eight."_s;
        item[u"audioUrl"_s] = u""_s;
        item.remove(u"prompt"_s);
        item.remove(u"explanationVi"_s);
        startWith({item});
        QVERIFY(!_scope->findChild<QAbstractButton*>(u"listenButton"_s));
        QVERIFY(shows(u"The shop opens at eight."_s));
        QLabel* prompt = _scope->findChild<QLabel*>(u"prompt"_s);
        QVERIFY(prompt && prompt->isVisible() && prompt->text().isEmpty());
        key(Qt::Key_1);
        QVERIFY(shows(u"Nội dung nghe: The shop opens at eight."_s));
        // No empty explanation line: verdict, transcript, button.
        QWidget* feedback = _scope->findChild<QWidget*>(u"feedback"_s);
        // Two labels remain, the verdict and the transcript; the button is not a QLabel.
        QCOMPARE(feedback->findChildren<QLabel*>().size(), 2);
    }

    // Two items that share an id still give two cards, and the second one starts unanswered.
    void theSameIdTwiceStillGetsAFreshCard()
    {
        startWith({mcq(u"same"_s), mcq(u"same"_s)});
        key(Qt::Key_2);
        key(Qt::Key_Return);
        QTRY_COMPARE(_screen->index(), 1);
        QTRY_VERIFY(_screen->card() && !_screen->card()->answered());
        QVERIFY(shows(u"Câu 2/2 · B1 · Ngữ pháp"_s));
    }
    // Light and dark: colours set on the card follow a theme switch. With
    // LUMO_SCREENSHOT_DIR set, the faces are also saved there.
    void coloursFollowTheThemeAndTheFacesCanBeSaved()
    {
        // When the variable is empty or unset, nothing is saved.
        const QString dir = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
        const auto save = [&](const QString& name) {
            if (!dir.isEmpty())
                QVERIFY(_scope->grab().save(dir + u'/' + name + u".png"_s));
        };
        QJsonObject reading = mcq(u"r1"_s, 2, u"reading"_s);
        reading[u"passage"_s] = u"Tom works in a small café near the station. He starts at six in the morning, "
                                "so he goes to bed early every night."_s;
        reading[u"prompt"_s] = u"Why does Tom go to bed early?"_s;
        reading[u"options"_s] = QJsonArray{u"He is often ill."_s, u"He lives far away."_s,
                                           u"He starts work very early."_s, u"He works at night."_s};
        reading[u"explanationVi"_s] = u"Câu thứ hai nói anh ấy bắt đầu làm lúc sáu giờ sáng (\"He starts at six "
                                      "in the morning, so...\"), nên phải đi ngủ sớm."_s;
        QJsonObject order = ordering({u"I"_s, u"have"_s, u"lived"_s, u"here"_s, u"for"_s, u"two"_s, u"years"_s});
        order[u"prompt"_s] = u"Tôi đã sống ở đây được hai năm."_s;
        // Each theme pass runs a full set: a wrong reading pick, then an ordering answered right,
        // for 1/2 = 50%, which is mid.
        for (const bool dark : {false, true}) {
            const QString theme = dark ? u"dark"_s : u"light"_s;
            _a11y->set(false, 1.0, dark);
            QTRY_VERIFY(!_scope->isTransitioning());
            // The theme change is animated, and waiting for it to end comes before any colour is
            // read.
            QCOMPARE(_scope->brightness(), dark ? Brightness::dark : Brightness::light);
            save(u"drill-setup-"_s + theme);
            startWith({reading, order});
            click(u"A. He is often ill."_s);
            QLabel* verdict = _scope->findChild<QLabel*>(u"verdict"_s);
            verdict->ensurePolished();
            // The wrong verdict uses the current theme's error colour.
            QCOMPARE(verdict->palette().color(QPalette::WindowText).rgb(), _scope->theme().scheme.error.rgb());
            save(u"drill-choice-wrong-"_s + theme);
            key(Qt::Key_Return);
            QTRY_VERIFY(shows(u"Câu 2/2 · A2 · Sắp xếp câu"_s));
            for (const QString& w : {u"I"_s, u"have"_s, u"lived"_s})
                QTest::mouseClick(button(w), Qt::LeftButton);
            save(u"drill-order-"_s + theme);
            for (const QString& w : {u"here"_s, u"for"_s, u"two"_s, u"years"_s})
                QTest::mouseClick(button(w), Qt::LeftButton);
            click(u"Kiểm tra"_s);
            // Return after checking moves on to the score.
            key(Qt::Key_Return);
            QTRY_VERIFY(shows(u"Đúng 50%. Luyện thêm nhé!"_s));
            save(u"drill-score-"_s + theme);
            // Back to setup, so the next pass starts a new set.
            click(u"Chọn bộ khác"_s);
        }
        // Switching while a card shows its verdict repaints it in the new theme.
        startWith({mcq(u"g1"_s)});
        // Key 1 picks "go", which is wrong. The switch below goes from the loop's last theme,
        // dark, back to light while the verdict is shown.
        key(Qt::Key_1);
        _a11y->set(false, 1.0, false);
        QTRY_VERIFY(!_scope->isTransitioning());
        QLabel* verdict = _scope->findChild<QLabel*>(u"verdict"_s);
        verdict->ensurePolished();
        // The verdict must now use the light theme's error colour.
        QCOMPARE(verdict->palette().color(QPalette::WindowText).rgb(), _scope->theme().scheme.error.rgb());
    }
};

QTEST_MAIN(DrillScreenTest)
#include "drill_screen_test.moc"
