// Pictures of the windows for the documentation: the main window on each page, the About
// box and the history viewer, saved as PNG files.
#pragma once

#include <QPalette>
#include <QPixmap>
#include <QString>

class QWidget;

namespace kolvane {

class TFormMain;

// Saves the pictures into `folder` and closes the main window.
void TakeScreenshots(TFormMain& form, const QString& folder);

// A picture of shown windows: with KOLVANE_SCREENSHOTS_SCREEN set, the part of the screen
// their frames cover, title bars as the window manager draws them; else the first window's
// own drawing.
QPixmap WindowPicture(QWidget& window, QWidget* other = nullptr);

// The dark Fusion palette desktop programs commonly set (the pictures' dark theme).
QPalette DarkFusionPalette();

}  // namespace kolvane
