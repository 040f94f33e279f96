/*
 * Holds one course's fetched state (an optional JSON detail, a loading flag and an optional error)
 * next to the widgets that show it. The coroutines for loading, opening a lesson and getting the
 * certificate are public, and so is a static formatter for a millisecond timestamp. Building the
 * body and the numbered chapter cards stays private.
 */
#pragma once
// One course: introduction, progress, the certificate button and its
// chapters with their lessons; locked chapters show when they open.

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace lumo {

class RefreshList;

namespace detail {
class LoadFaces;
}

class CourseDetailPage : public QWidget {
    Q_OBJECT
public:
    explicit CourseDetailPage(QString courseId, QWidget* parent = nullptr);

    QString courseId() const { return _courseId; }
    bool loading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    const std::optional<QJsonObject>& detail() const { return _detail; }
    QString title() const;

    QCoro::Task<> _load();
    QCoro::Task<> _openLesson(QString lessonId);
    QCoro::Task<> _getCertificate();
    static QString _fmtDate(qint64 msSinceEpoch);

private:
    void _body();
    QWidget* _chapterCard(const QJsonObject& chapter, int number);
    void render();

    QString _courseId;
    std::optional<QJsonObject> _detail;
    bool _loading = true;
    std::optional<QString> _error;
    bool _stale = true;

    detail::LoadFaces* _faces;
    RefreshList* _list;
    QVBoxLayout* _rows;
};

} // namespace lumo
