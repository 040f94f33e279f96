#pragma once
// The wordbook section: every saved word, a filter, speaking, deleting, and
// the detail of a word beside the list on wide windows or on a pushed page.

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QStackedWidget;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;

namespace lumo {

class GradientHeader;
class ResponsiveCenter;

namespace platform {
class TextToSpeech;
}

namespace detail {
class VocabList;
class VocabDetail;
}

class WordbookScreen : public QWidget {
    Q_OBJECT
public:
    // Below this width the list stands alone and a word opens on its own page.
    static constexpr int twoPaneWidth = 840;
    static constexpr int listPaneWidth = 360;

    explicit WordbookScreen(QWidget* parent = nullptr);
    ~WordbookScreen() override;

    QString query() const { return _query; }
    void setQuery(const QString& query);
    bool loading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    const QList<QJsonObject>& items() const { return _items; }
    std::optional<QString> selectedId() const { return _selected; }
    // The row the arrow keys have reached (drawn selected in the narrow layout).
    std::optional<QString> currentId() const { return _current; }
    bool twoPane() const;

    QList<QJsonObject> _filtered() const;
    QCoro::Task<> _load();
    QCoro::Task<> _delete(QJsonObject item);
    QCoro::Task<> _speak(QString term);

    detail::VocabList* list() const { return _list; }
    // The detail pane of the two-pane layout (shown or not).
    detail::VocabDetail* detailPane() const { return _detail; }
    QWidget* detailEmptyState() const { return _detailEmpty; }
    GradientHeader* header() const { return _header; }
    QStackedWidget* faces() const { return _faces; }
    QWidget* errorFace() const { return _errorView; }

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void _open(const QJsonObject& item);
    void _moveCurrent(int step);
    std::optional<QJsonObject> _find(const QString& id) const;
    std::optional<QString> _keyboardRow() const;

    QString _query;
    bool _loading = true;
    std::optional<QString> _error;
    QList<QJsonObject> _items;
    std::optional<QString> _selected;
    std::optional<QString> _current;
    std::unique_ptr<platform::TextToSpeech> _tts;

    GradientHeader* _header;
    QStackedWidget* _faces;
    QWidget* _skeleton;
    QWidget* _errorHolder;
    QWidget* _errorView = nullptr;
    QString _errorShown;
    QWidget* _content;
    QWidget* _listPane;
    ResponsiveCenter* _center;
    detail::VocabList* _list;
    QFrame* _divider;
    QStackedWidget* _detailStack;
    QWidget* _detailEmpty;
    detail::VocabDetail* _detail;
    int _laidOutTwoPane = -1;
};

} // namespace lumo
