/*
 * Builds the classes section: helpers that turn server codes into Vietnamese texts, a builder for
 * one class card, and ClassScreen itself. ClassScreen keeps the page of the learner's classes at
 * index 0 of _body. While the second segment is chosen, it adds a CoursesView created fresh for
 * each visit. _load fetches the learner's classes. _join sends a code, reloads, then opens the
 * joined class, and _openClass pushes a ClassDetailPage and reloads when its task ends. render
 * maps _loading, _loaded, _error and _joining to what shows; _renderClasses rebuilds the cards
 * only when _rowsStale is set.
 */
#include "screens/class_screen/class_screen.h"
#include "screens/class_screen/class_screen_p.h"

#include "api.h"
#include "screens/class_screen/class_common.h"
#include "screens/class_screen/class_detail_page.h"
#include "screens/class_screen/courses_view.h"
#include "responsive.h"
#include "theme.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/notice.h"
#include "toolkit/refresh_list.h"
#include "toolkit/segmented_switch.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QValidator>
#include <QVBoxLayout>

namespace lumo {

using namespace Qt::StringLiterals;

namespace detail {

QString joinErrorText(std::exception_ptr error)
{
    // A null pointer skips the rethrow and gets the general message, as do other exception types
    // and unknown codes. For example, an ApiException with code class_full gives Lớp đã đầy.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiException& e) {
        if (e.code == u"invalid_code")
            return u"Mã lớp không đúng."_s;
        if (e.code == u"class_archived")
            return u"Lớp đã đóng."_s;
        if (e.code == u"you_are_teacher")
            return u"Bạn là giáo viên lớp này."_s;
        if (e.code == u"class_full")
            return u"Lớp đã đầy."_s;
    } catch (...) {
    }
    return u"Không vào được lớp."_s;
}

QString testTypeTag(const QString& type)
{
    // Any other type, the empty one included, gets the generic KT tag.
    if (type == u"quiz")
        return u"Bài KT"_s;
    if (type == u"placement")
        return u"Đầu vào"_s;
    if (type == u"exit")
        return u"Đầu ra"_s;
    return u"KT"_s;
}

QString classSubtitle(const QString& teacher, bool archived)
{
    // For teacher X and archived true this gives GV: X · đã đóng; when the class is not archived
    // it gives only GV: X.
    return u"GV: "_s + teacher + (archived ? u" · đã đóng"_s : QString());
}

} // namespace detail

namespace {

// Shows what is typed in capitals, as the teacher hands the code out.
class UpperCase : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // The input is rewritten in place and always Acceptable, so no key is ever refused; only
        // the case changes.
        input = input.toUpper();
        return Acceptable;
    }
};

QWidget* classRow(const QJsonObject& c, std::function<void()> onTap)
{
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* badge = new QWidget;
    // 40 by 40 with margins of 8 leaves exactly 24 for the icon, and the 20 px radius in the style
    // sheet makes the badge a circle.
    badge->setFixedSize(40, 40);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(8, 8, 8, 8);
    badgeRow->addWidget(new detail::IconLabel(IconKind::school, 24, [](const QWidget* w) {
        return LmThemeX::of(w).scheme.onPrimaryContainer;
    }));
    badge->setAttribute(Qt::WA_StyledBackground);
    badge->setObjectName(u"ClassBadge"_s);
    badge->setStyleSheet(u"#ClassBadge { border-radius: 20px; background: %1; }"_s.arg(
        withOpacity(QColor::fromRgba(brand::teal), 0.18).name(QColor::HexArgb)));
    row->addWidget(badge, 0, Qt::AlignVCenter);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(detail::textLine(detail::textMember(c, u"name"_s, u"Lớp"_s), &TextTheme::titleMedium)
                       ->weight(QFont::DemiBold));
    // Closed only when the server says 1; a true does not count.
    const QJsonValue archived = c.value(u"archived"_s);
    // A missing value, 0, or the string "1" all leave the class shown as open.
    const bool closed = archived.isDouble() && archived.toDouble() == 1;
    col->addWidget(detail::mutedLine(detail::classSubtitle(detail::textMember(c, u"teacher"_s), closed)));
    row->addLayout(col, 1);
    row->addWidget(new detail::IconLabel(IconKind::chevronRight, 20, [](const QWidget* w) {
        return LmThemeX::of(w).scheme.onSurfaceVariant;
    }));
    // The caller's tap action moves into the card, and the whole row is one tap target.
    auto* card = new detail::TapCard(body, QMargins(16, 12, 12, 12), std::move(onTap));
    card->setObjectName(u"ClassCard"_s);
    // The accessible name uses the same fallback as the visible name.
    card->setAccessibleName(detail::textMember(c, u"name"_s, u"Lớp"_s));
    return card;
}

} // namespace

ClassScreen::ClassScreen(QWidget* parent)
    : QWidget(parent), _switch(new SegmentedSwitch({u"Lớp quản lý"_s, u"Khóa học"_s})), _body(new QStackedWidget)
{
    auto* column = new QVBoxLayout(this);
    // The desktop has no system inset; the switch keeps a margin of its own.
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    _switch->setIcon(0, IconKind::group);
    _switch->setIcon(1, IconKind::openBook);
    auto* switchBox = new QWidget;
    auto* switchRow = new QHBoxLayout(switchBox);
    switchRow->setContentsMargins(16, 0, 16, 0);
    switchRow->addWidget(_switch);
    column->addWidget(new ResponsiveCenter(switchBox));
    column->addWidget(_body, 1);
    // The switch's change drives select, which sets the switch back only when its index differs,
    // so the two do not feed each other.
    connect(_switch, &SegmentedSwitch::changed, this, &ClassScreen::select);

    // The managed page is the first widget added, so it stays at index 0, the face render falls
    // back to.
    _body->addWidget(_managedBody());
    render();
    // The first render shows the skeleton, because _loading starts true.
    _load();
}

ClassScreen::~ClassScreen() = default;

QWidget* ClassScreen::_managedBody()
{
    QPointer self(this);
    _list = detail::refreshingList([self]() -> QCoro::Task<> {
        if (self)
            co_await self->_load();
    });
    _list->addRow(detail::textLine(u"Lớp học 🎓"_s, &TextTheme::headlineSmall)->weight(QFont::ExtraBold));
    _list->addRow(detail::mutedLine(u"Vào lớp bằng mã giáo viên cấp. Từ được giao sẽ có trong Ôn tập."_s));

    auto* joinBody = new QWidget;
    auto* joinRow = new QHBoxLayout(joinBody);
    joinRow->setContentsMargins(0, 0, 0, 0);
    joinRow->setSpacing(8);
    _code = new QLineEdit;
    _code->setPlaceholderText(u"Nhập mã lớp…"_s);
    _code->setAccessibleName(u"Mã lớp"_s);
    _code->setProperty("filled", false);
    _code->setFrame(false);
    _code->setStyleSheet(u"QLineEdit { border: none; background: transparent; }"_s);
    // The hints ask a virtual keyboard for capitals without suggestions; the validator also covers
    // typed and pasted text.
    _code->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
    // The validator has the field as its parent, so it is deleted with it.
    _code->setValidator(new UpperCase(_code));
    joinRow->addWidget(_code, 1);
    _joinButton = new QPushButton(u"Vào lớp"_s);
    _joinButton->setProperty("variant", u"filled"_s);
    _joinButton->setCursor(Qt::PointingHandCursor);
    joinRow->addWidget(_joinButton);
    // Enter joins even while a join runs; the button waits for it.
    connect(_code, &QLineEdit::returnPressed, this, [this] { _join(); });
    connect(_joinButton, &QPushButton::clicked, this, [this] { _join(); });
    _list->addRow(new AppCard(joinBody, QMargins(16, 8, 8, 8)));

    auto* rows = new QWidget;
    _classRows = new QVBoxLayout(rows);
    _classRows->setContentsMargins(0, 8, 0, 0);
    _classRows->setSpacing(8);
    _list->addRow(rows);

    // The list is centred and then placed under LoadFaces, so the loading and error faces replace
    // the whole page, join field included.
    _managed = new detail::LoadFaces(new ResponsiveCenter(_list));
    return _managed;
}

void ClassScreen::select(int view)
{
    // Choosing the view already shown does nothing, so choosing the catalogue again does not throw
    // it away.
    if (view == _selectedView)
        return;
    _selectedView = view;
    // Updates the switch only when select comes from code; a call from the switch finds the index
    // already matching.
    if (_switch->currentIndex() != view)
        _switch->setCurrentIndex(view);
    if (_courses) {
        _body->removeWidget(_courses);
        // Deletion waits for the event loop. Clearing the QPointer makes render fall back to index
        // 0 straight away.
        _courses->deleteLater();
        _courses.clear();
    }
    // A fresh catalogue each time, so it loads again.
    if (view == 1) {
        _courses = new CoursesView;
        _body->addWidget(_courses);
    }
    render();
}

QCoro::Task<> ClassScreen::_load()
{
    QPointer self(this);
    _error.reset();
    render();
    try {
        const QJsonObject mine = co_await api().classesMine();
        if (!self)
            co_return;
        // Only the learning member is read; when it is missing or not a list, there are no
        // classes.
        _classes = detail::mapsOf(mine.value(u"learning"_s));
        _rowsStale = true;
        // _loaded records that a list has arrived at least once, which render needs to tell
        // waiting apart from content.
        _loaded = true;
        _loading = false;
    } catch (...) {
        if (!self)
            co_return;
        _error = u"Không tải được lớp học."_s;
        _loading = false;
    }
    render();
}

QCoro::Task<> ClassScreen::_join()
{
    const QString code = _code->text().trimmed().toUpper();
    // Codes shorter than 4 characters after trimming send nothing: " ab1 " becomes AB1, which is 3
    // long, and is ignored.
    if (code.size() < 4)
        co_return;
    QPointer self(this);
    _joining = true;
    render();
    try {
        const QJsonObject answer = co_await api().classJoin(code);
        if (!self)
            co_return;
        // The id comes from classId, or else from class.id. When both are missing the list still
        // reloads, but no class is opened.
        QString id = detail::valueText(answer.value(u"classId"_s));
        if (id.isEmpty())
            id = detail::valueText(answer.value(u"class"_s).toObject().value(u"id"_s));
        _code->clear();
        detail::pulseMedium();
        // Awaiting the reload before opening means the detail page is pushed over a list that
        // already contains the new class.
        co_await _load();
        if (self && !id.isEmpty())
            _openClass(id);
    } catch (...) {
        // The notice text comes from the error's code through joinErrorText.
        if (self)
            Notice::show(this, detail::joinErrorText(std::current_exception()));
    }
    // Success and failure both reach here, so the button comes back either way unless the screen
    // is gone.
    if (!self)
        co_return;
    _joining = false;
    render();
}

QCoro::Task<> ClassScreen::_openClass(QString classId)
{
    Navigator* nav = Navigator::maybeOf(this);
    if (!nav)
        co_return;
    QPointer self(this);
    // The list reloads each time the pushed page's task ends, as long as the screen still exists.
    co_await nav->push(new ClassDetailPage(classId), u"Lớp học"_s);
    if (self)
        co_await _load();
}

void ClassScreen::render()
{
    // Index 0 shows unless the catalogue is chosen and its view exists.
    _body->setCurrentIndex(_selectedView == 1 && _courses ? _body->indexOf(_courses) : 0);
    _joinButton->setText(_joining ? u"…"_s : u"Vào lớp"_s);
    _joinButton->setEnabled(!_joining);
    // A retry after a failed first load has nothing to show meanwhile.
    if (_loading || (!_error && !_loaded)) {
        _managed->showLoading();
        return;
    }
    if (_error) {
        QPointer self(this);
        _managed->showError(*_error, [self] {
            if (self)
                self->_load();
        });
        return;
    }
    // Cards are built only with no error and a list that has loaded.
    _renderClasses();
    _managed->showContent();
}

void ClassScreen::_renderClasses()
{
    // Rebuilt only for a new list, so a card keeps the keyboard across redraws.
    if (!_rowsStale)
        return;
    _rowsStale = false;
    detail::clearLayout(_classRows);
    // An empty list gets one centred line in place of cards.
    if (_classes.isEmpty()) {
        _classRows->addWidget(detail::mutedLine(u"Bạn chưa vào lớp nào."_s)->align(Qt::AlignHCenter));
        return;
    }
    QPointer self(this);
    for (const QJsonObject& c : _classes) {
        // The id is captured as text, so a numeric id from the server works too; 12 becomes "12".
        const QString id = detail::valueText(c.value(u"id"_s));
        _classRows->addWidget(classRow(c, [self, id] {
            if (self)
                self->_openClass(id);
        }));
    }
}

} // namespace lumo
