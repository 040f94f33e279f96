#pragma once
// The platform's accessibility and appearance settings: reduced motion, text
// scale and light/dark. Implementations emit changed() when any of them moves.

#include <QObject>

namespace lumo::platform {

class Accessibility : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Accessibility() override = default;

    // True when the platform asks applications to turn animations off.
    virtual bool reducedMotion() const = 0;
    // The platform's text scale factor (1.0 nominal).
    virtual double textScale() const = 0;
    // True when the platform prefers a dark appearance.
    virtual bool darkMode() const = 0;

Q_SIGNALS:
    void changed();
};

} // namespace lumo::platform
