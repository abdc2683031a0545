/*
 * Copies the X root window into a QImage over a connection that lives for one call. The
 * connection, the screen number, the reply, the pixel layout and the data length are checked in
 * that order before a pixel is copied. Each of these failures sets problem and returns a null
 * image; success leaves problem as it was.
 */
#include "platform/screen/ScreenImage.h"

#include <QScopeGuard>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace numora {

namespace {

// xcb hands out replies and errors allocated with malloc, so they go back through free() and not
// delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

// The screen names its root visual only by id; the description is found by searching the visuals
// of each depth. Null when none has that id.
const xcb_visualtype_t* visualOf(const xcb_screen_t& screen) {
    for (auto depth = xcb_screen_allowed_depths_iterator(&screen); depth.rem;
         xcb_depth_next(&depth))
        for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
             xcb_visualtype_next(&visual))
            if (visual.data->visual_id == screen.root_visual)
                return visual.data;
    return nullptr;
}

// ReadScreenImage() copies whole 32-bit pixels, so the bytes have to arrive as blue, green, red,
// unused. The depth alone does not settle that: a server may pack depth 24 into three bytes, hence
// the look at the pixmap formats.
bool pixelsFitRgb32(xcb_connection_t* connection, const xcb_screen_t& screen, uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32))
        return false;
    bool fourBytes = false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format))
        if (format.data->depth == depth)
            fourBytes = format.data->bits_per_pixel == 32;
    const xcb_visualtype_t* visual = visualOf(screen);
    return fourBytes && visual && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
           visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
           visual->blue_mask == 0xff;
}

} // namespace

QImage ReadScreenImage(QString& problem) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, and that too has to be disconnected, so
    // the guard stands before the error check.
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection)) {
        problem = QStringLiteral("the X server cannot be reached");
        return {};
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // DISPLAY ":0.1" gives screen number 1, so one screen is skipped.
    for (int n = 0; n < screenNumber && it.rem; ++n)
        xcb_screen_next(&it);
    if (!it.rem) {
        problem = QStringLiteral("the X server has no such screen");
        return {};
    }
    const xcb_screen_t& screen = *it.data;
    const int width = screen.width_in_pixels;
    const int height = screen.height_in_pixels;
    // Stays null when the connection breaks instead of the server refusing, which tells the two
    // messages below apart.
    xcb_generic_error_t* error = nullptr;
    const std::unique_ptr<xcb_get_image_reply_t, FreeReply> reply(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen.root, 0, 0,
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
        &error));
    const std::unique_ptr<xcb_generic_error_t, FreeReply> keptError(error);
    if (!reply) {
        problem =
            error
                ? QStringLiteral("the X server refused the image (error %1)").arg(error->error_code)
                : QStringLiteral("the connection to the X server broke");
        return {};
    }
    if (!pixelsFitRgb32(connection, screen, reply->depth)) {
        problem = QStringLiteral("the screen's pixels (depth %1) are not 24-bit true colour")
                      .arg(reply->depth);
        return {};
    }
    const int bytes = xcb_get_image_data_length(reply.get());
    // A 1920 by 1080 screen needs 8294400 bytes; with less, the copy below would read past the
    // reply.
    if (bytes < width * height * 4) {
        problem = QStringLiteral("the X server sent a short image");
        return {};
    }
    QImage image(width, height, QImage::Format_RGB32);
    const uint8_t* data = xcb_get_image_data(reply.get());
    const int stride = bytes / height;
    for (int y = 0; y < height; ++y) {
        auto* const line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::memcpy(line, data + static_cast<std::ptrdiff_t>(y) * stride,
                    static_cast<std::size_t>(width) * 4);
        // The pixels' unused byte comes as the server keeps it; RGB32 wants 0xff there.
        for (int x = 0; x < width; ++x)
            line[x] |= 0xff000000u;
    }
    return image;
}

} // namespace numora
