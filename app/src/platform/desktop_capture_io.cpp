#include "platform/desktop_capture_io.h"

namespace lumo {

Api* DesktopCapture::_api = nullptr;

QCoro::Task<> DesktopCapture::init(Api& api)
{
    _api = &api;
    co_return;
}

void DesktopCapture::dismiss() {}

Api* DesktopCapture::client() { return _api; }

} // namespace lumo
