/*
 * Shows content in a panel that rises from the bottom of a host widget over a dimming scrim, and
 * lets a coroutine await the value the sheet closes with. show() builds the sheet, animates the
 * panel in and awaits the Completion in the shared Pending. dismiss() resolves that Completion
 * once, hides the sheet and schedules its deletion. The panel's place is recomputed from the host
 * size and the on-screen keyboard whenever either changes.
 */
#include "toolkit/bottom_sheet.h"

#include "theme.h"
#include "toolkit/completion.h"
#include "toolkit/navigator.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace lumo {

namespace {
constexpr int maxPanelWidth = 640;
constexpr int cornerRadius = 28;

// Prefers the enclosing Navigator, so the sheet covers only that navigator, and otherwise covers
// the whole top-level window.
QWidget* hostFor(const QWidget* anchor)
{
    if (Navigator* nav = Navigator::maybeOf(anchor))
        return nav;
    return anchor->window();
}
} // namespace

struct BottomSheet::Pending {
    Completion<QVariant> result;
};

class BottomSheet::Panel : public QWidget {
public:
    using QWidget::QWidget;
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = LmThemeX::of(this);
        QPainterPath path;
        const QRectF r = rect();
        // Extending the rectangle by the radius below the widget pushes the bottom corners out of
        // view, so only the top corners look rounded.
        path.addRoundedRect(r.adjusted(0, 0, 0, cornerRadius), cornerRadius, cornerRadius);
        p.fillPath(path, t.scheme.surfaceContainerLow.isValid() ? t.scheme.surfaceContainerLow
                                                                 : t.scheme.surface);
        // Drag handle
        p.setPen(Qt::NoPen);
        QColor handle = t.scheme.onSurfaceVariant;
        handle.setAlphaF(0.4);
        p.setBrush(handle);
        p.drawRoundedRect(QRectF(r.center().x() - 16, 11, 32, 4), 2, 2);
    }
};

BottomSheet::BottomSheet(QWidget* host, QWidget* content)
    : QWidget(host), _host(host), _content(content), _panel(new Panel(this)),
      _rise(new QVariantAnimation(this)), _pending(std::make_shared<Pending>())
{
    setObjectName(QStringLiteral("BottomSheet"));
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(_panel);
    // The 26-pixel top margin keeps content below the handle, which is drawn from y 11 to 15.
    column->setContentsMargins(0, 26, 0, 0);
    column->addWidget(content);
    host->installEventFilter(this);
    // An on-screen keyboard coming or going moves the panel with it.
    connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, this,
            [this] { relayout(); });
    setGeometry(host->rect());
    // The animation moves only the top edge, while width, height and x are taken afresh from
    // panelTarget on every frame.
    connect(_rise, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        QRect r = panelTarget();
        r.moveTop(int(v.toDouble()));
        _panel->setGeometry(r);
    });
}

QWidget* BottomSheet::panel() const { return _panel; }

BottomSheet::~BottomSheet()
{
    _pending->result.resolve(QVariant());
}

QCoro::Task<QVariant> BottomSheet::show(QWidget* anchor, QWidget* content)
{
    QWidget* host = hostFor(anchor);
    auto* sheet = new BottomSheet(host, content);
    // The coroutine awaits its own copy, so nothing reads through sheet once dismiss has scheduled
    // its deletion.
    Completion<QVariant> result = sheet->_pending->result;
    sheet->raise();
    // Qualified because the static show declared here hides QWidget::show.
    sheet->QWidget::show();
    const QRect target = sheet->panelTarget();
    const auto duration = LmThemeX::reduced(riseDuration);
    if (duration.count() == 0) {
        sheet->_panel->setGeometry(target);
    } else {
        sheet->_rise->setStartValue(double(sheet->height()));
        sheet->_rise->setEndValue(double(target.top()));
        sheet->_rise->setDuration(int(duration.count()));
        sheet->_rise->setEasingCurve(QEasingCurve::OutCubic);
        // Starts the panel's top at the sheet height, matching the animation's start value. With
        // target top 500 in an 800-high sheet, 500 + (800 − 500) gives 800.
        sheet->_panel->setGeometry(target.translated(0, sheet->height() - target.top()));
        sheet->_rise->start();
    }
    // Keyboard input goes into the sheet, not to what lies under it.
    if (QWidget* first = content->nextInFocusChain(); first && content->isAncestorOf(first))
        first->setFocus();
    else
        sheet->setFocus();
    co_return co_await result;
}

BottomSheet* BottomSheet::openOver(const QWidget* anchor)
{
    const QWidget* host = hostFor(anchor);
    // A dismissed sheet stays a child until deleteLater runs, so _closing excludes it.
    for (auto* child : host->findChildren<BottomSheet*>(Qt::FindDirectChildrenOnly))
        if (!child->_closing)
            return child;
    return nullptr;
}

void BottomSheet::close(const QWidget* inside, QVariant result)
{
    // If no ancestor is a BottomSheet, nothing happens and result is dropped.
    for (const QWidget* p = inside; p; p = p->parentWidget())
        if (auto* sheet = qobject_cast<BottomSheet*>(const_cast<QWidget*>(p))) {
            sheet->dismiss(std::move(result));
            return;
        }
}

void BottomSheet::dismiss(QVariant result)
{
    // Makes repeat dismissals, such as Escape followed by a scrim click, do nothing after the
    // first.
    if (_closing)
        return;
    _closing = true;
    _pending->result.resolve(std::move(result));
    hide();
    deleteLater();
}

QRect BottomSheet::panelTarget() const
{
    const int keyboard = int(QGuiApplication::inputMethod()->keyboardRectangle().height());
    const int available = std::max(0, height() - keyboard);
    const int w = std::min(width(), maxPanelWidth);
    // Uses the height-for-width when the layout reports a positive one, otherwise the size hint's
    // height.
    const int wanted = _panel->layout()->totalHeightForWidth(w) > 0
                           ? _panel->layout()->totalHeightForWidth(w)
                           : _panel->layout()->totalSizeHint().height();
    const int h = std::min(wanted, int(height() * maxHeightFactor));
    // With an 800-high sheet 1000 wide and a 300-pixel keyboard, w is 640 at x 180 and the panel's
    // bottom sits at 500, just above the keyboard.
    return QRect((width() - w) / 2, available - h, w, h);
}

void BottomSheet::relayout()
{
    setGeometry(_host->rect());
    // During the rise the animation sets the panel's geometry itself from panelTarget.
    if (_rise->state() != QAbstractAnimation::Running)
        _panel->setGeometry(panelTarget());
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _host && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismiss();
        return;
    }
    // Nothing typed into the sheet leaks to the page below.
    event->accept();
}

void BottomSheet::mousePressEvent(QMouseEvent* event)
{
    // Only presses on the scrim outside the panel close the sheet.
    if (!_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void BottomSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), withOpacity(LmThemeX::of(this).scheme.scrim, 0.54));
}

} // namespace lumo
