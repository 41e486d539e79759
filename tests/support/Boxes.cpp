#include "tests/support/Boxes.h"

#include "platform/MessageBox.h"

#include <QMessageBox>

#include <memory>

namespace ulvtest {

void CloseRealBoxes(int result, std::function<void(QMessageBox &)> seen) {
    ulv::MessageBoxes::SetBoxHook([result, seen = std::move(seen)](QMessageBox &box) {
        if (seen)
            seen(box);
        // Queued: it runs once the box's own loop has started.
        QMetaObject::invokeMethod(
            &box, [&box, result] { box.done(result); }, Qt::QueuedConnection);
    });
}

namespace {

using Steps = std::vector<std::function<void(QMessageBox &)>>;

void QueueStep(QMessageBox &box, std::shared_ptr<const Steps> steps, size_t i) {
    if (i == steps->size())
        return;
    // The box is the context: once it is gone, nothing more runs.
    QMetaObject::invokeMethod(
        &box,
        [&box, steps, i] {
            (*steps)[i](box);
            QueueStep(box, steps, i + 1);
        },
        Qt::QueuedConnection);
}

} // namespace

void DriveRealBoxes(std::vector<std::function<void(QMessageBox &)>> steps) {
    auto shared = std::make_shared<const Steps>(std::move(steps));
    ulv::MessageBoxes::SetBoxHook([shared](QMessageBox &box) { QueueStep(box, shared, 0); });
}

void StopDrivingBoxes() {
    ulv::MessageBoxes::SetBoxHook({});
}

} // namespace ulvtest
