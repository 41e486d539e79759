// Rename window lists at scale: one batch fill of 100,000 names into both
// boxes, the first show, and one keystroke of completion over the list.
#include "platform/ComboBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Ms(QElapsedTimer &t) {
    return double(t.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Key(QWidget *w, QChar c) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &press);
}

} // namespace

int main(int argc, char *argv[]) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = 100000;
    QStringList olds;
    QStringList news;
    for (int i = 0; i < n; ++i) {
        olds << QStringLiteral(" 单位%1 ").arg(i, 6, 10, QLatin1Char('0'));
        news << QStringLiteral("单位%1").arg(i, 6, 10, QLatin1Char('0'));
    }

    QWidget host;
    host.resize(364, 125);
    auto *cbOld = new ulv::TComboBox(&host);
    auto *cbNew = new ulv::TComboBox(&host);
    cbOld->setGeometry(16, 32, 145, 20);
    cbNew->setGeometry(200, 32, 145, 20);

    QElapsedTimer t;
    t.start();
    cbOld->AddItems(olds);
    cbNew->AddItems(news);
    const double fill = Ms(t);

    t.restart();
    host.show();
    QCoreApplication::processEvents();
    const double show = Ms(t);

    t.restart();
    cbOld->showPopup();
    QCoreApplication::processEvents();
    const double popup = Ms(t);
    cbOld->hidePopup();

    // Worst case: the typed text begins only the last entry, or none.
    std::vector<double> hit, miss;
    for (int r = 0; r < 21; ++r) {
        cbNew->lineEdit()->setText(QStringLiteral("单位09999"));
        cbNew->lineEdit()->end(false);
        t.restart();
        Key(cbNew, QLatin1Char('9'));
        hit.push_back(Ms(t));
        cbNew->lineEdit()->setText(QStringLiteral("单位"));
        cbNew->lineEdit()->end(false);
        t.restart();
        Key(cbNew, QLatin1Char('x'));
        miss.push_back(Ms(t));
    }
    std::printf("fill both lists, %d names each: %.1f ms\n", n, fill);
    std::printf("first show: %.1f ms\n", show);
    std::printf("drop down the list: %.1f ms\n", popup);
    std::printf("keystroke, completes to the last entry (median of 21): %.2f ms\n", Median(hit));
    std::printf("keystroke, begins no entry (median of 21): %.2f ms\n", Median(miss));
    std::printf("completed text: %s (index %d)\n", qPrintable(cbNew->Item(n - 1)),
                cbNew->FindPrefix(QStringLiteral("单位099999")));
    return 0;
}
