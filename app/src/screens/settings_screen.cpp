/*
 * Builds and runs the settings page: a scrolled column of cards for the translation engine, an own
 * API key, the learner profile, desktop capture, paired devices and sign-out, held in a stacked
 * widget beside a loading view and an error view. State lives in members such as _settings,
 * _engines, _devices and the status strings, and the widgets only mirror it. Each operation is a
 * coroutine that calls the API, checks a QPointer guard after every await because the screen may
 * have been deleted meanwhile, updates that state and calls render(). render() picks the face and
 * pushes state into the widgets, rebuilding chips and device rows only when their data changed.
 * _load fetches the settings and then starts _loadDevices and _loadProfile, which render on their
 * own when they finish.
 */
#include "screens/settings_screen.h"

#include "api.h"
#include "main.h"
#include "platform/capture_popup.h"
#include "platform/desktop_capture_io.h"
#include "responsive.h"
#include "theme.h"
#include "toolkit/notice.h"
#include "widgets.h"
#include "widgets_p.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace lumo {

// ---------------------------------------------------------------- helpers

namespace detail {

// Turns the age field into the profile's JSON value: after trimming it must be all ASCII digits
// and lie in 3..99, otherwise JSON null is sent. For example "  12 " gives 12, while "2", "+5",
// "5.0" and "abc" all give null.
QJsonValue profileAge(const QString& text)
{
    const QString t = text.trimmed();
    // Compiled once; the anchors make the whole trimmed text match, so a sign, a decimal point or
    // an inner space fails here before toInt is reached.
    static const QRegularExpression whole(u"^[0-9]+$"_s);
    if (!whole.match(t).hasMatch())
        return QJsonValue(QJsonValue::Null);
    bool ok = false;
    // ok is false when a long digit string overflows int, such as "99999999999", and that case
    // also yields null rather than 0.
    const int n = t.toInt(&ok);
    if (!ok || n < 3 || n > 99)
        return QJsonValue(QJsonValue::Null);
    return n;
}

// Accepts 4 to 8 ASCII digits after trimming: "123456" and " 1234 " pass, while "123" and "12 34"
// fail. The code field's maximum length of 8 keeps typed input inside this bound.
bool isPairingCode(const QString& text)
{
    static const QRegularExpression code(u"^[0-9]{4,8}$"_s);
    return code.match(text.trimmed()).hasMatch();
}

// Only the JSON boolean true counts as having a key; a string "true" or the number 1 does not. In
// that case the hint is a prefix plus the server's byoKey text, otherwise it is the default
// placeholder.
QString ownKeyHint(const QJsonObject& settings)
{
    if (settings.value(u"hasByoKey"_s) == QJsonValue(true))
        return u"Đang dùng key "_s + settings.value(u"byoKey"_s).toString();
    return u"Dán API key riêng…"_s;
}

// Children laid out left to right, wrapping onto further lines.
class FlowRow : public QWidget {
public:
    explicit FlowRow(int spacing, QWidget* parent = nullptr) : QWidget(parent), _spacing(spacing) {}

    // The previous items are owned here and deleted. The new ones are reparented and shown,
    // because reparenting hides a widget. updateGeometry makes enclosing layouts ask
    // heightForWidth again, and placement happens at the current width.
    void setItems(const QList<QWidget*>& items)
    {
        qDeleteAll(_items);
        _items = items;
        for (QWidget* w : _items) {
            w->setParent(this);
            w->show();
        }
        updateGeometry();
        _place(width());
    }
    const QList<QWidget*>& items() const { return _items; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _layout(width, false); }
    // Measures at no less than 200 px, so a row that has not been laid out yet still reports a
    // usable height.
    QSize sizeHint() const override { return {200, _layout(std::max(width(), 200), false)}; }
    // The minimum is one line, the first item's height, and zero width, so the row never forces
    // its card wider and simply wraps instead.
    QSize minimumSizeHint() const override { return {0, _items.isEmpty() ? 0 : _items.first()->sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override { _place(width()); }

private:
    void _place(int width) { _layout(width, true); }
    // Measuring and placing share this walk, so the height reported always matches where the items
    // land. An item at the start of a line never wraps, even when it is wider than the row.
    // Example: width 100, spacing 6, three items 40×20 sit at x 0 and 46, the third wraps to
    // (0,26), and 46 is returned.
    int _layout(int width, bool apply) const
    {
        int x = 0, y = 0, line = 0;
        for (QWidget* w : _items) {
            const QSize s = w->sizeHint();
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + _spacing;
                line = 0;
            }
            if (apply)
                w->setGeometry(x, y, s.width(), s.height());
            x += s.width() + _spacing;
            line = std::max(line, s.height());
        }
        // An empty row gives 0.
        return y + line;
    }

    int _spacing;
    QList<QWidget*> _items;
};

} // namespace detail

namespace {

using detail::ThemedText;

// A glyph that takes its colour from the theme it is shown in.
class GlyphView : public QWidget {
public:
    // The colour function is called on every paint with the widget's own theme, so no colour is
    // stored.
    GlyphView(IconKind g, int size, std::function<QColor(const Theme&)> color, QWidget* parent = nullptr)
        : QWidget(parent), _glyph(g), _color(std::move(color))
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, _glyph, rect(), _color(LmThemeX::of(this)));
    }

private:
    IconKind _glyph;
    std::function<QColor(const Theme&)> _color;
};

// A fully rounded chip: tinted fill, text in the tint's colour.
class Pill : public QWidget {
public:
    // tint is the fill's opacity over the same colour the text uses; render passes 0.14 for
    // available engines and 0.08 otherwise.
    Pill(const QString& text, std::function<QColor(const Theme&)> color, double tint, QWidget* parent = nullptr)
        : QWidget(parent), _text(text), _color(std::move(color)), _tint(tint)
    {
        setAccessibleName(text);
    }
    QString text() const { return _text; }

    QSize sizeHint() const override
    {
        const QFontMetrics fm(_font());
        // Pads the text by 12 px on each side and 5 px above and below.
        return {fm.horizontalAdvance(_text) + 24, fm.height() + 10};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = _color(LmThemeX::of(this));
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c, _tint));
        // A corner radius of half the height turns the ends into semicircles.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setPen(c);
        p.setFont(_font());
        p.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QFont _font() const
    {
        QFont f = LmThemeX::of(this).text.labelLarge.font;
        return f;
    }

    QString _text;
    std::function<QColor(const Theme&)> _color;
    double _tint;
};

// A key-cap: the combination in bold small letters on the highest surface
// tint, with a hairline border.
class KeyCap : public QWidget {
public:
    // The fixed size policy leaves a shortcut row's spare width to its description, which has
    // stretch 1.
    explicit KeyCap(const QString& keys, QWidget* parent = nullptr) : QWidget(parent), _keys(keys)
    {
        setAccessibleName(keys);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QString text() const { return _keys; }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(_font());
        // Pads the text by 10 px on each side and 6 px above and below.
        return {fm.horizontalAdvance(_keys) + 20, fm.height() + 12};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = LmThemeX::of(this);
        p.setPen(QPen(t.lm.hairline, 1));
        p.setBrush(t.scheme.surfaceContainerHighest);
        // The half-pixel inset keeps the 1 px border inside the widget and on pixel centres.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.setPen(t.scheme.onSurface);
        p.setFont(_font());
        p.drawText(rect(), Qt::AlignCenter, _keys);
    }

private:
    QFont _font() const
    {
        QFont f = LmThemeX::of(this).text.labelSmall.font;
        f.setBold(true);
        return f;
    }
    QString _keys;
};

// Colour pickers handed to the themed widgets, which call them with the theme current at paint
// time.
QColor successOf(const Theme& t) { return t.lm.success; }
QColor mutedOf(const Theme& t) { return t.scheme.onSurfaceVariant; }
QColor errorOf(const Theme& t) { return t.scheme.error; }
QColor accentOf(const Theme& t) { return t.lm.accent; }
QColor onSurfaceOf(const Theme& t) { return t.scheme.onSurface; }

// Muted by default; the status lines pass successOf and the shortcut warning passes errorOf.
ThemedText* smallText(const QString& text, std::function<QColor(const Theme&)> color = mutedOf)
{
    return new ThemedText(text, &TextTheme::bodySmall, std::move(color));
}

// A status line: hidden while empty.
void showStatus(ThemedText* line, const QString& text)
{
    line->setText(text);
    // An empty status line is hidden, so it takes no space in its card's column.
    line->setVisible(!text.isEmpty());
}

// A drop-down drawn like the theme's filled text fields, so it sits with
// them; its list is the toolkit's own.
class FieldDropDown : public QComboBox {
public:
    using QComboBox::QComboBox;
    // The height is fixed at 48 and the width is the style's hint plus 24.
    QSize sizeHint() const override { return {QComboBox::sizeHint().width() + 24, 48}; }
    QSize minimumSizeHint() const override { return {80, 48}; }

protected:
    // QComboBox's own painting is never called, so the style's frame and arrow are replaced
    // entirely by what is drawn here.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = LmThemeX::of(this);
        const bool dark = t.brightness == Brightness::dark;
        const QColor fill = dark ? withOpacity(Qt::white, 0.10) : QColor(0xF1, 0xF0, 0xFA);
        const bool focus = hasFocus();
        // Focus gives a 2 px primary border, otherwise a 1 px outline at half opacity. The
        // rectangle is inset by half the pen width so the stroke stays inside the widget.
        const double w = focus ? 2 : 1;
        p.setPen(QPen(focus ? t.scheme.primary : withOpacity(t.scheme.outlineVariant, 0.5), w));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 14, 14);
        p.setPen(t.scheme.onSurface);
        p.setFont(t.text.bodyLarge.font);
        // The text box keeps 16 px on the left and 40 px on the right for the chevron, and long
        // text is elided with "…".
        const QRect textBox = rect().adjusted(16, 0, -40, 0);
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(currentText(), Qt::ElideRight, textBox.width()));
        QPainterPath chevron;
        // A down-pointing chevron, 10 px wide and 5 px tall, centred 22 px from the right edge.
        const QPointF c(width() - 22, height() / 2.0);
        chevron.moveTo(c + QPointF(-5, -2.5));
        chevron.lineTo(c + QPointF(0, 2.5));
        chevron.lineTo(c + QPointF(5, -2.5));
        p.setPen(QPen(t.scheme.onSurfaceVariant, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(chevron);
    }
};

// Each item stores its value as user data; that value, not the label, goes into the state and the
// request. The provider list's empty value stands for none.
QComboBox* dropDown(const QList<std::pair<QString, QString>>& items, const QString& name)
{
    auto* box = new FieldDropDown;
    box->setAccessibleName(name);
    box->setCursor(Qt::PointingHandCursor);
    for (const auto& [label, value] : items)
        box->addItem(label, value);
    return box;
}

// The caption's buddy lets its mnemonic focus the edit, and the edit takes the caption as its
// accessible name.
QWidget* field(const QString& label, QLineEdit* edit)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new QLabel(label);
    caption->setProperty("textStyle", u"labelMedium"_s);
    caption->setProperty("tone", u"muted"_s);
    caption->setWordWrap(true);
    caption->setBuddy(edit);
    column->addWidget(caption);
    edit->setAccessibleName(label);
    edit->setMinimumHeight(44);
    column->addWidget(edit);
    return block;
}

// The variant is stored as a dynamic property on the button. The button expands horizontally at a
// fixed height of at least 48.
QPushButton* fullWidthButton(const QString& text, const char* variant)
{
    auto* b = new QPushButton(text);
    b->setProperty("variant", QString::fromLatin1(variant));
    b->setMinimumHeight(48);
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

// The card of one section: icon, title, then its content.
QWidget* section(IconKind icon, const QString& title, QWidget* content)
{
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    // A 20 px accent icon, with the title taking the rest of the row through stretch 1.
    head->addWidget(new GlyphView(icon, 20, accentOf));
    head->addWidget(new ThemedText(title, &TextTheme::titleMedium, onSurfaceOf), 1);
    column->addLayout(head);
    column->addWidget(content);
    return new AppCard(body, QMargins(16, 16, 16, 16));
}

QWidget* vbox(std::initializer_list<QWidget*> children, int spacing = 10)
{
    auto* w = new QWidget;
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (QWidget* c : children)
        column->addWidget(c);
    return w;
}

// A scroll area whose page is exactly as tall as its content at the
// viewport's width: wrapped texts would otherwise make it measure itself at
// its narrowest and leave empty space below the last card.
class FittedScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // The filter lets the scroll area see the page's layout requests and refit its height.
    void setPage(QWidget* page)
    {
        setWidget(page);
        page->installEventFilter(this);
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QScrollArea::resizeEvent(e);
        _fit();
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Deferred to the event loop, so the page's layout has finished handling the request
        // before heightForWidth is read in _fit.
        if (o == widget() && e->type() == QEvent::LayoutRequest)
            QMetaObject::invokeMethod(this, [this] { _fit(); }, Qt::QueuedConnection);
        return QScrollArea::eventFilter(o, e);
    }

private:
    void _fit()
    {
        QWidget* page = widget();
        if (!page)
            return;
        // Uses the larger of the content's height at the viewport width and the viewport's own
        // height. With a 600 px viewport, content needing 900 px gives 900 and scrolling; content
        // needing 300 px gives 600.
        const int h = std::max(page->heightForWidth(viewport()->width()), viewport()->height());
        // heightForWidth returns -1 for a page without height-for-width. Skipping an unchanged
        // height avoids setting it again, which would post another layout request.
        if (h > 0 && page->height() != h)
            page->setFixedHeight(h);
    }
};

// Null or missing values give an empty string, and strings pass through unchanged. Other values go
// through QVariant, so the number 12 becomes "12" and true becomes "true".
QString textOf(const QJsonValue& v)
{
    if (v.isUndefined() || v.isNull())
        return {};
    if (v.isString())
        return v.toString();
    return v.toVariant().toString();
}

// Indexed like _profileFields and the labels in _profileSection. Both _loadProfile and
// _saveProfile use these keys by index.
const std::array<const char*, SettingsScreen::profileFieldCount> profileKeys{
    "fullName", "age", "phone", "parentName", "parentPhone"};

} // namespace

// ---------------------------------------------------------------- screen

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent)
{
    // _faces must exist before render runs. _buildPage comes before render because render reads
    // the drop-downs and fields. With no settings yet, render shows the loading face, and _load is
    // then started without awaiting it.
    setObjectName(u"SettingsScreen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _faces = new QStackedWidget;
    outer->addWidget(_faces);
    _loadingFace = new LoadingView;
    _faces->addWidget(_loadingFace);
    _errorFace = errorView(u"Không tải được cài đặt."_s, [this] { _load(); });
    _faces->addWidget(_errorFace);
    _buildPage();
    render();
    _load();
}

// The line edits are children and are still alive in this body, since Qt deletes children only
// after the destructor returns.
SettingsScreen::~SettingsScreen()
{
    // The typed texts (an API key among them) do not outlive the screen.
    _keyField->clear();
    _codeField->clear();
    for (QLineEdit* f : _profileFields)
        f->clear();
}

// Stacks the section cards in order, caps their width through ResponsiveCenter and wraps the
// result in a FittedScroll, which becomes the third face.
void SettingsScreen::_buildPage()
{
    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    col->addWidget(new ThemedText(u"Cài đặt"_s, &TextTheme::headlineMedium, onSurfaceOf));
    col->addWidget(_engineSection());
    col->addWidget(_ownKeySection());
    col->addWidget(_profileSection());
    col->addWidget(_desktopSection());
    col->addWidget(_deviceSection());

    auto* signOut = new QPushButton(makeIcon(IconKind::signOut, LmColors::light().danger, 20), u"Đăng xuất"_s);
    signOut->setObjectName(u"SignOut"_s);
    signOut->setFlat(true);
    signOut->setCursor(Qt::PointingHandCursor);
    signOut->setMinimumHeight(44);
    connect(signOut, &QPushButton::clicked, this, [this] { _signOut(); });
    col->addWidget(signOut, 0, Qt::AlignHCenter);
    // The stretch keeps the cards at the top when the fitted page is taller than its content.
    col->addStretch(1);

    auto* body = new QWidget;
    body->setObjectName(u"SettingsBody"_s);
    auto* padding = new QVBoxLayout(body);
    padding->setContentsMargins(20, 20, 20, 20);
    padding->addWidget(new ResponsiveCenter(column));

    auto* scroll = new FittedScroll;
    scroll->setFrameShape(QFrame::NoFrame);
    // The page follows the viewport's width with no horizontal scrolling; FittedScroll sets its
    // height.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Transparent, so the screen's background shows behind the cards.
    scroll->setStyleSheet(u"QScrollArea, QWidget#SettingsBody { background: transparent; }"_s);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setPage(body);
    _page = scroll;
    _faces->addWidget(_page);
}

QWidget* SettingsScreen::_engineSection()
{
    auto* note = smallText(u"Để \"Tự động\" là Lumo tự chọn engine tốt nhất đang bật."_s);
    _engineBox = dropDown({{u"⚡ Tự động (khuyến nghị)"_s, u"auto"_s},
                           {u"LibreTranslate (mã nguồn mở)"_s, u"libretranslate"_s},
                           {u"Google Translate"_s, u"google"_s},
                           {u"DeepL"_s, u"deepl"_s}},
                          u"Engine dịch"_s);
    // activated fires only on user choice, not on render's setCurrentIndex, so pushing state into
    // the box never writes back into _preferredEngine.
    connect(_engineBox, &QComboBox::activated, this, [this](int i) {
        _preferredEngine = _engineBox->itemData(i).toString();
    });
    // Empty until render fills it from _engines.
    _chips = new detail::FlowRow(6);
    return section(IconKind::translate, u"Engine dịch"_s, vbox({note, _engineBox, _chips}));
}

QWidget* SettingsScreen::_ownKeySection()
{
    auto* note = smallText(u"Dán key DeepL hoặc Google của riêng bạn để dịch chất lượng cao hơn. "
                           "Key được lưu mã hoá trên máy chủ, không hiện lại đầy đủ."_s);
    _providerBox = dropDown({{u"— Không dùng key riêng —"_s, QString()},
                             {u"DeepL"_s, u"deepl"_s},
                             {u"Google"_s, u"google"_s}},
                            u"Nhà cung cấp key"_s);
    // The first item's empty value maps to nullopt, which _save sends as JSON null.
    connect(_providerBox, &QComboBox::activated, this, [this](int i) {
        const QString v = _providerBox->itemData(i).toString();
        _byoProvider = v.isEmpty() ? std::nullopt : std::optional(v);
    });
    _keyField = new QLineEdit;
    _keyField->setObjectName(u"OwnKey"_s);
    // Password echo keeps the pasted key unreadable on screen.
    _keyField->setEchoMode(QLineEdit::Password);
    _keyField->setAccessibleName(u"API key riêng"_s);
    _keyField->setMinimumHeight(44);
    _keyField->addAction(makeIcon(IconKind::key, LmColors::light().accent, 20), QLineEdit::LeadingPosition);
    _keyField->setPlaceholderText(u"Dán API key riêng…"_s);
    auto* save = fullWidthButton(u"Lưu cài đặt"_s, "filled");
    connect(save, &QPushButton::clicked, this, [this] { _save(); });
    // Enter in the key field saves, just as the button does.
    connect(_keyField, &QLineEdit::returnPressed, this, [this] { _save(); });
    // Hidden until render gives it text through showStatus.
    _engineStatusLine = smallText({}, successOf);
    _engineStatusLine->hide();
    return section(IconKind::key, u"Dùng API key riêng"_s, vbox({note, _providerBox, _keyField, save, _engineStatusLine}));
}

QWidget* SettingsScreen::_profileSection()
{
    // The labels follow the same indices as profileKeys and _profileFields.
    const std::array<QString, profileFieldCount> labels{
        u"Họ và tên"_s, u"Tuổi (vd 5) — gia sư dạy phù hợp lứa tuổi"_s, u"Số điện thoại"_s, u"Tên phụ huynh"_s,
        u"SĐT phụ huynh"_s};
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (int i = 0; i < profileFieldCount; ++i) {
        auto* edit = new QLineEdit;
        // Input method hints only steer on-screen keyboards and do not restrict typed text; the
        // age is checked by profileAge on save.
        if (i == age)
            edit->setInputMethodHints(Qt::ImhDigitsOnly);
        else if (i == phone || i == parentPhone)
            edit->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        _profileFields[i] = edit;
        // Enter in any profile field saves all five fields.
        connect(edit, &QLineEdit::returnPressed, this, [this] { _saveProfile(); });
        column->addWidget(field(labels[i], edit));
    }
    auto* save = fullWidthButton(u"Lưu hồ sơ"_s, "filled");
    connect(save, &QPushButton::clicked, this, [this] { _saveProfile(); });
    column->addWidget(save);
    _profileStatusLine = smallText({}, successOf);
    _profileStatusLine->hide();
    column->addWidget(_profileStatusLine);
    return section(IconKind::person, u"Hồ sơ người học"_s, content);
}

QWidget* SettingsScreen::_desktopSection()
{
    auto shortcut = [](const QString& keys, const QString& what) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        h->addWidget(new KeyCap(keys));
        h->addWidget(smallText(what), 1);
        return row;
    };
    auto* buttons = new QWidget;
    auto* h = new QHBoxLayout(buttons);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto* clip = fullWidthButton(u"Dịch clipboard"_s, "outlined");
    clip->setIcon(makeIcon(IconKind::clipboard, LmColors::light().accent, 20));
    connect(clip, &QPushButton::clicked, this, [] { DesktopCapture::translateClipboard(); });
    auto* shot = fullWidthButton(u"Chụp && dịch"_s, "outlined"); // "&&": a plain "&", not a mnemonic
    // The accessible name takes a single "&" because it is not parsed for mnemonics.
    shot->setAccessibleName(u"Chụp & dịch"_s);
    shot->setIcon(makeIcon(IconKind::monitor, LmColors::light().accent, 20));
    connect(shot, &QPushButton::clicked, this, [] { DesktopCapture::translateScreen(); });
    h->addWidget(clip, 1);
    h->addWidget(shot, 1);

    auto* content = vbox({shortcut(u"Ctrl + Shift + T"_s, u"Dịch đoạn đang copy trong clipboard"_s),
                          shortcut(u"Ctrl + Shift + S"_s, u"Chụp một vùng màn hình → OCR → dịch"_s), buttons});
    // The controller's state when the page is built; it is not watched afterwards.
    if (DesktopCapture::hotkeysOk != true) {
        _shortcutWarning = smallText(
            u"⚠️ Phím tắt có thể bị Unikey/EVKey hoặc phần mềm khác giành mất. Nếu ấn Ctrl+Shift+T/S không thấy "
            "gì, hãy dùng 2 nút trên (hoặc chuột phải icon Lumo ở khay hệ thống). Mẹo: tạm tắt bộ gõ tiếng Việt "
            "rồi ấn lại."_s,
            errorOf);
        content->layout()->addWidget(_shortcutWarning);
    }
    // Its last error stands on a line of its own.
    _diagnostics = smallText(u"🔧 "_s + DesktopCapture::diagnostics().replace(u'\n', QChar::LineSeparator));
    // The diagnostics line above had its newlines turned into Unicode line separators, so the
    // label breaks lines within one paragraph.
    content->layout()->addWidget(_diagnostics);
    content->layout()->addWidget(
        smallText(u"Đóng cửa sổ (X) sẽ thu Lumo về khay hệ thống — bấm icon ở khay để mở lại."_s));
    return section(IconKind::bolt, u"Dịch mọi nơi (desktop)"_s, content);
}

QWidget* SettingsScreen::_deviceSection()
{
    auto* note = smallText(u"Loa/board Lumo để luyện nói. Bật nguồn board — Lumo sẽ đọc mã 6 số — nhập vào đây để "
                           "liên kết; board sẽ nhớ bạn, chào đúng tên và lưu tiến độ."_s);
    _codeField = new QLineEdit;
    _codeField->setObjectName(u"PairingCode"_s);
    _codeField->setPlaceholderText(u"Nhập mã 6 số board đọc…"_s);
    _codeField->setAccessibleName(u"Mã liên kết"_s);
    _codeField->setInputMethodHints(Qt::ImhDigitsOnly);
    // Eight characters matches the longest code isPairingCode accepts.
    _codeField->setMaxLength(8);
    _codeField->setMinimumHeight(44);
    auto* bind = new QPushButton(u"Liên kết"_s);
    bind->setProperty("variant", u"filled"_s);
    bind->setMinimumHeight(48);
    bind->setCursor(Qt::PointingHandCursor);
    connect(bind, &QPushButton::clicked, this, [this] { _bindDevice(); });
    connect(_codeField, &QLineEdit::returnPressed, this, [this] { _bindDevice(); });
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(_codeField, 1);
    h->addWidget(bind);
    _deviceStatusLine = smallText({}, successOf);
    _deviceStatusLine->hide();
    auto* list = new QWidget;
    // Holds the rows that _renderDevices adds and replaces.
    _deviceList = new QVBoxLayout(list);
    _deviceList->setContentsMargins(0, 0, 0, 0);
    _deviceList->setSpacing(4);
    return section(IconKind::headset, u"Thiết bị Lumo"_s, vbox({note, row, _deviceStatusLine, list}));
}

QWidget* SettingsScreen::engineChips() const { return _chips; }

QList<QWidget*> SettingsScreen::deviceRows() const { return _deviceRows; }

void SettingsScreen::render()
{
    // A load error takes precedence. The page appears only once settings have arrived, because the
    // code below dereferences _settings.
    if (_loadError) {
        _faces->setCurrentWidget(_errorFace);
        return;
    }
    if (!_settings) {
        _faces->setCurrentWidget(_loadingFace);
        return;
    }
    _faces->setCurrentWidget(_page);

    // An engine this list does not offer, say "custom", gets an item labelled "custom" appended
    // and selected, so _save sends it back unchanged.
    int engine = _engineBox->findData(_preferredEngine);
    if (engine < 0) {
        // A stored choice this list does not offer is kept, not silently replaced on the next save.
        _engineBox->addItem(_preferredEngine, _preferredEngine);
        engine = _engineBox->count() - 1;
    }
    _engineBox->setCurrentIndex(engine);
    const int provider = _providerBox->findData(_byoProvider.value_or(QString()));
    // An unknown provider shows the "none" item at index 0, while _byoProvider keeps the stored
    // value until the learner picks one.
    _providerBox->setCurrentIndex(std::max(provider, 0));
    _keyField->setPlaceholderText(detail::ownKeyHint(*_settings));

    // Rows and chips are rebuilt only when their data changed, so focus and
    // hover on them survive the status lines' redraws.
    if (_engines != _shownEngines) {
        // Remembers the array just shown, so render calls that only refresh status lines skip the
        // chip rebuild.
        _shownEngines = _engines;
        QList<QWidget*> chips;
        for (const QJsonValue& v : _engines) {
            const QJsonObject e = v.toObject();
            // Only a JSON true marks an engine as available; missing or non-boolean values show as
            // unavailable.
            const bool available = e.value(u"available"_s) == QJsonValue(true);
            const QString label = textOf(e.value(u"id"_s)) + (available ? u" ✓"_s : u" ✗"_s);
            chips.push_back(available ? new Pill(label, successOf, 0.14) : new Pill(label, mutedOf, 0.08));
        }
        // setItems deletes the old chips.
        _chips->setItems(chips);
    }

    showStatus(_engineStatusLine, _engineStatus);
    showStatus(_profileStatusLine, _profileStatus);
    showStatus(_deviceStatusLine, _deviceStatus);
    // Device rows are rebuilt only when the fetched list differs from the one on screen.
    if (_devices != _shownDevices)
        _renderDevices();
}

void SettingsScreen::_renderDevices()
{
    // Recorded first, so the comparison in render settles for this list.
    _shownDevices = _devices;
    for (QWidget* r : std::as_const(_deviceRows)) {
        // Hidden now so the row leaves the layout immediately, while the deletion waits for the
        // event loop.
        r->hide();
        r->deleteLater(); // a row's own button may be what asked for this
    }
    _deviceRows.clear();
    for (const QJsonObject& d : std::as_const(_devices)) {
        const QString id = textOf(d.value(u"deviceId"_s));
        const QString name = textOf(d.value(u"name"_s));
        auto* row = new QWidget;
        row->setObjectName(u"DeviceRow"_s);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(10);
        h->addWidget(new GlyphView(IconKind::robot, 22, accentOf));
        // An unnamed device shows its id, both in the row and in the remove button's accessible
        // name.
        h->addWidget(new ThemedText(name.isEmpty() ? id : name, &TextTheme::bodyMedium, onSurfaceOf), 1);
        auto* remove = new QPushButton(u"Gỡ"_s);
        remove->setFlat(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setAccessibleName(u"Gỡ "_s + (name.isEmpty() ? id : name));
        // The id is captured by value, so the lambda keeps it after the rows are replaced.
        connect(remove, &QPushButton::clicked, this, [this, id] { _unbindDevice(id); });
        h->addWidget(remove);
        _deviceList->addWidget(row);
        _deviceRows.push_back(row);
    }
}

// ---------------------------------------------------------------- operations

QCoro::Task<> SettingsScreen::_load()
{
    // Clearing the error and rendering shows the loading face only when no settings are held; on a
    // reload, for example after saving, the page stays in place.
    QPointer self(this);
    _loadError.reset();
    render();
    try {
        const QJsonObject answer = co_await api().getSettings();
        // After an await the screen may be gone; the QPointer is then null and nothing else is
        // touched.
        if (!self)
            co_return;
        _settings = answer.value(u"settings"_s).toObject();
        _engines = answer.value(u"engines"_s).toArray();
        const QJsonValue engine = _settings->value(u"preferredEngine"_s);
        // A missing or non-string preferredEngine falls back to "auto".
        _preferredEngine = engine.isString() ? engine.toString() : u"auto"_s;
        const QString provider = _settings->value(u"byoProvider"_s).toString();
        _byoProvider = provider.isEmpty() ? std::nullopt : std::optional(provider);
        // Both are started without awaiting; each catches its own errors and updates the screen
        // when it finishes, after this load has already rendered.
        _loadDevices();
        _loadProfile();
    } catch (...) {
        if (!self)
            co_return;
        // Any failure from getSettings shows the error face, whose retry runs _load again.
        _loadError = u"Không tải được cài đặt."_s;
    }
    render();
}

QCoro::Task<> SettingsScreen::_save()
{
    QPointer self(this);
    // byoProvider is always sent, as JSON null when no provider is chosen.
    QJsonObject body{{u"preferredEngine"_s, _preferredEngine},
                     {u"byoProvider"_s, _byoProvider ? QJsonValue(*_byoProvider) : QJsonValue(QJsonValue::Null)}};
    const QString key = _keyField->text().trimmed();
    // A blank key field sends no byoKey at all.
    if (!key.isEmpty())
        body.insert(u"byoKey"_s, key);
    try {
        co_await api().patchSettings(body);
        if (!self)
            co_return;
        // The typed key is cleared after success, and the reload brings back the server's hint for
        // the placeholder.
        _keyField->clear();
        _engineStatus = u"✓ Đã lưu cài đặt engine."_s;
        render();
        _load();
    } catch (...) {
        if (!self)
            co_return;
        _engineStatus = u"⚠️ Lưu thất bại, thử lại."_s;
        render();
    }
}

QCoro::Task<> SettingsScreen::_loadProfile()
{
    QPointer self(this);
    try {
        const QJsonObject p = co_await api().getProfile();
        if (!self)
            co_return;
        // Every settings reload loads the profile again; a field the learner has
        // changed since the last load keeps their unsaved text.
        for (int i = 0; i < profileFieldCount; ++i) {
            // A field whose text differs from the last loaded value keeps the learner's edit.
            // Example: loaded "An", now typed "Anh", so it is kept; if it still reads "An", the
            // server's value replaces it.
            if (_profileFields[i]->text() != _profileShown[i])
                continue;
            _profileShown[i] = textOf(p.value(QLatin1StringView(profileKeys[i])));
            _profileFields[i]->setText(_profileShown[i]);
        }
    } catch (...) {
        // The fields keep what they show.
    }
}

QCoro::Task<> SettingsScreen::_saveProfile()
{
    QPointer self(this);
    _profileStatus = u"Đang lưu…"_s;
    render();
    QJsonObject body;
    for (int i = 0; i < profileFieldCount; ++i) {
        const QString key = QLatin1StringView(profileKeys[i]);
        // Age goes through profileAge, giving a number or null; every other field is sent as
        // trimmed text, empty included.
        body.insert(key, i == age ? detail::profileAge(_profileFields[i]->text())
                                  : QJsonValue(_profileFields[i]->text().trimmed()));
    }
    try {
        co_await api().saveProfile(body);
        if (!self)
            co_return;
        _profileStatus = u"✓ Đã lưu"_s;
    } catch (...) {
        if (!self)
            co_return;
        _profileStatus = u"Lỗi, thử lại"_s;
    }
    render();
}

QCoro::Task<> SettingsScreen::_loadDevices()
{
    QPointer self(this);
    try {
        // The whole list is replaced, and render rebuilds rows only if it differs from what is
        // shown.
        const QJsonArray list = co_await api().devicesMine();
        if (!self)
            co_return;
        // On failure this clear is never reached, so the previous list and rows stay.
        _devices.clear();
        for (const QJsonValue& v : list)
            _devices.push_back(v.toObject());
        render();
    } catch (...) {
        // The list stays as it was.
    }
}

QCoro::Task<> SettingsScreen::_bindDevice()
{
    QPointer self(this);
    const QString code = _codeField->text().trimmed();
    // Checked before any request, so a malformed code gets a message without a network call.
    if (!detail::isPairingCode(code)) {
        _deviceStatus = u"⚠️ Nhập mã 6 số board đọc."_s;
        render();
        co_return;
    }
    try {
        co_await api().deviceBind(code);
        if (!self)
            co_return;
        _codeField->clear();
        _deviceStatus = u"✓ Đã liên kết! Tắt/bật board — Lumo sẽ chào đúng tên bạn."_s;
        render();
        _loadDevices();
    } catch (const ApiException& e) {
        if (!self)
            co_return;
        // HTTP 400 gets its own message; every other API status shares the general failure text.
        _deviceStatus = e.status == 400 ? u"⚠️ Mã không đúng hoặc đã hết hạn."_s : u"⚠️ Liên kết thất bại, thử lại."_s;
        render();
    } catch (...) {
        if (!self)
            co_return;
        _deviceStatus = u"⚠️ Liên kết thất bại, thử lại."_s;
        render();
    }
}

QCoro::Task<> SettingsScreen::_unbindDevice(QString deviceId)
{
    QPointer self(this);
    try {
        co_await api().deviceUnbind(deviceId);
        if (!self)
            co_return;
        // The removed row disappears when the reloaded list no longer holds it and render rebuilds
        // the rows.
        _loadDevices();
    } catch (...) {
        // No message: the row stays.
    }
}

QCoro::Task<> SettingsScreen::_signOut()
{
    QPointer self(this);
    // Set only when logout throws; the sign-out goes ahead either way.
    bool storeKept = false;
    try {
        co_await api().logout();
    } catch (...) {
        // Signed out all the same: the session is forgotten here and ended on
        // the server; only its copy in the keyring could not be deleted.
        storeKept = true;
    }
    // Checked once for the single await above.
    if (!self)
        co_return;
    // Nothing of the old session stays on screen: the capture popup closes too.
    capturePopup().setValue(std::nullopt);
    DesktopCapture::dismiss();
    // Without a LumoApp above this widget, nothing further happens.
    if (auto* app = LumoApp::of(this)) {
        // After this call the screen is deleted, so only app is used for the notice.
        app->resetHome(); // deletes this screen with the old shell
        if (storeKept)
            Notice::show(app,
                         u"Đã đăng xuất. Không xoá được phiên đăng nhập lưu trong kho khoá, nên phiên đó đã được huỷ trên máy chủ."_s,
                         std::chrono::seconds(6));
    }
}

} // namespace lumo
