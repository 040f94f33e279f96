#pragma once
// The exam screen's listening button and the plain helpers behind its rows,
// for tests.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QPushButton>
#include <QString>
#include <QUrl>

#include <memory>

namespace lumo {

namespace platform {
class AudioPlayer;
}

namespace detail {

// The label of a result key: "Nghe" for listening …; unknown keys as they are.
QString skillVi(const QString& key);
// Listed only when `published` is the number 1 or true.
bool examPublished(const QJsonValue& published);
// "550–750 · 45 phút", either part alone, or empty.
QString paperSubtitle(const QJsonObject& paper);
// A score as its ordinary text: 495, 6.5 (a whole real arrives as an integer: 7).
QString scoreText(const QJsonValue& value);
// The rows of the result view: every number under a key other than `label`,
// as (label, number text), the skills in the test's order first.
QList<QPair<QString, QString>> scoreRows(const QJsonObject& scores);
// A JSON scalar as text, the way it goes into an answer key or a path.
QString scalarText(const QJsonValue& value);

// "Nghe (bấm để nghe lại)": plays the recording from its start on every press.
class AudioButton : public QPushButton {
    Q_OBJECT
public:
    explicit AudioButton(QUrl url, QWidget* parent = nullptr);
    ~AudioButton() override;
    QUrl url() const { return _url; }
    platform::AudioPlayer* player() const { return _player.get(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void _play();
    void _restyle();
    QUrl _url;
    std::unique_ptr<platform::AudioPlayer> _player;
};

} // namespace detail
} // namespace lumo
