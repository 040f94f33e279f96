#pragma once
// The writing assistant: the learner's English text checked by the server,
// every issue underlined in the editor and listed with its fix.

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

class QPushButton;
class QVariantAnimation;
class QVBoxLayout;

namespace lumo {

class StyledText;

namespace detail {
class GrammarController;
class IssueCard;
class SuccessCard;
} // namespace detail

// The issues left after the one at `fixedIndex`, covering [start, end), was
// replaced by a text `delta` code units longer (shorter when negative): those
// at or after `end` move by `delta`, those wholly before `start` stay, those
// overlapping the fixed range are dropped. Neither the list nor its maps change.
QList<QJsonObject> remapIssuesAfterFix(const QList<QJsonObject>& issues, int fixedIndex, int start, int end,
                                       int delta);

class WriteScreen : public QWidget {
    Q_OBJECT
public:
    explicit WriteScreen(QWidget* parent = nullptr);
    ~WriteScreen() override;

    bool loading() const { return _loading; }
    QString error() const { return _error; }
    const QList<QJsonObject>& issues() const { return _issues; }
    QString issuesText() const { return _issuesText; }
    int wordCount() const { return _wordCount(); }

    detail::GrammarController* editor() const { return _ctrl; }
    QPushButton* checkButton() const { return _checkButton; }
    QPushButton* fixAllButton() const { return _fixAllButton; }
    QPushButton* copyButton() const { return _copyButton; }
    StyledText* wordCountLabel() const { return _countLabel; }
    StyledText* errorLabel() const { return _errorLabel; }
    detail::SuccessCard* successCard() const { return _success; }
    QList<detail::IssueCard*> issueCards() const { return _cards; }

    QCoro::Task<> _check();
    void _apply(int index);
    void _applyAll();
    void _select(int index);
    void _onTextChanged();

protected:
    void changeEvent(QEvent* e) override;

private:
    int _wordCount() const;
    void render();
    void _rebuildCards();
    void _style();
    QCoro::Task<> _copy();

    detail::GrammarController* _ctrl;
    bool _loading = false;
    QString _error;
    QList<QJsonObject> _issues;
    QString _issuesText;
    // Bumped whenever _issues is replaced, so the cards are rebuilt once per list.
    int _generation = 0;
    int _cardsGeneration = -1;

    StyledText* _countLabel;
    QPushButton* _fixAllButton;
    QPushButton* _checkButton;
    QWidget* _errorBox;
    StyledText* _errorLabel;
    QWidget* _successBox;
    detail::SuccessCard* _success;
    QWidget* _issuesBox;
    StyledText* _countPill;
    QWidget* _cardsBox;
    QVBoxLayout* _cardsLayout;
    QList<detail::IssueCard*> _cards;
    QPushButton* _copyButton;
    QVariantAnimation* _spin = nullptr;
};

} // namespace lumo
