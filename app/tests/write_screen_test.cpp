// Writing assistant: re-positioning after a fix, how issues are drawn (overlaps,
// out-of-range offsets, selection), the check and its failures, fixing one and
// all, hand edits, the word count and copying the text.

#include "api.h"
#include "platform/services/clipboard.h"
#include "platform/services/registry.h"
#include "screens/write_screen.h"
#include "screens/write_screen_p.h"
#include "support/fake_desktop.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"
#include "toolkit/notice.h"
#include "toolkit/styled_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QScrollBar>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Span = QPair<int, int>;
using Spans = QList<Span>;

namespace {

// The page colour the shell paints behind its sections.
class Backdrop : public QWidget {
protected:
    // Fills the whole widget with the theme's page background, so screenshots show the screen on
    // the colour it normally sits on.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), LmThemeX::of(this).pageBackground);
    }
};

// Twelve words, as the word-count label check expects. "Yesterday " is 10 characters, so the "i"
// issue covers [10,11).
const QString sentence = u"Yesterday i go to school and teached my brother a english lesson."_s;

// An empty `type` leaves the key out, so QString() means the issue has no type. `right` is omitted
// only when null, so an empty replacement can still be written.
QJsonObject issue(int start, int end, const QString& type = u"grammar"_s, const QString& wrong = {},
                  const QString& right = {}, const QString& why = {})
{
    QJsonObject o{{u"start"_s, start}, {u"end"_s, end}};
    if (!type.isEmpty())
        o[u"type"_s] = type;
    if (!wrong.isEmpty())
        o[u"wrong"_s] = wrong;
    if (!right.isNull())
        o[u"right"_s] = right;
    if (!why.isEmpty())
        o[u"why"_s] = why;
    return o;
}

// An issue on the first `needle` at or after `from` in `text`.
QJsonObject on(const QString& text, const QString& needle, const QString& type, const QString& right,
               const QString& why, int from = 0)
{
    // Searching from `from` picks later occurrences. The "a" issue starts at 48 to skip the "a" in
    // "Yesterday" at 7, in "and" at 26 and in "teached" at 32.
    const int s = int(text.indexOf(needle, from));
    Q_ASSERT(s >= 0);
    return issue(s, s + int(needle.size()), type, needle, right, why);
}

// What the grammar engine finds in the learner's sentence.
QJsonArray sentenceIssues()
{
    return {
        on(sentence, u"i"_s, u"capitalization"_s, u"I"_s, u"Đại từ “I” luôn viết hoa."_s, 10),
        on(sentence, u"go"_s, u"grammar"_s, u"went"_s, u"Có “Yesterday” nên động từ chia ở quá khứ."_s),
        on(sentence, u"teached"_s, u"spelling"_s, u"taught"_s, u"“teach” là động từ bất quy tắc: taught."_s),
        on(sentence, u"a"_s, u"grammar"_s, u"an"_s, u"Trước nguyên âm dùng “an”."_s, 48),
        on(sentence, u"english"_s, u"capitalization"_s, u"English"_s, u"Tên ngôn ngữ viết hoa."_s),
    };
}

// Builds the grammar endpoint's reply shape, {"issues": [...]}, as compact JSON.
QByteArray replyWith(const QJsonArray& issues)
{
    return QJsonDocument(QJsonObject{{u"issues"_s, issues}}).toJson(QJsonDocument::Compact);
}

// Non-integer or missing offsets read as 0 through toInt().
Spans spansOf(const QList<QJsonObject>& issues)
{
    Spans out;
    for (const QJsonObject& i : issues)
        out << Span(i.value(u"start"_s).toInt(), i.value(u"end"_s).toInt());
    return out;
}

// Each issue gets the default "grammar" type and no wrong, right or why text, which is all the
// remap and drawing tests need.
QList<QJsonObject> issuesAt(const Spans& spans)
{
    QList<QJsonObject> out;
    for (const Span& s : spans)
        out << issue(s.first, s.second);
    return out;
}

} // namespace

class WriteScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Shared across tests; init() resets `reduced` and `dark` because the screenshot test changes
    // `dark`.
    std::shared_ptr<FakeAccessibility> a11y = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeClipboard> clipboard;
    std::unique_ptr<ThemeScope> scope;
    WriteScreen* screen = nullptr;

    // Nests the screen inside a Backdrop inside the theme scope, with no margins. Width is a
    // parameter for the layout checks; the height is fixed at 900.
    void open(int width = 700)
    {
        scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* backdrop = new Backdrop;
        layout->addWidget(backdrop);
        layout = new QVBoxLayout(backdrop);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new WriteScreen;
        layout->addWidget(screen);
        scope->resize(width, 900);
        scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(scope.get()));
    }

    // setPlainText replaces the whole text in one step; focus is given first, as it would be for a
    // user.
    void type(const QString& text)
    {
        screen->editor()->setFocus();
        screen->editor()->setPlainText(text);
    }

    // Types `text`, checks it against `answer` and waits for the reply.
    void check(const QString& text, const QByteArray& answer, int status = 200)
    {
        // Needs open() first. The route is registered before typing, and the call returns only
        // once the reply has been handled.
        server->on("POST", u"/v1/ai/grammar"_s).reply(status, answer);
        type(text);
        QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
        QTRY_VERIFY(!screen->loading());
    }

    // The words each underline stands under, in text order.
    QStringList underlinedWords() const
    {
        // Runs with `issue >= 0` are the underlined ones; plain runs in between carry a negative
        // index and are skipped.
        QStringList out;
        const QString t = screen->editor()->text();
        for (const auto& r : screen->editor()->runs())
            if (r.issue >= 0)
                out << t.mid(r.start, r.end - r.start);
        return out;
    }

    // Grabs the whole window, backdrop included.
    QPixmap shot() const { return scope->grab(); }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<FakeServer>();
        platform::registry().clear();
        a11y->reduced = true;
        a11y->dark = false;
        clipboard = std::make_shared<FakeClipboard>();
        platform::registry().provide<platform::Accessibility>(a11y, u"a11y"_s);
        platform::registry().provide<platform::Clipboard>(clipboard, u"clipboard"_s);
        api().baseUrl = server->baseUrl();
        api().token = u"tok"_s;
    }

    void cleanup()
    {
        scope.reset();
        // The screen was owned by the scope, so the pointer is cleared once the scope is
        // destroyed.
        screen = nullptr;
        server.reset();
    }

    // ------------------------------------------------ re-positioning

    void remapMovesKeepsOrDropsEachIssue_data()
    {
        QTest::addColumn<Spans>("issues");
        QTest::addColumn<int>("fixed");
        QTest::addColumn<int>("delta");
        QTest::addColumn<Spans>("expected");
        // The fixed issue is [2,5) in every row but the last.
        QTest::newRow("longer fix moves the next issue onto the same word")
            << Spans{{2, 5}, {6, 7}} << 0 << 1 << Spans{{7, 8}};
        QTest::newRow("shorter fix moves later issues left") << Spans{{2, 5}, {8, 10}} << 0 << -2 << Spans{{6, 8}};
        QTest::newRow("empty replacement moves by the removed length")
            << Spans{{2, 5}, {9, 12}} << 0 << -3 << Spans{{6, 9}};
        QTest::newRow("starting exactly at the end is shifted") << Spans{{2, 5}, {5, 7}} << 0 << 2 << Spans{{7, 9}};
        // Here the fixed issue is index 1, [2,5); [0,2) ends exactly where the fix begins, so it
        // is kept unchanged.
        QTest::newRow("ending exactly at the start stays") << Spans{{0, 2}, {2, 5}} << 1 << 4 << Spans{{0, 2}};
        QTest::newRow("one character of overlap at the end is dropped")
            << Spans{{2, 5}, {4, 8}} << 0 << 1 << Spans{};
        QTest::newRow("one character of overlap at the start is dropped")
            << Spans{{0, 3}, {2, 5}} << 1 << 1 << Spans{};
        QTest::newRow("an issue inside the fixed range is dropped") << Spans{{2, 5}, {3, 4}} << 0 << 0 << Spans{};
        QTest::newRow("order kept around the fixed one")
            << Spans{{10, 12}, {0, 1}, {2, 5}, {6, 7}} << 2 << -1 << Spans{{9, 11}, {0, 1}, {5, 6}};
    }

    void remapMovesKeepsOrDropsEachIssue()
    {
        QFETCH(Spans, issues);
        QFETCH(int, fixed);
        QFETCH(int, delta);
        QFETCH(Spans, expected);
        const QList<QJsonObject> in = issuesAt(issues);
        const Span f = issues[fixed];
        // Passes the list, the fixed index, that issue's own start and end, and the length change.
        QCOMPARE(spansOf(remapIssuesAfterFix(in, fixed, f.first, f.second, delta)), expected);
    }

    void remapCopiesMovedIssuesAndLeavesTheInputAlone()
    {
        // In "ab cd", "ab" is [0,2) and "cd" is [3,5). Fixing "ab" → "abc" (+1) must move "cd" to
        // [4,6) and keep its other fields.
        QList<QJsonObject> in{on(u"ab cd"_s, u"ab"_s, u"spelling"_s, u"abc"_s, u"lý do"_s),
                              on(u"ab cd"_s, u"cd"_s, u"punctuation"_s, u"cd."_s, u"dấu chấm"_s)};
        const QList<QJsonObject> before = in;
        const QList<QJsonObject> out = remapIssuesAfterFix(in, 0, 0, 2, 1);
        // The input list must come back unchanged; only the returned copy carries the new offsets.
        QCOMPARE(in, before);
        QCOMPARE(out.size(), 1);
        QJsonObject expected = before[1];
        expected[u"start"_s] = 4;
        expected[u"end"_s] = 6;
        QCOMPARE(out[0], expected);
    }

    // ------------------------------------------------ drawing

    void drawingSkipsOverlapsAndOutOfRangeIssues_data()
    {
        QTest::addColumn<QList<QJsonObject>>("issues");
        QTest::addColumn<Spans>("drawn");
        QTest::addColumn<QList<int>>("indices");
        // The text is 20 code units long.
        QTest::newRow("sorted by start, list order kept in the indices")
            << issuesAt({{10, 12}, {0, 3}}) << Spans{{0, 3}, {10, 12}} << QList<int>{1, 0};
        // [5,10) starts inside the drawn [2,8) and is skipped. [8,9) starts exactly at 8, where
        // that issue ends, so it is drawn.
        QTest::newRow("an issue starting inside one drawn is skipped")
            << issuesAt({{2, 8}, {5, 10}, {8, 9}}) << Spans{{2, 8}, {8, 9}} << QList<int>{0, 2};
        QTest::newRow("same start: only the first in the list")
            << issuesAt({{4, 6}, {4, 9}}) << Spans{{4, 6}} << QList<int>{0};
        QTest::newRow("past the end, before 0, empty and reversed are not drawn")
            << issuesAt({{15, 21}, {-1, 2}, {5, 5}, {9, 7}, {18, 20}}) << Spans{{18, 20}} << QList<int>{4};
        QJsonObject fraction = issue(3, 6);
        fraction[u"end"_s] = 5.5;
        QJsonObject text = issue(3, 6);
        text[u"start"_s] = u"3"_s;
        // An end of 5.5 and a start given as the string "3" both disqualify an issue.
        QTest::newRow("offsets that are not whole numbers")
            << QList<QJsonObject>{fraction, text, issue(7, 8)} << Spans{{7, 8}} << QList<int>{2};
    }

    void drawingSkipsOverlapsAndOutOfRangeIssues()
    {
        QFETCH(QList<QJsonObject>, issues);
        QFETCH(Spans, drawn);
        QFETCH(QList<int>, indices);
        // Arguments are the text length, the issues, the selected index (-1 for none) and the
        // colour function. The result is a list of runs that also covers the plain stretches.
        const auto runs = detail::buildTextRuns(20, issues, -1, detail::typeColorRaw);
        Spans got;
        QList<int> gotIndices;
        int c = 0;
        for (const auto& r : runs) {
            QCOMPARE(r.start, c); // the runs cover the text without gaps
            c = r.end;
            if (r.issue >= 0) {
                got << Span(r.start, r.end);
                gotIndices << r.issue;
            }
        }
        // The final run must end at the text length.
        QCOMPARE(c, 20);
        QCOMPARE(got, drawn);
        QCOMPARE(gotIndices, indices);
    }

    void drawingColoursEachKindAndTheSelectedIssue()
    {
        const QList<QJsonObject> issues{issue(0, 1, u"spelling"_s),       issue(1, 2, u"grammar"_s),
                                        issue(2, 3, u"punctuation"_s),    issue(3, 4, u"capitalization"_s),
                                        issue(4, 5, u"style"_s),          issue(5, 6, u"word choice"_s),
                                        issue(6, 7, QString())};
        // The last three values are equal, so "style", "word choice" and a missing type share one
        // underline colour.
        const QList<QRgb> colours{0xFFEF4444, 0xFF14B8A6, 0xFFF59E0B, 0xFF10B981, 0xFF9494AB, 0xFF9494AB, 0xFF9494AB};
        // Issue 2 is the selected one.
        const auto runs = detail::buildTextRuns(7, issues, 2, detail::typeColorRaw);
        QCOMPARE(runs.size(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(runs[i].underline.rgba(), colours[i]);
            if (i == 2) {
                // The selected run gets this fixed background instead of a tint of its own colour.
                QCOMPARE(runs[i].background.rgba(), 0xFFFDE68Au);
            } else {
                QCOMPARE(runs[i].background.rgb(), QColor::fromRgba(colours[i]).rgb());
                // Every other run's background has its underline colour at 13% alpha, rounded from
                // alphaF().
                QCOMPARE(qRound(runs[i].background.alphaF() * 100), 13);
            }
        }
        // With no issues, one plain run covers the whole text.
        QCOMPARE(detail::buildTextRuns(7, {}, -1, detail::typeColorRaw).size(), 1);
    }

    // ------------------------------------------------ the screen

    void checkUnderlinesEveryMistakeAndListsIt()
    {
        open();
        QVERIFY(!screen->checkButton()->isEnabled()); // nothing typed yet
        check(sentence, replyWith(sentenceIssues()));
        // The request body is exactly {"text": sentence}, with no other fields.
        QCOMPARE(QJsonDocument::fromJson(server->requests().last().body).object(),
                 QJsonObject({{u"text"_s, sentence}}));
        QCOMPARE(screen->issues().size(), 5);
        QCOMPARE(underlinedWords(), (QStringList{u"i"_s, u"go"_s, u"teached"_s, u"a"_s, u"english"_s}));

        // Drawn inside the editor: one fill per issue, 2.5 px lines under the same words.
        QCOMPARE(screen->editor()->extraSelections().size(), 5);
        const auto lines = screen->editor()->underlines();
        QCOMPARE(lines.size(), 5);
        // Underline 2 is the "teached" spelling issue and uses the same value as spelling in the
        // drawing test.
        QCOMPARE(lines[2].color.rgba(), 0xFFEF4444u);
        // Each line lies to the right of the previous one or on a lower line, so the underlines
        // come in text order.
        for (int i = 1; i < lines.size(); ++i)
            QVERIFY(lines[i].line.x1() > lines[i - 1].line.x2() || lines[i].line.y1() > lines[i - 1].line.y1());

        const auto cards = screen->issueCards();
        QCOMPARE(cards.size(), 5);
        QCOMPARE(cards[2]->tag(), u"spelling"_s);
        QCOMPARE(cards[2]->wrong(), u"teached"_s);
        QCOMPARE(cards[2]->right(), u"taught"_s);
        QCOMPARE(cards[2]->why(), u"“teach” là động từ bất quy tắc: taught."_s);
        QVERIFY(screen->fixAllButton()->isVisible());
        QVERIFY(screen->copyButton()->isVisible());
        QVERIFY(!screen->successCard()->isVisible());
        QCOMPARE(screen->wordCountLabel()->text(), u"12 từ"_s);
    }

    void fixOneMovesTheRestThenFixAllFinishes()
    {
        open();
        check(sentence, replyWith(sentenceIssues()));
        // Issue 2 is selected first, to show that fixing another issue (card 1, "go") clears the
        // selection.
        screen->_select(2);
        QTest::mouseClick(screen->issueCards()[1]->fixButton(), Qt::LeftButton);
        QCOMPARE(screen->editor()->text(), u"Yesterday i went to school and teached my brother a english lesson."_s);
        // The cursor lands after the replacement: "Yesterday i went" is 16 characters.
        QCOMPARE(screen->editor()->textCursor().position(), int(u"Yesterday i went"_s.size()));
        QVERIFY(!screen->editor()->textCursor().hasSelection());
        QCOMPARE(screen->editor()->selectedIndex(), -1);
        // Still on the same words, without a new check.
        QCOMPARE(underlinedWords(), (QStringList{u"i"_s, u"teached"_s, u"a"_s, u"english"_s}));
        QCOMPARE(screen->issueCards().size(), 4);
        // The remaining issues are moved locally; the server still has only the first request.
        QCOMPARE(server->requests().size(), 1);

        QTest::mouseClick(screen->fixAllButton(), Qt::LeftButton);
        QCOMPARE(screen->editor()->text(), u"Yesterday I went to school and taught my brother an English lesson."_s);
        // After a fix-all the cursor sits at the end of the text.
        QCOMPARE(screen->editor()->textCursor().position(), int(screen->editor()->text().size()));
        QVERIFY(screen->issues().isEmpty());
        QVERIFY(screen->editor()->issues().isEmpty());
        QVERIFY(screen->successCard()->isVisible());
        QCOMPARE(screen->successCard()->text(), u"Tuyệt! Không tìm thấy lỗi nào."_s);
        QVERIFY(!screen->copyButton()->isVisible());
        QVERIFY(!screen->fixAllButton()->isVisible());
        // The fixes are one undo step each.
        screen->editor()->undo();
        QCOMPARE(screen->editor()->text(), u"Yesterday i went to school and teached my brother a english lesson."_s);
        QVERIFY(!screen->successCard()->isVisible());
    }

    void fixingBothOfTwoNeighboursLeavesTheSuccessCard()
    {
        open();
        // [2,5) → 4 characters, [6,7) → 2 characters.
        check(u"I hav a dog"_s, replyWith({issue(2, 5, u"spelling"_s, u"hav"_s, u"have"_s),
                                           issue(6, 7, u"grammar"_s, u"a"_s, u"an"_s)}));
        // "hav" → "have" adds one character, so [6,7) moves to [7,8), as the next line checks.
        screen->_apply(0);
        QCOMPARE(spansOf(screen->issues()), (Spans{{7, 8}}));
        QCOMPARE(underlinedWords(), QStringList{u"a"_s});
        // The card that stays now stands for the first issue: its buttons act on it.
        QCOMPARE(screen->issueCards().size(), 1);
        QCOMPARE(screen->issueCards()[0]->wrong(), u"a"_s);
        // Clicked at (4,4), inside the card but away from its buttons, so this selects rather than
        // fixes.
        QTest::mouseClick(screen->issueCards()[0], Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(screen->editor()->selectedIndex(), 0);
        QTest::mouseClick(screen->issueCards()[0]->fixButton(), Qt::LeftButton);
        QCOMPARE(screen->editor()->text(), u"I have an dog"_s);
        QVERIFY(screen->issues().isEmpty());
        QVERIFY(screen->successCard()->isVisible());
        // Until the text is edited.
        screen->editor()->textCursor().insertText(u"!"_s);
        QVERIFY(!screen->successCard()->isVisible());
    }

    void fixAllWorksFromTheEndAndLeavesOverlapsAndBadOffsetsOut()
    {
        open();
        const QString text = u"She dont like it"_s;
        // "dont like" and "dont" overlap; the one starting first is the one underlined and applied.
        check(text, replyWith({issue(4, 8, u"spelling"_s, u"dont"_s, u"doesn't"_s),
                               issue(13, 16, u"style"_s, u"it"_s, u"them"_s), issue(4, 13, u"grammar"_s),
                               issue(14, 40, u"grammar"_s, u"x"_s, u"y"_s)}));
        QCOMPARE(screen->issues().size(), 4); // listed, even those not drawn
        QCOMPARE(underlinedWords(), (QStringList{u"dont"_s, u" it"_s}));
        QTest::mouseClick(screen->fixAllButton(), Qt::LeftButton);
        QCOMPARE(screen->editor()->text(), u"She doesn't likethem"_s);
    }

    void aFixThatNoLongerFitsDoesNothing()
    {
        open();
        // "abc def" is 7 characters, so [4,9) is out of range and is neither drawn nor applied.
        // [0,3) has no "right".
        check(u"abc def"_s, replyWith({issue(4, 9, u"grammar"_s, u"def"_s, u"x"_s), issue(0, 3, u"grammar"_s)}));
        QCOMPARE(screen->issueCards().size(), 2);
        QCOMPARE(underlinedWords(), QStringList{u"abc"_s});
        screen->_apply(0);
        QCOMPARE(screen->editor()->text(), u"abc def"_s);
        QCOMPARE(screen->issues().size(), 2);
        // A missing replacement deletes the words instead of writing "null".
        screen->_apply(1);
        QCOMPARE(screen->editor()->text(), u" def"_s);
    }

    void issuesWithoutWholeOffsetsAreDroppedOnReceipt()
    {
        open();
        QJsonObject half = issue(0, 2);
        half[u"end"_s] = 1.5;
        QJsonObject text = issue(0, 2);
        text[u"start"_s] = u"0"_s;
        QJsonObject missing{{u"end"_s, 2}};
        // Dropped: end 1.5, a string start, a missing start and a non-object entry. Only [3,5)
        // survives, and it carries its "grammar" type.
        check(u"ab cd"_s, replyWith({half, text, missing, u"junk"_s, issue(3, 5)}));
        QCOMPARE(spansOf(screen->issues()), (Spans{{3, 5}}));
        QCOMPARE(screen->issueCards()[0]->tag(), u"grammar"_s);
    }

    void selectingHighlightsAndASecondClickClears()
    {
        open();
        check(sentence, replyWith(sentenceIssues()));
        // Card 3 is the "a" issue; (4,4) avoids the card's buttons.
        QTest::mouseClick(screen->issueCards()[3], Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(screen->editor()->selectedIndex(), 3);
        QVERIFY(screen->issueCards()[3]->selected());
        int yellow = 0;
        for (const auto& s : screen->editor()->extraSelections())
            yellow += s.format.background().color().rgba() == 0xFFFDE68A;
        QCOMPARE(yellow, 1);
        // The keyboard does the same.
        screen->issueCards()[3]->setFocus();
        // Space on the focused, already selected card clears the selection.
        QTest::keyClick(screen->issueCards()[3], Qt::Key_Space);
        QCOMPARE(screen->editor()->selectedIndex(), -1);
        QVERIFY(!screen->issueCards()[3]->selected());
    }

    void handEditsClearTheIssuesButCursorMovesDoNot()
    {
        open();
        check(sentence, replyWith(sentenceIssues()));
        // Selecting 3..8 and then pressing End only moves the cursor, and the issues stay. Typing
        // X changes the text and clears them.
        QTextCursor c = screen->editor()->textCursor();
        c.setPosition(3);
        c.setPosition(8, QTextCursor::KeepAnchor);
        screen->editor()->setTextCursor(c);
        QCOMPARE(screen->issues().size(), 5);
        QTest::keyClick(screen->editor(), Qt::Key_End);
        QCOMPARE(screen->issues().size(), 5);
        QTest::keyClick(screen->editor(), Qt::Key_X);
        QVERIFY(screen->issues().isEmpty());
        QVERIFY(screen->editor()->extraSelections().isEmpty());
        QVERIFY(!screen->copyButton()->isVisible());
        QVERIFY(!screen->successCard()->isVisible());
    }

    void failedChecksShowOneMessageAndKeepTheIssues_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"internal"})");
        QTest::newRow("signed out") << 401 << QByteArray(R"({"error":"unauthorized"})");
        QTest::newRow("malformed reply") << 200 << QByteArray("not json");
        QTest::newRow("no connection") << 0 << QByteArray();
    }

    void failedChecksShowOneMessageAndKeepTheIssues()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        open();
        check(sentence, replyWith(sentenceIssues()));
        // Status 0 stands for no connection, by pointing the API at an address that refuses.
        if (status == 0)
            api().baseUrl = FakeServer::refusedBaseUrl();
        else
            server->on("POST", u"/v1/ai/grammar"_s).reply(status, body);
        QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
        // While the check runs the button is disabled, but the editor stays editable.
        QVERIFY(screen->loading());
        QVERIFY(!screen->checkButton()->isEnabled());
        QVERIFY(!screen->editor()->isReadOnly());
        QTRY_VERIFY(!screen->loading());
        QCOMPARE(screen->error(), u"Không kiểm tra được. Kiểm tra đăng nhập / máy chủ."_s);
        QVERIFY(screen->errorLabel()->isVisible());
        QCOMPARE(screen->errorLabel()->text(), screen->error());
        // A failed check keeps the previous issues and the text they were found in.
        QCOMPARE(screen->issues().size(), 5);
        QCOMPARE(screen->issuesText(), sentence);

        // The next check clears it when it starts.
        api().baseUrl = server->baseUrl();
        api().token = u"tok"_s;
        // Delayed so the cleared error can be seen while the check is still running.
        server->on("POST", u"/v1/ai/grammar"_s).reply(200, replyWith({})).delay(200ms);
        QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
        QVERIFY(screen->error().isEmpty());
        QVERIFY(!screen->errorLabel()->isVisible());
        QTRY_VERIFY(!screen->loading());
        // An empty issue list shows the success card.
        QVERIFY(screen->successCard()->isVisible());
    }

    void anEditDuringTheCheckKeepsItsOffsetsOffTheNewText()
    {
        open();
        // A 300 ms delay leaves time to edit the text while the check is in flight.
        server->on("POST", u"/v1/ai/grammar"_s).reply(200, replyWith(sentenceIssues())).delay(300ms);
        type(sentence);
        QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->loading());
        screen->editor()->moveCursor(QTextCursor::Start);
        QTest::keyClicks(screen->editor(), u"Oh. "_s);
        QTRY_VERIFY(!screen->loading());
        // The answer no longer matches the text, so it is not applied: no issues and no
        // highlights, but an error message, and checking can start again.
        QVERIFY(screen->issues().isEmpty());
        QVERIFY(screen->editor()->extraSelections().isEmpty());
        QVERIFY(!screen->error().isEmpty());
        QVERIFY(screen->checkButton()->isEnabled());
    }

    void wordCountAndTheCheckButtonFollowTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("words");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("only white space") << u"  \n\t "_s << 0;
        QTest::newRow("one word") << u"hello"_s << 1;
        QTest::newRow("runs of white space") << u"  I  have\n\n a\tdog  "_s << 4;
        // U+00A0 counts as a word separator, giving 2.
        QTest::newRow("no-break space") << u"a\u00A0b"_s << 2;
    }

    void wordCountAndTheCheckButtonFollowTheText()
    {
        QFETCH(QString, text);
        QFETCH(int, words);
        open();
        type(text);
        QCOMPARE(screen->wordCount(), words);
        QCOMPARE(screen->wordCountLabel()->text(), QString::number(words) + u" từ"_s);
        QCOMPARE(screen->checkButton()->isEnabled(), words > 0);
        // Calling _check() directly bypasses the disabled button.
        screen->_check(); // a blank text is never sent
        // Loading starts only when there is at least one word.
        QCOMPARE(screen->loading(), words > 0);
        QTRY_VERIFY(!screen->loading());
        QCOMPARE(server->requests().size(), words > 0 ? 1 : 0);
    }

    void leadingSpaceIsSentSoOffsetsMatchTheEditor()
    {
        open();
        // Both leading spaces are sent, so the server's offset 2 points at the same "i" as in the
        // editor.
        const QString text = u"  i am"_s;
        server->on("POST", u"/v1/ai/grammar"_s).reply(200, replyWith({issue(2, 3, u"capitalization"_s, u"i"_s, u"I"_s)}));
        type(text);
        // Ctrl+Enter checks from the keyboard, without a line break in the text.
        QTest::keyClick(screen->editor(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(screen->loading());
        QTRY_VERIFY(!screen->loading());
        // Ctrl+Enter leaves the text unchanged.
        QCOMPARE(screen->editor()->text(), text);
        QCOMPARE(server->requests().last().json().value(u"text"_s).toString(), text);
        QCOMPARE(underlinedWords(), QStringList{u"i"_s});
        QTest::mouseClick(screen->issueCards()[0]->fixButton(), Qt::LeftButton);
        QCOMPARE(screen->editor()->text(), u"  I am"_s);
    }

    void copyPutsTheWholeTextOnTheClipboard()
    {
        open();
        check(sentence, replyWith(sentenceIssues()));
        QTest::mouseClick(screen->copyButton(), Qt::LeftButton);
        // An empty optional compares as an empty string, so the poll simply waits for the copy to
        // arrive.
        QTRY_COMPARE(clipboard->value.value_or(QString()), sentence);
        QTRY_VERIFY(Notice::current(screen));
        QCOMPARE(Notice::current(screen)->text(), u"Đã copy bài viết"_s);
    }

    void theEditorGrowsFromEightToTenLines()
    {
        open();
        // The height with nothing typed is the base. Five lines fit in it, and thirty make the
        // editor grow.
        const int empty = screen->editor()->height();
        type(QString(u"line\n"_s).repeated(5));
        QCOMPARE(screen->editor()->height(), empty);
        type(QString(u"line\n"_s).repeated(30));
        QTRY_VERIFY(screen->editor()->height() > empty);
        const int tall = screen->editor()->height();
        // Growth is capped at about 10/8 of the base plus 2 px; a 160 px base, for example, allows
        // 202. Beyond that the editor scrolls.
        QVERIFY(tall <= empty * 10 / 8 + 2);
        QVERIFY(screen->editor()->verticalScrollBar()->maximum() > 0);
    }

    // Light and dark at three widths; with LUMO_SCREENSHOT_DIR set, also saved there.
    void issuesOfEveryColourOneSelectedInBothThemes()
    {
        const QString dir = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
        // Adds " ." and "very very good" so punctuation and style issues are drawn as well, seven
        // kinds in all.
        const QString text = u"Yesterday i go to school and teached my brother a english lesson . "
                             "He said it was very very good."_s;
        QJsonArray issues{
            on(text, u"i"_s, u"capitalization"_s, u"I"_s, u"Đại từ “I” luôn viết hoa."_s, 10),
            on(text, u"go"_s, u"grammar"_s, u"went"_s, u"Có “Yesterday” nên động từ chia ở quá khứ."_s),
            on(text, u"teached"_s, u"spelling"_s, u"taught"_s, u"“teach” là động từ bất quy tắc: taught."_s),
            on(text, u"a"_s, u"grammar"_s, u"an"_s, u"Trước nguyên âm dùng “an”."_s, 48),
            on(text, u"english"_s, u"capitalization"_s, u"English"_s, u"Tên ngôn ngữ luôn viết hoa."_s),
            on(text, u" ."_s, u"punctuation"_s, u"."_s, u"Không đặt dấu cách trước dấu chấm."_s),
            on(text, u"very very good"_s, u"style"_s, u"excellent"_s, u"Tránh lặp từ; dùng một tính từ mạnh hơn."_s),
        };
        // 3 widths × 2 themes make six runs, each with a new window.
        for (const int width : {500, 700, 1000}) {
            for (const bool dark : {false, true}) {
                // `dark` is set before open() so the window starts in that theme; the test then
                // waits for any theme transition to finish.
                a11y->dark = dark;
                open(width);
                a11y->set(true, 1.0, dark);
                QTRY_VERIFY(!scope->isTransitioning());
                check(text, replyWith(issues));
                screen->_select(2);
                QCOMPARE(underlinedWords().size(), 7);
                QVERIFY(screen->issueCards()[2]->selected());
                // A short wait lets pending painting finish before the grab.
                QTest::qWait(50);
                if (!dir.isEmpty())
                    QVERIFY(shot().save(
                        u"%1/write-%2-%3.png"_s.arg(dir, dark ? u"dark"_s : u"light"_s).arg(width)));
                // Every card fits the width: nothing is cut off to the right.
                for (auto* card : screen->issueCards())
                    QVERIFY2(card->mapTo(scope.get(), QPoint(card->width(), 0)).x() <= width,
                             qPrintable(u"%1 px wide at %2"_s.arg(card->mapTo(scope.get(), QPoint(card->width(), 0)).x()).arg(width)));
                // The window is destroyed at the end of each run, so the next one builds a new
                // screen.
                scope.reset();
            }
        }
    }
};

QTEST_MAIN(WriteScreenTest)
#include "write_screen_test.moc"
