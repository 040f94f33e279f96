// The wordbook with 200 saved words (the most the server lists): filtering
// the list and repainting it, and the resident memory of the whole window
// (application root, shell, wordbook) once the words are loaded.
//
//   bench_wordbook                 the filter and repaint timings
//   bench_wordbook --memory        prints the resident set after loading

#include "api.h"
#include "main.h"
#include "platform/services/registry.h"
#include "screens/wordbook_screen_p.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// Sixteen stems and sixteen meanings, paired by index; item i uses index i % 16, so items 16 apart
// share a stem and a meaning.
const char* const stems[] = {"sustain", "commut", "thorough", "eager", "reluct", "opportun", "resili", "meticul",
                             "dilig", "gener", "abund", "cautio", "curio", "deliber", "elabor", "fragil"};
const char* const meanings[] = {"bền vững", "đi làm hằng ngày", "kỹ lưỡng", "háo hức", "miễn cưỡng", "cơ hội",
                                "kiên cường", "tỉ mỉ", "chăm chỉ", "hào phóng", "dồi dào", "thận trọng",
                                "tò mò", "cố ý", "công phu", "mong manh"};

// Builds 200 items shaped like the server's vocab list, with id i + 1 and the index in the term,
// IPA and meaning so no two are equal; e.g. i = 17 gives k = 1 and the term "commutation 17".
QJsonArray twoHundredWords()
{
    QJsonArray items;
    for (int i = 0; i < 200; ++i) {
        const int k = i % 16;
        items.push_back(QJsonObject{
            {u"id"_s, i + 1},
            {u"term"_s, QString::fromLatin1(stems[k]) + u"ation %1"_s.arg(i)},
            {u"ipa"_s, u"/wɜːd %1/"_s.arg(i)},
            {u"meaningVi"_s, QString::fromUtf8(meanings[k]) + u", nghĩa thứ %1 của từ này"_s.arg(i)},
        });
    }
    return items;
}

// Reads the VmRSS line of /proc/self/status, which Linux reports in kB, e.g. "VmRSS:   51234 kB"
// gives 51234; returns -1 when the file cannot be opened or has no such line.
long residentKiB()
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// A VocabList alone in a 700×760 ThemeScope window, shown and filled with all 200 items before
// timing starts, so each timed call only changes what is displayed.
struct ListFixture {
    ThemeScope scope;
    detail::VocabList* list;
    QList<QJsonObject> items;

    ListFixture()
    {
        for (const QJsonValue& v : twoHundredWords())
            items.push_back(v.toObject());
        auto* l = new QVBoxLayout(&scope);
        l->setContentsMargins(0, 0, 0, 0);
        // addWidget reparents the list to scope, which then owns and deletes it.
        list = new detail::VocabList({});
        l->addWidget(list);
        scope.resize(700, 760);
        scope.show();
        // The same retain-then-setItems order that apply uses, so the first timed call starts from
        // the state a render leaves.
        list->retain(items);
        list->setItems(items, std::nullopt);
        // Lets the first layout and paint happen before any benchmark runs.
        QCoreApplication::processEvents();
    }

    void apply(const QString& query, bool wholeWindow)
    {
        // As the screen's render does it.
        list->retain(items);
        list->setItems(detail::filterItems(items, query), std::nullopt);
        // What the next frame does: lay out, then paint the window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (wholeWindow)
            scope.repaint();
        else
            list->repaint();
    }
};

// Set by main to its stack fixture before the benchmarks run.
ListFixture* fixture = nullptr;

// A query typed forward and erased back to empty, then a Vietnamese word and empty again; the
// twelve steps are cycled so consecutive iterations differ.
const QStringList keystrokes{u"a"_s, u"at"_s, u"ati"_s, u"ation 1"_s, u"ation 19"_s, u"ation 1"_s, u"ati"_s,
                             u"at"_s, u"a"_s, QString(), u"kiên"_s, QString()};

// One keystroke's work: filter 200 items, update the rows, lay the list out
// and paint it (the field and the list: what changes on screen).
void filterAndRepaint(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
        fixture->apply(keystrokes[i++ % keystrokes.size()], false);
}
BENCHMARK(filterAndRepaint)->Unit(benchmark::kMillisecond);

// The same with the whole window painted (header, navigation and all).
void filterAndRepaintWindow(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
        fixture->apply(keystrokes[i++ % keystrokes.size()], true);
}
BENCHMARK(filterAndRepaintWindow)->Unit(benchmark::kMillisecond);

// Times filterItems alone over the fixture's 200 items, cycling three queries, with no widget
// work.
void filterOnly(benchmark::State& state)
{
    int i = 0;
    const QStringList queries{u"ation 1"_s, u"kiên"_s, u"zzz"_s};
    for (auto _ : state)
        benchmark::DoNotOptimize(detail::filterItems(fixture->items, queries[i++ % queries.size()]));
}
BENCHMARK(filterOnly)->Unit(benchmark::kMicrosecond);

// Starts the whole application against a fake server that answers GET /v1/vocab with the 200
// words, with a token in an in-memory credential store; prints resident memory before the window
// and after the words load, and returns 0 only when all 200 arrived.
int memory()
{
    test::FakeServer server;
    server.on("GET", u"/v1/vocab"_s)
        .reply(200, QJsonDocument(QJsonObject{{u"items"_s, twoHundredWords()}}).toJson(QJsonDocument::Compact));
    auto store = std::make_shared<test::MemoryCredentialStore>();
    store->items[u"lm_token"_s] = u"bench-token"_s;
    test::provideMemoryStores(store);
    api().baseUrl = server.baseUrl();
    // Taken after QApplication exists but before the window is built, so the difference is the
    // window, shell and wordbook.
    const long before = residentKiB();
    LumoApp app;
    app.resize(1000, 760);
    app.show();
    QElapsedTimer t;
    t.start();
    // Waits in 20 ms slices for the shell to exist and finish booting; this loop has no time
    // limit.
    while (!app.shell() || app.shell()->isBooting())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Section 1 is cast to WordbookScreen; if the cast fails, wordbook is null, the wait is
    // skipped and the function returns 1.
    app.shell()->select(1);
    auto* wordbook = qobject_cast<WordbookScreen*>(app.shell()->sectionView(1));
    // Gives the items up to 20 s from the timer start to arrive.
    while (wordbook && wordbook->items().size() < 200 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 20; ++i) // a few frames
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const long after = residentKiB();
    std::printf("words loaded: %lld\nresident before the window: %.1f MB\nresident with the shell and 200 words: %.1f MB\n",
                wordbook ? static_cast<long long>(wordbook->items().size()) : 0LL, before / 1024.0, after / 1024.0);
    return wordbook && wordbook->items().size() == 200 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Keeps a QT_QPA_PLATFORM already set and otherwise picks offscreen, so the benchmark runs
    // without a display; this must happen before QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication qapp(argc, argv);
    // --memory runs the memory report instead of the benchmarks and returns before the registry is
    // cleared.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--memory") == 0)
            return memory();
    // Empties the service registry before the list fixture is built.
    platform::registry().clear();
    ListFixture f;
    // The fixture lives on main's stack, so it outlasts RunSpecifiedBenchmarks and Shutdown.
    fixture = &f;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
