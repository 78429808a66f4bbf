// Pictures of the windows for the documentation: the main window on each page, the About
// box and the history viewer, saved as PNG files.
#pragma once

#include <QString>

namespace kolvane {

class TFormMain;

// Saves the pictures into `folder` and closes the main window.
void TakeScreenshots(TFormMain& form, const QString& folder);

}  // namespace kolvane
