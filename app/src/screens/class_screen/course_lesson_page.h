#pragma once
// One lesson of a course: its content, video link, quizzes (through the test
// page) and the discussion, where the learner reads and posts comments.

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace lumo {

class RefreshList;

namespace detail {
class LoadFaces;
}

class CourseLessonPage : public QWidget {
    Q_OBJECT
public:
    CourseLessonPage(QString lessonId, QString courseTitle, QWidget* parent = nullptr);

    QString lessonId() const { return _lessonId; }
    bool loading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    const std::optional<QJsonObject>& lesson() const { return _lesson; }
    const QList<QJsonObject>& comments() const { return _comments; }
    QLineEdit* commentField() const { return _field; }
    QPushButton* sendButton() const { return _send; }
    // The title its bar shows.
    QString title() const;

    QCoro::Task<> _load();
    QCoro::Task<> _post();
    QCoro::Task<> _takeQuiz(QJsonObject quiz);

private:
    void _content();
    void _commentRows();
    void render();

    QString _lessonId;
    QString _courseTitle;
    std::optional<QJsonObject> _lesson;
    QList<QJsonObject> _comments;
    bool _loading = true;
    std::optional<QString> _error;
    bool _stale = true;

    detail::LoadFaces* _faces;
    RefreshList* _list;
    QVBoxLayout* _rows;
    QVBoxLayout* _commentColumn;
    QLineEdit* _field;
    QPushButton* _send;
};

} // namespace lumo
