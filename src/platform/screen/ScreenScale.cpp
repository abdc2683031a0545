/*
 * Finds the factor that fits a fixed layout to the screen and passes it to Qt through the
 * environment. ApplyScreenScale() has to run before the application object is made, since Qt reads
 * those variables then; no QScreen exists at that point, so the size is asked of the X server
 * directly. Qt gets only the part of the factor from 1 upwards, and StagePartOf() gives the part
 * below 1. CentreOnScreen() needs the running application.
 */
#include "platform/screen/ScreenScale.h"

#include "platform/service/Log.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QWidget>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace numora {

namespace {

// The program runs on X11 when the platform says so, or when nothing names
// one and no Wayland session offers itself.
bool runsOnX11() {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return platform.section(u':', 0, 0) == QStringLiteral("xcb");
    return !qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

template <typename T> struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// The primary monitor, else the first one; nullopt without RandR 1.5.
std::optional<QSize> monitorSize(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present)
        return std::nullopt;
    // The server answers with the version it will speak. Monitors came with 1.5, so 1.4 is refused
    // and a 2.0 would pass.
    const Reply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    if (!version || (version->major_version == 1 && version->minor_version < 5))
        return std::nullopt;
    // The final 1 asks for active monitors only.
    const Reply<xcb_randr_get_monitors_reply_t> monitors(xcb_randr_get_monitors_reply(
        connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    if (!monitors)
        return std::nullopt;
    // Keeps the first monitor in case none is primary; stays empty when the list is, and the
    // caller then takes the whole root window.
    std::optional<QSize> size;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const QSize found(it.data->width, it.data->height);
        if (it.data->primary)
            return found;
        if (!size)
            size = found;
    }
    return size;
}

} // namespace

QSize LayoutSize(int displaySetting) {
    return displaySetting == FullLayout ? QSize(1920, 1080) : QSize(1024, 768);
}

std::optional<double> ParseScaleSetting(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < kSmallestFactor || value > kLargestFactor)
        return std::nullopt;
    return value;
}

double scaleFactor(const QSize& screen, const QSize& layout, std::optional<double> forced) {
    if (forced)
        return *forced;
    // An empty layout would divide by zero.
    if (screen.isEmpty() || layout.isEmpty())
        return 1.0;
    // The smaller ratio lets both sides fit: a 1024x768 layout on a 1280x1024 screen gives 1.25
    // and 1.33, so 1.25 is used.
    return std::min(double(screen.width()) / layout.width(),
                    double(screen.height()) / layout.height());
}

// Together with StagePartOf() this splits the factor into two whose product is the factor again:
// 1.25 becomes 1.25 and 1, while 0.8 becomes 1 and 0.8.
double QtPartOf(double factor) {
    return std::max(1.0, factor);
}

double StagePartOf(double factor) {
    return std::min(1.0, factor);
}

QRect LayoutOnScreen(const QSize& screen, const QSize& layout, double factor) {
    // 1024x768 at 1.25 is 1280x960, which on a 1280x1024 screen starts at (0, 32). A forced factor
    // can make the layout larger than the screen; the corner then turns negative and the overhang
    // is shared by both sides.
    const QSize size(qRound(layout.width() * factor), qRound(layout.height() * factor));
    return QRect(QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2),
                 size);
}

std::optional<QSize> ScreenSizeBeforeStart() {
    if (!runsOnX11())
        return std::nullopt;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection))
        return std::nullopt;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int n = 0; n < screenNumber && it.rem; ++n)
        xcb_screen_next(&it);
    if (!it.rem)
        return std::nullopt;
    // The root window spans all monitors, so two of 1920x1080 side by side would count as 3840
    // wide.
    if (const std::optional<QSize> monitor = monitorSize(connection, it.data->root))
        return monitor;
    return QSize(it.data->width_in_pixels, it.data->height_in_pixels);
}

std::optional<double> ApplyScreenScale(const QSize& layout) {
    std::optional<double> forced;
    if (const QString setting = qEnvironmentVariable("NUMORA_SCALE"); !setting.isEmpty()) {
        forced = ParseScaleSetting(setting);
        if (!forced)
            qCWarning(lcScreen,
                      "NUMORA_SCALE=%s is not a number from 0.25 to 16; the factor that "
                      "fits the screen is used.",
                      qPrintable(setting));
    }
    // A forced factor needs no screen, so the X server is not asked and the setting works on other
    // platforms too.
    const std::optional<QSize> screen = forced ? std::nullopt : ScreenSizeBeforeStart();
    if (!forced && !screen)
        return std::nullopt;
    const double factor = scaleFactor(screen.value_or(QSize()), layout, forced);
    // Ours is the only factor: the layout counts device pixels, so the
    // screen's dots per inch must not scale it again.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // 17 significant digits bring back exactly the same double when the text is read.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(QtPartOf(factor), 'g', 17));
    return factor;
}

void CentreOnScreen(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // move() places the window's frame, so the frame's size is centred and not that of the
    // contents.
    const QSize size = window.frameGeometry().size();
    window.move(area.x() + (area.width() - size.width()) / 2,
                area.y() + (area.height() - size.height()) / 2);
}

} // namespace numora
