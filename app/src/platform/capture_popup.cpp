/*
 * Shows translated capture results as an overlay inside the window. A single shared notifier holds
 * the current result, and each CapturePopupHost listens to it: when a value is set the host
 * creates or updates a PopupLayer covering its child, and when the value is cleared it removes the
 * layer. The layer dims the host and shows a card with the source, the text, an optional IPA line,
 * the translation and, for single words, a button that saves the word through the Api. The close
 * button, a click outside the card and Escape all go through the host's _close, which clears the
 * notifier so every host drops its layer, then runs the dismiss callback. A generation counter
 * keeps a save that finishes late from writing status onto a newer result.
 */
#include "platform/capture_popup.h"

#include "api.h"
#include "theme.h"
#include "toolkit/icons.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lumo {

// Emits changed on every call, even when the value is the same, so listening hosts always resync.
void CapturePopupNotifier::setValue(std::optional<CaptureResult> value)
{
    _value = std::move(value);
    Q_EMIT changed();
}

CapturePopupNotifier& capturePopup()
{
    // Created on first use and shared by every caller; the pointer is never freed, so the returned
    // reference stays valid for the life of the program.
    static auto* notifier = new CapturePopupNotifier;
    return *notifier;
}

namespace {

// `text` laid out in `width` pixels, cut to `maxLines` lines with an ellipsis.
QString elideToLines(const QString& text, const QFont& font, int width, int maxLines)
{
    // A width of zero or less cannot be laid out, so the text is returned whole.
    if (width <= 0)
        return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString out;
    // Each pass lays out one more line; pieces are copied from the original text, so line breaks
    // inside the text are kept.
    for (int line = 0; line < maxLines; ++line) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(width);
        const QString piece = text.mid(l.textStart(), l.textLength());
        // On the last allowed line, if text still follows, the rest is collapsed to one line and
        // cut with an ellipsis. With maxLines 4 and text needing six lines, lines one to three are
        // copied and line four ends in an ellipsis.
        if (line == maxLines - 1 && l.textStart() + l.textLength() < text.size()) {
            const QFontMetrics fm(font);
            out += fm.elidedText(text.mid(l.textStart()).simplified(), Qt::ElideRight, width);
            break;
        }
        out += piece;
    }
    layout.endLayout();
    return out;
}

// Re-polishing makes the style re-read dynamic properties such as textStyle and tone and any new
// style sheet.
void repolish(QWidget* w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
}

} // namespace

// ---------------------------------------------------------------- host

CapturePopupHost::CapturePopupHost(Api& api, QWidget* child, std::function<void()> onDismiss,
                                   QWidget* parent)
    : QWidget(parent), _api(api), _child(child), _onDismiss(std::move(onDismiss))
{
    auto* layout = new QVBoxLayout(this);
    // No margins, so the child fills the whole host and the layer can match rect().
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    connect(&capturePopup(), &CapturePopupNotifier::changed, this, [this] { _sync(); });
    // Syncs once at construction so a result already pending shows at once.
    _sync();
}

void CapturePopupHost::setChild(QWidget* child)
{
    QWidget* old = _child;
    if (child == old)
        return;
    _child = child;
    // replaceWidget gives back the layout item only when old is in the layout; that item is
    // deleted (not the widget), and otherwise the new child is simply added.
    QLayoutItem* replaced = old ? layout()->replaceWidget(old, child) : nullptr;
    if (replaced)
        delete replaced;
    else
        layout()->addWidget(child);
    if (old) {
        old->hide();
        old->deleteLater();
    }
    child->show();
    // The popup must stay above the new child, which was added after it.
    if (_layer)
        _layer->raise();
}

void CapturePopupHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_layer)
        _layer->setGeometry(rect());
}

void CapturePopupHost::_sync()
{
    const auto& value = capturePopup().value();
    // A cleared value removes the layer; a later result builds a fresh one.
    if (!value) {
        if (_layer) {
            _layer->hide();
            _layer->deleteLater();
            _layer = nullptr;
        }
        return;
    }
    if (_layer) {
        // An existing layer is reused, so a new result replaces the shown one without flicker.
        _layer->setResult(*value);
    } else {
        _layer = new detail::PopupLayer(_api, *value, [this] { _close(); }, this);
        _layer->setGeometry(rect());
        _layer->show();
    }
    _layer->raise();
}

void CapturePopupHost::_close()
{
    // Clearing the shared value makes every host's _sync drop its layer before the dismiss
    // callback runs.
    capturePopup().setValue(std::nullopt);
    if (_onDismiss)
        _onDismiss();
}

// ---------------------------------------------------------------- popup

namespace detail {

PopupLayer::PopupLayer(Api& api, CaptureResult result, std::function<void()> onClose,
                       QWidget* parent)
    : QWidget(parent), _api(api), _result(std::move(result)), _onClose(std::move(onClose))
{
    setObjectName(u"CapturePopup"_s);
    // Lets the layer take keyboard focus, which Escape handling in keyPressEvent needs.
    setFocusPolicy(Qt::StrongFocus);
    _build();
    render();
}

void PopupLayer::_build()
{
    // The card is a plain child placed by _place, not by a layout, so it can be centred over the
    // dimmed area.
    _card = new QFrame(this);
    _card->setObjectName(u"CapturePopupCard"_s);
    _card->setProperty("class", u"card"_s);
    auto* shadow = new QGraphicsDropShadowEffect(_card);
    shadow->setOffset(0, 8);
    shadow->setBlurRadius(28);
    _card->setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(18, 14, 14, 18);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    _sourceIcon = new QLabel;
    _sourceIcon->setFixedSize(20, 20);
    _sourceLabel = new QLabel;
    _sourceLabel->setProperty("textStyle", u"labelMedium"_s);
    _sourceLabel->setProperty("tone", u"muted"_s);
    _closeButton = new QPushButton;
    _closeButton->setObjectName(u"CapturePopupClose"_s);
    _closeButton->setToolTip(u"Đóng"_s);
    _closeButton->setAccessibleName(u"Đóng"_s);
    _closeButton->setFlat(true);
    _closeButton->setFixedSize(32, 32);
    _closeButton->setCursor(Qt::PointingHandCursor);
    connect(_closeButton, &QPushButton::clicked, this, [this] {
        if (_onClose)
            _onClose();
    });
    header->addWidget(_sourceIcon);
    header->addWidget(_sourceLabel, 1);
    header->addWidget(_closeButton);
    column->addLayout(header);

    _errorLabel = new QLabel;
    _errorLabel->setWordWrap(true);
    _errorLabel->setProperty("textStyle", u"bodyMedium"_s);
    column->addWidget(_errorLabel);

    _body = new QWidget;
    auto* body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    _textLabel = new QLabel;
    _textLabel->setWordWrap(true);
    _textLabel->setProperty("textStyle", u"bodyMedium"_s);
    _textLabel->setProperty("tone", u"muted"_s);
    _ipaLabel = new QLabel;
    _ipaLabel->setProperty("textStyle", u"bodySmall"_s);
    _ipaLabel->setProperty("tone", u"muted"_s);
    _translationLabel = new QLabel;
    _translationLabel->setWordWrap(true);
    _translationLabel->setProperty("textStyle", u"titleMedium"_s);
    _translationLabel->setProperty("tone", u"accent"_s);
    _translationLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Copied, recognised and translated text is shown as it is, never as markup.
    for (QLabel* l : {_textLabel, _ipaLabel, _translationLabel})
        l->setTextFormat(Qt::PlainText);
    body->addWidget(_textLabel);
    body->addWidget(_ipaLabel);
    body->addWidget(_translationLabel);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    actions->setContentsMargins(0, 6, 0, 0);
    _saveButton = new QPushButton(u"Lưu để học"_s);
    _saveButton->setProperty("variant", u"filled"_s);
    _saveButton->setCursor(Qt::PointingHandCursor);
    connect(_saveButton, &QPushButton::clicked, this, [this] { auto t = _saveWord(); });
    _statusLabel = new QLabel;
    _statusLabel->setWordWrap(true);
    _statusLabel->setProperty("textStyle", u"bodySmall"_s);
    _statusLabel->setProperty("tone", u"muted"_s);
    // The button keeps its own size while the status label takes the remaining width.
    _saveButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    actions->addWidget(_saveButton);
    actions->addWidget(_statusLabel, 1);
    actions->addStretch(0);
    body->addLayout(actions);
    column->addWidget(_body);
}

void PopupLayer::setResult(CaptureResult result)
{
    // The status line spoke of the previous result; a save still on its way
    // for it must not write here either.
    _result = std::move(result);
    _status.clear();
    _saving = false;
    // A save in flight compares this counter after its request and drops its status when it
    // changed.
    ++_generation;
    render();
}

void PopupLayer::render()
{
    const Theme& theme = LmThemeX::of(this);
    const LmColors lm = LmThemeX::lm(this);
    // Any source other than "screen" is shown as a clipboard capture.
    const bool screen = _result.source == u"screen"_s;

    _card->setStyleSheet(u"QFrame#CapturePopupCard { background: %1; border: 1px solid %2; border-radius: 18px; }"_s
                             .arg(theme.scheme.surface.name(QColor::HexArgb), lm.hairline.name(QColor::HexArgb)));
    if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(_card->graphicsEffect()))
        shadow->setColor(QColor(0, 0, 0, theme.brightness == Brightness::dark ? 140 : 40));

    _sourceIcon->setPixmap(makeIcon(screen ? IconKind::selection : IconKind::clipboard, lm.accent, 20)
                               .pixmap(20, 20));
    _sourceLabel->setText(screen ? u"Dịch từ màn hình"_s : u"Dịch từ clipboard"_s);
    _closeButton->setIcon(makeIcon(IconKind::close, theme.scheme.onSurfaceVariant, 20));

    if (_result.error) {
        _errorLabel->setText(*_result.error);
        _errorLabel->setStyleSheet(u"color: %1;"_s.arg(theme.scheme.error.name(QColor::HexArgb)));
        _errorLabel->setVisible(true);
        _body->setVisible(false);
    } else {
        _errorLabel->setVisible(false);
        _body->setVisible(true);
        const QString text = _result.text.trimmed();
        // The text width is the card width minus the card's 18 and 14 pixel side margins. With a
        // layer 300 pixels wide and a larger maxCardWidth, the card is 268 pixels and the text
        // 236.
        const int width = std::min(maxCardWidth, std::max(0, this->width() - 32)) - 32;
        _textLabel->setText(elideToLines(text, _textLabel->font(), width, 4));
        // The full untrimmed-by-elision text goes in the tooltip, escaped so it cannot be read as
        // markup.
        _textLabel->setToolTip(u"<qt>%1</qt>"_s.arg(text.toHtmlEscaped()));
        const bool hasIpa = _result.ipa && !_result.ipa->isEmpty();
        _ipaLabel->setText(hasIpa ? *_result.ipa : QString());
        _ipaLabel->setVisible(hasIpa);
        _translationLabel->setText(_result.translation);
        _saveButton->setVisible(_result.isWord);
        // Disabled while a save is running, so one click gives one request.
        _saveButton->setEnabled(!_saving);
        _saveButton->setIcon(makeIcon(IconKind::bookmark, theme.scheme.onPrimary, 18));
        _statusLabel->setText(_status);
        _statusLabel->setVisible(!_status.isEmpty());
    }
    for (QWidget* w : {static_cast<QWidget*>(_sourceLabel), static_cast<QWidget*>(_errorLabel),
                       static_cast<QWidget*>(_textLabel), static_cast<QWidget*>(_ipaLabel),
                       static_cast<QWidget*>(_translationLabel), static_cast<QWidget*>(_statusLabel)})
        repolish(w);
    // The card height depends on the texts just set, so placement follows every render.
    _place();
    update();
}

void PopupLayer::_place()
{
    const int margin = 16;
    const int w = std::min(maxCardWidth, std::max(0, width() - 2 * margin));
    _card->setFixedWidth(w);
    _card->adjustSize();
    // Uses heightForWidth when the card reports one, falling back to sizeHint otherwise; the card
    // is centred horizontally, 24 pixels from the top.
    const int h = _card->heightForWidth(w) > 0 ? _card->heightForWidth(w) : _card->sizeHint().height();
    _card->setGeometry((width() - w) / 2, 24, w, h);
}

QCoro::Task<> PopupLayer::_saveWord()
{
    // The layer may be deleted while the request is awaited; the guard is checked before touching
    // members again.
    QPointer self(this);
    _saving = true;
    _status.clear();
    render();
    // Generation and result are captured before the await, so the request is built from, and
    // matched against, the result shown when the button was pressed.
    const int generation = _generation;
    const CaptureResult r = _result;
    QJsonObject body{
        {u"term"_s, r.text.trimmed()},
        {u"meaningVi"_s, r.translation},
        {u"ipa"_s, r.ipa ? QJsonValue(*r.ipa) : QJsonValue()},
        {u"sourceType"_s, r.source == u"screen"_s ? u"ocr"_s : u"clipboard"_s},
    };
    QString status;
    try {
        const QJsonObject answer = co_await _api.saveVocab(body);
        // A deduped flag equal to true means the word was already saved; any other answer counts
        // as a new save.
        status = answer.value(u"deduped"_s) == QJsonValue(true) ? u"✓ Đã có trong sổ từ"_s
                                                                 : u"✓ Đã lưu — sẽ nhắc ôn lại!"_s;
    } catch (...) {
        status = u"⚠️ Lưu thất bại, thử lại."_s;
    }
    // The status is dropped when the layer is gone, hidden, or now showing another result.
    if (!self || self->isHidden() || self->_generation != generation)
        co_return;
    _status = status;
    _saving = false;
    render();
}

void PopupLayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Dims everything under the card.
    p.fillRect(rect(), QColor(0, 0, 0, 102)); // black at 40 %
}

void PopupLayer::mousePressEvent(QMouseEvent* event)
{
    // Only presses outside the card close the popup.
    if (!_card->geometry().contains(event->position().toPoint()) && _onClose)
        _onClose();
}

void PopupLayer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && _onClose) {
        _onClose();
        return;
    }
    // Other keys go to the default handling.
    QWidget::keyPressEvent(event);
}

void PopupLayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Elision width and card width both follow the layer width, so a resize redraws the content.
    render();
}

} // namespace detail

} // namespace lumo
