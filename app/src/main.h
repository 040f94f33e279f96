#pragma once
// Start-up, the application root, the root shell and its sections.

#include "toolkit/icons.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <set>
#include <utility>

class QStackedWidget;

namespace lumo {

class Api;
class Navigator;
class ThemeScope;
class CapturePopupHost;
enum class WindowClass;

// ---- sections

struct SectionInfo {
    QString label;
    IconKind icon;
};
constexpr int sectionCount = 9;
const std::array<SectionInfo, sectionCount>& sectionInfos();

using SectionFactory = std::function<QWidget*()>;
using SectionFactories = std::array<SectionFactory, sectionCount>;
// The view of every section, in section order.
SectionFactories defaultSections();

// Builds a view; one that throws while being built is replaced by the error
// card with the error's text, so the rest of the window keeps working.
QWidget* buildGuarded(const std::function<QWidget*()>& factory);

// ---- start-up

// The platform's text scale, kept between 1.0 and 1.8.
double clampTextScale(double platformScale);

using Binding = std::pair<QString, std::function<void()>>;
// Runs each binding in turn; one that throws is reported on the console with
// its name and the error, and the next one still runs. Gives the names that failed.
QStringList registerBindings(const QList<Binding>& bindings);
// The library's own side of the platform services, registered before main().
QList<Binding> libraryBindings();
void registerLibraryBindings();

struct StartupOptions {
    // How long start-up waits for the desktop capture controller.
    std::chrono::milliseconds captureWait{std::chrono::seconds(6)};
    // DesktopCapture::init unless set.
    std::function<QCoro::Task<>(Api&)> initCapture;
    // defaultSections() unless set.
    std::optional<SectionFactories> sections;
};

// The library's entry: fills `host` (the host window's content view) with
// LumoApp once the desktop capture controller has started or the wait ran out.
QCoro::Task<> main(QWidget* host, StartupOptions options = {});

// ---- application root

class LumoApp : public QWidget {
    Q_OBJECT
public:
    explicit LumoApp(std::optional<SectionFactories> sections = std::nullopt, QWidget* parent = nullptr);

    static LumoApp* of(const QWidget* w);
    ThemeScope* themeScope() const { return _scope; }
    Navigator* navigator() const { return _navigator; }
    CapturePopupHost* popupHost() const { return _popupHost; }
    class RootShell* shell() const;
    // Discards every page and starts again with a new RootShell (sign-out).
    void resetHome();

protected:
    void showEvent(QShowEvent*) override;

private:
    void _applyTextScale();
    SectionFactories _sections;
    ThemeScope* _scope;
    CapturePopupHost* _popupHost;
    Navigator* _navigator = nullptr;
};

// ---- root shell

namespace detail {
class LoginView;
class MainFrame;
} // namespace detail
class NavigationDestinations;

class RootShell : public QWidget {
    Q_OBJECT
public:
    explicit RootShell(QWidget* parent = nullptr);
    explicit RootShell(SectionFactories sections, QWidget* parent = nullptr);
    ~RootShell() override;

    int index() const { return _index; }
    bool isBooting() const { return _booting; }
    bool isLoggedIn() const { return _loggedIn; }
    const std::set<int>& visited() const { return _visited; }
    // The built view of section i, or null.
    QWidget* sectionView(int i) const;
    detail::LoginView* loginView() const;
    detail::MainFrame* mainFrame() const { return _frame; }
    WindowClass windowClass() const;

    void select(int index);
    QCoro::Task<> _openAdd();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QCoro::Task<> _bootstrap();
    QCoro::Task<> _onLoggedIn();
    void _onUnauthorized();
    void _discardSections();
    void _layoutFrame();
    void render();

    SectionFactories _factories;
    int _index = 0;
    bool _booting = true;
    bool _loggedIn = false;
    std::set<int> _visited{0};

    QStackedWidget* _faces;
    QWidget* _bootPage;
    QPointer<detail::LoginView> _login;
    detail::MainFrame* _frame;
    std::array<QWidget*, sectionCount> _views{};
    std::array<QWidget*, sectionCount> _slotPlaceholders{};
    int _navClass = -1;
};

} // namespace lumo
