// lumo-gallery DIR: renders the shared components in the light and dark
// themes (and with animations off where that changes the picture) to PNGs.

#include "platform/services/accessibility.h"
#include "platform/services/registry.h"
#include "theme.h"
#include "widgets.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

#include <cstdio>
#include <functional>

using namespace lumo;

namespace {

// Reports the two flags main sets before each pass, with the text scale fixed at 1.0 so every
// image is drawn at the same size.
class GalleryAccessibility : public platform::Accessibility {
public:
    bool reduced = false;
    bool dark = false;
    bool reducedMotion() const override { return reduced; }
    double textScale() const override { return 1.0; }
    bool darkMode() const override { return dark; }
};

// Mirrors access->dark for page builders that choose colours themselves, as grades does; main sets
// it before each page is built.
bool galleryDark = false;

// Spins the event loop until ms milliseconds have passed, each processEvents call lasting at most
// 10 ms; settle(450) runs about 45 such rounds, and settle(0) processes nothing.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

QWidget* headers()
{
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 16);
    l->addWidget(new GradientHeader(QStringLiteral("Sổ từ"), QStringLiteral("128 từ · 12 đến hạn hôm nay")));
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 0);
    body->addWidget(new GradientText(QStringLiteral("Lumo"), &TextTheme::displaySmall));
    body->addWidget(new SectionHeader(QStringLiteral("Từ mới gần đây")));
    auto* text = new QLabel(QStringLiteral("Ôn tập mỗi ngày để nhớ lâu hơn."));
    text->setProperty("textStyle", QStringLiteral("bodyMedium"));
    text->setProperty("tone", QStringLiteral("muted"));
    body->addWidget(text);
    l->addLayout(body);
    return w;
}

QWidget* cards()
{
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(24, 24, 24, 24);
    l->setSpacing(20);
    // Builds the title and muted subtitle shown inside each card.
    auto content = [](const QString& title, const QString& sub) {
        auto* c = new QWidget;
        auto* cl = new QVBoxLayout(c);
        cl->setContentsMargins(0, 0, 0, 0);
        auto* t = new QLabel(title);
        t->setProperty("textStyle", QStringLiteral("titleMedium"));
        auto* s = new QLabel(sub);
        s->setProperty("tone", QStringLiteral("muted"));
        cl->addWidget(t);
        cl->addWidget(s);
        return c;
    };
    l->addWidget(new AppCard(content(QStringLiteral("resilient"), QStringLiteral("kiên cường · at rest, no tap"))));
    // The no-op callback makes this card tappable; it also receives the enter event below.
    auto* hovered = new AppCard(content(QStringLiteral("thrive"), QStringLiteral("phát triển · hovered, tap")),
                                QMargins(16, 16, 16, 16), [] {});
    l->addWidget(hovered);
    // The trailing true gives the selected state.
    l->addWidget(new AppCard(content(QStringLiteral("ubiquitous"), QStringLiteral("phổ biến · selected")),
                             QMargins(16, 16, 16, 16), [] {}, true));
    l->addStretch(1);
    QPointF at(10, 10);
    // A synthetic enter event at local, window and screen point (10, 10) marks the card as hovered
    // without a real cursor; it is sent before the page is shown, and the cards page waits 400 ms.
    QEnterEvent enter(at, at, at);
    QApplication::sendEvent(hovered, &enter);
    return w;
}

QWidget* states()
{
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    // The icon's colour comes from the lambda, fixed to black here.
    l->addWidget(new EmptyState(icons::make(icons::Name::inbox, [] { return QColor(Qt::black); }),
                                QStringLiteral("Chưa có từ nào"),
                                QStringLiteral("Thêm từ đầu tiên để bắt đầu học.")));
    l->addWidget(errorView(QStringLiteral("Không kết nối được máy chủ Lumo."), [] {}));
    // A second error view with an empty message shows how it renders without one.
    l->addWidget(errorView(QString(), [] {}));
    l->addWidget(new LoadingView);
    return w;
}

QWidget* skeletons() { return new SkeletonList(4); }

// Draws two rows of the same four grade buttons, the first with interval hints and the second
// without.
QWidget* grades()
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(12, 24, 12, 24);
    col->setSpacing(16);
    auto row = [](bool hints, const LmColors& c) {
        auto* r = new QHBoxLayout;
        r->setSpacing(0);
        r->addWidget(new GradeButton(QStringLiteral("Quên"), hints ? QStringLiteral("<1 phút") : QString(), c.danger, [] {}));
        r->addWidget(new GradeButton(QStringLiteral("Khó"), hints ? QStringLiteral("6 phút") : QString(), c.warning, [] {}));
        r->addWidget(new GradeButton(QStringLiteral("Ổn"), hints ? QStringLiteral("1 ngày") : QString(), c.success, [] {}));
        r->addWidget(new GradeButton(QStringLiteral("Dễ"), hints ? QStringLiteral("4 ngày") : QString(), c.info, [] {}));
        return r;
    };
    // Colours are chosen here from galleryDark, so each theme pass needs the flag set before this
    // builder runs.
    const LmColors c = galleryDark ? LmColors::dark() : LmColors::light();
    col->addLayout(row(true, c));
    col->addLayout(row(false, c));
    return w;
}

QWidget* rings()
{
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(16);
    // The rings page waits 1100 ms, the longest of all pages, before it is captured.
    l->addWidget(new StreakRing(0, 0, 0));
    l->addWidget(new StreakRing(0, 5, 2));
    l->addWidget(new StreakRing(3, 10, 7));
    l->addWidget(new StreakRing(9, 10, 30));
    l->addWidget(new StreakRing(14, 10, 120));
    return w;
}

QWidget* controls()
{
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(24, 24, 24, 24);
    l->setSpacing(14);
    auto* buttons = new QHBoxLayout;
    auto* filled = new QPushButton(QStringLiteral("Lưu để học"));
    filled->setProperty("variant", QStringLiteral("filled"));
    auto* outlined = new QPushButton(QStringLiteral("Huỷ"));
    outlined->setProperty("variant", QStringLiteral("outlined"));
    auto* disabled = new QPushButton(QStringLiteral("Đang gửi"));
    disabled->setProperty("variant", QStringLiteral("filled"));
    disabled->setEnabled(false);
    buttons->addWidget(filled);
    buttons->addWidget(outlined);
    buttons->addWidget(disabled);
    l->addLayout(buttons);
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Email"));
    // main finds this field by its object name and gives it focus once the window is active.
    auto* focused = new QLineEdit(QStringLiteral("hoc@lumo.vn"));
    focused->setObjectName(QStringLiteral("focused"));
    auto* area = new QTextEdit(QStringLiteral("Viết một đoạn văn ngắn bằng tiếng Anh…"));
    area->setFixedHeight(90);
    l->addWidget(field);
    l->addWidget(focused);
    l->addWidget(area);
    auto* divider = new QFrame;
    // The class is a dynamic property, left for the theme to match.
    divider->setProperty("class", QStringLiteral("divider"));
    l->addWidget(divider);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("NavigationBar"));
    // A plain QWidget paints a style-sheet background only with this attribute set.
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* bl = new QHBoxLayout(bar);
    for (const char* name : {"Ôn tập", "Sổ từ", "Nói", "Gia sư"}) {
        auto* item = new QToolButton;
        item->setText(QString::fromUtf8(name));
        // Exactly one item in each list is marked selected.
        item->setProperty("selected", QString::fromUtf8(name) == QStringLiteral("Sổ từ"));
        bl->addWidget(item);
    }
    l->addWidget(bar);

    auto* row = new QHBoxLayout;
    auto* rail = new QWidget;
    rail->setObjectName(QStringLiteral("NavigationRail"));
    rail->setAttribute(Qt::WA_StyledBackground);
    auto* rl = new QVBoxLayout(rail);
    for (const char* name : {"Ôn tập", "Sổ từ", "Cài đặt"}) {
        auto* item = new QToolButton;
        item->setText(QString::fromUtf8(name));
        item->setProperty("selected", QString::fromUtf8(name) == QStringLiteral("Ôn tập"));
        rl->addWidget(item);
    }
    row->addWidget(rail);
    auto* notice = new QFrame;
    notice->setObjectName(QStringLiteral("Notice"));
    auto* nl = new QHBoxLayout(notice);
    nl->addWidget(new QLabel(QStringLiteral("Đã lưu “thrive” vào sổ từ")));
    // The notice takes the spare width and sits at the bottom of the row beside the rail.
    row->addWidget(notice, 1, Qt::AlignBottom);
    l->addLayout(row);
    l->addStretch(1);
    return w;
}

QWidget* confetti()
{
    auto* w = new QWidget;
    w->setMinimumHeight(360);
    auto* l = new QVBoxLayout(w);
    auto* label = new QLabel(QStringLiteral("Hoàn thành phiên ôn tập!"));
    label->setProperty("textStyle", QStringLiteral("headlineMedium"));
    label->setAlignment(Qt::AlignCenter);
    l->addWidget(label);
    // The burst is a child of w but not in its layout, so it is drawn over the label; main finds
    // it by type and fires it.
    auto* burst = new ConfettiBurst(false, w, 7u);
    burst->setObjectName(QStringLiteral("burst"));
    return w;
}

// name forms the file name, make builds the content, size is the window size, reducedPass adds a
// pass with reduced motion, and waitMs is how long to settle before capture.
struct Page {
    const char* name;
    std::function<QWidget*()> make;
    QSize size;
    bool reducedPass;
    int waitMs;
};

} // namespace

int main(int argc, char** argv)
{
    // QApplication is built first, so the options Qt recognises are already removed from argv when
    // argv[1] is read.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: lumo-gallery DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath also succeeds when the directory already exists.
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "lumo-gallery: cannot create %s\n", argv[1]);
        return 1;
    }
    // main keeps this pointer so it can flip the flags of the service it registers for each pass.
    auto access = std::make_shared<GalleryAccessibility>();
    platform::registry().provide<platform::Accessibility>(access, QStringLiteral("gallery accessibility"));

    // Eight pages in two themes give 16 images, and the three pages with reducedPass add one
    // reduced image per theme, 22 in all.
    const QList<Page> pages = {
        {"headers", headers, {420, 300}, false, 100},
        {"cards", cards, {420, 420}, false, 400},
        {"states", states, {1200, 420}, false, 400},
        {"skeletons", skeletons, {420, 340}, true, 500},
        {"grades", grades, {460, 200}, false, 100},
        {"rings", rings, {780, 170}, true, 1100},
        {"controls", controls, {520, 620}, false, 100},
        {"confetti", confetti, {420, 360}, true, 0},
    };

    int written = 0;
    for (const Page& page : pages) {
        for (bool dark : {false, true}) {
            for (bool reduced : {false, true}) {
                if (reduced && !page.reducedPass)
                    continue;
                // Every flag is set before the scope and page are built, so whatever reads them
                // while building sees this pass.
                access->dark = dark;
                galleryDark = dark;
                access->reduced = reduced;
                // The scope lives for one pass; when it is destroyed at the end of the iteration,
                // it takes the page widgets with it.
                ThemeScope scope;
                auto* l = new QVBoxLayout(&scope);
                l->setContentsMargins(0, 0, 0, 0);
                QWidget* content = page.make();
                l->addWidget(content);
                scope.resize(page.size);
                scope.show();
                scope.activateWindow();
                // Focus and the active look are drawn only in the active window, which the focused
                // field relies on.
                QApplication::setActiveWindow(&scope);
                if (auto* focus = content->findChild<QWidget*>(QStringLiteral("focused")))
                    focus->setFocus();
                // The confetti page settles for a fixed 450 ms after firing, whatever its waitMs
                // says.
                if (auto* burst = content->findChild<ConfettiBurst*>()) {
                    burst->setFire(true);
                    settle(450);
                } else {
                    settle(page.waitMs);
                }
                // For example the rings page in dark theme with reduced motion is written as
                // rings_dark_reduced.png.
                const QString file = out.filePath(QStringLiteral("%1_%2%3.png")
                                                      .arg(QLatin1String(page.name),
                                                           dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                                           reduced ? QStringLiteral("_reduced") : QString()));
                // A failed write stops the run with status 1 and keeps the images already written.
                if (!scope.grab().save(file)) {
                    std::fprintf(stderr, "lumo-gallery: cannot write %s\n", qPrintable(file));
                    return 1;
                }
                ++written;
            }
        }
    }
    std::printf("lumo-gallery: %d images in %s\n", written, qPrintable(out.path()));
    return 0;
}
