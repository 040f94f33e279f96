#pragma once
// The add-word panel: type an English word, have it translated and saved in
// one step; or read the text of a picture (shown only, not saved).

#include <QCoroTask>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QProgressBar;

namespace lumo {

class StyledText;

class AddScreen : public QWidget {
    Q_OBJECT
public:
    explicit AddScreen(QWidget* parent = nullptr);

    QString message() const { return _message; }
    bool busy() const { return _busy; }
    QLineEdit* field() const { return _field; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* ocrButton() const { return _ocrButton; }
    QProgressBar* progress() const { return _progress; }
    StyledText* messageLabel() const { return _messageLabel; }

    QCoro::Task<> _translateAndSave();
    QCoro::Task<> _ocr();

protected:
    void showEvent(QShowEvent*) override;

private:
    void render();

    QString _message;
    bool _busy = false;
    bool _focused = false;

    QLineEdit* _field;
    QPushButton* _save;
    QPushButton* _ocrButton;
    QProgressBar* _progress;
    StyledText* _messageLabel;
};

} // namespace lumo
