// Shortcut press to popup shown: Ctrl+Shift+T sent by xdotool to the real X11
// shortcut service of the host, timed from the key press reaching the
// program to the popup's first paint, with the translation answered by a
// loopback FakeServer at once. The server's own time is measured apart (the
// HTTP round trip to the same FakeServer), so the first figure minus the
// second is what the client adds on top of any server.
//
//   xvfb-run -a build/default/bench/bench_capture     (QT_QPA_PLATFORM=xcb)

#include "api.h"
#include "main.h"
#include "main_window.h"
#include "platform/capture_popup.h"
#include "platform/desktop_capture_io.h"
#include "platform/services/registry.h"
#include "support/await.h"
#include "support/fake_server.h"
#include "support/fake_services.h"

#include <benchmark/benchmark.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

QElapsedTimer clock_;
qint64 pressedAt = -1;
qint64 paintedAt = -1;

// Installed after the shortcut service, so it sees each event first.
class PressClock : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type == "xcb_generic_event_t"
            && (static_cast<xcb_generic_event_t*>(message)->response_type & ~0x80) == XCB_KEY_PRESS
            && pressedAt < 0)
            pressedAt = clock_.nsecsElapsed();
        return false;
    }
};

class PaintClock : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && paintedAt < 0 && o->inherits("lumo::detail::PopupLayer"))
            paintedAt = clock_.nsecsElapsed();
        return false;
    }
};

test::FakeServer* server = nullptr;

void pressToPopup(benchmark::State& state)
{
    for (auto _ : state) {
        capturePopup().setValue(std::nullopt);
        QCoreApplication::processEvents();
        pressedAt = paintedAt = -1;
        QProcess::execute(u"xdotool"_s, {u"key"_s, u"ctrl+shift+t"_s});
        QElapsedTimer wait;
        wait.start();
        while (paintedAt < 0 && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (paintedAt < 0 || pressedAt < 0) {
            std::fprintf(stderr, "pressed %lld painted %lld requests %d popup %d\n", (long long)pressedAt, (long long)paintedAt, int(server->requests().size()),
                         int(capturePopup().value().has_value()));
            state.SkipWithError("the popup did not appear");
            break;
        }
        state.SetIterationTime(double(paintedAt - pressedAt) / 1e9);
    }
}
BENCHMARK(pressToPopup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void serverRoundTrip(benchmark::State& state)
{
    for (auto _ : state) {
        const qint64 start = clock_.nsecsElapsed();
        test::await(api().translate(u"resilient"_s, u"word"_s));
        state.SetIterationTime(double(clock_.nsecsElapsed() - start) / 1e9);
    }
}
BENCHMARK(serverRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    clock_.start();
    test::FakeServer fake;
    server = &fake;
    fake.on("POST", u"/v1/translate"_s).reply(200, R"({"translation":"kiên cường","ipa":"/rɪˈzɪliənt/"})");
    fake.on("GET", u"/v1/auth/me"_s).reply(200, R"({"id":1})");
    qputenv("LUMO_API_BASE_URL", fake.baseUrl().toUtf8());

    host::MainWindow window;
    auto creds = std::make_shared<test::MemoryCredentialStore>();
    creds->items[u"lm_token"_s] = u"bench"_s;
    platform::registry().provide<platform::CredentialStore>(creds, u"secure credential store"_s);
    platform::registry().provide<platform::PreferenceStore>(std::make_shared<test::MemoryPreferenceStore>(),
                                                           u"key-value preferences"_s);
    registerLibraryBindings();
    window.show();
    test::await(lumo::main(window.content()));
    std::fprintf(stderr, "%s\n", qPrintable(DesktopCapture::diagnostics()));
    PressClock press;
    app.installNativeEventFilter(&press);
    PaintClock paint;
    app.installEventFilter(&paint);
    QApplication::clipboard()->setText(u"resilient"_s);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window, the services and the fake server hold each other; the
    // figures are out, nothing is left to tidy.
    std::fflush(stdout);
    std::_Exit(0);
}
