// The main of a GoogleTest program that drives the program's windows
// offscreen: a private ODBC set-up, the application object with its title,
// and every message box that no test answered closed and counted as a
// failure, since it would otherwise wait for a click for ever. `run` starts
// what the program's tests share, runs them and returns RUN_ALL_TESTS().
#pragma once

#include "platform/Application.h"
#include "tests/support/Boxes.h"
#include "tests/support/OdbcSandbox.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <functional>

namespace ulvtest {

inline int RunWindowTests(int argc, char **argv, const QString &title,
                          const std::function<int()> &run) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    try {
        OdbcSandbox::Shared();
        CloseRealBoxes(QDialog::Rejected, [](QMessageBox &box) {
            ADD_FAILURE() << "unanswered message box: " << box.text().toStdString();
        });
        ulv::TApplication app;
        app.Initialize();
        app.SetTitle(title);
        return run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fixture: %s\n", e.what());
        return 1;
    }
}

} // namespace ulvtest
