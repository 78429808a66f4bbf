// The About box: the program's picture, name, version and revision, and a button that
// closes it.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QToolButton;

namespace kolvane {

class TFormAbout : public QDialog {
  Q_OBJECT
 public:
  // Placed 10 pixels right of and 40 below the main window's top-left corner.
  explicit TFormAbout(QWidget* mainWindow);

  QFrame* Bevel1;
  QLabel* ProgramIcon;
  QLabel* ProductName;
  QLabel* Version;
  QLabel* Label2;
  // What the program does, in one sentence, under the name.
  QLabel* Description;
  QToolButton* SpeedButton1;

 private:
  void FormCreate(QWidget* mainWindow);
};

}  // namespace kolvane
