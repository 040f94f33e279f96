#pragma once
// One class on its own page: the teacher's lectures, the word lists assigned
// to the class and its tests, which open the test page.

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace lumo {

class RefreshList;

namespace detail {
class LoadFaces;
}

class ClassDetailPage : public QWidget {
    Q_OBJECT
public:
    explicit ClassDetailPage(QString classId, QWidget* parent = nullptr);

    QString classId() const { return _classId; }
    bool loading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    const std::optional<QJsonObject>& classRecord() const { return _class; }
    const QList<QJsonObject>& tests() const { return _tests; }
    // The title its bar shows.
    QString title() const;

    QCoro::Task<> _load();
    QCoro::Task<> _openTest(QJsonObject test);

private:
    QWidget* _section(const QString& heading);
    QWidget* _emptyLine(const QString& text);
    QWidget* _tag(const QString& type);
    QWidget* _lectureCard(const QJsonObject& lecture, int index);
    QWidget* _testCard(const QJsonObject& test);
    void render();

    QString _classId;
    std::optional<QJsonObject> _class;
    QList<QJsonObject> _assignments;
    QList<QJsonObject> _lectures;
    QList<QJsonObject> _tests;
    bool _loading = true;
    std::optional<QString> _error;
    // Lectures opened by a tap, by position; kept across reloads.
    QSet<int> _expanded;
    bool _stale = true;

    detail::LoadFaces* _faces;
    RefreshList* _list;
    QVBoxLayout* _rows;
};

} // namespace lumo
