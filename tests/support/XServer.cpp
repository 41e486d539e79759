/*
 * Starts a private Xvfb and looks at what it displays through separate command-line tools. The
 * constructor forks the server, waits on a pipe for its display number and puts that into DISPLAY,
 * which XDisplayName and ServerGeometry read later; the destructor stops the server. An XServer
 * must therefore exist before anything connects to its display. Start-up failures abort the
 * process, while the tool helpers report theirs as null or empty values.
 */
#include "tests/support/XServer.h"

#include <QRegularExpression>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ulvtest {

namespace {

[[noreturn]] void Die(const std::string &what) {
    std::fprintf(stderr, "XServer: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace

XServer::XServer(const std::vector<QSize> &screens) {
    int fds[2];
    if (pipe(fds) != 0)
        Die("pipe failed");
    // Xvfb inherits the pipe's write end across exec and is told its descriptor number, for
    // example "-displayfd 4".
    std::vector<std::string> args = {
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-br", "-noreset"};
    // Screen numbers follow the order of the vector; a first size of 1024 by 768 becomes "-screen
    // 0 1024x768x24".
    for (size_t i = 0; i < screens.size(); ++i) {
        args.push_back("-screen");
        args.push_back(std::to_string(i));
        args.push_back(std::to_string(screens[i].width()) + "x" +
                       std::to_string(screens[i].height()) + "x24");
    }
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0)
        Die("fork failed");
    if (pid_ == 0) {
        // Never outlive the test, even when it crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        if (FILE *null = std::fopen("/dev/null", "w")) {
            dup2(fileno(null), 1);
            dup2(fileno(null), 2);
        }
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // With the parent's write end closed, a server that dies early shows up as end of file instead
    // of using up the whole wait.
    close(fds[1]);

    // Xvfb writes its display number once it accepts connections.
    std::string number;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The pipe may deliver the number in pieces, so "1" is not taken for the display until the
    // newline has come: "1" then "2\n" means 12.
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            Die("Xvfb did not start within 15 s (is the xvfb package installed?)");
        pollfd p{fds[0], POLLIN, 0};
        // A timeout or an interrupted poll returns to the deadline check above.
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            Die("Xvfb ended before it was ready (is the xvfb package installed?)");
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    // stoi stops at the newline, so "99\n" gives 99.
    number_ = std::stoi(number);
    qputenv("DISPLAY", display().toLatin1());
}

XServer::~XServer() {
    // kill with a pid of -1 would signal every process it may reach.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // Polls for up to about 5 s (100 times 50 ms) so that the server can shut down by itself;
    // after that SIGKILL ends it, and the blocking waitpid leaves no zombie.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

QImage GrabRoot(const QString &display, int screen) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("root.png"));
    QProcess p;
    p.start(QStringLiteral("import"),
            {QStringLiteral("-display"), QStringLiteral("%1.%2").arg(display).arg(screen),
             QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("PNG24:") + file});
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QImage();
    QImage img(file);
    // The pixels are in memory before dir deletes the file on return. An unreadable file gives a
    // null image, which stays null through the conversion.
    return img.convertToFormat(QImage::Format_RGB32);
}

QString RunXTool(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    // A tool that cannot start or runs longer than 10 s gives an empty string; its exit code is
    // not looked at, and its standard error is not returned.
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString ArtefactDir() {
    const QString dir = QStringLiteral(ULVANE_ARTEFACTS_DIR);
    QDir().mkpath(dir);
    return dir;
}

QString XDisplayName() {
    return qEnvironmentVariable("DISPLAY");
}

QRect ServerGeometry(unsigned long windowId) {
    const QString out =
        RunXTool(QStringLiteral("xwininfo"), {QStringLiteral("-display"), XDisplayName(),
                                              QStringLiteral("-id"), QString::number(windowId)});
    // Finds a labelled number in xwininfo's text: "Width: 640" gives 640. The optional minus sign
    // matters for windows placed left of or above the screen's origin.
    const auto field = [&out](const char *name) {
        const auto m =
            QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)))
                .match(out);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    // A missing field reads as -1, which no real width or height can be, so these two decide
    // whether the answer is usable; a coordinate may rightly be negative.
    const int w = field("Width"), h = field("Height");
    if (w < 0 || h < 0)
        return QRect();
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), w, h);
}

QPoint ServerPosition(unsigned long windowId) {
    // A null rectangle has its corner at (0, 0), so a failed query looks like a window at the
    // origin; ServerGeometry tells the two apart.
    return ServerGeometry(windowId).topLeft();
}

} // namespace ulvtest
