#pragma once
// What the class and course view tests share: a themed window holding a
// navigator, a FakeServer behind the shared client, fake haptics, and finders
// for what a person sees.

#include "api.h"
#include "platform/services/registry.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"
#include "toolkit/navigator.h"
#include "toolkit/notice.h"
#include "toolkit/styled_text.h"
#include "widgets.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace lumo::test {

using namespace Qt::StringLiterals;

class ClassViewsFixture {
public:
    std::unique_ptr<FakeServer> server;
    std::shared_ptr<FakeAccessibility> a11y = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeHaptics> haptics;
    std::unique_ptr<ThemeScope> scope;
    Navigator* nav = nullptr;

    void setUp()
    {
        provideMemoryStores(std::make_shared<MemoryCredentialStore>());
        a11y->reduced = true;
        haptics = std::make_shared<FakeHaptics>();
        platform::registry().provide<platform::Accessibility>(a11y, u"a11y"_s);
        platform::registry().provide<platform::Haptics>(haptics, u"haptics"_s);
        server = std::make_unique<FakeServer>();
        api().baseUrl = server->baseUrl();
        api().token = u"tok"_s;
    }

    void tearDown()
    {
        scope.reset();
        nav = nullptr;
        server.reset();
    }

    // Shows `root` under a navigator in a themed window `width` wide.
    void show(QWidget* root, int width = 700)
    {
        scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(root);
        layout->addWidget(nav);
        scope->resize(width, 800);
        scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(scope.get()));
        scope->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(scope.get()));
    }

    // Rows added to a shown layout appear on the next turn of the event loop.
    static void settle() { QTest::qWait(20); }

    int count(const QByteArray& method, const QString& path) const
    {
        int n = 0;
        for (const auto& r : server->requests())
            n += r.method == method && r.pathWithoutQuery() == path;
        return n;
    }

    QString noticeText() const
    {
        auto* n = nav ? Notice::current(nav) : nullptr;
        return n ? n->text() : QString();
    }

    QString barTitle() const
    {
        const auto labels = nav->findChildren<QLabel*>(u"NavigatorTitle"_s);
        for (auto* l : labels)
            if (l->isVisible())
                return l->text();
        return {};
    }

    void back()
    {
        for (auto* b : nav->findChildren<QAbstractButton*>(u"NavigatorBack"_s))
            if (b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        QFAIL("no back arrow shown");
    }
};

// The texts of the visible text widgets under `root`, in creation order.
inline QStringList shownTexts(const QWidget* root)
{
    QStringList out;
    for (auto* t : root->findChildren<StyledText*>())
        if (t->isVisible())
            out << t->text();
    return out;
}

inline QPushButton* shownButton(const QWidget* root, const QString& text)
{
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

template <typename T>
QList<T*> shown(const QWidget* root, const QString& name = {})
{
    QList<T*> out;
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisible())
            out << w;
    return out;
}

} // namespace lumo::test
