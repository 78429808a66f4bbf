/*
 * Builds a small modal box of fixed size whose controls are placed at pixel coordinates, with no
 * layout manager. The constructor makes the controls one after another as direct children of the
 * dialog, which deletes them with itself, and then calls FormCreate to place the box relative to
 * the main window. After that nothing changes; the one signal connected closes the dialog.
 */
#include "app/form_about.h"

#include <QFrame>
#include <QLabel>
#include <QToolButton>

#include "ui/display.h"
#include "ui/pictures.h"

namespace kolvane {
namespace {

const QColor kNavy(0, 0, 128);

}  // namespace

TFormAbout::TFormAbout(QWidget* mainWindow) : QDialog(mainWindow) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("About"));
  // This call replaces the whole set of flags, so Qt::Dialog is given again. CustomizeWindowHint
  // turns off the default title bar hints, so the title and close button must each be named.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowStaysOnTopHint);
  setFixedSize(336, 205);
  setFont(PixelFont("Arial", 11));
  SetTextColour(this, Qt::black);

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  // Made first, so the later siblings are stacked above it. They are not its children: their
  // coordinates count from the dialog's corner.
  Bevel1->setGeometry(26, 16, 285, 145);

  ProgramIcon = new QLabel(this);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(53, 32, 40, 40);
  ProgramIcon->setPixmap(Picture(TPicture::pcDiskStack).pixmap(40, 40));

  ProductName = new QLabel(QStringLiteral("Kolvane"), this);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  ProductName->setGeometry(113, 32, 120, 16);
  ProductName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  ProductName->setFont(PixelFont("Arial", 13, true));
  SetTextColour(ProductName, kNavy, TStandIn::siLinkThenText);

  Version = new QLabel(QStringLiteral("Vers. 1.5"), this);
  Version->setObjectName(QStringLiteral("Version"));
  Version->setGeometry(133, 56, 80, 14);
  Version->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Version->setFont(PixelFont("Arial", 11));
  SetTextColour(Version, kNavy, TStandIn::siLinkThenText);

  Label2 = new QLabel(QStringLiteral("rev. 1"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->move(272, 24);
  Label2->adjustSize();

  Description = new QLabel(QStringLiteral("Backs up named sets of files into standard zip archives, and restores, "
                                          "tests, unzips and synchronizes them."),
                           this);
  Description->setObjectName(QStringLiteral("Description"));
  // Ends at 84 + 64 = 148, inside the bevel's bottom at 16 + 145 = 161; a longer text needs both
  // heights checked.
  Description->setGeometry(53, 84, 232, 64);
  Description->setWordWrap(true);
  Description->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  // The button says what it does ("OK" beside its check mark) and is the default.
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  // Centred across the dialog: (336 - 80) / 2 = 128.
  SpeedButton1->setGeometry(128, 170, 80, 28);
  SpeedButton1->setIcon(Picture(TPicture::pcOK));
  SpeedButton1->setIconSize(QSize(20, 20));
  SpeedButton1->setText(QStringLiteral("OK"));
  SpeedButton1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SpeedButton1->setAutoRaise(true);
  SpeedButton1->setFocus();
  connect(SpeedButton1, &QToolButton::clicked, this, &QDialog::accept);

  FormCreate(mainWindow);
}

void TFormAbout::FormCreate(QWidget* mainWindow) {
  // pos() includes the window frame, so a main window at (100, 50) puts the box at (110, 90).
  // Without a main window the position is left to Qt.
  if (mainWindow) move(mainWindow->pos() + QPoint(10, 40));
}

}  // namespace kolvane
