// Text routines on QString: the trimming that decides what reaches the
// database as a name, shared by the data layer and the windows.
#pragma once

#include <QString>
#include <QStringView>

namespace ulv {

// Removes leading and trailing characters U+0000..U+0020 and nothing else
// (U+3000 stays). Never returns a null QString: Qt binds a null string as
// SQL NULL, and an empty name must reach the database as ''.
QString TrimQ(const QString &s);
// The same on characters in place; empty but never null when all go.
QStringView TrimQ(QStringView s);

} // namespace ulv
