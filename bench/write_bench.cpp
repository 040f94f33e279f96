// The writing screen with a long essay (about 1 800 words) and 120 issues:
// selecting an issue and repainting the editor (the text runs, the fills and
// the 2.5 px underlines), one fix (re-positioning the rest, the edit, the
// issue cards rebuilt, one frame), and building the runs alone.
//
//   bench_write

#include "api.h"
#include "platform/services/registry.h"
#include "screens/write_screen.h"
#include "screens/write_screen_p.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// BENCH_WRITE_ISSUES sets another count (a paragraph has about a dozen).
const int issueCount = qEnvironmentVariableIsSet("BENCH_WRITE_ISSUES") ? qEnvironmentVariableIntValue("BENCH_WRITE_ISSUES") : 120;

// Paragraphs of a learner's essay with "teached" every tenth word or so.
QString essay()
{
    const QString line = u"Yesterday I go to school and teached my brother a english lesson about the rain. "_s;
    QString text;
    for (int p = 0; p < 30; ++p) {
        for (int s = 0; s < 4; ++s)
            text += line;
        text += u'\n';
    }
    return text;
}

QJsonArray issuesOf(const QString& text)
{
    QJsonArray out;
    qsizetype from = 0;
    for (int i = 0; i < issueCount; ++i) {
        const qsizetype s = text.indexOf(u"teached"_s, from);
        if (s < 0)
            break;
        out.push_back(QJsonObject{{u"start"_s, int(s)}, {u"end"_s, int(s + 7)}, {u"type"_s, u"spelling"_s},
                                  {u"label"_s, u"Chính tả"_s}, {u"wrong"_s, u"teached"_s}, {u"right"_s, u"taught"_s},
                                  {u"why"_s, u"“teach” là động từ bất quy tắc: taught."_s}});
        from = s + 7;
    }
    return out;
}

struct Fixture {
    test::FakeServer server;
    ThemeScope scope;
    WriteScreen* screen;
    QString text = essay();
    QList<QJsonObject> issues;

    Fixture()
    {
        platform::registry().provide<platform::Accessibility>(std::make_shared<test::FakeAccessibility>(), u"a11y"_s);
        api().baseUrl = server.baseUrl();
        api().token = u"bench"_s;
        const QJsonArray list = issuesOf(text);
        for (const QJsonValue& v : list)
            issues.push_back(v.toObject());
        server.on("POST", u"/v1/ai/grammar"_s)
            .reply(200, QJsonDocument(QJsonObject{{u"issues"_s, list}}).toJson(QJsonDocument::Compact));
        auto* l = new QVBoxLayout(&scope);
        l->setContentsMargins(0, 0, 0, 0);
        screen = new WriteScreen;
        l->addWidget(screen);
        scope.resize(1000, 900);
        scope.show();
        reset();
    }

    // The essay checked again, all issues listed.
    void reset()
    {
        screen->editor()->setPlainText(text);
        screen->_check();
        QElapsedTimer t;
        t.start();
        while (screen->loading() && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        frame();
    }

    // What the event loop does before the next frame: every posted event (layout
    // requests, deferred deletes, updates) handled, then the window painted.
    void frame()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scope.repaint();
    }
};

Fixture* fixture = nullptr;

// A click on an issue card: the highlight moves, the editor and the cards repaint.
void selectAndRepaint(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        fixture->screen->_select(i++ % int(fixture->screen->issues().size()));
        QCoreApplication::sendPostedEvents();
        fixture->screen->editor()->viewport()->repaint();
    }
}
BENCHMARK(selectAndRepaint)->Unit(benchmark::kMillisecond);

// "Sửa" on the first issue: the other 119 re-positioned, the text edited,
// the cards rebuilt, and the next frame laid out and painted.
void fixOneAndRepaint(benchmark::State& state)
{
    for (auto _ : state) {
        if (fixture->screen->issues().size() < 2) {
            state.PauseTiming();
            fixture->reset();
            state.ResumeTiming();
        }
        fixture->screen->_apply(0);
        fixture->frame();
    }
}
BENCHMARK(fixOneAndRepaint)->Unit(benchmark::kMillisecond);

void buildRunsOnly(benchmark::State& state)
{
    const int length = int(fixture->text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(detail::buildTextRuns(length, fixture->issues, 3, detail::typeColorRaw));
}
BENCHMARK(buildRunsOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Fixture f;
    fixture = &f;
    if (f.screen->issues().size() != issueCount) {
        std::fprintf(stderr, "the essay was not checked (%d issues)\n", int(f.screen->issues().size()));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    fixture = nullptr;
    benchmark::Shutdown();
    return 0;
}
