#pragma once
// Internal types of the wordbook unit that tests reach: the list, its rows,
// the detail view with its sense cards, and the plain helpers behind them.

#include "screens/wordbook_screen.h"
#include "toolkit/swipe_row.h"
#include "widgets.h"

#include <QHash>
#include <QJsonValue>
#include <QScrollArea>

#include <functional>

class QLineEdit;
class QVBoxLayout;

namespace lumo {
class RefreshList;
class StyledText;
class EmptyState;
class TonalIconButton;
}

namespace lumo::detail {

// An identifier as text: strings unchanged, whole numbers without a fraction.
QString idText(const QJsonValue& id);
// A member as text; empty when absent or not text.
QString textOf(const QJsonObject& o, const QString& key);

// Items whose term, or else Vietnamese meaning, contains the lower-cased
// query; all items for an empty query. Server order is kept.
QList<QJsonObject> filterItems(const QList<QJsonObject>& items, const QString& query);

// "danh từ" for "n" or "noun" …; unknown parts of speech trimmed and lower-cased.
QString posLabel(const QString& pos);

// The saved examples: a JSON array (held as text) of {en, vi} objects.
QList<QJsonObject> parseExamples(const QJsonValue& examples);

// Whether the flat senses deserve a section of their own.
bool sensesWorthShowing(const QList<QJsonObject>& senses);

// The sense groups bucketed by part of speech, at most `limit` cards.
struct GroupPlan {
    struct Entry {
        QString heading; // a bucket's name when this entry is a heading
        int group = -1;  // index into the groups when it is a card
        int number = 0;  // the card's running number from 1
    };
    QList<Entry> entries;
    int leftOut = 0;
};
GroupPlan planGroups(const QList<QJsonObject>& groups, int limit = 8);

// The row's first line: the term, two spaces and the IPA.
QString rowTitle(const QJsonObject& item);

class SenseCard : public AppCard {
    Q_OBJECT
public:
    SenseCard(int index, const QJsonObject& sense, QWidget* parent = nullptr);
    // The chip's label; empty when no chip is shown.
    QString chip() const { return _chip; }
    QStringList texts() const;

private:
    QString _chip;
};

class SenseGroupCard : public AppCard {
    Q_OBJECT
public:
    SenseGroupCard(int index, const QJsonObject& group, QWidget* parent = nullptr);
    QString mainText() const { return _main; }
    QString secondLine() const { return _second; }
    QString example() const { return _example; }
    QStringList synonyms() const { return _synonyms; }

private:
    QString _main, _second, _example;
    QStringList _synonyms;
};

class VocabDetail : public QScrollArea {
    Q_OBJECT
public:
    VocabDetail(QJsonObject vocab, std::function<void(QString)> onSpeak, QWidget* parent = nullptr);

    const QJsonObject& vocab() const { return _vocab; }
    // Shows another item; the senses are fetched again only for a new term.
    void setVocab(const QJsonObject& vocab);

    bool loading() const { return _loading; }
    const QList<QJsonObject>& senses() const { return _senses; }
    const QList<QJsonObject>& groups() const { return _groups; }
    QList<QJsonObject> _examples() const;
    bool _sensesWorthShowing() const;

    QCoro::Task<> _loadSenses();

    // What is shown, for checks: every text of the column in order.
    QStringList texts() const;
    QList<SenseCard*> senseCards() const;
    QList<SenseGroupCard*> groupCards() const;
    QWidget* sourceBox() const { return _sourceBox; }
    QAbstractButton* speakButton() const;

protected:
    void showEvent(QShowEvent*) override;

private:
    void render();
    QList<QWidget*> _buildGroups();

    QJsonObject _vocab;
    std::function<void(QString)> _onSpeak;
    QList<QJsonObject> _senses, _groups;
    bool _loading = true;
    bool _started = false;
    int _generation = 0;
    QWidget* _column;
    QVBoxLayout* _layout;
    QWidget* _sourceBox = nullptr;
    TonalIconButton* _speakButton = nullptr;
};

// One row of the list: the card, swiped away (or deleted from its menu).
class VocabRow : public SwipeRow {
    Q_OBJECT
public:
    VocabRow(const QJsonObject& item, QWidget* parent = nullptr);
    const QJsonObject& item() const { return _item; }
    QString id() const { return idText(_item.value(QLatin1String("id"))); }
    AppCard* card() const { return _card; }
    QString title() const;
    QString meaning() const;
    StyledText* meaningLabel() const { return _meaning; }
    QAbstractButton* speakButton() const;

Q_SIGNALS:
    void opened();
    void speakRequested(QString term);
    void deleteRequested();

protected:
    void contextMenuEvent(QContextMenuEvent*) override;

private:
    QJsonObject _item;
    AppCard* _card;
    StyledText* _title;
    StyledText* _meaning;
    TonalIconButton* _speak;
};

class VocabList : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(QString)> onQueryChanged;
        std::function<void(QJsonObject)> onOpen;
        std::function<QCoro::Task<>()> onRefresh;
        std::function<void(QString)> onSpeak;
        std::function<void(QJsonObject)> onDelete;
    };

    explicit VocabList(Callbacks callbacks, QWidget* parent = nullptr);

    // Shows `items` in this order; the row whose id is `selected` is drawn selected.
    void setItems(const QList<QJsonObject>& items, const std::optional<QString>& selected);
    // Forgets the rows of ids no longer loaded.
    void retain(const QList<QJsonObject>& all);

    QLineEdit* searchField() const { return _search; }
    RefreshList* scroller() const { return _scroll; }
    EmptyState* emptyState() const { return _empty; }
    bool showsEmpty() const;
    // Shown rows, in order.
    QList<VocabRow*> rows() const;
    VocabRow* row(const QString& id) const { return _rows.value(id); }

private:
    VocabRow* _make(const QJsonObject& item);
    VocabRow* _rowFor(const QString& id, const QJsonObject& item);

    Callbacks _cb;
    QLineEdit* _search;
    QStackedWidget* _stack;
    EmptyState* _empty;
    RefreshList* _scroll;
    QHash<QString, VocabRow*> _rows;
    QStringList _order; // rows in the layout, shown or not
    QStringList _shown;
};

} // namespace lumo::detail
