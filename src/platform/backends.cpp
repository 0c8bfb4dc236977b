// The one place that picks this platform's backends.
#include "platform/keyboardcapture.h"
#include "platform/monitor.h"
#include "platform/null/nullkeyboardcapture.h"
#include "platform/qt/qtmonitorquery.h"

#include <QGuiApplication>

#if defined(LUMATAP_HAVE_X11)
#include "platform/x11/x11keyboardcapture.h"
#endif

namespace lumatap::platform {

std::unique_ptr<KeyboardCapture> createKeyboardCapture() {
#if defined(LUMATAP_HAVE_X11)
    if (QGuiApplication::platformName() == u"xcb") {
        return std::make_unique<x11::X11KeyboardCapture>();
    }
#endif
    return std::make_unique<NullKeyboardCapture>();
}

std::unique_ptr<MonitorQuery> createMonitorQuery() {
    return std::make_unique<QtMonitorQuery>();
}

} // namespace lumatap::platform
