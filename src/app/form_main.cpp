#include "app/form_main.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>

#include "ui/application.h"
#include "app/core/backup_set.h"
#include "app/core/help_file.h"
#include "app/core/history.h"
#include "app/core/locale_text.h"
#include "app/core/set_encryption.h"
#include "app/core/settings.h"
#include "ui/display.h"
#include "app/form_about.h"
#include "ui/form_layout.h"
#include "app/form_view.h"
#include "ui/list_box.h"
#include "ui/panel.h"
#include "ui/pictures.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "setup/form_setup.h"

namespace kolvane {
namespace {

const QColor kNavy(0, 0, 128);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kGray(128, 128, 128);

constexpr int kCheckBoxHeight = 17;
constexpr int kClientWidth = 632;
constexpr int kClientHeight = 416;

// Help topics of the pages.
constexpr int kHelpMain = 10;
constexpr int kHelpBackupRestore = 60;
constexpr int kHelpSynchronize = 66;
constexpr int kHelpUnzip = 70;

// The list's background in every colour group, so the disabled list shows it too.
void SetListColour(QWidget* w, const QColor& colour) {
  QPalette pal = w->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) pal.setColor(g, QPalette::Base, colour);
  // The greyed names stay as legible as any text on the grey list (4.5:1; a theme's grey
  // text on it once read at 3.4 to 3.7:1, a dark theme's would vanish).
  const QColor greyed = pal.color(QPalette::Disabled, QPalette::Text);
  if (ContrastRatio(greyed, colour) < kMinTextContrast)
    pal.setColor(QPalette::Disabled, QPalette::Text, ReadableColour(greyed, colour, {}));
  w->setPalette(pal);
}

// With the default width of -1 the label is not widened here. Otherwise `width` is a minimum: a
// label given 148 whose text needs 160 becomes 160 wide. That resize also applies `height`, so a
// caller giving a width must give a height too.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int left, int top, int width = -1,
                  int height = -1) {
  QLabel* l = MakePlainLabel(parent, name, text, left, top, width, height);
  // A label grows to its text, as the toolkit's auto-sized labels do, where the font
  // standing in for Arial is wider.
  if (width >= 0 && l->sizeHint().width() > width) l->resize(l->sizeHint().width(), height);
  return l;
}

// `hint` is dereferenced, so it must not be null; pass "" for no tool tip. Both texts are read as
// Latin-1.
QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption, const char* hint, int left, int top) {
  auto* c = new QCheckBox(QString::fromLatin1(caption), parent);
  if (*hint) c->setToolTip(QString::fromLatin1(hint));
  Place(c, name, left, top);
  // The toolkit's check box height: the styles' taller box would run into the control below.
  c->resize(c->width(), kCheckBoxHeight);
  return c;
}

QLabel* MakeImage(QWidget* parent, const char* name, TPicture pic, int left, int top, int width, int height) {
  auto* l = new QLabel(parent);
  // The picture asked for is a square one pixel smaller than the shorter side, so a 33 by 33 and a
  // 41 by 33 label both ask for 32 pixels.
  l->setPixmap(Picture(pic).pixmap(std::min(width, height) - 1, std::min(width, height) - 1));
  l->setAlignment(Qt::AlignCenter);
  return Place(l, name, left, top, width, height);
}

// The window's client: Panel1 across the top, as a panel aligned to the top is, and the
// controls laid out in pixels on a page of the design's size, centred when the window is
// larger (maximised), so they do not huddle in the top-left corner.
class TClientFrame : public QWidget {
 public:
  using QWidget::QWidget;
  QWidget* TopPanel = nullptr;
  QWidget* Layout = nullptr;
  // Told the room beyond the design's size, so the controls can take it.
  std::function<void(int dx, int dy)> Grow;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (TopPanel) TopPanel->setGeometry(0, 0, width(), TopPanel->height());
    if (!Layout) return;
    const int dx = std::max(0, width() - kClientWidth), dy = std::max(0, height() - kClientHeight);
    Layout->setGeometry(0, 0, kClientWidth + dx, kClientHeight + dy);
    if (Grow) Grow(dx, dy);
  }
};

// A control's place in the design, kept so that a larger window can be laid out afresh.
QRect DesignPlace(QWidget* w) {
  const QVariant kept = w->property("designPlace");
  if (kept.isValid()) return kept.toRect();
  w->setProperty("designPlace", w->geometry());
  return w->geometry();
}

bool Grows(QWidget* w) { return qobject_cast<QAbstractItemView*>(w) != nullptr; }

// The controls of a page in room larger than the design by (dx, dy): its lists take the
// extra height, shared among them from top to bottom, and the extra width; every other
// control keeps its place relative to them: moved down by the growth of the lists above it,
// and right by half the extra width, so the page's columns stay centred over the lists (a
// panel showing a folder also grows by that half).
void GrowPage(QWidget* page, int dx, int dy) {
  const QList<QWidget*> children = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  std::vector<QRect> lists;
  for (QWidget* w : children)
    if (Grows(w) && !w->isHidden()) lists.push_back(DesignPlace(w));
  const int share = lists.empty() ? 0 : dy / static_cast<int>(lists.size());
  auto below = [&](int top) {  // the growth of the lists that end above `top`
    int grown = 0;
    for (const QRect& l : lists)
      if (l.bottom() < top) grown += share;
    return grown;
  };
  for (QWidget* w : children) {
    if (w->isWindow() || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
    const QRect d = DesignPlace(w);
    if (Grows(w))
      w->setGeometry(d.x(), d.y() + below(d.top()), d.width() + dx, d.height() + (w->isHidden() ? 0 : share));
    else if (qobject_cast<TPanel*>(w))  // a folder or a destination: wider, so less of it is cut
      w->setGeometry(d.x() + dx / 2, d.y() + below(d.top()), d.width() + dx / 2, d.height());
    else
      w->move(d.x() + dx / 2, d.y() + below(d.top()));
  }
}

}  // namespace

// `folder` and StartFolder change only when a folder is chosen; after a cancel both keep their old
// values. The choice also becomes StartFolder, so the next call starts from it.
bool TFolderChooser::Execute(QWidget* owner, std::string& folder) {
  std::string chosen;
  if (!Dialogs().SelectFolder(owner, Title, StartFolder, chosen)) return false;
  StartFolder = chosen;
  folder = chosen;
  return true;
}

// The order matters. CreateControls reads the menu bar's height, so the menu comes first, and
// ConnectHandlers needs the controls to exist. Connecting after the tabs are added also keeps
// PageControl1Change from running on a half-built window, since adding the first tab makes it
// current and emits currentChanged.
TFormMain::TFormMain() : QMainWindow(nullptr), EngineUI(this) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("Kolvane 1.5"));
  setFont(PixelFont("Arial", 11));
  OpenUrl = [](const std::string& url) { platform::ShellOpen(url); };
  OpenDialog1.DefaultExt = "zip";
  OpenDialog1.Filter = "Zip Files|*.zip";
  OpenDialog1.OverwritePrompt = true;
  OpenDialog1.HideReadOnly = true;
  CreateMenu();
  CreateControls();
  ConnectHandlers();
  DesignZip(Zip1, true);
  DesignZip(Zip2, false);
  // The lambda lets the filter ask for the topic when it needs it; the value itself is not set
  // until FormCreate and changes with the page.
  new THelpKeyFilter(this, [this] { return HelpContext; });
  FormCreate();
}

TFormMain::~TFormMain() = default;

void TFormMain::CreateMenu() {
  // A desktop's usual menus: the editor, the history and the sets under File, help, the
  // homepage and About under Help; the usual keys, spelled out (a platform without a desktop
  // theme has no Ctrl+Q for "Quit").
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  setMenuBar(MainMenu1);
  File1 = MainMenu1->addMenu(QStringLiteral("&File"));
  File1->setObjectName(QStringLiteral("File1"));
  Setup1 = File1->addAction(QStringLiteral("&Setup Backup Sets..."));
  Setup1->setObjectName(QStringLiteral("Setup1"));
  Setup1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  File1->addSeparator()->setObjectName(QStringLiteral("N4"));
  BackupHistory1 = File1->addAction(QStringLiteral("&Backup History"));
  BackupHistory1->setObjectName(QStringLiteral("BackupHistory1"));
  BackupHistory1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  EncryptSet1 = File1->addAction(QStringLiteral("&Encrypt Backup Set"));
  EncryptSet1->setObjectName(QStringLiteral("EncryptSet1"));
  EncryptSet1->setCheckable(true);
  ScheduleSet1 = File1->addAction(QStringLiteral("&Schedule Backup..."));
  ScheduleSet1->setObjectName(QStringLiteral("ScheduleSet1"));
  File1->addSeparator()->setObjectName(QStringLiteral("N3"));
  N1 = File1->addAction(QStringLiteral("E&xit"));
  N1->setObjectName(QStringLiteral("N1"));
  N1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  Help1 = MainMenu1->addMenu(QStringLiteral("&Help"));
  Help1->setObjectName(QStringLiteral("Help1"));
  Contents1 = Help1->addAction(QStringLiteral("&Contents"));
  Contents1->setObjectName(QStringLiteral("Contents1"));
  Contents1->setShortcut(QKeySequence(Qt::Key_F1));
  // F1 itself opens the current page's topic (THelpKeyFilter); the menu only names it.
  Contents1->setShortcutContext(Qt::WidgetShortcut);
  Index1 = Help1->addAction(QStringLiteral("&Index"));
  Index1->setObjectName(QStringLiteral("Index1"));
  Help1->addSeparator()->setObjectName(QStringLiteral("N5"));
  WWWHomepage1 = Help1->addAction(QStringLiteral("&WWW Homepage"));
  WWWHomepage1->setObjectName(QStringLiteral("WWWHomepage1"));
  Help1->addSeparator()->setObjectName(QStringLiteral("N2"));
  About1 = Help1->addAction(QStringLiteral("&About Kolvane"));
  About1->setObjectName(QStringLiteral("About1"));
  // Ctrl+Tab and Ctrl+Shift+Tab go through the pages, as in a browser or a file manager.
  auto* next = new QAction(this);
  next->setObjectName(QStringLiteral("NextPage"));
  next->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
  connect(next, &QAction::triggered, this, [this] { PageControl1->setCurrentIndex((PageControl1->currentIndex() + 1) % PageControl1->count()); });
  auto* previous = new QAction(this);
  previous->setObjectName(QStringLiteral("PreviousPage"));
  previous->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                          QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
  connect(previous, &QAction::triggered, this, [this] {
    const int n = PageControl1->count();
    PageControl1->setCurrentIndex((PageControl1->currentIndex() + n - 1) % n);
  });
  addAction(next);
  addAction(previous);
}

void TFormMain::CreateControls() {
  // The page of controls scrolls in a window smaller than the design (a 1366 x 768 screen
  // at scale 2 has 384 pixels of height), so that every button can still be reached.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("ClientScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* frame = new TClientFrame(scroll);
  frame->setObjectName(QStringLiteral("ClientFrame"));
  frame->setMinimumSize(kClientWidth, kClientHeight);
  scroll->setWidget(frame);
  setCentralWidget(scroll);

  Panel1 = new TPanel(frame, TBevel::bvRaised);
  Panel1->setText(QStringLiteral("Kolvane"));
  Panel1->setFont(PixelFont("Arial", 16, true));
  SetTextColour(Panel1, kGreen);
  Place(Panel1, "Panel1", 0, 0, kClientWidth, 33);
  frame->TopPanel = Panel1;
  // Above the panel, which it leaves visible: it paints no background of its own.
  auto* client = new QWidget(frame);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setGeometry(0, 0, kClientWidth, kClientHeight);
  ClientArea = client;
  frame->Layout = client;
  frame->Grow = [this](int dx, int dy) { GrowLayout(dx, dy); };

  GroupBox1 = Place(new TGroupBox(QStringLiteral("Backup Sets"), client), "GroupBox1", 32, 64, 209, 217);
  Image1 = MakeImage(GroupBox1, "Image1", TPicture::pcBook, 24, 32, 33, 33);
  FileListBox1 = Place(new TFileListBox(GroupBox1), "FileListBox1", 22, 80, 163, 81);
  FileListBox1->SetMask(kBackupSetMask);
  FileListBox1->hide();  // lies under ListBackupSets and is never seen
  ListBackupSets = Place(new TListBox(GroupBox1), "ListBackupSets", 22, 76, 163, 88);
  // A first start has no set: the empty list says so and offers to make one.
  FirstSetHint = new QWidget(ListBackupSets->viewport());
  FirstSetHint->setObjectName(QStringLiteral("FirstSetHint"));
  {
    auto* column = new QVBoxLayout(FirstSetHint);
    column->setContentsMargins(4, 4, 4, 4);
    auto* text = new QLabel(QStringLiteral("No backup sets yet."), FirstSetHint);
    text->setObjectName(QStringLiteral("FirstSetText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    BtnFirstSet = new QPushButton(QStringLiteral("&New Backup Set..."), FirstSetHint);
    BtnFirstSet->setObjectName(QStringLiteral("BtnFirstSet"));
    BtnFirstSet->setToolTip(QStringLiteral("Choose the files of a backup set and where it goes"));
    column->addStretch();
    column->addWidget(text);
    column->addWidget(BtnFirstSet, 0, Qt::AlignHCenter);
    column->addStretch();
  }
  FirstSetHint->setGeometry(ListBackupSets->viewport()->rect());
  FirstSetHint->hide();
  BtnDel = Place(new QToolButton(GroupBox1), "BtnDel", 89, 174, 30, 30);
  BtnDel->setIcon(Picture(TPicture::pcDelete));
  BtnDel->setIconSize(QSize(20, 20));
  BtnDel->setToolTip(QStringLiteral("delete backup set"));

  BtnExit = MakeButton(client, "BtnExit", "E&xit", "", 104, 312, 73, 41);
  BtnExit->setIcon(Picture(TPicture::pcExit));

  PageControl1 = Place(new QTabWidget(client), "PageControl1", 272, 40, 320, 364);
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  Tabsheet4 = new QWidget;
  Tabsheet4->setObjectName(QStringLiteral("Tabsheet4"));
  PageControl1->addTab(TabSheet1, QStringLiteral("Backup"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Restore"));
  PageControl1->addTab(TabSheet3, QStringLiteral("Unzip"));
  PageControl1->addTab(Tabsheet4, QStringLiteral("Synchronize"));

  // Page "Backup".
  Image2 = MakeImage(TabSheet1, "Image2", TPicture::pcFloppy, 40, 8, 41, 33);
  Image2->hide();
  Image3 = MakeImage(TabSheet1, "Image3", TPicture::pcHardDisk, 40, 8, 41, 33);
  Image3->hide();
  const QFont blueBold = PixelFont("Arial", 13, true);
  Label2 = new QLabel(QStringLiteral("Backup To:"), TabSheet1);
  Label2->setFont(blueBold);
  SetTextColour(Label2, kBlue, TStandIn::siLinkThenText);
  Place(Label2, "Label2", 32, 46);
  // A destination wider than its place is cut with "..." and shown whole as the hint.
  Labelbackupto = Place(new TPanel(TabSheet1, TBevel::bvNone, Qt::AlignLeft), "Labelbackupto", 140, 46, 153, 14);
  Labelbackupto->setFont(blueBold);
  SetTextColour(Labelbackupto, kBlue, TStandIn::siLinkThenText);
  Label3 = MakeLabel(TabSheet1, "Label3", " Files To Backup", 16, 80, 280, 14);
  Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  ListFiles = Place(new TListBox(TabSheet1), "ListFiles", 16, 104, 280, 113);
  ListFiles->SetShowsPaths(true);
  ListFiles->setFont(PixelFont("Arial", 11));
  SetTextColour(ListFiles, Qt::black);
  ListFiles->setToolTip(QStringLiteral("click file to temporarily delete file from list"));
  CheckBox2 = MakeCheckBox(TabSheet1, "CheckBox2", "Select All Files", "Re-selects All Files In Backup Set", 107, 224);
  CheckBox2->setChecked(true);
  CheckBox1 = MakeCheckBox(TabSheet1, "CheckBox1", "Overwrite", "Overwrites All Files In Backup Set", 107, 244);
  ProgressBar1 = Place(new QProgressBar(TabSheet1), "ProgressBar1", 88, 262, 137, 17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  // The bar says how far the run is.
  ProgressBar1->setTextVisible(true);
  ProgressBar1->setFormat(QStringLiteral("%p%"));
  ProgressBar1->setAlignment(Qt::AlignCenter);
  ProgressStatus = new QLabel(this);
  ProgressStatus->setObjectName(QStringLiteral("ProgressStatus"));
  ProgressStatus->setTextFormat(Qt::PlainText);
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->addWidget(ProgressStatus, 1);
  BtnOK = MakeButton(TabSheet1, "BtnOK", "&OK", "Backup Files", 65, 296, 80, 26);
  BtnHalt = MakeButton(TabSheet1, "BtnHalt", "&Halt", "Abort Backup", 167, 296, 80, 26);
  BtnHalt->setIcon(Picture(TPicture::pcHalt));

  // Page "Restore".
  BtnNewDir = MakeButton(TabSheet2, "BtnNewDir", "New", "Use New Destination", 208, 16, 65, 25);
  CheckFlat = MakeCheckBox(TabSheet2, "CheckFlat", "Flat",
                           "Write every file straight into the new folder, without its folders", 150, 20);
  CheckFlat->setEnabled(false);  // only a new folder can be written flat
  Label1 = new QLabel(QStringLiteral("Restore From:"), TabSheet2);
  Label1->setFont(blueBold);
  SetTextColour(Label1, kBlue, TStandIn::siLinkThenText);
  Place(Label1, "Label1", 32, 46);
  Label5 = new QLabel(QStringLiteral("Restore To:"), TabSheet2);
  Label5->setFont(blueBold);
  SetTextColour(Label5, kBlue, TStandIn::siLinkThenText);
  Place(Label5, "Label5", 32, 64);
  PnlRestoreTo = new TPanel(TabSheet2, TBevel::bvNone, Qt::AlignLeft);
  // Its text starts at the top, level with "Restore To:" beside it, not centred lower.
  PnlRestoreTo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  PnlRestoreTo->setText(QStringLiteral("Listed"));
  PnlRestoreTo->setFont(blueBold);
  SetTextColour(PnlRestoreTo, kBlue, TStandIn::siLinkThenText);
  Place(PnlRestoreTo, "PnlRestoreTo", 120, 64, 180, 16);
  Label4 = MakeLabel(TabSheet2, "Label4", "Files To Restore", 6, 80, 300, 14);
  Label4->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  CheckBox4 = MakeCheckBox(TabSheet2, "CheckBox4", "Overwrite", "Overwrites All Files In Backup Set", 107, 244);
  BtnRestore = MakeButton(TabSheet2, "BtnRestore", "&OK", "Restore Listed Files", 33, 296, 80, 26);
  BtnTest = MakeButton(TabSheet2, "BtnTest", "&Test", "Test Zipfile Integrity", 116, 296, 80, 26);
  BtnHalt2 = MakeButton(TabSheet2, "BtnHalt2", "&Halt", "Abort Restoring", 199, 296, 80, 26);
  BtnHalt2->setIcon(Picture(TPicture::pcHalt));
  // Left of "Select All Files": the row above the list holds the destination's picture.
  ComboVersion = Place(new QComboBox(TabSheet2), "ComboVersion", 6, 221, 98, 22);
  ComboVersion->setToolTip(QStringLiteral("Version of the backup set to list and restore"));
  ComboVersion->setAccessibleName(QStringLiteral("Version"));
  ComboVersion->addItem(QStringLiteral("Latest"), QString());
  ComboVersion->setEnabled(false);

  // Page "Unzip".
  BtnBrouse = MakeButton(TabSheet3, "BtnBrouse", "Unzip From", "Select ZipFile", 20, 40, 89, 25);
  Pnlunzipfrom = new TPanel(TabSheet3, TBevel::bvLowered);
  Pnlunzipfrom->setFont(PixelFont("Arial", 11));
  SetTextColour(Pnlunzipfrom, kNavy, TStandIn::siLinkThenText);
  Place(Pnlunzipfrom, "Pnlunzipfrom", 20, 76, 273, 25);
  BtnUnZipTo = MakeButton(TabSheet3, "BtnUnZipTo", "Unzip To", "Select Destination Folder", 20, 136, 89, 25);
  CheckBox3 = MakeCheckBox(TabSheet3, "CheckBox3", "Re-Create Directories", "", 144, 140);
  CheckBox3->setChecked(true);
  Pnlzipto = new TPanel(TabSheet3, TBevel::bvLowered);
  Pnlzipto->setFont(PixelFont("Arial", 11));
  SetTextColour(Pnlzipto, kNavy, TStandIn::siLinkThenText);
  Place(Pnlzipto, "Pnlzipto", 20, 172, 273, 25);
  BtnUnzip = MakeButton(TabSheet3, "BtnUnzip", "&OK", "Unzip Selected File", 65, 296, 80, 26);
  BtnAbort = MakeButton(TabSheet3, "BtnAbort", "&Halt", "Abort Unzip", 167, 296, 80, 26);
  BtnAbort->setIcon(Picture(TPicture::pcHalt));

  // Page "Synchronize".
  Label6 = MakeLabel(Tabsheet4, "Label6", "Primary Computer File Location", 80, 2, 148, 14);
  SetTextColour(Label6, kNavy, TStandIn::siLinkThenText);
  ListS1 = Place(new TListBox(Tabsheet4), "ListS1", 16, 20, 280, 96);
  ListS1->SetShowsPaths(true);
  Label7 = MakeLabel(Tabsheet4, "Label7", "Secondary Computer File Location", 40, 122, 232, 14);
  Label7->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  SetTextColour(Label7, kNavy, TStandIn::siLinkThenText);
  ListS2 = Place(new TListBox(Tabsheet4), "ListS2", 16, 142, 280, 96);
  ListS2->SetShowsPaths(true);
  CheckBox5 = MakeCheckBox(Tabsheet4, "CheckBox5", "Overwrite", "Overwrites All Files On Secondary Computer", 120, 244);
  BtnChangeDest = MakeButton(Tabsheet4, "BtnChangeDest", "New", "Select New Secondary Computer Folder", 21, 292, 63, 25);
  BtnSave = MakeButton(Tabsheet4, "BtnSave", "Save", "Save Secondary Computer File Locations", 90, 292, 63, 25);
  BtnSynch = MakeButton(Tabsheet4, "BtnSynch", "Synch", "Write Files On Secondary Computer", 160, 292, 63, 25);
  BtnSynch->setFont(PixelFont("Arial", 9));
  SetTextColour(BtnSynch, Qt::black);
  btnhalt3 = MakeButton(Tabsheet4, "btnhalt3", "Halt", "Abort Operation", 229, 292, 63, 25);
  btnhalt3->setIcon(Picture(TPicture::pcHalt));

  PageControl1->setCurrentIndex(pgBackup);
  // Every control's place as designed, before any window size moves it.
  GrowLayout(0, 0);
  // The design's page of controls, whole, between the menu and the status line.
  resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height() + statusBar()->sizeHint().height());
  // Tab starts at the set list, goes through the pages and ends at "Exit".
  setTabOrder(ListBackupSets, BtnDel);
  setTabOrder(BtnDel, PageControl1);
  setTabOrder(btnhalt3, BtnExit);
  ListBackupSets->setFocus();
}

void TFormMain::GrowLayout(int dx, int dy) {
  // A maximised or enlarged window gives its room to the lists: the set list grows down,
  // the pages grow right and down, and "Exit" stays below the set list.
  growDx_ = dx;
  growDy_ = dy;
  for (QWidget* w : {static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(PageControl1), static_cast<QWidget*>(BtnExit)})
    DesignPlace(w);
  const QRect group = DesignPlace(GroupBox1), pages = DesignPlace(PageControl1), exit = DesignPlace(BtnExit);
  GroupBox1->setGeometry(group.adjusted(0, 0, 0, dy));
  PageControl1->setGeometry(pages.adjusted(0, 0, dx, dy));
  BtnExit->move(exit.topLeft() + QPoint(0, dy));
  GrowPage(GroupBox1, 0, dy);
  for (int i = 0; i < PageControl1->count(); ++i) GrowPage(PageControl1->widget(i), dx, dy);
}

void TFormMain::ConnectHandlers() {
  auto on = [this](void (TFormMain::*handler)()) {
    return [this, handler] {
      RunHandler(this, [this, handler] { (this->*handler)(); });
      if (closeAfterRun_ && !running_) {
        closeAfterRun_ = false;
        close();
      }
    };
  };
  connect(BackupHistory1, &QAction::triggered, this, on(&TFormMain::BackupHistory1Click));
  connect(ScheduleSet1, &QAction::triggered, this, on(&TFormMain::ScheduleSet1Click));
  connect(EncryptSet1, &QAction::triggered, this, on(&TFormMain::EncryptSet1Click));
  connect(About1, &QAction::triggered, this, on(&TFormMain::About1Click));
  connect(N1, &QAction::triggered, this, on(&TFormMain::N1Click));
  connect(Setup1, &QAction::triggered, this, on(&TFormMain::Setup1Click));
  connect(BtnFirstSet, &QPushButton::clicked, this, on(&TFormMain::Setup1Click));
  connect(Contents1, &QAction::triggered, this, on(&TFormMain::Contents1Click));
  connect(Index1, &QAction::triggered, this, on(&TFormMain::Index1Click));
  connect(WWWHomepage1, &QAction::triggered, this, on(&TFormMain::WWWHomepage1Click));
  connect(BtnExit, &QPushButton::clicked, this, on(&TFormMain::N1Click));
  connect(PageControl1, &QTabWidget::currentChanged, this, on(&TFormMain::PageControl1Change));
  connect(FileListBox1, &TFileListBox::Change, this, on(&TFormMain::FileListBox1Change));
  connect(ListBackupSets, &TListBox::Click, this, on(&TFormMain::ListBackupSetsClick));
  connect(ListFiles, &TListBox::Click, this, on(&TFormMain::ListFilesClick));
  connect(CheckBox2, &QCheckBox::clicked, this, on(&TFormMain::CheckBox2Click));
  connect(BtnDel, &QToolButton::clicked, this, on(&TFormMain::BtnDelClick));
  connect(BtnOK, &QPushButton::clicked, this, on(&TFormMain::BtnOKClick));
  for (QPushButton* halt : {BtnHalt, BtnHalt2, BtnAbort, btnhalt3})
    connect(halt, &QPushButton::clicked, this, on(&TFormMain::BtnHaltClick));
  connect(BtnRestore, &QPushButton::clicked, this, on(&TFormMain::BtnRestoreClick));
  connect(BtnTest, &QPushButton::clicked, this, on(&TFormMain::BtnTestClick));
  connect(BtnNewDir, &QPushButton::clicked, this, on(&TFormMain::BtnNewDirClick));
  connect(ComboVersion, &QComboBox::activated, this, on(&TFormMain::ComboVersionChange));
  connect(BtnBrouse, &QPushButton::clicked, this, on(&TFormMain::BtnBrouseClick));
  connect(BtnUnZipTo, &QPushButton::clicked, this, on(&TFormMain::BtnUnZipToClick));
  connect(BtnUnzip, &QPushButton::clicked, this, on(&TFormMain::BtnUnzipClick));
  connect(BtnChangeDest, &QPushButton::clicked, this, on(&TFormMain::BtnChangeDestClick));
  connect(BtnSave, &QPushButton::clicked, this, on(&TFormMain::BtnSaveClick));
  connect(BtnSynch, &QPushButton::clicked, this, on(&TFormMain::BtnSynchClick));
}

void TFormMain::FormCreate() {
  ProgramFolder = platform::IncludeTrailingBackslash(platform::ProgramFolder());
  SettingsKey = kSettingsKey;
  HelpFile = platform::HelpFilePath(kHelpFileName);
  HelpContext = kHelpMain;
}

void TFormMain::Start() {
  if (ScreenWidth() == 640) {
    showMaximized();
    return;
  }
  FitOnScreen(this);
  show();
}

void TFormMain::BringForward() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  ++forwardRequests_;
}

// The base class handles the event first, and its answer is returned unchanged. Activation and the
// timer queued by Show may both arrive; whichever comes first does the work, as FormActivate
// returns at once when activated_ is set.
bool TFormMain::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  if (!activated_) {
    if (event->type() == QEvent::WindowActivate) {
      RunHandler(this, [this] { FormActivate(); });
    } else if (event->type() == QEvent::Show) {
      // Without a window manager the window may never be activated; the first turn of the
      // message loop after showing stands in for it.
      QTimer::singleShot(0, this, [this] { RunHandler(this, [this] { FormActivate(); }); });
    }
  }
  return handled;
}

void TFormMain::FormActivate() {
  if (activated_) return;
  activated_ = true;
  if (!platform::SetCurrentDir(ProgramFolder)) platform::RaiseLastOSError(ProgramFolder);
  const TMainSettings settings = ReadMainSettings();
  PlaceFrame(QPoint(settings.Left, settings.Top));
  CheckBox1->setChecked(settings.Overwrite);
  UnzipFolder = settings.UnzipFolder;
  const bool web = settings.Homepage.rfind("http://", 0) == 0 || settings.Homepage.rfind("https://", 0) == 0;
  Homepage = web ? settings.Homepage : kDefaultHomepage;
  settingsLoaded_ = true;
  Pnlzipto->setText(QStr(FitPathToWindow(UnzipFolder, 260, Pnlzipto)));
  FB1.StartFolder = UnzipFolder;
  FileListBox1->SetDirectory(ProgramFolder);
  RestoreToListed = true;
  ShowSetReminders();
  ListBackupSets->setFocus();
  if (!InitialSet.empty()) {
    const std::vector<std::string> names = ListBackupSets->Strings();
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == InitialSet) ListBackupSets->ClickItem(static_cast<int>(i));
  }
}

// "Left" and "Top" are the frame's corner, as the window reports it when the settings are
// written; placed as the client's corner instead, the window would creep up by its title bar
// at every start. A place off the screen it now opens on (a smaller screen, another scale)
// is pulled back onto the screen's free area, so the window can always be reached.
void TFormMain::PlaceFrame(QPoint frameTopLeft) {
  if (!isMaximized()) FitOnScreen(this);
  const QScreen* screen = QGuiApplication::screenAt(frameTopLeft);
  if (!screen) screen = this->screen();
  if (screen) frameTopLeft = ClampedFramePlace(frameTopLeft, frameGeometry().size(), screen->availableGeometry());
  if (QWindow* window = windowHandle())
    window->setFramePosition(frameTopLeft);
  else
    move(frameTopLeft);
}

// QRect::right() is left + width - 1, hence the + 1. On an area from 0 to 1919, a 640-pixel frame
// saved at x = 1800 is moved to 1920 - 640 = 1280. The outer maximum has the last word, so a frame
// larger than the area keeps its top-left corner in view and overhangs on the right or at the
// bottom.
QPoint ClampedFramePlace(QPoint topLeft, QSize frame, const QRect& available) {
  const int x = std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - frame.width()));
  const int y = std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - frame.height()));
  return QPoint(x, y);
}

TFormMain::TPage TFormMain::ActivePage() const { return static_cast<TPage>(PageControl1->currentIndex()); }

// Controls used by several pages exist once and get a new parent when the page changes. setParent
// hides a widget and moves it to (0, 0), so position and visibility are saved first and restored
// after. A widget already on the page is left alone.
void TFormMain::MoveSharedControls(QWidget* page, bool withLists) {
  auto moveTo = [page](QWidget* w) {
    if (w->parentWidget() == page) return;
    // isHidden tells whether the widget itself was hidden. isVisible would also be false because
    // its old page is no longer shown, and the control would then stay hidden on the new page.
    const bool hidden = w->isHidden();
    const QPoint at = w->pos();
    w->setParent(page);
    w->move(at);
    w->setVisible(!hidden);
  };
  moveTo(ProgressBar1);
  if (withLists)
    for (QWidget* w : {static_cast<QWidget*>(ListFiles), static_cast<QWidget*>(CheckBox2), static_cast<QWidget*>(Image2),
                       static_cast<QWidget*>(Image3), static_cast<QWidget*>(Labelbackupto)})
      moveTo(w);
}

void TFormMain::PageControl1Change() {
  if (running_)
    clearDestDirAfterRun_ = true;  // not under the running extraction's feet
  else
    Zip1.SetDestDir(std::string());
  RestoreToListed = true;
  PnlRestoreTo->setText(QStringLiteral("Listed"));
  CheckFlat->setEnabled(false);
  const TPage page = ActivePage();
  QWidget* sheet = PageControl1->currentWidget();
  MoveSharedControls(sheet, false);
  GrowPage(sheet, growDx_, growDy_);
  GroupBox1->setEnabled(false);
  SetListColour(ListBackupSets, kGray);
  HelpContext = kHelpUnzip;
  ListFiles->clear();
  ListS1->clear();
  ListS2->clear();
  ListBackupSets->SetItemIndex(-1);
  Label3->setText(QStringLiteral("Files To Backup"));
  Label4->setText(QStringLiteral("Files To Restore"));
  FillVersionChoice(std::string());
  if (page == pgBackup || page == pgRestore) {
    HelpContext = kHelpBackupRestore;
    SetListColour(ListBackupSets, palette().color(QPalette::Active, QPalette::Base));
    MoveSharedControls(sheet, true);
    GrowPage(sheet, growDx_, growDy_);
    GroupBox1->setEnabled(true);
    SetListScrollWidth(ListFiles);
  }
  if (page == pgSynchronize) {
    GroupBox1->setEnabled(true);
    SetListColour(ListBackupSets, palette().color(QPalette::Active, QPalette::Base));
    HelpContext = kHelpSynchronize;
    SetListScrollWidth(ListS1);
  }
}

void TFormMain::closeEvent(QCloseEvent* event) {
  if (running_) {
    // A run's result must not vanish with a hidden window: the user chooses to stop it, and
    // the window closes once the run has ended and said how.
    event->ignore();
    if (closeAfterRun_) return;
    const std::string what = runningWhat_;
    TMessageRequest request;
    request.Title = kApplicationTitle;
    request.Text = "A " + what + " is running. Stop it and close Kolvane?";
    request.Kind = TMsgDlgType::mtConfirmation;
    request.Buttons = mbYes | mbNo;
    request.Captions = {{mbYes, "&Stop and Close"}, {mbNo, "&Keep Running"}};
    request.DefaultButton = mbNo;
    if (Dialogs().MessageDialog(this, request) != TModalResult::mrYes) return;
    closeAfterRun_ = true;
    if (running_) Zip1.CancelOperation();
    return;
  }
  RunHandler(this, [this] { FormClose(); });
  event->accept();
}

void TFormMain::FormClose() {
  // Sent before the early return and the throw below, so the help viewer is told to quit even when
  // no settings are written.
  Dialogs().Help(HelpFile, THelpCommand::hcQuit, 0);
  // Settings that were never read (activation failed) are not written over with defaults.
  if (!settingsLoaded_) return;
  TMainSettings settings;
  settings.Overwrite = CheckBox1->isChecked();
  settings.Left = frameGeometry().left();
  settings.Top = frameGeometry().top();
  settings.UnzipFolder = UnzipFolder;
  if (!WriteMainSettings(settings)) throw Exception("The settings could not be saved in " + platform::RegistryFileName());
}

void TFormMain::Setup1Click() {
  // The editor asks for the set list to be re-read after each save, so a new set shows at once.
  TFormSetup setup(this, [this] { FileListBox1->Update(); });
  setup.exec();
}

void TFormMain::About1Click() {
  TFormAbout about(this);
  about.exec();
}

void TFormMain::Contents1Click() { Dialogs().Help(HelpFile, THelpCommand::hcContents, 0); }

void TFormMain::Index1Click() { Dialogs().Help(HelpFile, THelpCommand::hcIndex, 0); }

void TFormMain::WWWHomepage1Click() {
  if (ShowCaptionedDialog(this, "Connecting to WWW", "Connect to the Kolvane homepage?", TMsgDlgType::mtConfirmation, 0,
                          mbYes | mbNo) == TModalResult::mrNo)
    return;
  if (OpenUrl) OpenUrl(Homepage);  // the shell's answer is not checked
}

void TFormMain::N1Click() { close(); }

void TFormMain::BackupHistory1Click() {
  TFormView view(this, HistoryFilePath(ProgramFolder));
  view.LoadHistory();
  view.exec();
}

void TFormMain::FileListBox1Change() {
  ListBackupSets->clear();
  for (const std::string& name : FileListBox1->Strings()) ListBackupSets->AddString(SetNameOf(name));
  AnnotateSets();
  MarkEncryptedSets();
  FirstSetHint->setGeometry(ListBackupSets->viewport()->rect());
  FirstSetHint->setVisible(ListBackupSets->count() == 0);
}

void TFormMain::MarkEncryptedSets() {
  // Encrypted sets carry a padlock, so the list tells which backups ask for a password.
  const QIcon lock = Picture(TPicture::pcLock);
  const QString said = QStringLiteral("\nEncrypted (AES-256)");
  const std::vector<std::string> files = FileListBox1->Strings();
  for (int i = 0; i < ListBackupSets->count() && i < static_cast<int>(files.size()); ++i) {
    const bool encrypted = IsSetEncrypted(JoinedSetPath(files[static_cast<size_t>(i)]));
    QListWidgetItem* item = ListBackupSets->item(i);
    item->setIcon(encrypted ? lock : QIcon());
    QString tip = item->toolTip();
    if (tip.endsWith(said)) tip.chop(said.size());
    item->setToolTip(encrypted ? (tip.isEmpty() ? item->text() : tip) + said : tip);
  }
}

std::string TFormMain::JoinedSetPath(const std::string& setFileName) const {
  return platform::IncludeTrailingBackslash(FileListBox1->Directory()) + setFileName;
}

// While an operation runs, the highlight goes back to FileListBox1's row, because SetFilePathOfSet
// and ArchivePathOfSet take their names from there. Otherwise that row is updated first, since
// FileListBox1Click reads the set it names.
void TFormMain::ListBackupSetsClick() {
  if (ListBackupSets->ItemIndex() < 0) return;
  if (running_) {
    // The listed set stays the one being worked on.
    ListBackupSets->SetItemIndex(FileListBox1->ItemIndex());
    return;
  }
  FileListBox1->SetItemIndex(ListBackupSets->ItemIndex());
  TBusyCursor busy;
  FileListBox1Click();
}

void TFormMain::ShowBackupTotals() {
  // Counts the rows still listed, so entries clicked away by ListFilesClick drop out of the total.
  const TEntryTotals totals = CountEntries(ListFiles->Strings());
  // QLocale groups the digits, so 1234567 reads 1,234,567 under US settings.
  const std::string bytes = QLocale().toString(static_cast<qlonglong>(totals.Bytes)).toStdString();
  Label3->setText(QStr(BackupTotalsLine(totals.Files, bytes)));
}

void TFormMain::FileListBox1Click() {
  if (running_) return;
  ListFiles->clear();
  Label4->setText(QStringLiteral("Files To Restore"));
  const std::string path = FileListBox1->FileName();
  if (path.empty()) throw Exception("No backup set is chosen.");
  const TBackupSet set = ReadBackupSet(path);
  EncryptSet1->setChecked(IsSetEncrypted(path));
  BackupTo = set.Destination;
  Labelbackupto->setText(DisplayText(platform::ShownPath(set.Destination)));
  const bool floppy = set.Destination == kFloppyDestination;
  Image2->setVisible(floppy);
  Image3->setVisible(!floppy);
  if (ActivePage() != pgRestore) {
    ListFiles->SetRelativeRoot(std::string());
    for (const std::string& entry : set.Entries) ListFiles->AddString(entry);
    const TEntryTotals totals = CountEntries(set.Entries, set.Wildcard);
    const std::string bytes = QLocale().toString(static_cast<qlonglong>(totals.Bytes)).toStdString();
    Label3->setText(QStr(BackupTotalsLine(totals.Files, bytes)));
  } else {
    ListArchive();
  }
  SetListScrollWidth(ListFiles);
  CheckBox2->setChecked(true);
  KeepSynchSet();
}

// Removes the row from the list alone; the set file is not written, so ticking CheckBox2 reads the
// set again and brings the entry back. takeItem passes ownership to the caller, hence the delete.
// Resetting the index keeps the row that moves into its place from being left selected.
void TFormMain::ListFilesClick() {
  const int row = ListFiles->ItemIndex();
  if (row >= 0) delete ListFiles->takeItem(row);
  ListFiles->SetItemIndex(-1);
  SetListScrollWidth(ListFiles);
  SetListScrollWidth(ListS1);
  CheckBox2->setChecked(false);
  if (ActivePage() == pgBackup) ShowBackupTotals();
  if (ActivePage() == pgRestore) RecountArchive();
}

void TFormMain::CheckBox2Click() {
  if (!CheckBox2->isChecked()) return;
  try {
    FileListBox1Click();
  } catch (const std::exception&) {
    // Re-selecting is a convenience; a set that cannot be listed again says nothing here.
  }
}

void TFormMain::BtnDelClick() {
  // The set being backed up or restored is not deleted under the running operation.
  if (running_ || ListBackupSets->ItemIndex() < 0) return;
  // The question names the set and says what stays; Enter and Escape keep it.
  TMessageRequest request;
  request.Title = "Deleting Backup Set";
  request.Text = "Delete the backup set \"" + ListBackupSets->String(ListBackupSets->ItemIndex()) +
                 "\"? Its archive and its history stay.";
  request.Kind = TMsgDlgType::mtConfirmation;
  request.Buttons = mbOK | mbCancel;
  request.Captions = {{mbOK, "&Delete"}};
  request.DefaultButton = mbCancel;
  if (Dialogs().MessageDialog(this, request) != TModalResult::mrOk) return;
  const std::string path = FileListBox1->FileName();
  if (!path.empty()) {
    platform::DeleteFile(path);  // a failure to delete is ignored
    // A new set of the same name must not find itself encrypted.
    platform::DeleteFile(EncryptionMarkPath(path));
  }
  EncryptSet1->setChecked(false);
  FileListBox1->Update();
  ListFiles->clear();
  Label3->setText(QStringLiteral("Files To Backup"));
  Label4->setText(QStringLiteral("Files To Restore"));
}

// The overloads pass the work on: this one supplies the time, the next the selected set's name,
// and the last writes the line. Taking the clock once keeps date and time from the same moment,
// even around midnight.
void TFormMain::AddtoHistory() { AddtoHistory(QDateTime::currentDateTime()); }

void TFormMain::AddtoHistory(const QDateTime& when) {
  const int row = ListBackupSets->ItemIndex();
  // Without a selected row the line is written with an empty set name.
  AddtoHistory(row < 0 ? std::string() : ListBackupSets->String(row), when);
}

void TFormMain::AddtoHistory(const std::string& setName, const QDateTime& when) {
  // The same formatting as kolvane-cli's, so a set backed up from either writes the same line.
  platform::DateParts parts;
  parts.Year = when.date().year();
  parts.Month = when.date().month();
  parts.Day = when.date().day();
  parts.Hour = when.time().hour();
  parts.Minute = when.time().minute();
  parts.Second = when.time().second();
  AddHistoryLine(HistoryFilePath(ProgramFolder), HistoryLineAt(setName, parts));
}

std::string TFormMain::SetFilePathOfSet() const {
  return FileListBox1->FileName();
}

// The row comes from the hidden list, which stays on the running set when the visible one is
// clicked. BackupTo must belong to that same row, as it does once FileListBox1Click has loaded the
// set. An empty result means that no set is chosen.
std::string TFormMain::ArchivePathOfSet() const {
  const int row = FileListBox1->ItemIndex();
  if (row < 0) return std::string();
  return ArchivePath(BackupTo, FileListBox1->String(row));
}

}  // namespace kolvane
