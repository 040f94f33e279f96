/*
 * Builds the add-word panel: a scrollable column with a text field, a translate-and-save button, a
 * picture OCR button, an indeterminate progress bar and a message line. The two actions are
 * coroutines that share _busy and _message, and every change to them is followed by render(),
 * which brings the widgets in line. Each await is followed by a QPointer check because the screen
 * may be destroyed in the meantime.
 */
#include "screens/add_screen.h"

#include "api.h"
#include "platform/services/image_picker.h"
#include "platform/services/registry.h"
#include "toolkit/styled_text.h"
#include "widgets.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace lumo {

using namespace Qt::StringLiterals;

AddScreen::AddScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"AddScreen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sheet's own surface shows through.
    scroll->setObjectName(u"AddScroll"_s);
    scroll->setStyleSheet(u"#AddScroll, #AddScroll > QWidget, #AddBody { background: transparent; }"_s);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* body = new QWidget;
    body->setObjectName(u"AddBody"_s);
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 8, 0, 8);
    col->setSpacing(14);

    col->addWidget((new StyledText(u"Dịch nhanh một từ rồi lưu vào sổ"_s, &TextTheme::bodyLarge, StyledText::muted()))
                       ->align(Qt::AlignHCenter));

    _field = new QLineEdit;
    _field->setObjectName(u"AddField"_s);
    _field->setPlaceholderText(u"ví dụ: resilient"_s);
    // The guard lets the icon's colour callback see null rather than a dangling pointer once the
    // field is gone.
    QPointer<QLineEdit> guard(_field);
    _field->addAction(icons::make(icons::Name::translate,
                                  [guard] { return LmThemeX::of(guard.data()).scheme.onSurfaceVariant; }),
                      QLineEdit::LeadingPosition);
    // Enter and the save button run the same action. Pressing again while busy or with an empty
    // field returns at once.
    connect(_field, &QLineEdit::returnPressed, this, [this] { _translateAndSave(); });
    col->addWidget(_field);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // "&&": a single ampersand would mark a mnemonic and vanish from the label.
    _save = new QPushButton(u"Dịch && Lưu"_s);
    _save->setProperty("variant", u"filled"_s);
    _save->setCursor(Qt::PointingHandCursor);
    connect(_save, &QPushButton::clicked, this, [this] { _translateAndSave(); });
    row->addWidget(_save, 1);
    _ocrButton = new QPushButton(u"OCR ảnh"_s);
    _ocrButton->setProperty("variant", u"outlined"_s);
    _ocrButton->setCursor(Qt::PointingHandCursor);
    QPointer<QPushButton> ocrGuard(_ocrButton);
    _ocrButton->setIcon(icons::make(icons::Name::camera, [ocrGuard] {
        const Theme& t = LmThemeX::of(ocrGuard.data());
        // While disabled, which happens when busy, the icon is drawn in onSurface at 38% opacity;
        // otherwise it is drawn in primary.
        return ocrGuard && !ocrGuard->isEnabled() ? withOpacity(t.scheme.onSurface, 0.38) : t.scheme.primary;
    }));
    _ocrButton->setIconSize(QSize(18, 18));
    connect(_ocrButton, &QPushButton::clicked, this, [this] { _ocr(); });
    row->addWidget(_ocrButton);
    col->addLayout(row);

    _progress = new QProgressBar;
    // A 0..0 range makes the bar indeterminate. render() shows it only while busy.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(4);
    col->addWidget(_progress);

    _messageLabel = new StyledText(QString(), &TextTheme::bodyLarge, StyledText::onSurface());
    _messageLabel->setObjectName(u"AddMessage"_s);
    col->addWidget(_messageLabel);
    col->addStretch(1);
    // The first render is not busy and has no message, so the bar and the label start hidden.
    render();
}

void AddScreen::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Focus is taken only on the first show; later shows leave the focus where the user put it.
    if (_focused)
        return;
    _focused = true;
    // After the sheet has placed itself, so the focus is not taken back.
    QPointer self(this);
    // The zero-delay timer runs after the events already queued.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->_field->setFocus(Qt::OtherFocusReason);
    });
}

void AddScreen::render()
{
    _save->setEnabled(!_busy);
    _ocrButton->setEnabled(!_busy);
    _progress->setVisible(_busy);
    _messageLabel->setText(_message);
    _messageLabel->setVisible(!_message.isEmpty());
}

QCoro::Task<> AddScreen::_translateAndSave()
{
    const QString term = _field->text().trimmed();
    // _busy keeps a second request from starting while one is in flight; both actions share it.
    if (term.isEmpty() || _busy)
        co_return;
    QPointer self(this);
    _busy = true;
    render();
    const QString mode = u"word"_s, translationKey = u"translation"_s, ipaKey = u"ipa"_s, dedupedKey = u"deduped"_s;
    const QString fallback = u"Không lưu được từ, thử lại."_s;
    try {
        // Two requests run in order, translate and then save. A throw from either lands in the
        // catch, so no success message is shown for a half-finished step.
        const QJsonObject tr = co_await api().translate(term, mode);
        if (!self)
            co_return;
        QJsonObject word;
        word.insert(u"term"_s, term);
        // An absent member stays absent.
        word.insert(u"meaningVi"_s, tr.value(translationKey));
        word.insert(u"ipa"_s, tr.value(ipaKey));
        word.insert(u"sourceType"_s, u"manual"_s);
        const QJsonObject saved = co_await api().saveVocab(word);
        if (!self)
            co_return;
        // A translation that is not a string shows as empty in the message.
        const QString translation = tr.value(translationKey).isString() ? tr.value(translationKey).toString()
                                                                         : QString();
        // Only a deduped value of exactly true counts as already saved. An absent or false value
        // is treated as a new save.
        if (saved.value(dedupedKey) == QJsonValue(true))
            _message = u"\""_s + term + u"\" đã có trong sổ từ."_s;
        else
            _message = u"✓ Đã lưu \""_s + term + u"\" = "_s + translation + u". Sẽ nhắc ôn lại!"_s;
        // What was typed meanwhile is kept.
        if (_field->text().trimmed() == term)
            _field->clear();
    } catch (...) {
        if (!self)
            co_return;
        // The message comes from apiMsg, given the exception and this fallback line.
        _message = apiMsg(std::current_exception(), fallback);
    }
    // _busy is cleared on both the success and the error path, but only if the screen still
    // exists.
    if (!self)
        co_return;
    _busy = false;
    render();
}

QCoro::Task<> AddScreen::_ocr()
{
    // _busy is set only after a picture has been chosen, so the controls stay enabled while the
    // picker is open.
    if (_busy)
        co_return;
    QPointer self(this);
    const QString fallback = u"OCR lỗi, thử lại."_s;
    const QString prefix = u"data:image/jpeg;base64,"_s, textKey = u"text"_s, translationKey = u"translation"_s;
    auto picker = platform::registry().get<platform::ImagePicker>();
    std::optional<platform::PickedImage> picked;
    try {
        // A missing picker is thrown so that it reaches the same message path as a picker failure.
        if (!picker)
            throw std::runtime_error("no image picker is registered");
        picked = co_await picker->pickImage();
    } catch (...) {
        if (!self)
            co_return;
        _message = apiMsg(std::current_exception(), fallback);
        // Only the message is rendered here, because _busy was never set on this path.
        render();
        co_return;
    }
    // A null optional means nothing was chosen, and the screen returns without a message.
    if (!self || !picked)
        co_return;
    _busy = true;
    render();
    try {
        // The picture bytes are base64-encoded behind the JPEG data-URL prefix.
        const QString dataUrl = prefix + QString::fromLatin1(picked->bytes.toBase64());
        const QJsonObject answer = co_await api().ocr(dataUrl);
        if (!self)
            co_return;
        const QJsonValue text = answer.value(textKey), translation = answer.value(translationKey);
        // The OCR result is only shown, never saved. A member that is not a string shows as empty
        // on its side of the arrow.
        _message = u"OCR: \""_s + (text.isString() ? text.toString() : QString()) + u"\" → "_s +
                   (translation.isString() ? translation.toString() : QString());
    } catch (...) {
        if (!self)
            co_return;
        _message = apiMsg(std::current_exception(), fallback);
    }
    if (!self)
        co_return;
    _busy = false;
    render();
}

} // namespace lumo
