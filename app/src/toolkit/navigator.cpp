/*
 * Keeps a stack of pages above a root widget. The root sits first in a QStackedLayout, and each
 * push wraps the page in a Frame (a back-arrow bar above the page), appends it to _frames and
 * shows it. Each frame carries a Completion that the push coroutine awaits: pop resolves it with
 * the caller's value, and the frame's destructor also resolves it with an empty value. The static
 * helpers walk a widget's parent chain to find its navigator and the frame that holds it, so a
 * page can retitle or close itself without a pointer to either.
 */
#include "toolkit/navigator.h"

#include "theme.h"
#include "toolkit/completion.h"
#include "toolkit/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace lumo {

// A pushed page: the bar with the back arrow above the page itself.
class Navigator::Frame : public QWidget {
public:
    Frame(Navigator* nav, QWidget* page, const QString& title) : QWidget(nav), page(page)
    {
        setAutoFillBackground(false);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* bar = new QWidget;
        bar->setFixedHeight(56);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(4, 4, 16, 4);
        back = new QToolButton;
        back->setObjectName(QStringLiteral("NavigatorBack"));
        back->setAutoRaise(true);
        back->setToolTip(QStringLiteral("Back"));
        back->setAccessibleName(QStringLiteral("Back"));
        back->setIconSize(QSize(24, 24));
        back->setFixedSize(48, 48);
        back->setCursor(Qt::PointingHandCursor);
        row->addWidget(back);
        // Always there (empty or not): a page may name itself once it has loaded.
        titleLabel = new QLabel(title);
        titleLabel->setObjectName(QStringLiteral("NavigatorTitle"));
        titleLabel->setTextFormat(Qt::PlainText);
        row->addWidget(titleLabel, 1);
        column->addWidget(bar);
        column->addWidget(page, 1);
        // The shortcuts below also click this button, so this check keeps any frame but the top
        // one from popping a page.
        connect(back, &QToolButton::clicked, nav, [nav, this] {
            // Only the top page's arrow acts.
            if (!nav->_frames.isEmpty() && nav->_frames.last() == this)
                nav->pop();
        });
        // The keyboard's way back: Escape or Alt+Left while the focus is on the page.
        for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Back)}) {
            auto* shortcut = new QShortcut(keys, this);
            // WidgetWithChildrenShortcut limits the keys to when focus is inside this frame, so
            // frames lower in the stack do not compete for them.
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, back, &QToolButton::click);
        }
    }

    // A frame destroyed without a pop, for instance along with its parent navigator, still
    // resolves its pusher here, with an empty value.
    ~Frame() override { result.resolve(QVariant()); }

    void polishColors()
    {
        const Theme& t = LmThemeX::of(this);
        back->setIcon(makeIcon(IconKind::backArrow, t.scheme.onSurface, 24));
        if (auto* title = findChild<QLabel*>(QStringLiteral("NavigatorTitle"))) {
            title->setFont(t.text.titleLarge.font);
        }
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), LmThemeX::of(this).pageBackground);
    }

    void changeEvent(QEvent* e) override
    {
        if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
            polishColors();
        QWidget::changeEvent(e);
    }

    QPointer<QWidget> page;
    QToolButton* back;
    QLabel* titleLabel;
    Completion<QVariant> result;
};

Navigator::Navigator(QWidget* root, QWidget* parent)
    : QWidget(parent), _stack(new QStackedLayout(this)), _root(root)
{
    _stack->setContentsMargins(0, 0, 0, 0);
    _stack->addWidget(root);
}

Navigator::~Navigator() = default;

Navigator* Navigator::maybeOf(const QWidget* w)
{
    // The walk starts at w itself, so passing a Navigator returns that navigator.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* nav = qobject_cast<Navigator*>(const_cast<QWidget*>(p)))
            return nav;
    return nullptr;
}

Navigator& Navigator::of(const QWidget* w)
{
    if (auto* nav = maybeOf(w))
        return *nav;
    throw std::logic_error("no Navigator above this widget");
}

QCoro::Task<QVariant> Navigator::push(QWidget* page, QString title)
{
    auto* frame = new Frame(this, page, title);
    // Colours are set once here because changeEvent only reacts to later palette or style changes.
    frame->polishColors();
    _frames.push_back(frame);
    _stack->addWidget(frame);
    _stack->setCurrentWidget(frame);
    page->setFocus();
    Q_EMIT depthChanged(depth());
    // The coroutine awaits a local copy rather than frame->result, because pop schedules the
    // frame's deletion, possibly before this coroutine resumes.
    Completion<QVariant> result = frame->result;
    co_return co_await result;
}

void Navigator::pop(QVariant result)
{
    if (_frames.isEmpty())
        return;
    Frame* frame = _frames.takeLast();
    frame->result.resolve(std::move(result));
    _stack->removeWidget(frame);
    frame->hide();
    // deleteLater rather than delete, because pop is often reached from this frame's own
    // back-button handler while it is still running.
    frame->deleteLater();
    _stack->setCurrentWidget(_frames.isEmpty() ? _root : static_cast<QWidget*>(_frames.last()));
    Q_EMIT depthChanged(depth());
}

void Navigator::setTitle(const QWidget* w, const QString& title)
{
    Navigator* nav = maybeOf(w);
    if (!nav)
        return;
    for (const QWidget* p = w; p && p != nav; p = p->parentWidget())
        if (auto* frame = dynamic_cast<Frame*>(const_cast<QWidget*>(p))) {
            frame->titleLabel->setText(title);
            return;
        }
}

void Navigator::popFrom(const QWidget* w, QVariant result)
{
    Navigator* nav = maybeOf(w);
    if (!nav)
        return;
    for (const QWidget* p = w; p && p != nav; p = p->parentWidget()) {
        auto* frame = dynamic_cast<Frame*>(const_cast<QWidget*>(p));
        if (!frame)
            continue;
        const int at = nav->_frames.indexOf(frame);
        if (at < 0)
            return;
        // Example: with frames A, B, C and w inside A, at = 0, so C and B are popped with empty
        // results and then A with `result`.
        while (nav->_frames.size() > at + 1)
            nav->pop();
        nav->pop(std::move(result));
        return;
    }
}

int Navigator::depth() const { return int(_frames.size()); }

QWidget* Navigator::topPage() const { return _frames.isEmpty() ? nullptr : _frames.last()->page.data(); }

} // namespace lumo
