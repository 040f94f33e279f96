#pragma once
// The review section: today's due cards one at a time; flip, speak, grade.
// Keys while the section is shown and no text field has the focus: Space or
// Enter flips, 1–4 grade a revealed card (forgot, hard, ok, easy).

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace lumo {

class ConfettiBurst;
class GradientHeader;
class StreakRing;

namespace detail {
class FlipCard;
}

class ReviewScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr double swipeSpeed = 100; // logical px/s at release
    static constexpr int cardMaxWidth = 460;

    explicit ReviewScreen(QWidget* parent = nullptr);
    ~ReviewScreen() override;

    // State, for tests and the screenshots.
    const QJsonArray& queue() const { return _queue; }
    bool loading() const { return _loading; }
    bool revealed() const { return _revealed; }
    bool busy() const { return _busy; }
    bool celebrate() const { return _celebrate; }
    int graded() const { return _graded; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QJsonObject>& stats() const { return _stats; }

    // The card on screen, null when none is shown.
    detail::FlipCard* flipCard() const;
    ConfettiBurst* confetti() const { return _confetti; }
    StreakRing* ring() const { return _ring; }
    GradientHeader* header() const { return _header; }

    QCoro::Task<> _load();
    void _reveal();
    QCoro::Task<> _grade(QString grade);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void render();
    QWidget* _card();
    QWidget* _empty();
    void _swiped(double velocityX);
    void _speak();
    void _rebuildBody();
    bool _keysApply(QObject* receiver) const;
    QString _cardId() const;

    // State
    QJsonArray _queue;
    bool _loading = true;
    bool _revealed = false;
    bool _busy = false;
    bool _celebrate = false;
    int _graded = 0;
    std::optional<QString> _error;
    std::optional<QJsonObject> _stats;
    // The ring's total, fixed by each load.
    int _ringTotal = 1;
    // Set when the last card of a batch was graded: the load that follows
    // bursts the confetti when it finds nothing more to review.
    bool _burstAfterLoad = false;

    // Views
    QStackedWidget* _faces;
    QWidget* _loadingPage;
    QWidget* _errorPage = nullptr;
    QScrollArea* _scroll;
    QWidget* _content;
    QVBoxLayout* _column;
    GradientHeader* _header = nullptr;
    StreakRing* _ring = nullptr;
    QWidget* _body = nullptr;
    QPointer<detail::FlipCard> _flip;
    // The card id and flags the body was built for.
    QString _bodyFor;
    bool _bodyEmpty = false;
    ConfettiBurst* _confetti;
    QPointer<QWidget> _themeFollowed;
};

} // namespace lumo
