/*
 * Builds the wordbook screen: a searchable list of saved words loaded from the server, plus a
 * detail view that fetches richer dictionary senses for one word. WordbookScreen keeps the state
 * (_items, _query, _selected, _current, _error), and each render() filters the items, hands all of
 * them to VocabList::retain (one VocabRow per id, in server order) and then the filtered ones to
 * setItems (which shows and hides rows). In a wide window one VocabDetail sits beside the list and
 * follows the selection; in a narrow one, opening a row pushes a new VocabDetail page onto the
 * Navigator. Deleting removes the word locally before the server call and reloads if that call
 * fails. An event filter on the search field and the list scroller turns unmodified keys into row
 * navigation.
 */
#include "screens/wordbook_screen.h"
#include "screens/wordbook_screen_p.h"

#include "api.h"
#include "platform/services/haptics.h"
#include "platform/services/registry.h"
#include "platform/services/text_to_speech.h"
#include "responsive.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/flow_layout.h"
#include "toolkit/icon_button.h"
#include "toolkit/icons.h"
#include "toolkit/navigator.h"
#include "toolkit/notice.h"
#include "toolkit/progress_ring.h"
#include "toolkit/refresh_list.h"
#include "toolkit/styled_text.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace lumo {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace detail {

// ---------------------------------------------------------------- helpers

QString idText(const QJsonValue& id)
{
    // Turns an id of any JSON type into the string key used for rows, the selection and lookups.
    // Strings pass through unchanged, and null or missing gives an empty string.
    if (id.isString())
        return id.toString();
    if (id.isDouble()) {
        const double d = id.toDouble();
        // Whole numbers below 9e15 fit in qint64 and are exact in a double, so they print as plain
        // integers. For example, 1234567 gives "1234567", where QString::number's default 6-digit
        // 'g' format would give "1.23457e+06".
        if (std::floor(d) == d && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        // Fractions and very large numbers keep the default format, so 1.5 gives "1.5".
        return QString::number(d);
    }
    if (id.isBool())
        return id.toBool() ? u"true"_s : u"false"_s;
    if (id.isNull() || id.isUndefined())
        return QString();
    // For arrays and objects, wraps the value in a one-element array, serialises it compactly and
    // strips the outer brackets. This leaves the value's own compact JSON, so {"a":1} gives
    // {"a":1}.
    return QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Only string members count here; a number stored under the key gives an empty string. asText
// below also converts numbers.
QString textOf(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? v.toString() : QString();
}

// A member as text whatever its type (numbers too); empty when absent.
static QString asText(const QJsonValue& v)
{
    // Non-string values go through idText, so 3 becomes "3" and true becomes "true".
    if (v.isString())
        return v.toString();
    if (v.isUndefined() || v.isNull())
        return QString();
    return idText(v);
}

// Keeps the items whose term or meaningVi contains the query, ignoring case, in their original
// order. For example, "Run" matches the term "rerun". This order-keeping is what lets VocabList
// filter by only showing and hiding rows.
QList<QJsonObject> filterItems(const QList<QJsonObject>& items, const QString& query)
{
    if (query.isEmpty())
        return items;
    const QString q = query.toLower();
    QList<QJsonObject> out;
    for (const QJsonObject& it : items) {
        if (textOf(it, u"term"_s).toLower().contains(q) || textOf(it, u"meaningVi"_s).toLower().contains(q))
            out.push_back(it);
    }
    return out;
}

// Trims and lowercases the part of speech, then maps known abbreviations to a display label.
// Unknown keys come back in their trimmed lowercase form, so " Gerund " gives "gerund", and a
// blank input gives an empty string.
QString posLabel(const QString& pos)
{
    const QString key = pos.trimmed().toLower();
    if (key.isEmpty())
        return QString();
    static const QHash<QString, QString> labels{
        {u"n"_s, u"danh từ"_s},      {u"noun"_s, u"danh từ"_s},  {u"v"_s, u"động từ"_s},
        {u"verb"_s, u"động từ"_s},   {u"adj"_s, u"tính từ"_s},   {u"a"_s, u"tính từ"_s},
        {u"adv"_s, u"trạng từ"_s},   {u"prep"_s, u"giới từ"_s},  {u"pron"_s, u"đại từ"_s},
        {u"conj"_s, u"liên từ"_s},   {u"int"_s, u"thán từ"_s},   {u"interj"_s, u"thán từ"_s},
        {u"det"_s, u"hạn định từ"_s}, {u"phr"_s, u"cụm từ"_s},   {u"idiom"_s, u"thành ngữ"_s},
        {u"abbr"_s, u"viết tắt"_s},
    };
    // The key itself is the fallback, so any non-blank pos yields a non-empty label.
    return labels.value(key, key);
}

// The examples member is a JSON array encoded inside a string. Anything that is not a non-empty
// string, fails to parse, or is not an array yields an empty list.
QList<QJsonObject> parseExamples(const QJsonValue& examples)
{
    QList<QJsonObject> out;
    if (!examples.isString() || examples.toString().isEmpty())
        return out;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(examples.toString().toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return out;
    for (const QJsonValue& v : doc.array()) {
        // One element that is not an object spoils the lot, as a failed conversion would.
        if (!v.isObject())
            return {};
        out.push_back(v.toObject());
    }
    return out;
}

// Two or more senses are always shown. A single sense is shown only when it has a non-blank pos,
// because posLabel returns unknown keys unchanged.
bool sensesWorthShowing(const QList<QJsonObject>& senses)
{
    if (senses.isEmpty())
        return false;
    if (senses.size() >= 2)
        return true;
    return !posLabel(asText(senses.first().value(u"pos"_s))).isEmpty();
}

// Buckets the groups by pos in order of first appearance, with blank pos going to the fallback
// heading. It emits a heading entry (group -1) and then that bucket's groups, numbered 1, 2, …
// across all headings, until `limit` groups are placed. For example, pos [v, n, v] with limit 2
// gives heading v, group 0 numbered 1, group 2 numbered 2; n is skipped and leftOut is 1.
GroupPlan planGroups(const QList<QJsonObject>& groups, int limit)
{
    QStringList order;
    QHash<QString, QList<int>> buckets;
    for (int i = 0; i < groups.size(); ++i) {
        QString pos = asText(groups[i].value(u"pos"_s)).trimmed();
        if (pos.isEmpty())
            pos = u"khác"_s;
        if (!buckets.contains(pos))
            order.push_back(pos);
        buckets[pos].push_back(i);
    }
    GroupPlan plan;
    int placed = 0;
    for (const QString& pos : order) {
        // Checked before adding the heading, so a heading is added only while at least one of its
        // groups will follow. Headings do not count toward the limit.
        if (placed >= limit)
            break;
        plan.entries.push_back({pos, -1, 0});
        for (int g : buckets.value(pos)) {
            if (placed >= limit)
                break;
            ++placed;
            plan.entries.push_back({QString(), g, placed});
        }
    }
    // Counts the groups cut off by the limit; the detail view reports this number below the cards.
    plan.leftOut = int(groups.size()) - placed;
    return plan;
}

QString rowTitle(const QJsonObject& item)
{
    return textOf(item, u"term"_s) + u"  "_s + textOf(item, u"ipa"_s);
}

namespace {

QIcon speakerIcon() { return icons::make(icons::Name::speaker, [] { return QColor(Qt::black); }); }

StyledText* text(const QString& s, StyledText::StyleOf style, StyledText::ColorOf color)
{
    return new StyledText(s, style, std::move(color));
}

// findChildren searches recursively. Texts are gathered by type (non-empty StyledTexts, then
// GradientText titles, then SectionHeader titles), not in on-screen order.
QStringList textsUnder(const QWidget* w)
{
    QStringList out;
    for (auto* t : w->findChildren<StyledText*>())
        if (!t->text().isEmpty())
            out.push_back(t->text());
    for (auto* g : w->findChildren<GradientText*>())
        out.push_back(g->title());
    for (auto* h : w->findChildren<SectionHeader*>())
        out.push_back(h->title());
    return out;
}

// The quoted sentence: a primary tint with a bar on its left.
class SourceBox : public QWidget {
public:
    // The 15-pixel left margin leaves room for the 3-pixel bar drawn in paintEvent.
    explicit SourceBox(const QString& sentence)
    {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(15, 12, 12, 12);
        l->addWidget(text(u"\""_s + sentence + u"\""_s, &TextTheme::bodyLarge, StyledText::muted())->italic());
    }

protected:
    // Clips to a rounded rectangle with radius 10, so both the 6% primary tint and the left bar
    // follow the corners.
    void paintEvent(QPaintEvent*) override
    {
        const QColor primary = LmThemeX::of(this).scheme.primary;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        p.setClipPath(clip);
        p.fillRect(rect(), withOpacity(primary, 0.06));
        p.fillRect(QRect(0, 0, 3, height()), primary);
    }
};

void clearLayout(QLayout* layout)
{
    // Takes items from the front until the layout is empty. Nested layouts are emptied recursively
    // before their item is deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Marked, since a new widget also counts as hidden until the layout shows it.
            w->setProperty("lumoDiscarded", true);
            // hide() takes effect at once, while deleteLater waits for the event loop. Until then
            // findChildren still returns the widget, which is why senseCards and groupCards skip
            // widgets with the marker property.
            w->deleteLater(), w->hide();
        }
        else if (QLayout* l = item->layout())
            clearLayout(l);
        delete item;
    }
}

} // namespace

// ---------------------------------------------------------------- sense cards

static QWidget* senseBody(int index, const QJsonObject& sense)
{
    // The row holds the bold number, an optional pos chip and the Vietnamese meaning. The example
    // lines follow only when the English text is non-empty, and the Vietnamese translation appears
    // only under an English one.
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(text(QString::number(index) + u"."_s, &TextTheme::titleMedium, StyledText::primary())
                       ->weight(QFont::Bold),
                   0, Qt::AlignTop);
    const QString label = posLabel(asText(sense.value(u"pos"_s)));
    if (!label.isEmpty()) {
        auto* chip = new Chip(label, &TextTheme::labelSmall, StyledText::primary(),
                              [](const Theme& t) { return withOpacity(t.scheme.primary, 0.12); }, 6);
        chip->label()->weight(QFont::DemiBold);
        row->addWidget(chip, 0, Qt::AlignTop);
    }
    row->addWidget(text(textOf(sense, u"vi"_s), &TextTheme::titleMedium, StyledText::onSurface()), 1);
    col->addLayout(row);
    const QJsonValue ex = sense.value(u"example"_s);
    if (ex.isObject()) {
        const QString en = asText(ex.toObject().value(u"en"_s));
        if (!en.isEmpty()) {
            col->addWidget(text(en, &TextTheme::bodyMedium, StyledText::onSurface())->italic());
            const QString vi = asText(ex.toObject().value(u"vi"_s));
            if (!vi.isEmpty())
                col->addWidget(text(vi, &TextTheme::bodySmall, StyledText::muted()));
        }
    }
    return body;
}

// _chip stores the same pos label the body shows, computed again from the sense.
SenseCard::SenseCard(int index, const QJsonObject& sense, QWidget* parent)
    : AppCard(senseBody(index, sense), QMargins(16, 14, 16, 14), {}, false, parent)
    , _chip(posLabel(asText(sense.value(u"pos"_s))))
{
}

QStringList SenseCard::texts() const { return textsUnder(this); }

// Display strings for one sense group. They are computed once to build the card body and again to
// fill the card's own fields.
struct GroupTexts {
    QString main, second, example;
    QStringList synonyms;
    bool strong = false; // the main text is the Vietnamese meaning
};

// The main text is vi when it is non-blank, otherwise def. def becomes the second line only when
// both are present; for example, {vi:"chạy", def:"move fast"} gives a strong main "chạy" with
// second line "move fast". The first non-empty example is kept, in curly quotes.
static GroupTexts groupTexts(const QJsonObject& group)
{
    GroupTexts g;
    const QString vi = asText(group.value(u"vi"_s)).trimmed();
    const QString def = asText(group.value(u"def"_s));
    g.strong = !vi.isEmpty();
    g.main = g.strong ? vi : def;
    if (!vi.isEmpty() && !def.isEmpty())
        g.second = def;
    for (const QJsonValue& e : group.value(u"ex"_s).toArray()) {
        const QString s = asText(e);
        if (!s.isEmpty()) {
            g.example = u"“"_s + s + u"”"_s;
            break;
        }
    }
    for (const QJsonValue& s : group.value(u"syn"_s).toArray()) {
        const QJsonObject o = s.toObject();
        const QString w = asText(o.value(u"w"_s));
        if (w.isEmpty())
            continue;
        const QString svi = asText(o.value(u"vi"_s));
        // A synonym reads "w · vi" when it has a translation and just w otherwise. Entries without
        // w are skipped.
        g.synonyms.push_back(svi.isEmpty() ? w : w + u" · "_s + svi);
        // At most four synonyms are kept.
        if (g.synonyms.size() == 4)
            break;
    }
    return g;
}

static QWidget* groupBody(int index, const GroupTexts& g)
{
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* number = text(QString::number(index) + u". "_s, &TextTheme::titleSmall, StyledText::primary())
                       ->weight(QFont::Bold);
    row->addWidget(number, 0, Qt::AlignTop);
    auto* main = text(g.main, &TextTheme::titleSmall, StyledText::onSurface());
    if (g.strong)
        main->weight(QFont::DemiBold);
    row->addWidget(main, 1);
    col->addLayout(row);
    // The indent equals the width of the "N. " label, so the lines below start under the main text
    // and not under the number.
    const int indent = number->sizeHint().width();
    auto indented = [&](QWidget* w, int top = 0) {
        auto* r = new QHBoxLayout;
        r->setContentsMargins(indent, top, 0, 0);
        r->addWidget(w, 1);
        col->addLayout(r);
    };
    if (!g.second.isEmpty())
        indented(text(g.second, &TextTheme::bodySmall, StyledText::muted()));
    if (!g.example.isEmpty())
        indented(text(g.example, &TextTheme::bodySmall, StyledText::muted())->italic());
    if (!g.synonyms.isEmpty()) {
        auto* chips = new QWidget;
        auto* flow = new FlowLayout(chips, 6);
        for (const QString& s : g.synonyms)
            flow->addWidget(new Chip(s, &TextTheme::labelSmall,
                                     [](const Theme& t) { return t.scheme.onSecondaryContainer; },
                                     [](const Theme& t) { return withOpacity(t.scheme.secondaryContainer, 0.5); }, 8));
        indented(chips, 4);
    }
    return body;
}

// groupTexts runs twice: the base class needs the body before any member can be set, and the
// fields are filled from a second call afterwards.
SenseGroupCard::SenseGroupCard(int index, const QJsonObject& group, QWidget* parent)
    : AppCard(groupBody(index, groupTexts(group)), QMargins(16, 14, 16, 14), {}, false, parent)
{
    const GroupTexts g = groupTexts(group);
    _main = g.main;
    _second = g.second;
    _example = g.example;
    _synonyms = g.synonyms;
}

// ---------------------------------------------------------------- detail

VocabDetail::VocabDetail(QJsonObject vocab, std::function<void(QString)> onSpeak, QWidget* parent)
    : QScrollArea(parent), _vocab(std::move(vocab)), _onSpeak(std::move(onSpeak))
{
    setObjectName(u"VocabDetail"_s);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _column = new QWidget;
    _layout = new QVBoxLayout(_column);
    _layout->setContentsMargins(24, 20, 24, 32);
    _layout->setSpacing(10);
    setWidget(_column);
    // Neither the viewport nor the column fills its background, so what lies behind the scroll
    // area shows through.
    viewport()->setAutoFillBackground(false);
    _column->setAutoFillBackground(false);
    render();
}

void VocabDetail::showEvent(QShowEvent* e)
{
    QScrollArea::showEvent(e);
    // The dictionary lookup waits for the first show, so a detail that is built but never shown
    // sends no request.
    if (!_started) {
        _started = true;
        _loadSenses();
    }
}

// Only a change of term reloads the senses, and only after the first show. Before that, showEvent
// does the first load. With the same term the view re-renders with the new data and keeps the
// senses already loaded.
void VocabDetail::setVocab(const QJsonObject& vocab)
{
    const bool newTerm = textOf(vocab, u"term"_s) != textOf(_vocab, u"term"_s);
    _vocab = vocab;
    if (newTerm && _started) {
        _senses.clear();
        _groups.clear();
        _loading = true;
        render();
        _loadSenses();
        return;
    }
    render();
}

// Each call increments _generation. When the answer arrives, it is discarded if the widget is gone
// or a newer load has started, so quickly switching words cannot show senses for the wrong word.
QCoro::Task<> VocabDetail::_loadSenses()
{
    QPointer self(this);
    const int generation = ++_generation;
    const QString term = textOf(_vocab, u"term"_s);
    // An empty term sends no request; loading simply ends with no senses.
    if (term.isEmpty()) {
        _loading = false;
        render();
        co_return;
    }
    const QString entryKey = u"entry"_s, sensesKey = u"senses"_s, groupsKey = u"senseGroups"_s, viKey = u"vi"_s,
                  defKey = u"def"_s;
    QList<QJsonObject> senses, groups;
    try {
        const QJsonObject answer = co_await api().dictLookupRich(term);
        const QJsonObject entry = answer.value(entryKey).toObject();
        // Keeps senses with a non-blank vi and groups with a non-blank def; blank ones would
        // render as empty cards.
        for (const QJsonValue& s : entry.value(sensesKey).toArray())
            if (s.isObject() && !asText(s.toObject().value(viKey)).trimmed().isEmpty())
                senses.push_back(s.toObject());
        for (const QJsonValue& g : entry.value(groupsKey).toArray())
            if (g.isObject() && !asText(g.toObject().value(defKey)).trimmed().isEmpty())
                groups.push_back(g.toObject());
    } catch (...) {
        // A failed lookup counts as having no senses. No error is shown, and render leaves out the
        // senses section.
        senses.clear();
        groups.clear();
    }
    // A late answer for a word no longer shown is dropped.
    if (!self || generation != _generation)
        co_return;
    _senses = senses;
    _groups = groups;
    _loading = false;
    render();
}

QList<QJsonObject> VocabDetail::_examples() const { return parseExamples(_vocab.value(u"examples"_s)); }

bool VocabDetail::_sensesWorthShowing() const { return sensesWorthShowing(_senses); }

// Turns the plan into widgets: each heading becomes a bold primary title, each group a
// SenseGroupCard with its plan number, plus a trailing muted note when groups were left out.
QList<QWidget*> VocabDetail::_buildGroups()
{
    QList<QWidget*> out;
    const GroupPlan plan = planGroups(_groups);
    for (const auto& e : plan.entries) {
        if (e.group < 0)
            out.push_back(text(e.heading, &TextTheme::titleSmall, StyledText::primary())->weight(QFont::ExtraBold));
        else
            out.push_back(new SenseGroupCard(e.number, _groups[e.group]));
    }
    if (plan.leftOut > 0)
        out.push_back(text(u"… và "_s + QString::number(plan.leftOut) + u" nghĩa nữa"_s, &TextTheme::bodySmall,
                           StyledText::muted()));
    return out;
}

void VocabDetail::render()
{
    // The whole column is rebuilt on every call. _sourceBox is reset because the old box is about
    // to be deleted.
    clearLayout(_layout);
    _sourceBox = nullptr;
    const QString term = textOf(_vocab, u"term"_s);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* title = new GradientText(term, &TextTheme::displaySmall);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    head->addWidget(title, 1);
    _speakButton = new TonalIconButton(speakerIcon(), u"Phát âm"_s, 44);
    // The lambda reads _vocab when clicked, so it speaks whichever term is current at that moment.
    connect(_speakButton, &QAbstractButton::clicked, this, [this] {
        if (_onSpeak)
            _onSpeak(textOf(_vocab, u"term"_s));
    });
    head->addWidget(_speakButton, 0, Qt::AlignVCenter);
    _layout->addLayout(head);

    // The IPA line appears whenever the key exists, even if its value is empty or not a string.
    if (_vocab.contains(u"ipa"_s))
        _layout->addWidget(text(asText(_vocab.value(u"ipa"_s)), &TextTheme::bodyLarge, StyledText::muted()));
    _layout->addWidget(text(textOf(_vocab, u"meaningVi"_s), &TextTheme::titleMedium, StyledText::onSurface()));

    // The loading ring takes the place of the senses section. Groups come before plain senses, and
    // plain senses appear only when sensesWorthShowing allows.
    if (_loading) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* ring = new ProgressRing(16);
        ring->setStrokeWidth(2);
        row->addWidget(ring);
        row->addWidget(text(u"Đang tải các nghĩa…"_s, &TextTheme::bodySmall, StyledText::muted()), 1);
        _layout->addSpacing(6);
        _layout->addLayout(row);
    } else if (!_groups.isEmpty()) {
        _layout->addWidget(new SectionHeader(u"Các nghĩa"_s));
        for (QWidget* w : _buildGroups())
            _layout->addWidget(w);
    } else if (_sensesWorthShowing()) {
        _layout->addWidget(new SectionHeader(u"Các nghĩa"_s));
        for (int i = 0; i < _senses.size(); ++i)
            _layout->addWidget(new SenseCard(i + 1, _senses[i]));
    }

    if (_vocab.contains(u"sourceSentence"_s)) {
        _layout->addSpacing(6);
        _sourceBox = new SourceBox(asText(_vocab.value(u"sourceSentence"_s)));
        _layout->addWidget(_sourceBox);
    }

    const auto examples = _examples();
    if (!examples.isEmpty()) {
        _layout->addWidget(new SectionHeader(u"Ví dụ"_s));
        for (const QJsonObject& ex : examples) {
            auto* body = new QWidget;
            auto* col = new QVBoxLayout(body);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(4);
            col->addWidget(text(asText(ex.value(u"en"_s)), &TextTheme::bodyLarge, StyledText::onSurface()));
            // Tests that the key exists, not that it has text, so an empty vi still adds a line.
            if (ex.contains(u"vi"_s))
                col->addWidget(text(asText(ex.value(u"vi"_s)), &TextTheme::bodyMedium, StyledText::muted()));
            _layout->addWidget(new AppCard(body, QMargins(16, 12, 16, 12)));
        }
    }
    // Keeps the column at the top with every text at its height for the width.
    _layout->addStretch(1);
}

// Walks the layout's items in order and recurses into sub-layouts. A direct text widget adds one
// entry; any other widget (a card or a chip row) adds its texts through textsUnder. Widgets from
// earlier renders are not included, because clearLayout has taken them out of the layout.
QStringList VocabDetail::texts() const
{
    // In the column's order.
    QStringList out;
    std::function<void(QLayout*)> walk = [&](QLayout* l) {
        for (int i = 0; i < l->count(); ++i) {
            QLayoutItem* it = l->itemAt(i);
            if (QWidget* w = it->widget()) {
                if (auto* t = qobject_cast<StyledText*>(w))
                    out.push_back(t->text());
                else if (auto* g = qobject_cast<GradientText*>(w))
                    out.push_back(g->title());
                else if (auto* h = qobject_cast<SectionHeader*>(w))
                    out.push_back(h->title());
                else
                    out += textsUnder(w);
            } else if (QLayout* sub = it->layout()) {
                walk(sub);
            }
        }
    };
    walk(_layout);
    return out;
}

// Skips cards marked by clearLayout, which findChildren still returns until their deferred
// deletion runs.
QList<SenseCard*> VocabDetail::senseCards() const
{
    QList<SenseCard*> out;
    for (auto* c : _column->findChildren<SenseCard*>())
        if (!c->property("lumoDiscarded").toBool())
            out.push_back(c);
    return out;
}

QList<SenseGroupCard*> VocabDetail::groupCards() const
{
    QList<SenseGroupCard*> out;
    for (auto* c : _column->findChildren<SenseGroupCard*>())
        if (!c->property("lumoDiscarded").toBool())
            out.push_back(c);
    return out;
}

QAbstractButton* VocabDetail::speakButton() const { return _speakButton; }

// ---------------------------------------------------------------- rows

static QWidget* rowBody(const QJsonObject& item)
{
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    auto* title = text(rowTitle(item), &TextTheme::titleMedium, StyledText::primary())->maxLines(1);
    title->setObjectName(u"RowTitle"_s);
    auto* meaning = text(textOf(item, u"meaningVi"_s), &TextTheme::bodyMedium, StyledText::onSurface())->maxLines(2);
    meaning->setObjectName(u"RowMeaning"_s);
    col->addWidget(title);
    col->addWidget(meaning);
    row->addLayout(col, 1);
    auto* speak = new TonalIconButton(speakerIcon(), u"Phát âm"_s, 40);
    row->addWidget(speak, 0, Qt::AlignVCenter);
    return body;
}

// Finds the title, meaning and speak button that rowBody created, by object name and by type.
// rowBody creates exactly one TonalIconButton.
VocabRow::VocabRow(const QJsonObject& item, QWidget* parent)
    : SwipeRow(new AppCard(rowBody(item), QMargins(16, 12, 12, 12)), parent), _item(item)
{
    _title = content()->findChild<StyledText*>(u"RowTitle"_s);
    _meaning = content()->findChild<StyledText*>(u"RowMeaning"_s);
    _speak = content()->findChild<TonalIconButton*>();
    // Room for the card's shadow; the bottom padding is the gap between rows.
    setPadding(QMargins(10, 0, 10, 8));
    // content() is the AppCard passed to SwipeRow in the initialiser.
    _card = static_cast<AppCard*>(content());
    _card->setObjectName(u"VocabCard"_s);
    _card->setOnTap([this] { Q_EMIT opened(); });
    connect(_speak, &QAbstractButton::clicked, this, [this] { Q_EMIT speakRequested(textOf(_item, u"term"_s)); });
    // A swipe-dismiss only emits deleteRequested. Removing the word from the data is left to the
    // list's callback.
    connect(this, &SwipeRow::dismissed, this, [this] { Q_EMIT deleteRequested(); });
    // Drawn behind the card while it is swiped: a rounded rectangle tinted 15% danger, with a
    // 24-pixel trash icon 20 pixels from the right edge, centred vertically.
    setBackground([](QPainter& p, const QRectF& r, const SwipeRow* row) {
        const QColor danger = LmThemeX::lm(row).danger;
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(danger, 0.15));
        p.drawRoundedRect(r, 18, 18);
        const QIcon bin = icons::make(icons::Name::trash, [danger] { return danger; });
        const int s = 24;
        bin.paint(&p, QRect(int(r.right()) - 20 - s, int(r.center().y()) - s / 2, s, s));
    });
}

QString VocabRow::title() const { return _title->text(); }
QString VocabRow::meaning() const { return _meaning->text(); }
QAbstractButton* VocabRow::speakButton() const { return _speak; }

// The menu deletes itself when closed. Its delete action calls dismiss(), the same path a swipe
// takes, so deletion always goes through deleteRequested. The icon colour lambda captures a
// QPointer and not a raw this.
void VocabRow::contextMenuEvent(QContextMenuEvent* e)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(u"VocabRowMenu"_s);
    QPointer<VocabRow> self(this);
    menu->addAction(icons::make(icons::Name::trash, [self] { return LmThemeX::lm(self.data()).danger; }), u"Xoá"_s,
                    this, [this] { dismiss(); });
    menu->popup(e->globalPos());
    e->accept();
}

// ---------------------------------------------------------------- list

VocabList::VocabList(Callbacks callbacks, QWidget* parent) : QWidget(parent), _cb(std::move(callbacks))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 12, 0, 0);
    col->setSpacing(8);
    _search = new QLineEdit;
    _search->setObjectName(u"WordbookSearch"_s);
    _search->setPlaceholderText(u"Tìm từ…"_s);
    _search->setClearButtonEnabled(true);
    QPointer<QLineEdit> guard(_search);
    _search->addAction(icons::make(icons::Name::search,
                                   [guard] { return LmThemeX::of(guard.data()).scheme.onSurfaceVariant; }),
                       QLineEdit::LeadingPosition);
    // The list only reports typing. The screen owns the query and may write it back into the field
    // through setQuery.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& q) {
        if (_cb.onQueryChanged)
            _cb.onQueryChanged(q);
    });
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(_search);
    col->addLayout(searchRow);

    _stack = new QStackedWidget;
    _empty = new EmptyState(makeIcon(IconKind::openBook, Qt::black), u"Chưa có từ nào"_s,
                            u"Thêm từ bằng nút + hoặc khi đọc web."_s);
    _scroll = new RefreshList(0);
    _scroll->column()->setContentsMargins(6, 8, 6, 96);
    // Awaits the screen's refresh task when a callback is set; without one, the task finishes at
    // once.
    _scroll->setOnRefresh([this]() -> QCoro::Task<> {
        if (_cb.onRefresh)
            co_await _cb.onRefresh();
    });
    _stack->addWidget(_empty);
    _stack->addWidget(_scroll);
    col->addWidget(_stack, 1);
}

bool VocabList::showsEmpty() const { return _stack->currentWidget() == _empty; }

// Each slot re-reads r->item() when the signal fires and does nothing if the row has been deleted.
VocabRow* VocabList::_make(const QJsonObject& item)
{
    auto* row = new VocabRow(item);
    QPointer<VocabRow> r(row);
    connect(row, &VocabRow::opened, this, [this, r] {
        if (r && _cb.onOpen)
            _cb.onOpen(r->item());
    });
    connect(row, &VocabRow::speakRequested, this, [this](const QString& term) {
        if (_cb.onSpeak)
            _cb.onSpeak(term);
    });
    connect(row, &VocabRow::deleteRequested, this, [this, r] {
        if (r && _cb.onDelete)
            _cb.onDelete(r->item());
    });
    return row;
}

// The row for `item`: kept while it still shows the same data, else made anew.
VocabRow* VocabList::_rowFor(const QString& id, const QJsonObject& item)
{
    VocabRow* row = _rows.value(id);
    // Reuses the row only when its whole JSON object is equal and it has not been swiped away. Any
    // change in any field, or a dismissed row, gets a fresh row.
    if (row && row->item() == item && !row->isDismissed())
        return row;
    // The old row is removed from the layout, _shown and _order before it is deleted, so no list
    // keeps an id whose row is gone.
    if (row) {
        _rows.remove(id);
        _scroll->column()->removeWidget(row);
        _shown.removeAll(id);
        _order.removeAll(id);
        row->hide();
        row->deleteLater();
    }
    // The new row is not placed in the layout here; retain or setItems adds it.
    row = _make(item);
    _rows.insert(id, row);
    return row;
}

// Builds the wanted ids without duplicates, making a row for any id that has none. Nothing moves
// when the wanted ids equal the ids already shown.
void VocabList::setItems(const QList<QJsonObject>& items, const std::optional<QString>& selected)
{
    QStringList wanted;
    wanted.reserve(items.size());
    for (const QJsonObject& it : items) {
        const QString id = idText(it.value(u"id"_s));
        _rowFor(id, it);
        if (!wanted.contains(id))
            wanted.push_back(id);
    }
    if (wanted != _shown) {
        // Filtering keeps the order of the rows in the layout: when the wanted
        // rows come in that order, showing and hiding is all it takes.
        int at = 0;
        bool inOrder = true;
        for (const QString& id : wanted) {
            while (at < _order.size() && _order[at] != id)
                ++at;
            if (at == _order.size()) {
                inOrder = false;
                break;
            }
        }
        if (inOrder) {
            const QSet<QString> keep(wanted.begin(), wanted.end());
            for (const QString& id : _order)
                if (VocabRow* r = _rows.value(id))
                    r->setVisible(keep.contains(id));
        } else {
            // Every row in the layout is taken out and hidden, then the wanted rows are added back
            // and shown, and _order becomes the wanted order.
            QVBoxLayout* col = _scroll->column();
            for (const QString& id : _order)
                if (VocabRow* r = _rows.value(id)) {
                    col->removeWidget(r);
                    r->hide();
                }
            for (const QString& id : wanted) {
                VocabRow* r = _rows.value(id);
                _scroll->addRow(r);
                r->show();
            }
            _order = wanted;
        }
        _shown = wanted;
    }
    // Only shown rows are marked. A row is selected when its id equals the given one.
    for (const QString& id : _shown)
        _rows.value(id)->card()->setSelected(selected && *selected == id);
    // The caller passes the filtered list, so a search with no matches also shows the empty state.
    _stack->setCurrentWidget(items.isEmpty() ? static_cast<QWidget*>(_empty) : _scroll);
}

// Called before setItems on every render. It gives each distinct id a row, deletes rows whose ids
// have left the data, and keeps the layout in server order. Because filterItems keeps that order,
// the following setItems usually only shows and hides rows.
void VocabList::retain(const QList<QJsonObject>& all)
{
    QStringList ids;
    ids.reserve(all.size());
    for (const QJsonObject& it : all) {
        const QString id = idText(it.value(u"id"_s));
        if (ids.contains(id))
            continue;
        ids.push_back(id);
        VocabRow* before = _rows.value(id);
        if (VocabRow* row = _rowFor(id, it); row != before)
            row->hide(); // shown by the filter below
    }
    const QSet<QString> keep(ids.begin(), ids.end());
    // Erasing through the iterator keeps the loop valid while rows are removed.
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (!keep.contains(it.key())) {
            _scroll->column()->removeWidget(it.value());
            _shown.removeAll(it.key());
            _order.removeAll(it.key());
            it.value()->hide();
            it.value()->deleteLater();
            it = _rows.erase(it);
        } else {
            ++it;
        }
    }
    // Every loaded word has its row in the layout, in the server's order, so
    // that a filter only shows and hides.
    if (ids != _order) {
        QVBoxLayout* col = _scroll->column();
        for (const QString& id : _order)
            if (VocabRow* r = _rows.value(id))
                col->removeWidget(r);
        for (const QString& id : ids)
            _scroll->addRow(_rows.value(id));
        _order = ids;
        _shown.clear();
        // _shown is rebuilt from the rows not explicitly hidden, so rows that were visible before
        // the reorder stay counted as shown.
        for (const QString& id : ids)
            if (!_rows.value(id)->isHidden())
                _shown.push_back(id);
    }
}

// Returns the shown rows in the order they were shown.
QList<VocabRow*> VocabList::rows() const
{
    QList<VocabRow*> out;
    for (const QString& id : _shown)
        out.push_back(_rows.value(id));
    return out;
}

} // namespace detail

// ---------------------------------------------------------------- screen

WordbookScreen::WordbookScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"WordbookScreen"_s);
    // The speech engine is optional; without one, _speak shows a notice instead.
    if (auto f = platform::registry().get<platform::TextToSpeechFactory>())
        _tts = f->create();

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    _header = new GradientHeader(u"Sổ từ"_s, u"0 từ đã lưu"_s);
    col->addWidget(_header);

    _faces = new QStackedWidget;
    _skeleton = new SkeletonList(6);
    _errorHolder = new QWidget;
    auto* eh = new QVBoxLayout(_errorHolder);
    eh->setContentsMargins(0, 0, 0, 0);

    _content = new QWidget;
    auto* row = new QHBoxLayout(_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QPointer self(this);
    // The callbacks are positional, so their order must match the members of the Callbacks struct.
    _list = new detail::VocabList({
        [this](QString q) { setQuery(q); },
        [this](QJsonObject item) { _open(item); },
        [this]() -> QCoro::Task<> { co_await _load(); },
        [this](QString term) { _speak(term); },
        [this](QJsonObject item) { _delete(item); },
    });
    _center = new ResponsiveCenter(_list);
    _listPane = new QWidget;
    auto* lp = new QVBoxLayout(_listPane);
    lp->setContentsMargins(0, 0, 0, 0);
    lp->addWidget(_center);
    row->addWidget(_listPane, 1);
    _divider = new QFrame;
    _divider->setProperty("class", u"vdivider"_s);
    _divider->setFixedWidth(1);
    row->addWidget(_divider);
    _detailStack = new QStackedWidget;
    _detailEmpty = new EmptyState(icons::make(icons::Name::touch, [] { return QColor(Qt::black); }),
                                  u"Chọn một từ"_s, u"Bấm vào từ bên trái để xem chi tiết."_s);
    // In the wide layout this one detail widget serves every selection, updated through setVocab.
    // It starts with an empty object.
    _detail = new detail::VocabDetail(QJsonObject{}, [this](QString term) { _speak(term); });
    _detailStack->addWidget(_detailEmpty);
    _detailStack->addWidget(_detail);
    row->addWidget(_detailStack, 1);

    _faces->addWidget(_skeleton);
    _faces->addWidget(_errorHolder);
    _faces->addWidget(_content);
    col->addWidget(_faces, 1);

    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    // Whole window: the shell keeps the focus outside the section; a hidden
    // section (another one selected, a page above) does not answer.
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        // A sheet above the section keeps the keyboard.
        if (BottomSheet::openOver(this))
            return;
        _list->searchField()->setFocus(Qt::ShortcutFocusReason);
        _list->searchField()->selectAll();
    });
    // Both the search field and the list scroller are watched, so the arrow keys move through rows
    // whether the focus is in the field or in the list.
    _list->searchField()->installEventFilter(this);
    _list->scroller()->installEventFilter(this);

    render();
    // The load is started and not awaited; its coroutine runs until its first co_await and renders
    // again when the server answers.
    _load();
}

WordbookScreen::~WordbookScreen()
{
    // Stops any word still being read when the screen is destroyed.
    if (_tts)
        _tts->stop();
}

bool WordbookScreen::twoPane() const { return windowClassOf(this) >= WindowClass::expanded; }

void WordbookScreen::setQuery(const QString& query)
{
    // Writing the field below emits textChanged, which calls setQuery again. That nested call
    // returns here, because _query is already updated.
    if (query == _query)
        return;
    _query = query;
    if (_list->searchField()->text() != query)
        _list->searchField()->setText(query);
    render();
}

QList<QJsonObject> WordbookScreen::_filtered() const { return detail::filterItems(_items, _query); }

// Searches only the filtered items, so an id hidden by the current search counts as not found.
std::optional<QJsonObject> WordbookScreen::_find(const QString& id) const
{
    for (const QJsonObject& it : _filtered())
        if (detail::idText(it.value(u"id"_s)) == id)
            return it;
    return std::nullopt;
}

QCoro::Task<> WordbookScreen::_load()
{
    QPointer self(this);
    // _loading is never set back to true here, so after the first load a reload or retry shows the
    // list (or the error view) instead of the skeleton.
    _error.reset();
    render();
    try {
        const QJsonArray items = co_await api().vocab();
        // The screen may have been destroyed while the request was pending.
        if (!self)
            co_return;
        _items.clear();
        // Entries that are not objects are skipped.
        for (const QJsonValue& v : items)
            if (v.isObject())
                _items.push_back(v.toObject());
        _loading = false;
    } catch (...) {
        if (!self)
            co_return;
        _error = u"Không tải được sổ từ."_s;
        _loading = false;
    }
    render();
}

// Deletion happens locally first: the word disappears and the selection is cleared before the
// server answers. A haptic pulse plays when the platform provides one.
QCoro::Task<> WordbookScreen::_delete(QJsonObject item)
{
    QPointer self(this);
    if (auto h = platform::registry().get<platform::Haptics>())
        h->pulse(platform::Haptics::Pulse::medium);
    const QString id = detail::idText(item.value(u"id"_s));
    const QString term = detail::textOf(item, u"term"_s);
    _items.removeIf([&](const QJsonObject& it) { return detail::idText(it.value(u"id"_s)) == id; });
    if (_selected == id)
        _selected.reset();
    if (_current == id)
        _current.reset();
    // Re-renders at once, so the row is gone before the request starts.
    render();
    bool failed = false;
    try {
        co_await api().deleteVocab(id);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (!failed) {
        Notice::show(this, u"Đã xoá \""_s + term + u"\""_s);
        co_return;
    }
    // On failure the notice stays for 4 seconds and the full list is reloaded, which brings the
    // word back.
    Notice::show(this, u"Xoá thất bại — tải lại."_s, 4s);
    co_await _load();
}

QCoro::Task<> WordbookScreen::_speak(QString term)
{
    QPointer self(this);
    const QString language = u"en-US"_s;
    try {
        // A missing engine is thrown so it ends in the same notice as any speech failure.
        if (!_tts)
            throw std::runtime_error("no text-to-speech engine");
        // The language is set before every word. The guard after it covers the screen being
        // destroyed while awaiting.
        co_await _tts->setLanguage(language);
        if (!self)
            co_return;
        co_await _tts->speak(term);
    } catch (...) {
        if (self)
            Notice::show(this, u"Không phát âm được: máy chưa có giọng đọc tiếng Anh hoặc loa."_s);
    }
}

// In the wide layout, opening only selects the word and the side detail follows it. In the narrow
// layout a new detail page is pushed, titled with the term; nothing is pushed when no Navigator is
// found.
void WordbookScreen::_open(const QJsonObject& item)
{
    const QString id = detail::idText(item.value(u"id"_s));
    if (twoPane()) {
        _selected = id;
        render();
        return;
    }
    render();
    if (auto* nav = Navigator::maybeOf(this)) {
        QPointer self(this);
        // The page holds a guarded pointer to the screen, so speaking after the screen is gone
        // does nothing.
        auto* page = new detail::VocabDetail(item, [self](QString term) {
            if (self)
                self->_speak(term);
        });
        nav->push(page, detail::textOf(item, u"term"_s));
    }
}

// The row the keys act on. In the wide layout this is the selection while it is visible under the
// filter, otherwise the first filtered row, the same one the detail shows. In the narrow layout it
// is only _current, and only while it is visible.
std::optional<QString> WordbookScreen::_keyboardRow() const
{
    if (twoPane()) {
        if (_selected && _find(*_selected))
            return _selected;
        const auto f = _filtered();
        if (!f.isEmpty())
            return detail::idText(f.first().value(u"id"_s));
        return std::nullopt;
    }
    if (_current && _find(*_current))
        return _current;
    return std::nullopt;
}

// Moves the keyboard row by step. INT_MIN and INT_MAX stand for Home and End. With no current row,
// a forward step lands on the first row and a backward step on the last; otherwise the target is
// clamped. For example, 5 rows, at index 3, PageDown 8 gives clamp(11, 0, 4) = 4.
void WordbookScreen::_moveCurrent(int step)
{
    const auto f = _filtered();
    if (f.isEmpty())
        return;
    int at = -1;
    const auto cur = _keyboardRow();
    for (int i = 0; i < f.size(); ++i)
        if (cur && detail::idText(f[i].value(u"id"_s)) == *cur)
            at = i;
    int next;
    if (step == INT_MIN)
        next = 0;
    else if (step == INT_MAX)
        next = int(f.size()) - 1;
    else if (at < 0)
        next = step > 0 ? 0 : int(f.size()) - 1;
    else
        next = std::clamp(at + step, 0, int(f.size()) - 1);
    const QString id = detail::idText(f[next].value(u"id"_s));
    _current = id;
    // In the wide layout the selection follows the keys, so the detail pane changes along with
    // them.
    if (twoPane())
        _selected = id;
    render();
    // Scrolls so the row is visible with 8 pixels to spare above and below.
    if (auto* row = _list->row(id))
        _list->scroller()->ensureWidgetVisible(row, 0, 8);
}

bool WordbookScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* e = static_cast<QKeyEvent*>(event);
    // Any modifier other than keypad lets the key pass through, so shortcuts such as Ctrl+Home
    // keep working.
    if (e->modifiers() & ~Qt::KeypadModifier)
        return QWidget::eventFilter(watched, event);
    const bool inField = watched == _list->searchField();
    switch (e->key()) {
    case Qt::Key_Down:
        _moveCurrent(1);
        return true;
    case Qt::Key_Up:
        _moveCurrent(-1);
        return true;
    case Qt::Key_PageDown:
        _moveCurrent(8);
        return true;
    case Qt::Key_PageUp:
        _moveCurrent(-8);
        return true;
    case Qt::Key_Home:
        // In the search field, Home and End move the text cursor instead.
        if (inField)
            break;
        _moveCurrent(INT_MIN);
        return true;
    case Qt::Key_End:
        if (inField)
            break;
        _moveCurrent(INT_MAX);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is consumed only when there is a keyboard row; otherwise the field or list handles
        // it as usual.
        if (const auto id = _keyboardRow()) {
            if (const auto item = _find(*id))
                _open(*item);
            return true;
        }
        break;
    case Qt::Key_Delete:
        // In the field the key edits the text.
        if (inField)
            break;
        // Delete dismisses the row, which takes the same swipe path to deleteRequested and then
        // _delete.
        if (const auto id = _keyboardRow()) {
            if (auto* row = _list->row(*id))
                row->dismiss();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void WordbookScreen::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Re-renders only when the window crosses the two-pane threshold, not on every resize.
    if (int(twoPane()) != _laidOutTwoPane)
        render();
}

void WordbookScreen::render()
{
    // The count covers all loaded words, not only those matching the search.
    _header->setSubtitle(QString::number(_items.size()) + u" từ đã lưu"_s);
    if (_loading) {
        _faces->setCurrentWidget(_skeleton);
        // While loading, the list and detail are left untouched behind the skeleton.
        return;
    }
    if (_error) {
        // The error view is rebuilt only when the message changes. Its retry button reloads
        // through a guarded pointer.
        if (!_errorView || _errorShown != *_error) {
            if (_errorView)
                _errorView->deleteLater();
            QPointer self(this);
            _errorView = errorView(*_error, [self] {
                if (self)
                    self->_load();
            });
            _errorHolder->layout()->addWidget(_errorView);
            _errorShown = *_error;
        }
        _faces->setCurrentWidget(_errorHolder);
        return;
    }
    _faces->setCurrentWidget(_content);

    const bool wide = twoPane();
    // Pane sizes change only when the layout switches. The wide layout fixes the list width; the
    // narrow one removes both limits.
    if (int(wide) != _laidOutTwoPane) {
        _laidOutTwoPane = wide;
        if (wide) {
            _listPane->setFixedWidth(listPaneWidth);
        } else {
            _listPane->setMinimumWidth(0);
            _listPane->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        _divider->setVisible(wide);
        _detailStack->setVisible(wide);
    }
    const QList<QJsonObject> filtered = _filtered();
    // retain must run before setItems, so every row already exists and sits in server order before
    // the filter shows and hides rows.
    _list->retain(_items);
    // The narrow layout highlights only the row the arrow keys reached.
    _list->setItems(filtered, wide ? _selected : (_current && _find(*_current) ? _current : std::nullopt));
    if (!wide)
        return;
    std::optional<QJsonObject> shown;
    // A stale or filtered-out selection is not cleared; the first filtered word is shown in its
    // place, and the empty state appears only when nothing matches.
    if (_selected)
        shown = _find(*_selected);
    if (!shown && !filtered.isEmpty())
        shown = filtered.first();
    if (shown) {
        _detail->setVocab(*shown);
        _detailStack->setCurrentWidget(_detail);
    } else {
        _detailStack->setCurrentWidget(_detailEmpty);
    }
}

} // namespace lumo
