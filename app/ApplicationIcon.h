#pragma once

#include <QIcon>
#include <QList>

namespace quorvel {

// The sizes the icon's pictures are painted at, largest first.
inline constexpr int kApplicationIconSizes[] = {256, 128, 96, 72, 64, 48, 32, 24, 16};

// The application's icon: the pictures painted at build time, carried as
// bare pixels and taken from the resources only when a size of it is asked
// for, held by nobody, so that a platform asking for two sizes touches two.
// It offers the sizes in offered (painted sizes, any order), and draws any
// size asked for from the painted pictures: a painted size as it is, another
// scaled down from the next larger picture.
QIcon ApplicationIcon(const QList<int>& offered);

// What the program's windows carry as their icon on this platform. An X11
// window hands every size its icon offers to the X server before it maps, and
// the pixels of each are converted twice on the way, so there it offers what a
// title bar, task bar and window switcher show, up to 64 px. The larger sizes
// of docks and launchers come from the installed icon theme, found by the
// desktop file's name.
QIcon WindowIcon();

} // namespace quorvel
