/*
 * Starts the application inside a host widget and builds everything above the individual screens.
 * main() checks for a QApplication, starts reading the stored session and the capture controller,
 * then, after at most `captureWait`, puts a LumoApp into the host. LumoApp wraps a RootShell in a
 * Navigator and a capture popup host. RootShell shows a boot page until Api::isLoggedIn() answers,
 * then either the LoginView or the MainFrame; the frame builds each section lazily through
 * buildGuarded(). A 401 reaches RootShell through the static Api::onUnauthorized, which clears
 * every built section and brings the login view back.
 */
#include "main.h"
#include "main_p.h"

#include "api.h"
#include "platform/capture_popup.h"
#include "platform/desktop_capture_io.h"
#include "platform/services/accessibility.h"
#include "platform/services/area_capture.h"
#include "platform/services/file_image_picker.h"
#include "platform/services/file_picker.h"
#include "platform/services/preference_store.h"
#include "platform/services/registry.h"
#include "platform/services/url_opener.h"
#include "responsive.h"
#include "screens/add_screen.h"
#include "screens/class_screen/class_screen.h"
#include "screens/drill_screen.h"
#include "screens/exam_screen.h"
#include "screens/placeholder.h"
#include "screens/review_screen.h"
#include "screens/speak_screen.h"
#include "screens/tutor_screen.h"
#include "screens/write_screen.h"
#include "screens/wordbook_screen.h"
#include "screens/settings_screen.h"
#include "theme.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/completion.h"
#include "toolkit/icons.h"
#include "toolkit/navigation.h"
#include "toolkit/navigator.h"
#include "toolkit/notice.h"
#include "toolkit/progress_ring.h"
#include "toolkit/segmented_switch.h"
#include "widgets_p.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace lumo {

using namespace Qt::StringLiterals;

// ---------------------------------------------------------------- sections

const std::array<SectionInfo, sectionCount>& sectionInfos()
{
    // The order of this table fixes each section's index: the same index picks its factory in
    // defaultSections(), its destination in the navigation, and the Ctrl+digit shortcut (Ctrl+1 is
    // index 0).
    static const std::array<SectionInfo, sectionCount> infos{{
        {u"Ôn tập"_s, IconKind::stackedCards},
        {u"Sổ từ"_s, IconKind::openBook},
        {u"Luyện nói"_s, IconKind::microphone},
        {u"Gia sư"_s, IconKind::robot},
        {u"Viết"_s, IconKind::notePencil},
        {u"Bài tập"_s, IconKind::quiz},
        {u"Thi thử"_s, IconKind::trophy},
        {u"Lớp học"_s, IconKind::school},
        {u"Cài đặt"_s, IconKind::gear},
    }};
    return infos;
}

// Every slot first gets a PlaceholderScreen named after its label, so an index without its own
// screen still shows something. The assignments below then replace all nine, each by the index its
// label has in sectionInfos().
SectionFactories defaultSections()
{
    SectionFactories f;
    for (int i = 0; i < sectionCount; ++i) {
        const QString label = sectionInfos()[i].label;
        // The label is captured by value, so each factory keeps its own copy of the text after the
        // loop has moved on.
        f[i] = [label] { return new PlaceholderScreen(label); };
    }
    f[0] = [] { return new ReviewScreen; };
    f[1] = [] { return new WordbookScreen; };
    f[8] = [] { return new SettingsScreen; };
    f[2] = [] { return new SpeakScreen; };
    f[5] = [] { return new DrillScreen; };
    f[3] = [] { return new TutorScreen; };
    f[4] = [] { return new WriteScreen; };
    f[6] = [] { return new ExamScreen; };

    f[7] = [] { return new ClassScreen; };
    return f;
}

namespace detail {

// Must be called from inside a catch handler: the bare `throw;` rethrows the exception being
// handled, and with none active the language calls std::terminate. An ApiException gives its
// toString() form, any other std::exception its what() text.
QString describeCurrentException()
{
    try {
        throw;
    } catch (const ApiException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return u"unknown exception"_s;
    }
}

} // namespace detail

// Turns a failing factory into a visible ErrorCard, so one broken screen does not take the whole
// shell down. A factory that returns null counts as a failure through the thrown runtime_error,
// and the card then shows "the view was not built".
QWidget* buildGuarded(const std::function<QWidget*()>& factory)
{
    try {
        QWidget* w = factory();
        if (!w)
            throw std::runtime_error("the view was not built");
        return w;
    } catch (...) {
        return new detail::ErrorCard(detail::describeCurrentException());
    }
}

// ---------------------------------------------------------------- start-up

double clampTextScale(double platformScale)
{
    // NaN is the only value that is not equal to itself. It is caught here because std::clamp
    // gives no meaningful answer for it.
    if (!(platformScale == platformScale)) // NaN from a broken setting
        return 1.0;
    // Text is never made smaller than the theme's own size and never larger than 1.8 times it. For
    // example, 0.8 gives 1.0, 1.3 stays 1.3 and 2.5 gives 1.8.
    return std::clamp(platformScale, 1.0, 1.8);
}

// Runs every binding in order; one that throws is logged and named in the result, and the rest
// still run. An empty list gives an empty result.
QStringList registerBindings(const QList<Binding>& bindings)
{
    QStringList failed;
    for (const auto& [name, fn] : bindings) {
        try {
            fn();
        } catch (...) {
            failed << name;
            qWarning().noquote() << u"Lumo: could not register %1: %2"_s.arg(
                name, detail::describeCurrentException());
        }
    }
    return failed;
}

namespace {

// Looks up a service in the platform registry and throws a runtime_error naming it when none is
// registered, so registerBindings() logs the missing service under its binding's name.
template <class T>
std::shared_ptr<T> require(const char* what)
{
    auto s = platform::registry().get<T>();
    if (!s)
        throw std::runtime_error(std::string("no ") + what + " service is registered");
    return s;
}

} // namespace

QList<Binding> libraryBindings()
{
    return {
        {u"file picking"_s, [] { require<platform::FilePicker>("file picking"); }},
        // The library never signs in with Google; the binding has nothing to connect.
        {u"Google sign-in"_s, [] {}},
        {u"image picking"_s,
         [] {
             // An image picker that is already registered is kept. Only when there is none is one
             // built on top of the file picker, which then has to exist.
             if (platform::registry().get<platform::ImagePicker>())
                 return;
             auto files = require<platform::FilePicker>("file picking");
             platform::registry().provide<platform::ImagePicker>(
                 std::make_shared<platform::FileImagePicker>(files), u"image picking"_s);
         }},
        {u"standard directories"_s,
         [] {
             // Only checks the folder: an empty path, a path that is not a directory or one that
             // cannot be written makes the binding fail.
             const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
             const QFileInfo info(temp);
             if (temp.isEmpty() || !info.isDir() || !info.isWritable())
                 throw std::runtime_error("no writable temporary folder");
         }},
        {u"screen capture"_s, [] { require<platform::AreaCapture>("screen capture"); }},
        {u"preferences"_s, [] { require<platform::PreferenceStore>("preferences"); }},
        {u"opening web addresses"_s, [] { require<platform::UrlOpener>("opening web addresses"); }},
    };
}

// The names of failed bindings are dropped here; each failure has already been logged by
// registerBindings().
void registerLibraryBindings() { registerBindings(libraryBindings()); }

namespace detail {

// Resolves to true when `task` ends, whether it returns or throws, and to false once `limit` has
// passed. Whichever comes first wakes the await. Exceptions from the task are swallowed inside the
// helper coroutine, so the caller never sees them.
QCoro::Task<bool> awaitAtMost(QCoro::Task<> task, std::chrono::milliseconds limit)
{
    Completion<bool> done;
    // Runs on by itself; a time-out below does not cancel it.
    [](QCoro::Task<> t, Completion<bool> d) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        // Reached on both success and failure of the task, because the catch above only ends the
        // try block.
        d.resolve(true);
    }(std::move(task), done);
    // The timer's lambda holds its own copy of `done` and fires even after the task has already
    // finished.
    QTimer::singleShot(limit, QCoreApplication::instance(), [done] { done.resolve(false); });
    co_return co_await done;
}

} // namespace detail

QCoro::Task<> main(QWidget* host, StartupOptions options)
{
    // The toolkit's binding to the platform comes first.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw std::logic_error("lumo::main needs a QApplication");
    // Views are built through buildGuarded(), which puts the error card in
    // place of one that throws.
    QPointer<QWidget> target(host);
    // Must come before preloadToken() and before the LumoApp is built, because both use this same
    // client.
    Api& client = api(); // created here, on first use
    // The credential store answers while the capture controller starts and
    // the root is built, instead of after.
    client.preloadToken();
    preloadFonts();
    // A slow or failing capture controller never holds the window back.
    QCoro::Task<> init = [&]() -> QCoro::Task<> {
        try {
            // Calling initCapture (or DesktopCapture::init) can throw before it returns a task.
            // The catch below turns such a throw into a task that rethrows when awaited, so
            // awaitAtMost() treats it like any failing start-up.
            return options.initCapture ? options.initCapture(client) : DesktopCapture::init(client);
        } catch (...) {
            return [](std::exception_ptr e) -> QCoro::Task<> {
                std::rethrow_exception(e);
                co_return;
            }(std::current_exception());
        }
    }();
    // The result is not checked: a capture controller that is late or failed leaves the window to
    // be built all the same.
    co_await detail::awaitAtMost(std::move(init), options.captureWait);
    // The host may have been destroyed while the capture controller was starting; the QPointer is
    // then null and nothing is built.
    if (!target)
        co_return;
    auto* app = new LumoApp(options.sections);
    // A host that already has a layout keeps it and gets the app appended. Otherwise a margin-free
    // vertical layout is made for it.
    auto* layout = target->layout();
    if (!layout) {
        layout = new QVBoxLayout(target);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(app);
    app->show();
}

// ---------------------------------------------------------------- LumoApp

LumoApp::LumoApp(std::optional<SectionFactories> sections, QWidget* parent)
    : QWidget(parent), _sections(sections.value_or(defaultSections())), _scope(new ThemeScope)
{
    // The object names given here and in the views below ("LumoApp", "ErrorCard", "LoginEmail"…)
    // are the handles style sheets and lookups can use.
    setObjectName(u"LumoApp"_s);
    // The toolkit's own texts and formats are US English; every text of the
    // application itself is a Vietnamese literal.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_scope);
    auto* inner = new QVBoxLayout(_scope);
    inner->setContentsMargins(0, 0, 0, 0);
    // The popup host holds the navigator, and the navigator's root is the RootShell. shell() and
    // resetHome() depend on that nesting.
    _navigator = new Navigator(new RootShell(_sections));
    _popupHost = new CapturePopupHost(api(), _navigator, [] { DesktopCapture::dismiss(); });
    inner->addWidget(_popupHost);

    // Applied once now and again on each change signal. Without an Accessibility service, the
    // scale stays at 1.0 and nothing is connected.
    _applyTextScale();
    if (auto a = platform::registry().get<platform::Accessibility>())
        connect(a.get(), &platform::Accessibility::changed, this, [this] { _applyTextScale(); });
}

// Walks up from `w` through its parents, `w` itself included. It returns null when `w` is null or
// not inside a LumoApp.
LumoApp* LumoApp::of(const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* app = qobject_cast<LumoApp*>(const_cast<QWidget*>(p)))
            return app;
    return nullptr;
}

// Null when the navigator's root is not a RootShell.
RootShell* LumoApp::shell() const { return qobject_cast<RootShell*>(_navigator->root()); }

void LumoApp::resetHome()
{
    // A fresh RootShell with the same factories replaces the whole stack, so every built section
    // and open page starts over. Its constructor also takes over Api::onUnauthorized.
    _navigator = new Navigator(new RootShell(_sections));
    _popupHost->setChild(_navigator);
}

void LumoApp::showEvent(QShowEvent*)
{
    // The title is set only when it differs, so showing the app again does not reset the title
    // needlessly.
    if (QWidget* w = window(); w && w->windowTitle() != u"Lumo"_s)
        w->setWindowTitle(u"Lumo"_s);
}

void LumoApp::_applyTextScale()
{
    auto a = platform::registry().get<platform::Accessibility>();
    _scope->setTextScale(clampTextScale(a ? a->textScale() : 1.0));
}

// ---------------------------------------------------------------- error card

namespace detail {

ErrorCard::ErrorCard(const QString& error, QWidget* parent) : QWidget(parent), _error(error)
{
    setObjectName(u"ErrorCard"_s);
    // Kept left to right whatever direction the surrounding window uses.
    setLayoutDirection(Qt::LeftToRight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Paints both the scroll area and its viewport's content widget in the card's own pale
    // background, matching what paintEvent() fills behind it.
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: #FFFBFB; }"_s);
    outer->addWidget(scroll);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // Equal stretches above and below centre the icon and texts vertically when the card is taller
    // than its content.
    column->addStretch(1);

    auto* icon = new QLabel;
    icon->setPixmap(makeIcon(IconKind::errorOutline, QColor(0xFFB3261E), 40).pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);

    auto label = [](const QString& text, int px, bool bold, const char* color) {
        auto* l = new QLabel(text);
        // The family is set here as well: the card may stand where no theme
        // passes the application's font down, and a new label's own font is
        // the system's.
        QFont f(fontFamily());
        f.setPixelSize(px);
        f.setBold(bold);
        l->setFont(f);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignCenter);
        // The error text can be selected with the mouse, so it can be copied as well as
        // photographed.
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setStyleSheet(u"color: %1; background: transparent;"_s.arg(QLatin1String(color)));
        return l;
    };
    column->addWidget(label(u"Màn hình này gặp lỗi"_s, 16, true, "#442726"));
    auto* text = label(error, 12, false, "#6B5B5B");
    text->setObjectName(u"ErrorCardText"_s);
    column->addWidget(text);
    column->addWidget(label(
        u"Thử chuyển tab khác hoặc mở lại app. Chụp màn hình lỗi này gửi hỗ trợ giúp sửa nhanh."_s, 12,
        false, "#6B5B5B"));
    column->addStretch(1);
    scroll->setWidget(body);
}

void ErrorCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xFFFFFBFB));
}

// ---------------------------------------------------------------- login view

QString authErr(const QString& code)
{
    // Maps the server's error codes for signing in and registering to the sentence shown under the
    // form. Any other code, including the client's own "timeout" or "bad_response", gets the
    // generic retry sentence.
    if (code == u"2fa_required")
        return u"Nhập mã xác thực 2 lớp (6 số)."_s;
    if (code == u"invalid_2fa")
        return u"Mã 2FA không đúng."_s;
    if (code == u"email_taken")
        return u"Email đã được đăng ký. Hãy đăng nhập."_s;
    if (code == u"invalid_credentials")
        return u"Sai email hoặc mật khẩu."_s;
    if (code == u"admin_requires_google_login")
        return u"Tài khoản admin dùng đăng nhập Google."_s;
    return u"Không đăng nhập được. Thử lại."_s;
}

namespace {

// The text scale of the theme `w` is shown in: sizes set by hand follow the
// user's text size as the theme's own styles do.
double textScaleOf(const QWidget* w)
{
    // The nearest ThemeScope above `w` decides. Outside any scope the scale is 1.0.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* scope = qobject_cast<const ThemeScope*>(p))
            return scope->textScale();
    return 1.0;
}

// For example, 30 px under a 1.25 text scale gives lround(37.5) = 38. The result is never below 1
// px.
int scaledPixels(const QWidget* w, int px) { return std::max(1, int(std::lround(px * textScaleOf(w)))); }

// The white "L" on a translucent rounded tile.
class LogoTile : public QWidget {
public:
    LogoTile()
    {
        setFixedSize(72, 72);
        setAccessibleName(u"Lumo"_s);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = Qt::white;
        fill.setAlphaF(0.15);
        QColor border = Qt::white;
        border.setAlphaF(0.25);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        // The half-pixel inset keeps the 1 px border inside the widget, so its outer edge is not
        // clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
        QFont f(fontFamily());
        f.setPixelSize(scaledPixels(this, 38));
        f.setWeight(QFont::Black);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, u"L"_s);
    }
};

// Builds a caption over a field. The caption is the field's buddy, and its text becomes the
// field's accessible name. The `leadingIcon` property stores the icon kind as an int, so
// LoginView::polishColors() can redraw the icon in the current theme colour. `captionOut` is
// optional and receives the caption.
QWidget* fieldBlock(const QString& label, QLineEdit* field, IconKind icon, QLabel** captionOut = nullptr)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* caption = new QLabel(label);
    caption->setProperty("textStyle", u"labelLarge"_s);
    caption->setProperty("tone", u"muted"_s);
    caption->setBuddy(field);
    column->addWidget(caption);
    field->setAccessibleName(label);
    field->setProperty("leadingIcon", int(icon));
    field->setMinimumHeight(48);
    column->addWidget(field);
    if (captionOut)
        *captionOut = caption;
    return block;
}

// Digits only, at most six; the spaces of a code pasted as "123 456" (and
// any other white space around or inside it) are dropped.
class TwoFactorCodeValidator : public QValidator {
public:
    using QValidator::QValidator;
    static constexpr int digits = 6;

    // Traced for "123 456" with the cursor at 7: the space at index 3 lies before the cursor, so
    // keptPos drops to 6, and the input becomes "123456" with the cursor at 6. A letter anywhere,
    // or a seventh digit, makes the whole input Invalid, so the edit is refused. An empty input is
    // Acceptable.
    State validate(QString& input, int& pos) const override
    {
        QString kept;
        int keptPos = pos;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            if (c.isSpace()) {
                if (i < pos)
                    --keptPos;
                continue;
            }
            if (c < u'0' || c > u'9')
                return Invalid;
            kept += c;
        }
        if (kept.size() > digits)
            return Invalid;
        input = kept;
        // The clamp keeps the cursor inside the shortened text, for example when spaces after the
        // cursor were also removed.
        pos = std::clamp(keptPos, 0, int(kept.size()));
        // Fewer digits still count: Enter sends what was typed, as before.
        return Acceptable;
    }
};

const QString notRememberedNotice =
    u"Đã đăng nhập, nhưng Lumo sẽ không nhớ lần đăng nhập này sau khi đóng vì máy không có kho khóa "
    "(keyring) nào dùng được. Hãy cài GNOME Keyring (gói gnome-keyring) hoặc KWallet, mở khóa nó, rồi "
    "đăng nhập lại để Lumo ghi nhớ."_s;
// Long enough to read a sentence of this length.
constexpr std::chrono::milliseconds notRememberedDuration{15000};

} // namespace

// The login form. `onLoggedIn` is awaited after a successful sign-in or registration, and the view
// itself never leaves the screen; its owner does that. All state lives in the `_busy`,
// `_isRegister`, `_needsCode` and `_error` fields, and render() copies it into the widgets.
LoginView::LoginView(std::function<QCoro::Task<>()> onLoggedIn, QWidget* parent)
    : QWidget(parent), _onLoggedIn(std::move(onLoggedIn))
{
    setObjectName(u"LoginView"_s);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Only the scroll area and the named body are made transparent, so the gradient painted by
    // paintEvent() shows through. Other nested widgets keep their own backgrounds.
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget#LoginScrollBody { background: transparent; }"_s);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* body = new QWidget;
    body->setObjectName(u"LoginScrollBody"_s);
    body->setAutoFillBackground(false);
    auto* centerRow = new QHBoxLayout(body);
    centerRow->setContentsMargins(24, 24, 24, 24);
    auto* columnWidget = new QWidget;
    columnWidget->setMaximumWidth(380);
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centerRow->addStretch(1);
    // The form column takes the middle between two stretches and is capped at 380 px, so it stays
    // centred and narrow in a wide window.
    centerRow->addWidget(columnWidget, 100);
    centerRow->addStretch(1);
    scroll->setWidget(body);

    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(new LogoTile, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    _title = new QLabel(u"Lumo"_s);
    _title->setAlignment(Qt::AlignCenter);
    column->addWidget(_title);
    column->addSpacing(6);
    _tagline = new QLabel(u"Dịch mọi lúc · Học mọi lúc · Đồng bộ mọi thiết bị"_s);
    _tagline->setAlignment(Qt::AlignCenter);
    _tagline->setWordWrap(true);
    column->addWidget(_tagline);
    column->addSpacing(28);

    _card = new QFrame;
    _card->setObjectName(u"card"_s);
    _card->setProperty("class", u"card"_s);
    auto* cardColumn = new QVBoxLayout(_card);
    cardColumn->setContentsMargins(20, 20, 20, 20);
    cardColumn->setSpacing(14);

    _mode = new SegmentedSwitch({u"Đăng nhập"_s, u"Đăng ký"_s});
    cardColumn->addWidget(_mode);
    // Index 1 of the switch is registering, index 0 is signing in.
    connect(_mode, &SegmentedSwitch::changed, this, [this](int i) { setRegister(i == 1); });

    _email = new QLineEdit;
    _email->setObjectName(u"LoginEmail"_s);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    cardColumn->addWidget(fieldBlock(u"Email"_s, _email, IconKind::envelope));

    _password = new QLineEdit;
    _password->setObjectName(u"LoginPassword"_s);
    _password->setEchoMode(QLineEdit::Password);
    _password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    _password->setStyleSheet(u"QLineEdit { lineedit-password-character: 8226; }"_s);
    cardColumn->addWidget(fieldBlock(u"Mật khẩu"_s, _password, IconKind::lock));
    connect(_password, &QLineEdit::returnPressed, this, [this] { _submit(); });

    _code = new QLineEdit;
    _code->setObjectName(u"LoginCode"_s);
    // Six digits at most, counted by the validator: a length limit on the
    // field would cut a pasted "123 456" before its space is taken out.
    _code->setValidator(new TwoFactorCodeValidator(_code));
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    _codeRow = fieldBlock(u"Mã 2FA (6 số)"_s, _code, IconKind::shield);
    // Hidden until the server asks for a second factor. render() shows it when `_needsCode` is
    // set.
    _codeRow->hide();
    cardColumn->addWidget(_codeRow);
    connect(_code, &QLineEdit::returnPressed, this, [this] { _submit(); });

    _button = new QPushButton(u"Đăng nhập"_s);
    _button->setObjectName(u"LoginSubmit"_s);
    _button->setProperty("variant", u"filled"_s);
    _button->setMinimumHeight(48);
    _button->setCursor(Qt::PointingHandCursor);
    _button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _ring = new ProgressRing(20, _button);
    _ring->setColor(Qt::white);
    _ring->hide();
    // The ring sits inside the button, centred by the button's own layout. While busy, render()
    // empties the button text and shows only the ring.
    auto* ringRow = new QHBoxLayout(_button);
    ringRow->setContentsMargins(0, 0, 0, 0);
    ringRow->addWidget(_ring, 0, Qt::AlignCenter);
    cardColumn->addWidget(_button);
    connect(_button, &QPushButton::clicked, this, [this] { _submit(); });

    _errorLabel = new QLabel;
    _errorLabel->setObjectName(u"LoginError"_s);
    _errorLabel->setWordWrap(true);
    _errorLabel->hide();
    cardColumn->addWidget(_errorLabel);

    column->addWidget(_card);
    column->addStretch(1);

    polishColors();
    render();
}

void LoginView::polishColors()
{
    // `look` gathers everything the styling depends on: the fonts, the four colours and the two
    // scaled sizes. When it equals the previous `_look`, the fonts, style sheets and icons are
    // left alone, since changeEvent() and showEvent() call this often.
    const Theme& t = LmThemeX::of(this);
    const LmColors lm = LmThemeX::lm(this);
    QString look = t.text.headlineMedium.font.key() + t.text.bodyMedium.font.key();
    for (const QColor& c : {lm.onHero, lm.onHeroMuted, t.scheme.error, t.scheme.onSurfaceVariant})
        look += c.name(QColor::HexArgb);
    look += QString::number(scaledPixels(this, 30)) + u'/' + QString::number(scaledPixels(this, 13));
    if (look == _look)
        return;
    _look = look;
    QFont title = t.text.headlineMedium.font;
    title.setPixelSize(scaledPixels(this, 30));
    title.setWeight(QFont::Black);
    _title->setFont(title);
    _title->setStyleSheet(u"color: %1; background: transparent;"_s.arg(lm.onHero.name(QColor::HexArgb)));
    _tagline->setFont(t.text.bodyMedium.font);
    _tagline->setStyleSheet(
        u"color: %1; background: transparent;"_s.arg(lm.onHeroMuted.name(QColor::HexArgb)));
    QFont err = t.text.bodyMedium.font;
    err.setPixelSize(scaledPixels(this, 13));
    _errorLabel->setFont(err);
    _errorLabel->setStyleSheet(u"color: %1;"_s.arg(t.scheme.error.name(QColor::HexArgb)));
    for (QLineEdit* f : {_email, _password, _code}) {
        const auto kind = IconKind(f->property("leadingIcon").toInt());
        // Old actions are removed first. Otherwise each call would add one more leading icon to
        // the field.
        for (QAction* a : f->actions())
            f->removeAction(a);
        f->addAction(makeIcon(kind, t.scheme.onSurfaceVariant, 20), QLineEdit::LeadingPosition);
    }
}

void LoginView::changeEvent(QEvent* e)
{
    // A new text scale arrives as a font or style sheet change.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::FontChange
        || e->type() == QEvent::StyleChange)
        polishColors();
    QWidget::changeEvent(e);
}

void LoginView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Built before it had a place in the window, the view learns its theme
    // only now (no palette change arrives when the palettes already agree).
    polishColors();
    // Typing can start at once.
    QWidget* focus = QApplication::focusWidget();
    // Focus already inside the view is left where it is. Only focus outside it, or none at all,
    // moves to the email field.
    if (!focus || !isAncestorOf(focus))
        _email->setFocus();
}

void LoginView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The gradient runs corner to corner, from teal through deep teal at the middle to cyan.
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0.0, QColor::fromRgba(brand::teal));
    g.setColorAt(0.5, QColor::fromRgba(brand::deepTeal));
    g.setColorAt(1.0, QColor::fromRgba(brand::cyan));
    p.fillRect(rect(), g);
}

void LoginView::setRegister(bool on)
{
    // While a request is out, the switch is set back to the current mode, so the shown mode never
    // changes under a running request.
    if (_busy) {
        _mode->setCurrentIndex(_isRegister ? 1 : 0);
        return;
    }
    _isRegister = on;
    // Switching mode starts fresh: no old error, no code row and no code left over.
    _error.clear();
    _needsCode = false;
    _code->clear();
    render();
}

void LoginView::render()
{
    _mode->setCurrentIndex(_isRegister ? 1 : 0);
    _mode->setEnabled(!_busy);
    _email->setEnabled(!_busy);
    _password->setEnabled(!_busy);
    _code->setEnabled(!_busy);
    const bool codeWasHidden = _codeRow->isHidden();
    _codeRow->setVisible(_needsCode);
    // Focus moves to the code field only when the row has just appeared. A later render() with the
    // row already showing leaves the focus alone.
    if (_needsCode && codeWasHidden)
        _code->setFocus();
    _button->setEnabled(!_busy);
    _button->setText(_busy ? QString() : _isRegister ? u"Tạo tài khoản"_s : u"Đăng nhập"_s);
    _ring->setVisible(_busy);
    _errorLabel->setText(_error);
    _errorLabel->setVisible(!_error.isEmpty());
}

QCoro::Task<> LoginView::_submit()
{
    // A second Enter or click while a request is out does nothing.
    if (_busy)
        co_return;
    const QString email = _email->text().trimmed();
    const QString password = _password->text();
    if (email.isEmpty() || password.isEmpty()) {
        _error = u"Nhập email và mật khẩu."_s;
        _failedField = email.isEmpty() ? _email : _password;
        render();
        _focusFailedField();
        co_return;
    }
    // The 6-character minimum is checked only when registering; signing in sends any non-empty
    // password.
    if (_isRegister && password.size() < 6) {
        _error = u"Mật khẩu tối thiểu 6 ký tự."_s;
        _failedField = _password;
        render();
        _focusFailedField();
        co_return;
    }
    // The view can be destroyed while a request or `_onLoggedIn` is awaited, so every resumption
    // checks `self` before touching a member.
    QPointer self(this);
    _busy = true;
    _error.clear();
    render();
    // The mode and the code are read before the await; the switch and the fields are disabled
    // meanwhile anyway.
    const bool registering = _isRegister;
    // An empty code is still passed to login(); the code row may not even be shown yet.
    const QString code = _code->text().trimmed();
    try {
        if (registering)
            co_await api().registerAccount(email, password);
        else
            co_await api().login(email, password, code);
        if (!self)
            co_return;
        // Shown over the window, so it stays once the shell replaces this view.
        if (api().sessionInMemoryOnly())
            Notice::show(this, notRememberedNotice, notRememberedDuration);
        // After this, control still falls through to the common ending below: the busy state is
        // cleared and the view is redrawn if it still exists.
        co_await _onLoggedIn();
    } catch (const ApiException& e) {
        if (!self)
            co_return;
        // Both codes about the second factor reveal the code row, and from then on errors send the
        // focus there.
        const bool aboutCode = e.code == u"2fa_required" || e.code == u"invalid_2fa";
        if (aboutCode)
            _needsCode = true;
        _error = authErr(e.code);
        // Chooses where the learner corrects something. The code field wins once the row is
        // showing, "email_taken" points at the email, and anything else points at the password.
        // For example, "invalid_credentials" with no code row selects the password.
        _failedField = aboutCode || _needsCode ? _code : e.code == u"email_taken" ? _email : _password;
    } catch (...) {
        if (!self)
            co_return;
        // Any failure that is not an ApiException, such as a NetworkError or a JsonTypeError, ends
        // up here with one connection message.
        _error = u"Không kết nối được máy chủ Lumo."_s;
        _failedField = _needsCode ? _code : _password;
    }
    if (!self)
        co_return;
    _busy = false;
    render();
    _focusFailedField();
}

void LoginView::_focusFailedField()
{
    // The fields were disabled while the request was out, which took the
    // focus away; it goes back where the learner has to correct something.
    QLineEdit* field = std::exchange(_failedField, nullptr);
    if (!field || !field->isVisible() || !field->isEnabled())
        return;
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

// ---------------------------------------------------------------- add sheet

AddSheet::AddSheet(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"AddSheet"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(10);
    // The title is the sheet's first label: it names the sheet.
    auto* heading = new QLabel(u"Thêm từ"_s, this);
    heading->setProperty("textStyle", u"titleLarge"_s);
    auto* icon = new QLabel;
    QPointer<QLabel> iconGuard(icon);
    // The colour is asked for through a guarded pointer, so a deleted label gives a null widget to
    // the theme lookup instead of a dangling one.
    icon->setPixmap(icons::make(icons::Name::add, [iconGuard] { return LmThemeX::lm(iconGuard.data()).accent; })
                        .pixmap(QSize(26, 26)));
    headingRow->addWidget(icon);
    headingRow->addWidget(heading, 1);
    column->addLayout(headingRow);
    _screen = new AddScreen;
    // Shrinks to the space the sheet leaves; the panel scrolls inside.
    _screen->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    column->addWidget(_screen, 1);
}

QSize AddSheet::sizeHint() const
{
    // As tall as the heading and the panel's content; the bottom sheet caps it
    // to the window and the panel scrolls inside when it has to.
    const QMargins m = layout()->contentsMargins();
    // Item 0 of the sheet's layout is the heading row. The height adds top margin, heading, one
    // spacing, the screen's wanted height and bottom margin; for example, 8 + 30 + 12 + 400 + 24 =
    // 474. The width is always 560.
    const int heading = layout()->itemAt(0)->sizeHint().height();
    return {560, m.top() + heading + layout()->spacing() + _screen->sizeHint().height() + m.bottom()};
}

FloatingAddButton::FloatingAddButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(u"AddButton"_s);
    setToolTip(u"Thêm từ (Ctrl+N)"_s);
    setAccessibleName(u"Thêm từ (Ctrl+N)"_s);
    setCursor(Qt::PointingHandCursor);
    // Clicking the button leaves the focus where it was, so the frame keeps the Ctrl shortcuts.
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(56, 56);
}

void FloatingAddButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = LmThemeX::of(this);
    const QColor shadow = withOpacity(t.scheme.shadow, 0.18);
    p.setPen(Qt::NoPen);
    p.setBrush(shadow);
    // The shadow is the same 50 px circle drawn 3 px lower, before the fill, so only its lower rim
    // shows.
    p.drawEllipse(QRectF(3, 5, 50, 50));
    QColor fill = t.scheme.primaryContainer;
    // Pressed darkens the fill more than hover; plain state uses the container colour as is.
    if (isDown())
        fill = fill.darker(110);
    else if (underMouse())
        fill = fill.darker(104);
    p.setBrush(fill);
    p.drawEllipse(QRectF(3, 2, 50, 50));
    paintIcon(p, IconKind::plus, QRectF(16, 15, 24, 24), t.scheme.onPrimaryContainer);
}

// ---------------------------------------------------------------- main frame

MainFrame::MainFrame(QWidget* parent)
    : QWidget(parent), _slots(new QStackedWidget), _add(new FloatingAddButton(this))
{
    setObjectName(u"MainFrame"_s);
    setFocusPolicy(Qt::StrongFocus);
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);
    _column = new QVBoxLayout;
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _column->addWidget(_slots, 1);
    _row->addLayout(_column, 1);
    connect(_add, &QAbstractButton::clicked, this, &MainFrame::addRequested);
    // The button floats over the sections, wherever the navigation puts them.
    _slots->installEventFilter(this);
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A rail inserted or removed on the left moves the section stack without resizing the frame,
    // so moves are watched here as well as resizes.
    if (watched == _slots && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeAddButton();
    return QWidget::eventFilter(watched, event);
}

void MainFrame::setNavigation(NavigationDestinations* nav, bool rail)
{
    // The old navigation and divider are hidden at once but deleted later, since the switch can
    // come from inside their own event handling.
    if (_nav) {
        _nav->hide();
        _nav->deleteLater();
    }
    if (_divider) {
        _divider->hide();
        _divider->deleteLater();
        _divider = nullptr;
    }
    _nav = nav;
    // A rail goes to the left of the sections, followed by a 1 px divider; a bar goes under them,
    // at the foot of the column.
    if (rail) {
        _divider = new QFrame;
        _divider->setProperty("class", u"vdivider"_s);
        _divider->setFixedWidth(1);
        _row->insertWidget(0, nav);
        _row->insertWidget(1, _divider);
    } else {
        _column->addWidget(nav);
    }
    connect(nav, &NavigationDestinations::selected, this, &MainFrame::sectionRequested);
    placeAddButton();
}

void MainFrame::keyPressEvent(QKeyEvent* e)
{
    // Control alone: no Shift, Alt or Meta, and not the keypad.
    if (e->modifiers() == Qt::ControlModifier) {
        if (e->key() == Qt::Key_N) {
            Q_EMIT addRequested();
            return;
        }
        if (e->key() >= Qt::Key_1 && e->key() <= Qt::Key_9) {
            // Key_1…Key_9 are consecutive, so Ctrl+1 gives section 0 and Ctrl+9 section 8, one for
            // each entry of sectionInfos().
            Q_EMIT sectionRequested(e->key() - Qt::Key_1);
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

void MainFrame::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A session found at start-up builds the frame before the window shows
    // it; the focus it asked for then is taken now, so the shortcuts work.
    QWidget* focus = QApplication::focusWidget();
    // Focus already on or inside the frame stays put, and so does focus while a bottom sheet is
    // open over it; otherwise the frame takes the focus.
    if (!focus || (focus != this && !isAncestorOf(focus) && !BottomSheet::openOver(this)))
        setFocus();
}

void MainFrame::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeAddButton();
}

void MainFrame::placeAddButton()
{
    // Before the stack has been laid out its geometry is invalid, and the frame's own rectangle
    // stands in.
    const QRect area = _slots->geometry().isValid() ? _slots->geometry() : rect();
    // QRect::right() and bottom() are one less than left + width and top + height, hence the +1.
    // For example, a stack 800 px wide at x 0 puts the 56 px button at 728, leaving exactly 16 px
    // to the edge.
    _add->move(area.right() - _add->width() - 16 + 1, area.bottom() - _add->height() - 16 + 1);
    // Raised each time, so sections or navigation added later do not cover it.
    _add->raise();
}

void MainFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), LmThemeX::of(this).pageBackground);
}

} // namespace detail

// ---------------------------------------------------------------- root shell

namespace {

QWidget* emptySlot()
{
    auto* w = new QWidget;
    w->setFixedSize(0, 0);
    return w;
}

QList<NavDestination> destinations()
{
    QList<NavDestination> out;
    for (const auto& s : sectionInfos())
        out.push_back({s.icon, s.label});
    return out;
}

// The brand-gradient logo at the top of the rail, in weight 900.
class RailLogo : public QWidget {
public:
    RailLogo(const QString& text, int pixelSize) : _text(text), _pixelSize(pixelSize)
    {
        setObjectName(u"RailLogo"_s);
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QString text() const { return _text; }
    QSize sizeHint() const override
    {
        // The width is the text width rounded up plus 2 px; the height is the text height at that
        // width.
        const TextStyle st = style();
        const int w = int(std::ceil(detail::textWidth(_text, st))) + 2;
        return {w, int(std::ceil(detail::textHeight(_text, st, w)))};
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        detail::paintGradientText(p, rect(), _text, style(), Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    TextStyle style() const
    {
        TextStyle st = LmThemeX::of(this).text.titleLarge;
        // Follows the theme's text scale: a 24 px titleLarge gives 1.2, so the 20 px "Lumo"
        // becomes 24 px and the 18 px "LM" 22 px. A font sized without pixels (pixelSize() ≤ 0) is
        // left at scale 1.
        const double scale = st.font.pixelSize() > 0 ? st.font.pixelSize() / 20.0 : 1.0;
        st.font.setPixelSize(int(std::lround(_pixelSize * scale)));
        st.font.setWeight(QFont::Black);
        return st;
    }
    QString _text;
    int _pixelSize;
};

QWidget* railLogo(bool extended)
{
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(12, 12, 12, 12);
    // The extended rail shows "Lumo" kept to the left by a stretch; the narrow one shows "LM".
    row->addWidget(extended ? new RailLogo(u"Lumo"_s, 20) : new RailLogo(u"LM"_s, 18));
    if (extended)
        row->addStretch(1);
    return holder;
}

} // namespace

RootShell::RootShell(QWidget* parent) : RootShell(defaultSections(), parent) {}

// `_faces` stacks the boot page, the frame and, while signed out, the login view. `_views`,
// `_slotPlaceholders` and `_visited` are indexed by section and share the section stack's indices.
RootShell::RootShell(SectionFactories sections, QWidget* parent)
    : QWidget(parent), _factories(std::move(sections)), _faces(new QStackedWidget),
      _bootPage(new QWidget), _frame(new detail::MainFrame)
{
    setObjectName(u"RootShell"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_faces);

    auto* bootColumn = new QVBoxLayout(_bootPage);
    bootColumn->addWidget(new ProgressRing(36), 0, Qt::AlignCenter);
    _faces->addWidget(_bootPage);
    _faces->addWidget(_frame);

    for (int i = 0; i < sectionCount; ++i) {
        _slotPlaceholders[i] = emptySlot();
        _frame->sectionSlots()->addWidget(_slotPlaceholders[i]);
    }
    connect(_frame, &detail::MainFrame::addRequested, this, [this] { _openAdd(); });
    connect(_frame, &detail::MainFrame::sectionRequested, this, &RootShell::select);

    // The one handler of an expired session.
    QPointer<RootShell> self(this);
    // Only the newest RootShell receives 401s, because each constructor overwrites this static.
    // The QPointer makes a call after that shell's destruction do nothing.
    Api::onUnauthorized = [self] {
        if (self)
            self->_onUnauthorized();
    };
    render();
    // Any exception from isLoggedIn() is caught inside _bootstrap(), so the coroutine left running
    // here never throws.
    _bootstrap(); // not awaited: the boot face shows meanwhile
}

RootShell::~RootShell() = default;

QCoro::Task<> RootShell::_bootstrap()
{
    QPointer self(this);
    bool loggedIn = false;
    try {
        loggedIn = co_await api().isLoggedIn();
    } catch (...) {
        // An unreadable credential store counts as signed out.
        loggedIn = false;
    }
    if (!self)
        co_return;
    // `_booting` is cleared only here, so the boot page stays until the credential store has
    // answered one way or the other.
    _loggedIn = loggedIn;
    _booting = false;
    render();
}

QCoro::Task<> RootShell::_onLoggedIn()
{
    _loggedIn = true;
    render();
    co_return;
}

void RootShell::_onUnauthorized()
{
    _loggedIn = false;
    // Pages and the sheet opened from the sections go with them; left open,
    // they would hide the login view.
    if (Navigator* nav = Navigator::maybeOf(this))
        while (nav->depth() > 0)
            nav->pop();
    if (BottomSheet* sheet = BottomSheet::openOver(this))
        sheet->dismiss();
    // Nothing stays built: after the next sign-in only the selected section
    // is built, and section 0 only once it is selected again.
    _visited.clear();
    _discardSections();
    render();
}

void RootShell::_discardSections()
{
    for (int i = 0; i < sectionCount; ++i) {
        if (!_views[i])
            continue;
        auto* slots = _frame->sectionSlots();
        // Each built view is swapped back for its placeholder at the same stack position, which
        // keeps the indices in step with the sections.
        const int at = slots->indexOf(_views[i]);
        slots->removeWidget(_views[i]);
        _views[i]->hide();
        // The view is deleted later, because the 401 may arrive while one of its own coroutines is
        // still on the stack.
        _views[i]->deleteLater();
        _views[i] = nullptr;
        slots->insertWidget(at, _slotPlaceholders[i]);
    }
}

QWidget* RootShell::sectionView(int i) const { return i >= 0 && i < sectionCount ? _views[i] : nullptr; }

detail::LoginView* RootShell::loginView() const { return _login; }

WindowClass RootShell::windowClass() const { return windowClassOf(this); }

void RootShell::select(int index)
{
    // Out-of-range indices, including a Ctrl+digit beyond the sections, are ignored, and so is any
    // selection while signed out.
    if (index < 0 || index >= sectionCount || !_loggedIn)
        return;
    _index = index;
    render();
}

QCoro::Task<> RootShell::_openAdd()
{
    // At most one sheet is shown; a request while any sheet is open over the shell does nothing.
    if (!_loggedIn || BottomSheet::openOver(this))
        co_return;
    co_await BottomSheet::show(this, new detail::AddSheet);
}

void RootShell::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The navigation only matters while the frame is the face shown; after sign-in, render() lays
    // the frame out itself.
    if (!_booting && _loggedIn)
        _layoutFrame();
}

void RootShell::_layoutFrame()
{
    const WindowClass c = windowClassOf(this);
    // Compact windows get a bottom bar (0), medium ones a collapsed rail (1), expanded ones a rail
    // with labels and the full logo (2).
    const int navClass = c == WindowClass::compact ? 0 : c == WindowClass::medium ? 1 : 2;
    // The navigation widget is rebuilt only when the class changes; otherwise only the highlighted
    // destination is updated.
    if (navClass != _navClass) {
        _navClass = navClass;
        NavigationDestinations* nav = nullptr;
        if (navClass == 0)
            nav = new NavigationBar(destinations());
        else
            nav = new NavigationRail(destinations(), navClass == 2, railLogo(navClass == 2));
        _frame->setNavigation(nav, navClass != 0);
    }
    _frame->navigation()->setCurrentIndex(_index);
}

void RootShell::render()
{
    if (_booting) {
        _faces->setCurrentWidget(_bootPage);
        return;
    }
    if (!_loggedIn) {
        if (!_login) {
            QPointer self(this);
            // Built in its place, so its widgets take the theme's style sheet
            // once instead of again when moved into the window.
            _login = new detail::LoginView(
                [self]() -> QCoro::Task<> {
                    if (self)
                        co_await self->_onLoggedIn();
                },
                _faces);
            _faces->addWidget(_login);
        }
        _faces->setCurrentWidget(_login);
        return;
    }
    if (_login) {
        // The login view is dropped once signed in; a later 401 builds a new one with empty
        // fields.
        _faces->removeWidget(_login);
        _login->hide();
        _login->deleteLater();
        _login = nullptr;
    }
    _visited.insert(_index);
    auto* slots = _frame->sectionSlots();
    // Builds every visited section that has no view yet, in place of its placeholder. A factory
    // that throws leaves an ErrorCard there instead.
    for (int i : _visited) {
        if (_views[i])
            continue;
        const int at = slots->indexOf(_slotPlaceholders[i]);
        slots->removeWidget(_slotPlaceholders[i]);
        _views[i] = buildGuarded(_factories[i]);
        slots->insertWidget(at, _views[i]);
    }
    slots->setCurrentIndex(_index);
    // The add button is shown only on the first two sections, review and wordbook.
    _frame->addButton()->setVisible(_index == 0 || _index == 1);
    const bool wasHidden = _faces->currentWidget() != _frame;
    _faces->setCurrentWidget(_frame);
    _layoutFrame();
    // The shortcuts need the focus inside the frame; hiding the section
    // that held it may have moved it away.
    QWidget* focus = QApplication::focusWidget();
    // Taken when the frame has just become visible, when nothing has focus, or when focus sits
    // outside the frame with no sheet open.
    if (wasHidden || !focus || (focus != _frame && !_frame->isAncestorOf(focus) && !BottomSheet::openOver(this)))
        _frame->setFocus();
}

} // namespace lumo
