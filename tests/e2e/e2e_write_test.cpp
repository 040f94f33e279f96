// A new learner's writing check and tutor chat against the real lumo-server:
// the learner's sentence checked with every mistake underlined and explained,
// one fix, then all, and the fixed text checked clean; one exchange with the
// offline tutor, whose reply comes with a correction.

#include "api.h"
#include "platform/services/registry.h"
#include "screens/tutor_screen.h"
#include "screens/tutor_screen_p.h"
#include "screens/write_screen.h"
#include "screens/write_screen_p.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/real_server.h"
#include "theme.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <QRegularExpression>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// The learner's sentence, with the mistakes that the write test expects to be underlined.
const QString sentence = u"Yesterday i go to school and teached my brother a english lesson."_s;

} // namespace

// One server for all slots, started in initTestCase with no chat model. Each slot opens a single
// screen in a fresh ThemeScope, and cleanup destroys it.
class WriteEndToEndTest : public QObject {
    Q_OBJECT

    test::RealServer _server;
    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();
    std::unique_ptr<ThemeScope> _scope;

    // Assigning _scope destroys any earlier scope and the screen inside it.
    template <typename Screen>
    Screen* open()
    {
        _scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(_scope.get());
        auto* screen = new Screen;
        layout->addWidget(screen);
        _scope->resize(800, 900);
        _scope->show();
        return screen;
    }

    // The words under each underline, in text order.
    static QStringList underlined(const WriteScreen* screen)
    {
        QStringList out;
        const QString t = screen->editor()->text();
        for (const auto& r : screen->editor()->runs())
            if (r.issue >= 0)
                out << t.mid(r.start, r.end - r.start);
        return out;
    }

    // Clicks Check, waits up to 20 s for loading to end, and requires no error text.
    static void check(WriteScreen* screen)
    {
        QTest::mouseClick(screen->checkButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->loading(), 20000);
        QVERIFY2(screen->error().isEmpty(), qPrintable(screen->error()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // No chat model: the tutor answers offline.
        _server.setEnv(u"LUMO_LLM_URL"_s, QString());
        // On failure, the server log is shown.
        QVERIFY2(_server.start(), _server.log().constData());
        test::provideMemoryStores(_store);
        // A fake accessibility service, on top of the memory stores.
        platform::registry().provide<platform::Accessibility>(std::make_shared<test::FakeAccessibility>(), u"a11y"_s);
        api().baseUrl = _server.origin() + u"/v1"_s;
        api().token.reset();
        test::await(api().registerAccount(u"lan.write@example.com"_s, u"mat-khau-1"_s));
    }

    void cleanup() { _scope.reset(); }

    void theLearnersSentenceIsUnderlinedFixedOnceThenAll()
    {
        auto* screen = open<WriteScreen>();
        screen->editor()->setPlainText(sentence);
        check(screen);

        // Each mistake under its own underline, each with a Vietnamese reason.
        const QStringList words = underlined(screen);
        // These three words must each be underlined exactly as they appear.
        for (const QString& mistake : {u"i"_s, u"go"_s, u"teached"_s})
            QVERIFY2(words.contains(mistake), qPrintable(words.join(u" | "_s)));
        // The article mistake may underline "a" alone or "a english"; either is accepted.
        QVERIFY2(std::any_of(words.begin(), words.end(), [](const QString& w) { return w == u"a"_s || w == u"a english"_s; }),
                 qPrintable(words.join(u" | "_s)));
        QVERIFY2(std::any_of(words.begin(), words.end(), [](const QString& w) { return w.contains(u"english"_s); }),
                 qPrintable(words.join(u" | "_s)));
        // One card per issue, in the same order; cards[index] below relies on that alignment.
        const auto cards = screen->issueCards();
        QCOMPARE(cards.size(), screen->issues().size());
        // Any Vietnamese letter with a diacritic, in either case. Each card's reason must contain
        // one, and each card must have a tag.
        static const QRegularExpression vietnamese(u"[àáảãạăắằẳẵặâấầẩẫậđèéẻẽẹêếềểễệìíỉĩịòóỏõọôốồổỗộơớờởỡợùúủũụưứừửữựỳýỷỹỵ]"_s,
                                                  QRegularExpression::CaseInsensitiveOption);
        for (auto* card : cards) {
            QVERIFY2(vietnamese.match(card->why()).hasMatch(), qPrintable(card->why()));
            QVERIFY(!card->tag().isEmpty());
        }

        // One fix: the rest stay on their words without a new check.
        const int teached = int(words.indexOf(u"teached"_s));
        QStringList rest = words;
        rest.removeAt(teached);
        int index = -1;
        // Index of the issue for "teached"; if more than one matched, the last would win.
        for (int i = 0; i < screen->issues().size(); ++i)
            if (screen->issues()[i].value(u"wrong"_s).toString() == u"teached"_s)
                index = i;
        QVERIFY(index >= 0);
        QTest::mouseClick(cards[index]->fixButton(), Qt::LeftButton);
        // The fix edits the text in place, and the remaining underlines still cover the same words
        // without a new check.
        QVERIFY(screen->editor()->text().contains(u" taught my brother"_s));
        QCOMPARE(underlined(screen), rest);

        // All the others, then a new check of the result finds nothing.
        QString expected = screen->editor()->text();
        // The expected text applies the remaining fixes from the highest start down, so earlier
        // offsets stay valid. For example, with fixes at 10 and 30, replacing at 30 first leaves
        // offset 10 untouched.
        QList<QJsonObject> left = screen->issues();
        std::sort(left.begin(), left.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value(u"start"_s).toInt() > b.value(u"start"_s).toInt();
        });
        for (const QJsonObject& i : left) {
            const int s = i.value(u"start"_s).toInt();
            expected.replace(s, i.value(u"end"_s).toInt() - s, i.value(u"right"_s).toString());
        }
        QTest::mouseClick(screen->fixAllButton(), Qt::LeftButton);
        // "Fix all" must produce exactly the text built above.
        QCOMPARE(screen->editor()->text(), expected);
        QVERIFY2(screen->editor()->text().startsWith(u"Yesterday I went to school and taught my brother an "_s),
                 qPrintable(screen->editor()->text()));
        // The success card shows right after fixing all, before any new check.
        QVERIFY(screen->successCard()->isVisible());
        // A fresh check of the fixed text must find no issues; any words still underlined are
        // printed.
        check(screen);
        QVERIFY2(screen->issues().isEmpty(), qPrintable(underlined(screen).join(u" | "_s)));
        QVERIFY(screen->successCard()->isVisible());
    }

    void theOfflineTutorAnswersWithACorrection()
    {
        // The tutor screen, in a new scope; the write screen was destroyed in cleanup.
        auto* screen = open<TutorScreen>();
        screen->input()->setText(u"Yesterday I go to school with my friend."_s);
        // Enter in the input sends the message.
        QTest::keyClick(screen->input(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->sending(), 20000);
        // The learner's message and one reply.
        QCOMPARE(screen->messages().size(), 2);
        const QString reply = screen->messages()[1].content;
        // The reply must not be empty or the connection-error text; on failure, the last 2000
        // bytes of the server log are shown.
        QVERIFY2(!reply.isEmpty() && reply != u"Lỗi kết nối."_s, qPrintable(QString::fromUtf8(_server.log().right(2000))));
        const auto bubbles = screen->bubbles();
        QCOMPARE(bubbles.size(), 2);
        // The learner's own bubble carries no correction notes.
        QVERIFY(bubbles[0]->notes().isEmpty());
        const QStringList notes = bubbles[1]->notes();
        // A note must name the "go → went" correction; the size check requires an explanation
        // after that prefix.
        QVERIFY2(std::any_of(notes.begin(), notes.end(),
                             [](const QString& n) { return n.startsWith(u"✏️ go → went: "_s) && n.size() > 16; }),
                 qPrintable(notes.join(u" | "_s)));

        // The second turn carries the first one with it, and is answered too.
        screen->input()->setText(u"We played football after school."_s);
        // The second message is sent with the first exchange as history.
        QTest::keyClick(screen->input(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->sending(), 20000);
        // Two exchanges give four messages; the new reply must be neither empty nor the error
        // text.
        QCOMPARE(screen->messages().size(), 4);
        QVERIFY(!screen->messages()[3].content.isEmpty());
        QVERIFY(screen->messages()[3].content != u"Lỗi kết nối."_s);
    }
};

QTEST_MAIN(WriteEndToEndTest)
#include "e2e_write_test.moc"
