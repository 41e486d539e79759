// The program's pictures: the compiled-in resources and the window icon.
#pragma once

namespace ulv {

// Registers the pictures of the static library; safe to call repeatedly.
void InitResources();

// The application icon for every window (and the task bar), and the name
// under which desktops find the program's desktop entry.
void InstallApplicationIcon();

} // namespace ulv
