// Real message boxes in tests: the wrapper records every box; a box that
// still runs is closed from inside its own event loop by a queued call, so
// nothing waits for a click and nothing depends on a timer.
#pragma once

#include <functional>
#include <vector>

class QMessageBox;

namespace ulvtest {

// From now on every real box runs `seen` (to record it, fail the test or act
// while it is up) and then ends with `result`, e.g. QMessageBox::Ok or
// QDialog::Rejected.
void CloseRealBoxes(int result, std::function<void(QMessageBox &)> seen = {});
// From now on every real box is driven through these steps, each a queued
// call made once the step before has returned to the box's loop, so each one
// sees what the one before did. The last step must end the box; steps left
// when it has ended are dropped.
void DriveRealBoxes(std::vector<std::function<void(QMessageBox &)>> steps);
// Boxes run as the program shows them again.
void StopDrivingBoxes();

} // namespace ulvtest
