// The detail of a word: which senses are shown (flat or grouped, the chip,
// the eight-card limit), the saved examples, the source sentence, and when
// the dictionary is asked again.

#include "api.h"
#include "platform/services/registry.h"
#include "screens/wordbook_screen_p.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QJsonObject word(const QString& term)
{
    return QJsonObject{{u"id"_s, 1}, {u"term"_s, term}, {u"meaningVi"_s, u"nghĩa"_s}};
}

// Twelve groups: five verbs, four nouns, three without a part of speech.
QByteArray twelveGroups()
{
    QJsonArray groups;
    for (int i = 0; i < 12; ++i) {
        // Index i picks the part of speech: 0 to 4 become verbs, 5 to 8 nouns, and 9 to 11 a
        // single space, so the blank bucket holds three groups and the answer carries no flat
        // senses at all.
        const QString pos = i < 5 ? u"verb"_s : i < 9 ? u"noun"_s : u" "_s;
        groups.push_back(QJsonObject{{u"pos"_s, pos}, {u"def"_s, u"definition %1"_s.arg(i)}, {u"vi"_s, u"nghĩa %1"_s.arg(i)}});
    }
    return QJsonDocument(QJsonObject{{u"entry"_s, QJsonObject{{u"senseGroups"_s, groups}}}}).toJson();
}

} // namespace

// Each test gets a fresh FakeServer with the api() singleton pointed at it. show() builds one
// VocabDetail inside a ThemeScope. The view pointer is only valid while that scope lives.
class VocabDetailTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    std::unique_ptr<ThemeScope> scope;
    detail::VocabDetail* view = nullptr;

    // Counts recorded requests whose path, with the query stripped, is the dictionary lookup.
    // Requests to other paths do not count, so the tests can tell exactly how often the view asked
    // the dictionary.
    int lookups() const
    {
        int n = 0;
        for (const auto& r : server->requests())
            n += r.pathWithoutQuery() == u"/v1/dictionary/lookup";
        return n;
    }

    // The view is handed to the layout and so lives and dies with the scope. Assigning a new scope
    // destroys any view built before it. The window is resized and exposed so texts, cards and
    // paint come from a real showing.
    void show(const QJsonObject& vocab)
    {
        scope = std::make_unique<ThemeScope>();
        auto* l = new QVBoxLayout(scope.get());
        view = new detail::VocabDetail(vocab, {});
        l->addWidget(view);
        scope->resize(700, 900);
        scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(scope.get()));
    }

private Q_SLOTS:
    // The registry is cleared so no platform service from an earlier test leaks in. The base URL
    // and token are set before any view exists, because the view's lookup goes out through api().
    void init()
    {
        server = std::make_unique<FakeServer>();
        platform::registry().clear();
        api().baseUrl = server->baseUrl();
        api().token = u"tok"_s;
    }

    void cleanup()
    {
        // The scope goes first, taking the view with it, so no view outlives the server it may
        // still be talking to.
        scope.reset();
        server.reset();
    }

    // posLabel trims and ignores case ("  Noun " gives the same label as "n"), and maps short
    // forms like full names. A part of speech outside its table comes back trimmed and
    // lower-cased. A blank one gives an empty string rather than a label.
    void posLabels_data()
    {
        QTest::addColumn<QString>("pos");
        QTest::addColumn<QString>("label");
        QTest::newRow("n") << u"n"_s << u"danh từ"_s;
        QTest::newRow("Noun, padded") << u"  Noun "_s << u"danh từ"_s;
        QTest::newRow("a") << u"a"_s << u"tính từ"_s;
        QTest::newRow("interj") << u"interj"_s << u"thán từ"_s;
        QTest::newRow("det") << u"det"_s << u"hạn định từ"_s;
        QTest::newRow("outside the table") << u" Phrasal VERB "_s << u"phrasal verb"_s;
        QTest::newRow("blank") << u"   "_s << QString();
    }

    void posLabels()
    {
        QFETCH(QString, pos);
        QFETCH(QString, label);
        QCOMPARE(detail::posLabel(pos), label);
    }

    // Saved examples arrive as JSON text. Only text holding an array whose every element is an
    // object yields entries. A single bad element, like the 3 here, makes the whole result empty
    // rather than one short. A real JSON array instead of text also gives nothing.
    void savedExamples_data()
    {
        QTest::addColumn<QJsonValue>("examples");
        QTest::addColumn<int>("count");
        QTest::newRow("array") << QJsonValue(uR"([{"en":"A cat.","vi":"Một con mèo."},{"en":"Cats."}])"_s) << 2;
        QTest::newRow("not JSON") << QJsonValue(u"A cat sat."_s) << 0;
        QTest::newRow("an object, not an array") << QJsonValue(uR"({"en":"A cat."})"_s) << 0;
        QTest::newRow("an element that is not an object") << QJsonValue(uR"([{"en":"A"}, 3])"_s) << 0;
        QTest::newRow("empty text") << QJsonValue(u""_s) << 0;
        QTest::newRow("not text") << QJsonValue(QJsonArray{QJsonObject{{u"en"_s, u"A"_s}}}) << 0;
    }

    void savedExamples()
    {
        QFETCH(QJsonValue, examples);
        QFETCH(int, count);
        QCOMPARE(detail::parseExamples(examples).size(), count);
    }

    // A lone sense with a blank part of speech shows no card. With several senses, a blank pos is
    // kept with an empty chip, while a sense with blank vi is dropped. Any senseGroups replace the
    // flat senses entirely, and a group with a blank def is dropped even when vi is set. Wrong
    // JSON types give no cards and no error.
    void whichSensesAreShown_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("chips");   // flat cards, their chips in order
        QTest::addColumn<QStringList>("mains");   // group cards, their main texts in order
        QTest::newRow("one sense, blank pos: none")
            << QByteArray(R"({"entry":{"senses":[{"pos":"  ","vi":"con mèo"}]}})") << QStringList{} << QStringList{};
        QTest::newRow("one sense, noun")
            << QByteArray(R"({"entry":{"senses":[{"pos":"noun","vi":"con mèo"}]}})") << QStringList{u"danh từ"_s}
            << QStringList{};
        QTest::newRow("one sense, pos outside the table")
            << QByteArray(R"({"entry":{"senses":[{"pos":" Slang ","vi":"con mèo"}]}})") << QStringList{u"slang"_s}
            << QStringList{};
        QTest::newRow("two senses, one without vi dropped, one without pos kept")
            << QByteArray(R"({"entry":{"senses":[{"pos":"n","vi":"  "},{"pos":"","vi":"a"},{"pos":"v","vi":"b"}]}})")
            << QStringList{QString(), u"động từ"_s} << QStringList{};
        QTest::newRow("groups replace the flat senses")
            << QByteArray(R"({"entry":{"senses":[{"pos":"n","vi":"a"},{"pos":"v","vi":"b"}],
                "senseGroups":[{"pos":"noun","def":"a small cat","vi":"mèo con"},{"pos":"noun","def":"  ","vi":"x"}]}})")
            << QStringList{} << QStringList{u"mèo con"_s};
        QTest::newRow("blank vi: the definition is the main text")
            << QByteArray(R"({"entry":{"senseGroups":[{"pos":"verb","def":"to look for","vi":"   "}]}})")
            << QStringList{} << QStringList{u"to look for"_s};
        QTest::newRow("malformed answer") << QByteArray(R"({"entry":{"senses":"oops","senseGroups":7}})")
                                          << QStringList{} << QStringList{};
    }

    // Checks the request asks for the term with richVi=1. The "Các nghĩa" heading appears exactly
    // when at least one card of either kind is shown. The loading text is gone once loading ends.
    // A group whose vi is blank shows its definition as the main text and then has no second line.
    void whichSensesAreShown()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, chips);
        QFETCH(QStringList, mains);
        server->on("GET", u"/v1/dictionary/lookup"_s).reply(200, answer);
        show(word(u"cat"_s));
        QTRY_VERIFY(!view->loading());
        QCOMPARE(server->requests().first().path, u"/v1/dictionary/lookup?word=cat&richVi=1"_s);

        QStringList shownChips, shownMains;
        for (auto* c : view->senseCards())
            shownChips.push_back(c->chip());
        for (auto* c : view->groupCards())
            shownMains.push_back(c->mainText());
        QCOMPARE(shownChips, chips);
        QCOMPARE(shownMains, mains);
        QCOMPARE(view->texts().contains(u"Các nghĩa"_s), !chips.isEmpty() || !mains.isEmpty());
        QVERIFY(!view->texts().contains(u"Đang tải các nghĩa…"_s));
        for (auto* c : view->groupCards())
            if (c->mainText() == u"to look for")
                QCOMPARE(c->secondLine(), QString());
    }

    // The eight cards are the five verbs and then three of the four nouns. The last text reports
    // 12 minus 8, which is 4, left out.
    void twelveGroupsShowEightCardsAndTheRest()
    {
        server->on("GET", u"/v1/dictionary/lookup"_s).reply(200, twelveGroups());
        show(word(u"run"_s));
        QTRY_VERIFY(!view->loading());
        QCOMPARE(view->groupCards().size(), 8);
        const QStringList t = view->texts();
        // Headings as given (not mapped), blank part of speech under "khác"; the
        // limit reached inside the second bucket leaves the third unheaded.
        QVERIFY(t.contains(u"verb"_s));
        QVERIFY(t.contains(u"noun"_s));
        QVERIFY(!t.contains(u"khác"_s));
        QCOMPARE(t.last(), u"… và 4 nghĩa nữa"_s);

        QList<QJsonObject> groups;
        for (const auto& v : QJsonDocument::fromJson(twelveGroups())[u"entry"_s][u"senseGroups"_s].toArray())
            groups.push_back(v.toObject());
        // planGroups is called directly with a limit of 4: a verb heading plus four verb cards
        // makes five entries. The fifth verb, all four nouns and the three blank groups make 1 + 4
        // + 3 = 8 left out, and no noun heading is planned.
        const auto plan = detail::planGroups(groups, 4);
        // With room for only four: one heading, four cards, eight left out.
        QCOMPARE(plan.entries.size(), 5);
        QCOMPARE(plan.entries.first().heading, u"verb"_s);
        QCOMPARE(plan.leftOut, 8);
    }

    // The example is the first non-empty entry of ex, set in curly quotes. Synonyms with an empty
    // w are skipped, and a blank vi shows the word alone. At most four are kept: tough, strong,
    // hardy and buoyant fill them, so fifth is not shown.
    void groupCardShowsFirstExampleAndFourSynonyms()
    {
        server->on("GET", u"/v1/dictionary/lookup"_s)
            .reply(200, R"({"entry":{"senseGroups":[{"pos":"adj","def":"able to recover","vi":"kiên cường",
                "ex":["", "She is resilient.", "Second."],
                "syn":[{"w":"tough","vi":"cứng cỏi"},{"w":""},{"w":"strong"},{"w":"hardy","vi":""},{"w":"buoyant"},{"w":"fifth"}]}]}})");
        show(word(u"resilient"_s));
        QTRY_VERIFY(!view->loading());
        auto* card = view->groupCards().value(0);
        QVERIFY(card);
        QCOMPARE(card->mainText(), u"kiên cường"_s);
        QCOMPARE(card->secondLine(), u"able to recover"_s);
        QCOMPARE(card->example(), u"“She is resilient.”"_s);
        QCOMPARE(card->synonyms(),
                 QStringList({u"tough · cứng cỏi"_s, u"strong"_s, u"hardy"_s, u"buoyant"_s}));
    }

    // The lookup fails with 500, so everything shown comes from the item itself.
    void itemFieldsExamplesAndSourceSentence()
    {
        server->on("GET", u"/v1/dictionary/lookup"_s).reply(500, R"({"error":"boom"})");
        QJsonObject v = word(u"cat"_s);
        v[u"ipa"_s] = u"/kæt/"_s;
        v[u"sourceSentence"_s] = u"The cat sat."_s;
        v[u"examples"_s] = uR"([{"en":"A cat.","vi":"Một con mèo."},{"en":"Cats purr."}])"_s;
        show(v);
        QTRY_VERIFY(!view->loading());
        const QStringList t = view->texts();
        // The term, its IPA and its meaning lead the texts in that order. The source sentence
        // appears in straight quotes and brings a source box.
        QCOMPARE(t.mid(0, 3), QStringList({u"cat"_s, u"/kæt/"_s, u"nghĩa"_s}));
        QVERIFY(t.contains(u"\"The cat sat.\""_s));
        QVERIFY(view->sourceBox());
        // Each example gives its English line and then its Vietnamese line when it has one. So two
        // examples, one of them without vi, add three lines after the heading.
        QCOMPARE(t.mid(t.indexOf(u"Ví dụ"_s)),
                 QStringList({u"Ví dụ"_s, u"A cat."_s, u"Một con mèo."_s, u"Cats purr."_s}));
        // A failed lookup is silent.
        QVERIFY(!t.contains(u"Các nghĩa"_s));
    }

    // A blank term must not start a lookup or show the loading line. The 50 ms wait gives any
    // stray request time to reach the server before the count is taken.
    void emptyTermAsksNothing()
    {
        show(word(QString()));
        QVERIFY(!view->loading());
        QTest::qWait(50);
        QCOMPARE(lookups(), 0);
        QVERIFY(!view->texts().contains(u"Đang tải các nghĩa…"_s));
    }

    void newTermReloadsSameTermKeeps()
    {
        server->on("GET", u"/v1/dictionary/lookup"_s)
            .reply(200, R"({"entry":{"senses":[{"pos":"n","vi":"a"},{"pos":"v","vi":"b"}]}})");
        show(word(u"cat"_s));
        QTRY_VERIFY(!view->loading());
        QCOMPARE(view->senseCards().size(), 2);

        // Only the id changes. Because the term is the same, the senses stay, loading stays off,
        // and no second request is made.
        QJsonObject same = word(u"cat"_s);
        same[u"id"_s] = 2;
        view->setVocab(same);
        QVERIFY(!view->loading());
        QCOMPARE(view->senses().size(), 2);
        QCOMPARE(lookups(), 1);

        // The 100 ms delay keeps the reply away long enough to see the new term's state: loading
        // on, senses cleared, and the loading line shown at once. The count then reaches two once
        // the reply lands.
        server->on("GET", u"/v1/dictionary/lookup"_s).reply(200, R"({"entry":{}})").delay(100ms);
        view->setVocab(word(u"dog"_s));
        QVERIFY(view->loading());
        QVERIFY(view->senses().isEmpty());
        QVERIFY(view->texts().contains(u"Đang tải các nghĩa…"_s));
        QTRY_VERIFY(!view->loading());
        QCOMPARE(lookups(), 2);
    }

    // The cat reply is held for 300 ms while dog answers at once. After a 400 ms wait the cat
    // answer has arrived, yet the senses stay empty and "mèo" never shows, so only the answer for
    // the current term is applied.
    void lateAnswerForAnEarlierWordIsDropped()
    {
        server->on("GET", u"/v1/dictionary/lookup?word=cat&richVi=1"_s)
            .reply(200, R"({"entry":{"senses":[{"pos":"n","vi":"mèo"},{"pos":"n","vi":"mèo nhà"}]}})")
            .delay(300ms);
        server->on("GET", u"/v1/dictionary/lookup?word=dog&richVi=1"_s).reply(200, R"({"entry":{}})");
        show(word(u"cat"_s));
        view->setVocab(word(u"dog"_s));
        QTRY_VERIFY(!view->loading());
        QTest::qWait(400);
        QVERIFY(view->senses().isEmpty());
        QVERIFY(!view->texts().contains(u"mèo"_s));
    }
};

QTEST_MAIN(VocabDetailTest)
#include "vocab_detail_test.moc"
