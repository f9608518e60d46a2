#pragma once

#include <QString>

namespace quorvel {

// The visual styles that the program carries among its resources.
class TStyleManager {
public:
    // Applies the style of that name, ignoring case. When there is none, the
    // error dialog says so (when asked to) and the default look stays.
    static bool TrySetStyle(const QString& name, bool showErrorDialog = true);
    static QStringList StyleNames();
};

} // namespace quorvel
