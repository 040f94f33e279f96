#pragma once
// The tutor's chat bubble and voice chip, for tests.

#include "screens/tutor_screen.h"

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace lumo {

class StyledText;

namespace detail {

// "✏️ wrong → right: why"
QString correctionNote(const QJsonObject& correction);

class ChatBubble : public QWidget {
    Q_OBJECT
public:
    explicit ChatBubble(const Msg& message, QWidget* parent = nullptr);
    bool fromUser() const { return _user; }
    QString text() const;
    QStringList notes() const;
    // The box and each note are at most this wide.
    void setMaxBoxWidth(int width);
    QWidget* box() const { return _box; }

private:
    bool _user;
    QWidget* _box;
    StyledText* _text;
    QList<QWidget*> _notes;
};

// A filter chip with a leading icon: outlined when off, tinted when on.
class ToggleChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleChip(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    bool _hover = false;
};

} // namespace detail
} // namespace lumo
