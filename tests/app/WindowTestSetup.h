#pragma once

#include "app/QuorvelApplication.h"
#include "app/WindowSettings.h"

namespace quorvel::test {

// The window's settings in tests: every zone host is a name only the fake
// resolver knows, and the link leads nowhere.
inline TWindowSettings WindowTestSettings() {
    TWindowSettings settings;
    settings.linkCaption = "Made by the makers - https://maker.invalid";
    settings.makerUrl = "https://maker.invalid";
    settings.zoneHosts = {"a.invalid", "b.invalid", "c.invalid", "d.invalid",
                          "e.invalid", "f.invalid", "g.invalid"};
    return settings;
}

// The test program's application, which holds the error report.
inline TQuorvelApplication* App() {
    return static_cast<TQuorvelApplication*>(qApp);
}

} // namespace quorvel::test
