// Leaks on purpose and must be reported: the sanitizer run's options may not
// turn the leak check off. It first writes a JPEG, as the splash's reading
// does, so libjpeg's thread-local storage is in place when the check runs.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>

namespace {

char *volatile kept;

void PlantedLeak() {
    kept = new char[4242];
    kept = nullptr;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    if (!image.save(&jpeg, "JPG")) {
        std::fputs("no JPEG writer: the qjpeg image plugin is missing\n", stderr);
        return 2;
    }
    PlantedLeak();
    return 0;
}
