#pragma once
// The course catalogue shown in the classes section: enrol in a course or
// open one already enrolled.

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace lumo {

class RefreshList;

namespace detail {
class LoadFaces;
}

class CoursesView : public QWidget {
    Q_OBJECT
public:
    explicit CoursesView(QWidget* parent = nullptr);

    bool loading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    const QList<QJsonObject>& courses() const { return _courses; }

    QCoro::Task<> _load();
    QCoro::Task<> _enroll(QString courseId);
    QCoro::Task<> _open(QString courseId);

private:
    QWidget* _courseCard(const QJsonObject& course);
    void render();

    bool _loading = true;
    std::optional<QString> _error;
    QList<QJsonObject> _courses;
    bool _stale = true;
    bool _loaded = false;

    detail::LoadFaces* _faces;
    RefreshList* _list;
    QVBoxLayout* _rows;
};

} // namespace lumo
