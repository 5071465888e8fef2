#include "pages/PageFont.h"

#include <QStringList>

namespace velotune {

QFont PageFont() {
    QFont font;
    // The first family the desktop has; the last ones only ask for any
    // narrow sans serif.
    font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("Arial Narrow"), QStringLiteral("Tahoma"),
                      QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    return font;
}

}  // namespace velotune
