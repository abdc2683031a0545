#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

namespace numora::test {

// Drives the X server named by DISPLAY the way an operator would: finds
// windows by title, clicks, types, and takes screenshots.
class XSession {
public:
    static bool available() { return !qEnvironmentVariableIsEmpty("DISPLAY"); }

    // Id of a visible window with exactly this title, polling up to timeoutMs; 0 if none.
    static qulonglong waitForWindow(const QString& title, int timeoutMs = 30000);
    // Top-left corner of a window on the screen.
    static QPoint windowPosition(qulonglong window);
    // Place and size of a window on the screen.
    static QRect windowGeometry(qulonglong window);
    static void click(const QPoint& screenPoint, int count = 1);
    static void type(const QString& text);
    static void key(const QString& keyName);
    // What the screen shows: read from the frame buffer of the XServer that
    // runs, else through the server (ImageMagick's import, which grabs the
    // server while it reads).
    static QImage screenshot();

private:
    static QString run(const QString& program, const QStringList& arguments);
};

// Share of the pixels of an area of a screenshot whose red, green and blue
// each lie within tolerance of a colour.
double ShareOf(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40);

} // namespace numora::test
