// Pictures of the backup-set editor for the documentation: its three pages, the Screen by
// Date group and the drop-down calendar.
#pragma once

#include <QString>

class QWidget;

namespace kolvane {

// Opens an editor over `owner` on the current folder, saves the pictures into `folder` and
// closes the editor again.
void TakeSetupScreenshots(QWidget* owner, const QString& folder);

}  // namespace kolvane
