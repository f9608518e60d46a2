/*
 * The commands are added nowhere: the constructor ignores both arguments and entries_ stays null.
 */
#include "app/SystemMenuCommands.h"

namespace quorvel {

struct TSystemMenuCommands::TEntries {};

TSystemMenuCommands::TSystemMenuCommands(QWidget&, const QList<QAction*>&) {}
TSystemMenuCommands::~TSystemMenuCommands() = default;

} // namespace quorvel
