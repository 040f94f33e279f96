#pragma once
// The capture popup: the result of a clipboard or screen translation shown
// above whatever page is open, with saving of a single word.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QFrame;

namespace lumo {

class Api;

struct CaptureResult {
    QString text;
    QString translation;
    std::optional<QString> ipa;
    bool isWord = false;
    QString source; // "clipboard" or "screen"
    std::optional<QString> error;

    bool operator==(const CaptureResult&) const = default;
};

// Holds the result on show, or none while no popup is shown.
class CapturePopupNotifier : public QObject {
    Q_OBJECT
public:
    const std::optional<CaptureResult>& value() const { return _value; }
    void setValue(std::optional<CaptureResult> value);

Q_SIGNALS:
    void changed();

private:
    std::optional<CaptureResult> _value;
};

// The one notifier of the process, created on first use.
CapturePopupNotifier& capturePopup();

namespace detail {
class PopupLayer;
}

// Draws the application's content and, while capturePopup() holds a result,
// the popup layer above it.
class CapturePopupHost : public QWidget {
    Q_OBJECT
public:
    CapturePopupHost(Api& api, QWidget* child, std::function<void()> onDismiss,
                     QWidget* parent = nullptr);
    QWidget* child() const { return _child; }
    // Puts `child` in place of the current content, which is deleted.
    void setChild(QWidget* child);
    Api& api() const { return _api; }
    // The popup while one is shown, else null.
    detail::PopupLayer* layer() const { return _layer; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _sync();
    void _close();

    Api& _api;
    QWidget* _child;
    std::function<void()> _onDismiss;
    QPointer<detail::PopupLayer> _layer;
};

namespace detail {

// The scrim over the whole window and the card at its top centre.
class PopupLayer : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxCardWidth = 460;

    PopupLayer(Api& api, CaptureResult result, std::function<void()> onClose,
               QWidget* parent = nullptr);
    // Shows another result in place.
    void setResult(CaptureResult result);
    const CaptureResult& result() const { return _result; }
    QString status() const { return _status; }
    bool isSaving() const { return _saving; }
    QFrame* card() const { return _card; }

    QCoro::Task<> _saveWord();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _build();
    void render();
    void _place();

    Api& _api;
    CaptureResult _result;
    std::function<void()> _onClose;
    QString _status;
    bool _saving = false;
    int _generation = 0;

    QFrame* _card = nullptr;
    QLabel* _sourceIcon = nullptr;
    QLabel* _sourceLabel = nullptr;
    QPushButton* _closeButton = nullptr;
    QLabel* _errorLabel = nullptr;
    QWidget* _body = nullptr;
    QLabel* _textLabel = nullptr;
    QLabel* _ipaLabel = nullptr;
    QLabel* _translationLabel = nullptr;
    QPushButton* _saveButton = nullptr;
    QLabel* _statusLabel = nullptr;
};

} // namespace detail

} // namespace lumo
