#pragma once
// System-wide keyboard shortcuts, active while other applications have the focus.

#include <QCoroTask>
#include <QString>

#include <functional>

namespace lumo::platform {

struct GlobalShortcut {
    QString id;        // a fresh identifier per registration
    QChar key;         // a letter, e.g. 'T'
    bool control = true;
    bool shift = true;
};

class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    // Fails with a readable message when the shortcut cannot be taken.
    virtual QCoro::Task<> registerShortcut(GlobalShortcut shortcut, std::function<void()> onKeyDown) = 0;
    virtual QCoro::Task<> unregisterAll() = 0;
    // The keys the desktop actually bound for a registered `key`, in its own
    // words ("Ctrl+Alt+T"), when it chose them itself; empty otherwise.
    virtual QString boundTrigger(QChar key) const
    {
        Q_UNUSED(key);
        return {};
    }
};

} // namespace lumo::platform
