#pragma once
// The registry of platform services. The host registers its implementations
// at start-up in a fixed order; tests register fakes. The library reaches
// platform facilities only through the interfaces kept here.

#include <QString>
#include <QStringList>

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace lumo::platform {

class Registry {
public:
    static Registry& instance();

    // Registers `service` as the implementation of interface T under a
    // human-readable name (used for the registration order and diagnostics).
    // A later registration of the same interface replaces the earlier one.
    template <class T>
    void provide(std::shared_ptr<T> service, const QString& name)
    {
        _services[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(service));
        _names.push_back(name);
    }

    // Records a service that is registered but has no interface the library
    // calls (it stays idle).
    void provideIdle(const QString& name) { _names.push_back(name); }

    // The implementation of T, or null when none is registered.
    template <class T>
    std::shared_ptr<T> get() const
    {
        auto it = _services.find(std::type_index(typeid(T)));
        if (it == _services.end())
            return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

    // Names in the order they were registered.
    QStringList registered() const { return QStringList(_names.begin(), _names.end()); }

    void clear()
    {
        _services.clear();
        _names.clear();
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> _services;
    std::vector<QString> _names;
};

inline Registry& registry() { return Registry::instance(); }

} // namespace lumo::platform
