/*
 * Declares the classes screen: a two-way switch over a stack holding the learner's classes page
 * and, while it is chosen, the course catalogue. The accessors expose its state and widgets, and
 * the coroutines load the classes, join one by code, and open one.
 */
#pragma once
// The classes section: a switch between the learner's classes (join by code,
// open one) and the course catalogue.

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "screens/class_screen/courses_view.h"

#include <optional>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace lumo {


class RefreshList;
class SegmentedSwitch;

namespace detail {
class LoadFaces;
}

class ClassScreen : public QWidget {
    Q_OBJECT
public:
    explicit ClassScreen(QWidget* parent = nullptr);
    ~ClassScreen() override;

    // The state as the learner sees it, for tests.
    int selectedView() const { return _selectedView; }
    bool loading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    const QList<QJsonObject>& classes() const { return _classes; }
    bool joining() const { return _joining; }
    QLineEdit* codeField() const { return _code; }
    QPushButton* joinButton() const { return _joinButton; }
    SegmentedSwitch* viewSwitch() const { return _switch; }
    CoursesView* coursesView() const { return _courses; }

    QCoro::Task<> _load();
    QCoro::Task<> _join();
    QCoro::Task<> _openClass(QString classId);
    void select(int view);

private:
    QWidget* _managedBody();
    void render();
    void _renderClasses();

    // 0 for the classes and 1 for the catalogue; render shows the classes for any value other than
    // 1.
    int _selectedView = 0;
    bool _loading = true;
    std::optional<QString> _error;
    QList<QJsonObject> _classes;
    bool _joining = false;
    bool _rowsStale = true;
    // Set by the first successful load. With _loading and _error both clear, it tells an empty
    // wait apart from content ready to show.
    bool _loaded = false;

    SegmentedSwitch* _switch;
    QStackedWidget* _body;
    detail::LoadFaces* _managed = nullptr;
    RefreshList* _list = nullptr;
    QLineEdit* _code = nullptr;
    QPushButton* _joinButton = nullptr;
    QVBoxLayout* _classRows = nullptr;
    // Null while the classes view is chosen; the QPointer also clears itself once the view is
    // deleted.
    QPointer<CoursesView> _courses;
};

} // namespace lumo
