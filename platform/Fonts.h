// The windows ask for the fonts of the operators' Windows machines; where
// those are missing, look-alike fonts stand in.
#pragma once

namespace ulv {

void InstallFontSubstitutions();

} // namespace ulv
