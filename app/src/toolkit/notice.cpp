/*
 * Shows a short-lived message as a rounded child widget over a host: the nearest Navigator, or
 * else the top-level window. show hides and schedules deletion of any visible notice on that host
 * before creating the new one, so current, which looks only at visible direct children, finds the
 * new one. Each notice watches its host for resizes to stay centred at the bottom, and deletes
 * itself when its single-shot timer fires.
 */
#include "toolkit/notice.h"

#include "theme.h"
#include "toolkit/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

namespace lumo {

namespace {
constexpr int margin = 16;
constexpr int maxWidth = 560;

QWidget* hostFor(const QWidget* anchor)
{
    if (Navigator* nav = Navigator::maybeOf(anchor))
        return nav;
    return anchor->window();
}
} // namespace

Notice::Notice(QWidget* host, const QString& text, std::chrono::milliseconds duration)
    : QWidget(host), _host(host), _label(new QLabel(text, this)), _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("Notice"));
    const Theme& t = LmThemeX::of(host);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->addWidget(_label);
    _label->setWordWrap(true);
    _label->setFont(t.text.bodyMedium.font);
    QPalette pal = _label->palette();
    pal.setColor(QPalette::WindowText, t.scheme.inverseOnSurface);
    _label->setPalette(pal);
    _label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                              .arg(t.scheme.inverseOnSurface.name(QColor::HexArgb)));
    host->installEventFilter(this);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &QObject::deleteLater);
    _timer->start(duration);
}

Notice* Notice::show(QWidget* anchor, const QString& text, std::chrono::milliseconds duration)
{
    QWidget* host = hostFor(anchor);
    if (Notice* old = current(anchor)) {
        // It is hidden at once because current skips invisible notices; deleteLater alone would
        // leave it visible until the event loop runs.
        old->hide();
        old->deleteLater();
    }
    auto* n = new Notice(host, text, duration);
    n->place();
    n->raise();
    n->QWidget::show();
    return n;
}

Notice* Notice::current(const QWidget* anchor)
{
    for (auto* n : hostFor(anchor)->findChildren<Notice*>(Qt::FindDirectChildrenOnly))
        if (n->isVisible())
            return n;
    return nullptr;
}

QString Notice::text() const { return _label->text(); }

void Notice::place()
{
    // Example: a 400-wide host gives w = 368, while a 1000-wide host caps w at 560 and places x at
    // (1000 - 560) / 2 = 220. The height comes from heightForWidth when the wrapping label
    // supports it, so long text grows the notice upwards from 16 px above the host's bottom.
    const int w = std::min(_host->width() - 2 * margin, maxWidth);
    const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w)
                                                : layout()->totalSizeHint().height();
    setGeometry((_host->width() - w) / 2, _host->height() - margin - h, w, h);
}

bool Notice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _host && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void Notice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    p.fillPath(path, LmThemeX::of(this).scheme.inverseSurface);
}

} // namespace lumo
