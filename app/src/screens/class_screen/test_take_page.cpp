/*
 * Runs one test. It loads the questions and an optional deadline, then builds a card per question
 * whose widgets write answers into _answers by question id, and submits them as a list in question
 * order. With a deadline, a QTimer drives _tick, which updates the countdown banner and submits by
 * itself once time runs out. The inner stack holds the question face and, after grading, a result
 * face built once; render chooses between them and keeps the submit button and banner in step. The
 * clock and the tick interval are static and can be reassigned.
 */
#include "screens/class_screen/test_take_page.h"
#include "screens/class_screen/test_take_page_p.h"

#include "api.h"
#include "screens/class_screen/class_common.h"
#include "responsive.h"
#include "theme.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/notice.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace detail {

std::optional<qint64> deadlineOf(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    return qint64(std::trunc(d));
}

qint64 secondsUntil(qint64 deadline, qint64 now)
{
    // Past deadlines round toward zero: 1500 ms late gives -1 and 400 ms late gives 0. Any
    // positive remainder, even 1 ms, gives at least 1, so the result reaches zero only at or after
    // the deadline.
    const qint64 ms = deadline - now;
    // Rounded up: 90.4 s left reads 91.
    return ms > 0 ? (ms + 999) / 1000 : -((-ms) / 1000);
}

// Negative values show as 00:00. 125 gives "02:05", and minutes are not folded into hours, so 3600
// gives "60:00".
QString countdownText(int seconds)
{
    seconds = std::max(0, seconds);
    return u"%1:%2"_s.arg(seconds / 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
}

CountdownBanner::CountdownBanner(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(u"Thời gian còn lại"_s);
}

void CountdownBanner::setSeconds(int seconds)
{
    // An equal value skips the work, so no repaint happens while the second shown has not changed;
    // the accessible description follows the text.
    if (seconds == _seconds)
        return;
    _seconds = seconds;
    setAccessibleDescription(text());
    update();
}

QColor CountdownBanner::color() const
{
    // The text and icon use the urgent colour when urgent() holds; paintEvent picks the background
    // between urgent and teal the same way.
    return QColor::fromRgba(urgent() ? classColors::urgent : classColors::darkTeal);
}

static QFont bannerFont(const QWidget* w)
{
    QFont f = LmThemeX::of(w).text.titleLarge.font;
    f.setPixelSize(18);
    f.setWeight(QFont::ExtraBold);
    return f;
}

// The height is the banner font's line height plus 24 px; the width of 200 is only a hint, because
// the size policy lets the banner expand.
QSize CountdownBanner::sizeHint() const { return {200, QFontMetrics(bannerFont(this)).height() + 24}; }

void CountdownBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = color();
    const QColor bg = withOpacity(QColor::fromRgba(urgent() ? classColors::urgent : classColors::teal), 0.12);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 14, 14);
    p.fillPath(shape, bg);
    const QFont f = bannerFont(this);
    const int textWidth = QFontMetrics(f).horizontalAdvance(text());
    const int icon = 22, gap = 8;
    // The icon, gap and text are centred as one block. With a 400 px banner and 60 px of text,
    // left is (400-22-8-60)/2 = 155, and the text starts at 185.
    const int left = (width() - icon - gap - textWidth) / 2;
    paintIcon(p, IconKind::timer, QRectF(left, (height() - icon) / 2.0, icon, icon), fg);
    p.setPen(fg);
    p.setFont(f);
    p.drawText(QRect(left + icon + gap, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace detail

using namespace detail;

// Both are static and read at the time of use: _tick calls clock for the current milliseconds, and
// _startTimer reads tickInterval for each timer it creates.
std::function<qint64()> TestTakePage::clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
std::chrono::milliseconds TestTakePage::tickInterval = 1s;

TestTakePage::TestTakePage(QString testId, QString title, QWidget* parent)
    : QWidget(parent), _testId(std::move(testId)), _title(std::move(title))
{
    // The stack starts with only the question scroll area; render adds the result view later.
    auto* inner = new QStackedWidget;
    _questionScroll = new QScrollArea;
    _questionScroll->setFrameShape(QFrame::NoFrame);
    _questionScroll->setWidgetResizable(true);
    _questionScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _questionFace = _questionScroll;
    inner->addWidget(_questionScroll);
    // render gets this stack back through _faces->content() and casts it to QStackedWidget.
    _faces = new LoadFaces(inner);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_faces);
    render();
    _load();
}

// Pushes a new page and hands back whatever the navigator's push yields.
QCoro::Task<QVariant> TestTakePage::open(Navigator* nav, QString testId, QString title)
{
    co_return co_await nav->push(new TestTakePage(testId, title), title);
}

bool TestTakePage::counting() const { return _timer && _timer->isActive(); }

// Every loaded question appears in question order, including unanswered ones, which carry the
// default value that _answers gives for a missing id.
QJsonArray TestTakePage::answerList() const
{
    QJsonArray out;
    for (const QJsonObject& q : _questions) {
        const QString id = valueText(q.value(u"id"_s));
        out.push_back(QJsonObject{{u"questionId"_s, id}, {u"answer"_s, _answers.value(id)}});
    }
    return out;
}

QCoro::Task<> TestTakePage::_load()
{
    QPointer self(this);
    _error.reset();
    render();
    try {
        const QJsonObject answer = co_await api().classTestGet(_testId);
        if (!self)
            co_return;
        // A reload replaces the questions, clears the answers and rebuilds the cards, so any
        // earlier input is dropped.
        _questions = mapsOf(answer.value(u"questions"_s));
        _deadline = deadlineOf(answer.value(u"test"_s).toObject().value(u"deadline"_s));
        _answers.clear();
        _loading = false;
        // Building before render makes _submitButton non-null, which render passes to showState as
        // its second argument.
        _buildQuestions();
    } catch (...) {
        if (!self)
            co_return;
        _error = u"Không tải được đề."_s;
        _loading = false;
        render();
        // Returning here skips the timer start, so a failed load runs no countdown.
        co_return;
    }
    render();
    if (_deadline)
        _startTimer();
}

void TestTakePage::_startTimer()
{
    // Any previous timer is stopped first, so a reload never leaves two timers ticking.
    _stopTimer();
    _timer = new QTimer(this);
    _timer->setInterval(tickInterval);
    connect(_timer, &QTimer::timeout, this, &TestTakePage::_tick);
    _timer->start();
    // At once too; a tick that reaches zero stops the timer it just started.
    _tick();
}

void TestTakePage::_stopTimer()
{
    if (!_timer)
        return;
    _timer->stop();
    // deleteLater rather than delete, since this can run inside the timer's own timeout through
    // _tick.
    _timer->deleteLater();
    _timer = nullptr;
}

void TestTakePage::_tick()
{
    if (!_deadline)
        return;
    const qint64 left = secondsUntil(*_deadline, clock());
    // Clamped into int range for the banner: 3 s late gives left -3 and _secondsLeft 0.
    _secondsLeft = int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max()));
    if (_banner)
        _banner->setSeconds(_secondsLeft);
    // On time-up the answers are submitted once, but not while a submission is in flight and not
    // after a result has arrived.
    if (left <= 0) {
        _stopTimer();
        if (!_submitting && !_result)
            _submit();
    }
}

QCoro::Task<> TestTakePage::_submit()
{
    // A second call while one is in flight returns at once; render also disables the button.
    if (_submitting)
        co_return;
    // Stopped for good: a failed submission does not start it again.
    _stopTimer();
    QPointer self(this);
    // This render turns the button into "Đang chấm…" and disables it.
    _submitting = true;
    render();
    try {
        const QJsonObject graded = co_await api().classTestSubmit(_testId, answerList());
        if (!self)
            co_return;
        pulseMedium();
        // Storing the result makes the next render switch to the result face.
        _result = graded;
        _submitting = false;
    } catch (...) {
        if (!self)
            co_return;
        // The error code chooses the notice: already submitted, time up, or the generic one. The
        // page stays on the questions with the answers kept.
        _submitting = false;
        QString notice = u"Không nộp được."_s;
        try {
            throw;
        } catch (const ApiException& e) {
            if (e.code == u"already_submitted")
                notice = u"Bạn đã nộp bài này rồi."_s;
            else if (e.code == u"time_up")
                notice = u"Đã hết giờ làm bài."_s;
        } catch (...) {
        }
        Notice::show(this, notice);
    }
    render();
}

QWidget* TestTakePage::_timerBanner()
{
    // The new banner starts from the current seconds, so it is correct before the next tick.
    _banner = new CountdownBanner;
    _banner->setSeconds(_secondsLeft);
    return _banner;
}

QWidget* TestTakePage::_questionCard(const QJsonObject& q, int position)
{
    const QString id = valueText(q.value(u"id"_s));
    // Any kind other than mcq with options, truefalse or fill, including an mcq with no options,
    // gets the multi-line field.
    const QString kind = textMember(q, u"kind"_s, u"open"_s);
    QStringList options;
    for (const QJsonValue& o : q.value(u"options"_s).toArray())
        options << valueText(o);

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(mutedLine(u"Câu "_s + QString::number(position) + u" · "_s +
                                 valueText(q.value(u"points"_s), u"0"_s) + u" điểm"_s,
                             &TextTheme::labelMedium));
    col->addWidget(textLine(textMember(q, u"prompt"_s), &TextTheme::bodyLarge));

    QPointer self(this);
    // Radios store values, not labels: for mcq the option index as text, so picking the third
    // option stores "2". A question nobody picks stays absent from _answers.
    auto radios = [&](const QStringList& labels, const QStringList& values) {
        auto* group = new QButtonGroup(body);
        for (int i = 0; i < labels.size(); ++i) {
            auto* r = new QRadioButton(labels[i]);
            r->setCursor(Qt::PointingHandCursor);
            group->addButton(r, i);
            col->addWidget(r);
            const QString value = values[i];
            // Only a button turning on writes, so switching options replaces the stored value and
            // never clears it.
            connect(r, &QRadioButton::toggled, this, [self, id, value](bool on) {
                if (self && on)
                    self->_answers[id] = value;
            });
        }
    };
    if (kind == u"mcq" && !options.isEmpty()) {
        QStringList indices;
        for (int i = 0; i < options.size(); ++i)
            indices << QString::number(i);
        radios(options, indices);
    } else if (kind == u"truefalse") {
        // The question's own options are not used: the answer is the word.
        radios({u"Đúng"_s, u"Sai"_s}, {u"true"_s, u"false"_s});
    } else if (kind == u"fill") {
        auto* field = new QLineEdit;
        field->setPlaceholderText(u"Điền đáp án…"_s);
        connect(field, &QLineEdit::textChanged, this, [self, id](const QString& text) {
            if (self)
                self->_answers[id] = text;
        });
        col->addWidget(field);
    } else {
        auto* field = new QPlainTextEdit;
        field->setPlaceholderText(u"Câu trả lời của bạn…"_s);
        field->setTabChangesFocus(true);
        const int line = field->fontMetrics().lineSpacing();
        // The editor's height is fixed at three line heights plus 28 px.
        field->setFixedHeight(line * 3 + 28);
        // The lambda reads the editor through a QPointer and skips the write if the editor is
        // gone.
        QPointer<QPlainTextEdit> guard(field);
        connect(field, &QPlainTextEdit::textChanged, this, [self, id, guard] {
            if (self && guard)
                self->_answers[id] = guard->toPlainText();
        });
        col->addWidget(field);
    }
    auto* card = new AppCard(body);
    card->setObjectName(u"QuestionCard"_s);
    return card;
}

void TestTakePage::_buildQuestions()
{
    auto* content = new QWidget;
    _questionColumn = new QVBoxLayout(content);
    _questionColumn->setContentsMargins(16, 16, 16, 16);
    _questionColumn->setSpacing(12);
    // The old banner belongs to the content being replaced, so its pointer is dropped before a new
    // banner may be made.
    _banner = nullptr;
    if (_deadline)
        _questionColumn->addWidget(_timerBanner());
    for (int i = 0; i < _questions.size(); ++i)
        _questionColumn->addWidget(_questionCard(_questions[i], i + 1));
    _submitButton = new QPushButton(u"Nộp bài"_s);
    _submitButton->setProperty("variant", u"filled"_s);
    _submitButton->setCursor(Qt::PointingHandCursor);
    connect(_submitButton, &QPushButton::clicked, this, [this] { _submit(); });
    _questionColumn->addWidget(_submitButton);
    _questionColumn->addStretch(1);
    // The old content goes with the scroll area's widget.
    _questionScroll->setWidget(new ResponsiveCenter(content));
}

QWidget* TestTakePage::_resultView()
{
    // Reached only from render when _result is set.
    const QJsonObject& r = *_result;
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(12);

    auto* total = new QWidget;
    total->setObjectName(u"ResultTotal"_s);
    total->setAttribute(Qt::WA_StyledBackground);
    total->setStyleSheet(u"#ResultTotal { border-radius: 18px; background: %1; }"_s.arg(
        withOpacity(QColor::fromRgba(classColors::teal), 0.08).name(QColor::HexArgb)));
    auto* totalCol = new QVBoxLayout(total);
    totalCol->setContentsMargins(16, 24, 16, 24);
    totalCol->setSpacing(4);
    totalCol->addWidget(textLine(valueText(r.value(u"score"_s), u"0"_s) + u"/"_s +
                                     valueText(r.value(u"maxScore"_s), u"0"_s),
                                 &TextTheme::displayMedium, fixedColor(classColors::darkTeal))
                            ->weight(QFont::ExtraBold)
                            ->align(Qt::AlignHCenter));
    totalCol->addWidget(textLine(u"điểm"_s, &TextTheme::titleMedium, fixedColor(classColors::darkTeal))
                            ->align(Qt::AlignHCenter));
    col->addWidget(total);

    // One card per graded answer, numbered from 1 in the answers' order; the first with points 2
    // of maxPoints 5 reads "Câu 1: 2/5".
    const QList<QJsonObject> items = mapsOf(r.value(u"answers"_s));
    for (int i = 0; i < items.size(); ++i) {
        auto* body = new QWidget;
        auto* itemCol = new QVBoxLayout(body);
        itemCol->setContentsMargins(0, 0, 0, 0);
        itemCol->setSpacing(4);
        itemCol->addWidget(textLine(u"Câu "_s + QString::number(i + 1) + u": "_s +
                                        valueText(items[i].value(u"points"_s), u"0"_s) + u"/"_s +
                                        valueText(items[i].value(u"maxPoints"_s), u"0"_s),
                                    &TextTheme::titleSmall)
                               ->weight(QFont::Bold));
        itemCol->addWidget(mutedLine(textMember(items[i], u"feedback"_s)));
        auto* card = new AppCard(body, QMargins(16, 12, 16, 12));
        card->setObjectName(u"GradedItem"_s);
        col->addWidget(card);
    }
    auto* done = new QPushButton(u"Xong"_s);
    done->setProperty("variant", u"filled"_s);
    done->setCursor(Qt::PointingHandCursor);
    // Done pops this page with true as the value handed back through the navigator.
    connect(done, &QPushButton::clicked, this, [this] { Navigator::popFrom(this, true); });
    col->addWidget(done);
    col->addStretch(1);
    scroll->setWidget(new ResponsiveCenter(content));
    return scroll;
}

void TestTakePage::render()
{
    // The second argument tells showState whether questions were ever built; when showState
    // returns false, render stops there.
    if (!_faces->showState(_loading, _submitButton != nullptr, _error, [this] { _load(); }))
        return;
    auto* inner = static_cast<QStackedWidget*>(_faces->content());
    if (_result) {
        // The result face is built once and added to the stack; later renders only switch to it.
        if (!_resultFace) {
            _resultFace = _resultView();
            inner->addWidget(_resultFace);
        }
        inner->setCurrentWidget(_resultFace);
        // Focus goes to the first push button found, and the Done button is the only one
        // _resultView itself adds.
        if (auto* done = _resultFace->findChild<QPushButton*>())
            done->setFocus();
        return;
    }
    inner->setCurrentWidget(_questionFace);
    // Before the first load succeeds there is no button to update.
    if (_submitButton) {
        _submitButton->setText(_submitting ? u"Đang chấm…"_s : u"Nộp bài"_s);
        _submitButton->setEnabled(!_submitting);
    }
    if (_banner)
        _banner->setSeconds(_secondsLeft);
}

} // namespace lumo
