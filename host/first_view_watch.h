#pragma once
// Notices the first paint of a real view: the sign-in view or the shell's
// main frame, never the loading face shown while the session is looked up.
// `Lumo --exit-after-first-view` ends on it, so start-up can be timed from
// outside without polling the screen.

#include <QObject>

#include <functional>

namespace lumo::host {

class FirstViewWatch : public QObject {
public:
    // Runs `onPainted` once, on the event loop's turn after that paint, when
    // the painted frame has been flushed to the window.
    explicit FirstViewWatch(std::function<void()> onPainted, QObject* parent = nullptr);
    ~FirstViewWatch() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> _onPainted;
    bool _seen = false;
};

// Ends the program with status 0 straight after a painted frame: on X11 once
// a round trip shows the display server has taken it, and without tearing
// the program down, so what is timed is the start-up alone.
[[noreturn]] void exitWithFrameShown();

} // namespace lumo::host
