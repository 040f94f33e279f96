#pragma once
// The settings section: translation engine and own key, the learner profile,
// the desktop shortcuts, speaking-board pairing, and signing out.

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace lumo {

namespace detail {
class ThemedText;
class FlowRow;

// The age to send: a whole number from 3 to 99, else JSON null.
QJsonValue profileAge(const QString& text);
// 4 to 8 decimal digits after trimming, and nothing else.
bool isPairingCode(const QString& text);
// The own-key field's hint for a `settings` object.
QString ownKeyHint(const QJsonObject& settings);
} // namespace detail

class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    enum ProfileField { fullName, age, phone, parentName, parentPhone };
    static constexpr int profileFieldCount = 5;

    explicit SettingsScreen(QWidget* parent = nullptr);
    ~SettingsScreen() override;

    const std::optional<QJsonObject>& settings() const { return _settings; }
    const QJsonArray& engines() const { return _engines; }
    QString preferredEngine() const { return _preferredEngine; }
    std::optional<QString> byoProvider() const { return _byoProvider; }
    std::optional<QString> loadError() const { return _loadError; }
    QString engineStatus() const { return _engineStatus; }
    QString profileStatus() const { return _profileStatus; }
    QString deviceStatus() const { return _deviceStatus; }
    const QList<QJsonObject>& devices() const { return _devices; }

    QCoro::Task<> _load();
    QCoro::Task<> _save();
    QCoro::Task<> _loadProfile();
    QCoro::Task<> _saveProfile();
    QCoro::Task<> _loadDevices();
    QCoro::Task<> _bindDevice();
    QCoro::Task<> _unbindDevice(QString deviceId);
    QCoro::Task<> _signOut();

    // For tests and screenshots.
    QStackedWidget* faces() const { return _faces; }
    QWidget* page() const { return _page; }
    QComboBox* engineBox() const { return _engineBox; }
    QComboBox* providerBox() const { return _providerBox; }
    QLineEdit* keyField() const { return _keyField; }
    QLineEdit* profileField(ProfileField f) const { return _profileFields[f]; }
    QLineEdit* codeField() const { return _codeField; }
    QWidget* engineChips() const;
    // The warning about taken shortcuts, or null when it is not shown.
    detail::ThemedText* shortcutWarning() const { return _shortcutWarning; }
    detail::ThemedText* diagnosticsLine() const { return _diagnostics; }
    // The listed devices' rows, in order.
    QList<QWidget*> deviceRows() const;

private:
    void render();
    void _buildPage();
    QWidget* _engineSection();
    QWidget* _ownKeySection();
    QWidget* _profileSection();
    QWidget* _desktopSection();
    QWidget* _deviceSection();
    void _renderDevices();

    // State
    std::optional<QJsonObject> _settings;
    QJsonArray _engines;
    QString _preferredEngine = QStringLiteral("auto");
    std::optional<QString> _byoProvider;
    std::optional<QString> _loadError;
    QString _engineStatus;
    QString _profileStatus;
    QList<QJsonObject> _devices;
    QString _deviceStatus;

    // Widgets
    QStackedWidget* _faces = nullptr;
    QWidget* _loadingFace = nullptr;
    QWidget* _errorFace = nullptr;
    QWidget* _page = nullptr;
    QComboBox* _engineBox = nullptr;
    detail::FlowRow* _chips = nullptr;
    QComboBox* _providerBox = nullptr;
    QLineEdit* _keyField = nullptr;
    detail::ThemedText* _engineStatusLine = nullptr;
    std::array<QLineEdit*, profileFieldCount> _profileFields{};
    std::array<QString, profileFieldCount> _profileShown; // what the last profile load put in
    detail::ThemedText* _profileStatusLine = nullptr;
    detail::ThemedText* _shortcutWarning = nullptr;
    detail::ThemedText* _diagnostics = nullptr;
    QLineEdit* _codeField = nullptr;
    detail::ThemedText* _deviceStatusLine = nullptr;
    QVBoxLayout* _deviceList = nullptr;
    QList<QWidget*> _deviceRows;
    QList<QJsonObject> _shownDevices;
    QJsonArray _shownEngines;
};

} // namespace lumo
