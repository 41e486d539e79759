// A private X server (Xvfb) for tests that must see what reaches a real
// display, and the few X tools they look through.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <sys/types.h>

#include <vector>

namespace ulvtest {

class XServer {
public:
    // Starts Xvfb on a display number it picks itself, with one 24-bit X
    // screen per size, local connections only and a black root; fails the
    // process loudly when it does not come up within a few seconds. Sets
    // DISPLAY for this process.
    explicit XServer(const std::vector<QSize> &screens = {QSize(1024, 768)});
    ~XServer(); // stops the server
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    QString display() const { return QStringLiteral(":%1").arg(number_); }

private:
    pid_t pid_ = -1;
    int number_ = -1;
};

// The whole root window of an X screen as the server holds it, read by a
// separate process, so it can be taken while this program's GUI thread is
// blocked. Null image on failure.
QImage GrabRoot(const QString &display, int screen = 0);

// Output of an X tool (xprop, xwininfo) on the given display.
QString RunXTool(const QString &program, const QStringList &args);

// The display this process talks to.
QString XDisplayName();

// Where the X server has put a window, frame excluded; null when it cannot
// be asked.
QRect ServerGeometry(unsigned long windowId);
// Its top-left corner.
QPoint ServerPosition(unsigned long windowId);

// Folder of the test artefacts in the build tree, created when missing.
QString ArtefactDir();

// Number of pixels in `rect` of `img` for which `ink` holds, and the
// smallest rectangle holding them.
template <class Pred> int FindInk(const QImage &img, const QRect &rect, Pred ink, QRect *box) {
    int n = 0;
    QRect b;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (img.valid(x, y) && ink(QColor(img.pixel(x, y)))) {
                ++n;
                b = b.united(QRect(x, y, 1, 1));
            }
    if (box)
        *box = b;
    return n;
}

} // namespace ulvtest
