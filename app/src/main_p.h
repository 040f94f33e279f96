#pragma once
// Internal types of the main unit that tests reach.

#include "main.h"
#include "toolkit/navigation.h"

#include <QAbstractButton>
#include <QCoroTask>

#include <chrono>

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;
class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;

namespace lumo {
class AddScreen;
class SegmentedSwitch;
class ProgressRing;
}

namespace lumo::detail {

// Waits for `task` at most `limit`; a failure of the task counts as done.
// True when it ended in time. The task keeps running after a time-out.
QCoro::Task<bool> awaitAtMost(QCoro::Task<> task, std::chrono::milliseconds limit);

// The text form of the exception being handled.
QString describeCurrentException();

// Replaces a view that failed to build. Fixed colours: it may be shown
// where no theme is available.
class ErrorCard : public QWidget {
    Q_OBJECT
public:
    explicit ErrorCard(const QString& error, QWidget* parent = nullptr);
    QString error() const { return _error; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _error;
};

// The Vietnamese sentence for a sign-in or registration refusal.
QString authErr(const QString& code);

class LoginView : public QWidget {
    Q_OBJECT
public:
    explicit LoginView(std::function<QCoro::Task<>()> onLoggedIn, QWidget* parent = nullptr);

    bool isRegister() const { return _isRegister; }
    bool needsCode() const { return _needsCode; }
    bool isBusy() const { return _busy; }
    QString error() const { return _error; }

    QLineEdit* emailField() const { return _email; }
    QLineEdit* passwordField() const { return _password; }
    QLineEdit* codeField() const { return _code; }
    QPushButton* submitButton() const { return _button; }
    SegmentedSwitch* modeSwitch() const { return _mode; }
    QLabel* errorLabel() const { return _errorLabel; }

    QCoro::Task<> _submit();
    void setRegister(bool on);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void render();
    void polishColors();
    void _focusFailedField();

    std::function<QCoro::Task<>()> _onLoggedIn;
    bool _isRegister = false;
    bool _needsCode = false;
    QString _error;
    bool _busy = false;
    // Where the focus goes after a failure: the field to correct.
    QLineEdit* _failedField = nullptr;

    SegmentedSwitch* _mode;
    QLineEdit* _email;
    QLineEdit* _password;
    QLineEdit* _code;
    QWidget* _codeRow;
    QPushButton* _button;
    ProgressRing* _ring;
    QLabel* _errorLabel;
    QLabel* _title;
    QLabel* _tagline;
    QFrame* _card;
    // What polishColors() last applied, so a repeat with the same theme and
    // scale costs nothing.
    QString _look;
};

// The add-word sheet; its content is filled in by the add-word screen.
class AddSheet : public QWidget {
    Q_OBJECT
public:
    explicit AddSheet(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    AddScreen* screen() const { return _screen; }

private:
    AddScreen* _screen;
};

class FloatingAddButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FloatingAddButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {56, 56}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

// The signed-in face: navigation, the nine section slots, the add button and
// the in-window shortcuts.
class MainFrame : public QWidget {
    Q_OBJECT
public:
    explicit MainFrame(QWidget* parent = nullptr);
    QStackedWidget* sectionSlots() const { return _slots; }
    FloatingAddButton* addButton() const { return _add; }
    NavigationDestinations* navigation() const { return _nav; }
    void setNavigation(NavigationDestinations* nav, bool rail);

Q_SIGNALS:
    void addRequested();
    void sectionRequested(int index);

protected:
    void keyPressEvent(QKeyEvent*) override;
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeAddButton();
    QStackedWidget* _slots;
    FloatingAddButton* _add;
    NavigationDestinations* _nav = nullptr;
    QWidget* _divider = nullptr;
    QHBoxLayout* _row;
    QVBoxLayout* _column;
};

} // namespace lumo::detail
