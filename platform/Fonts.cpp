#include "platform/Fonts.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

namespace ulv {

void InstallFontSubstitutions() {
    // A Song-style CJK font whose glyphs, like SimSun's, are one em wide for
    // Chinese and half an em for Latin, so designed label widths hold.
    const QStringList song = {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                              QStringLiteral("Noto Serif CJK SC")};
    QFont::insertSubstitutions(QStringLiteral("SimSun"), song);
    QFont::insertSubstitutions(QStringLiteral("宋体"), song);
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});

    // Full hinting rounds each Latin advance up on its own ("===>" at 12 px
    // becomes 25 px instead of 24) and desktops may ask for it; vertical
    // hinting keeps the design advances and crisp baselines. Every window
    // font inherits this unless it sets a preference of its own.
    QFont base = QApplication::font();
    base.setHintingPreference(QFont::PreferVerticalHinting);
    QApplication::setFont(base);
}

} // namespace ulv
