#pragma once
// The desktop capture controller: global shortcuts, tray and the two
// translation pipelines. So far it only keeps the client it was started with;
// the shortcuts, the tray and the pipelines are not set up yet.

#include <QCoroTask>

namespace lumo {

class Api;

class DesktopCapture {
public:
    DesktopCapture() = delete;

    static QCoro::Task<> init(Api& api);
    // Closes the capture popup and lets the window leave the top.
    static void dismiss();
    // The client given to init(), or null before it.
    static Api* client();

private:
    static Api* _api;
};

} // namespace lumo
