#pragma once
// The exams section: pick a test, take one of its published papers on one
// page (listening parts with their recording), submit, see the scores on the
// test's own scale. Two cards open the web practice pages.

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace lumo {

class ProgressRing;

class ExamScreen : public QWidget {
    Q_OBJECT
public:
    explicit ExamScreen(QWidget* parent = nullptr);

    // For tests and the shell: the state as the learner sees it.
    QString selectedType() const { return _type; }
    bool loading() const { return _loading; }
    bool submitting() const { return _submitting; }
    std::optional<QString> errorText() const { return _error; }
    const QJsonArray& papers() const { return _papers; }
    std::optional<QJsonObject> currentPaper() const { return _current; }
    std::optional<QString> attemptId() const { return _attemptId; }
    const QJsonObject& answers() const { return _answers; }
    std::optional<QJsonObject> scores() const { return _scores; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> _loadPapers();
    QCoro::Task<> _start(QString paperId);
    QCoro::Task<> _submit();
    void _backToList();
    QCoro::Task<> _openUrl(QString address);

    QWidget* _listView();
    QWidget* _gameCard();
    QWidget* _linkCard(const QString& icon, const QString& title, const QString& subtitle, const QString& path,
                       bool highlighted);
    QWidget* _takingView();
    void _sectionWidgets(QVBoxLayout* into, const QJsonObject& section);
    void _partWidgets(QVBoxLayout* into, const QJsonObject& part);
    QWidget* _questionWidget(const QJsonObject& question);
    QWidget* _resultView();
    void _selectType(const QString& type);
    void _store(const QString& questionId, const QString& value, bool redraw);
    void render();
    void _renderList();
    void _rebuildRows();
    void _renderPaper();
    void _renderResult();

    QString _type = QStringLiteral("toeic");
    bool _loading = false;
    std::optional<QString> _error;
    QJsonArray _papers;
    QJsonArray _shownPapers;  // what the rows show now
    std::optional<QJsonObject> _current;
    std::optional<QString> _attemptId;
    QJsonObject _answers;
    bool _submitting = false;
    std::optional<QJsonObject> _scores;
    // Bumped with every attempt opened: the taking view is rebuilt only then,
    // so typed answers and scroll survive redraws.
    int _paperGeneration = 0;
    int _builtGeneration = -1;

    QStackedWidget* _faces = nullptr;
    QWidget* _listFace = nullptr;
    QWidget* _takingFace = nullptr;
    QWidget* _resultFace = nullptr;
    QButtonGroup* _chips = nullptr;
    QLabel* _errorLabel = nullptr;
    QStackedWidget* _listBody = nullptr;
    QWidget* _listSpinner = nullptr;
    QScrollArea* _listScroll = nullptr;
    QVBoxLayout* _listItems = nullptr;
    QLabel* _emptyLabel = nullptr;
    QLabel* _paperTitle = nullptr;
    QScrollArea* _paperScroll = nullptr;
    QPointer<QWidget> _paperContent;
    QPushButton* _submitButton = nullptr;
    ProgressRing* _submitSpinner = nullptr;
    QLabel* _resultHeading = nullptr;
    QVBoxLayout* _resultRows = nullptr;
};

} // namespace lumo
