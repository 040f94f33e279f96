#pragma once
// Haptic feedback. Desktop hosts usually register none; callers skip the
// pulse when registry().get<Haptics>() is null.

namespace lumo::platform {

class Haptics {
public:
    enum class Pulse { selection, light, medium, heavy };
    virtual ~Haptics() = default;
    virtual void pulse(Pulse kind) = 0;
};

} // namespace lumo::platform
