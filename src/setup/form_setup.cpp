/*
 * Runs the backup set editor, a tabbed dialog that gathers files, folders and wild cards into one
 * selection and saves it as a set file with its options. CurrentFolder is the shared source
 * folder: the folder dialog and the link pages change it, and the scan and the wild card read it.
 * Additions are merged into ListSelectedFiles, which stores the selection, and unsaved_ records
 * changes to it. Most handlers pass through a wrapper that ignores them while scanning_ is set,
 * since a scan processes events from inside a click. Controls must exist before the handlers are
 * connected.
 */
#include "setup/form_setup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "ui/application.h"
#include "app/core/backup_set.h"
#include "app/core/file_scan.h"
#include "app/core/help_file.h"
#include "platform/link_reader.h"
#include "app/core/set_editor.h"
#include "app/core/set_options.h"
#include "setup/exclude_page.h"
#include "setup/keep_versions.h"
#include "ui/display.h"
#include "ui/form_layout.h"
#include "ui/list_box.h"
#include "ui/panel.h"
#include "ui/pictures.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace kolvane {

// SetCaption draws the "&S" in step 7 as an underlined S. FormActivate searches steps 5 and 6 for
// the phrase "default: ... )" to put the real save folder in, so a change to its wording or blanks
// would make that search miss it without an error.
const char* const kSetupInstructions =
    "    If you know the files you want to backup, use the following procedure to save a backup set:\n"
    "       1. Click the FOLDERS button using BACKUP FROM option.\n"
    "       2. Select the desired folder, click OK.\n"
    "       3. Select desired files from the FILES IN FOLDER list.\n"
    "       4. If required, change the folder and repeat the process.\n"
    "       5. Using SAVE TO option, click the FOLDERS button . ( not required using default: A:\\ )\n"
    "       6. Select folder where your backup data will be saved. ( not required using default: A:\\ )\n"
    "       7. When finished, click the SAVE button, enter name ( example: Weekly Backup ), Click &Save. \n"
    "    Click F1 for more help";

const char* const kLinkInstructions =
    "    1. Select link from list to find folder/files in folder.\n"
    "    2. Verify link, then reset file archive attributes for selected folder\n"
    "    3. Use program functions to change datafiles, rescan files for attribute changes.\n"
    "    4. Select files from accessed files list, add to backup set.\n"
    "    5. Click F1 for help.";

namespace {

const QColor kBlue(0, 0, 255);

constexpr int kClientWidth = 632;
constexpr int kClientHeight = 426;
constexpr int kMinWidth = 320;
constexpr int kMinHeight = 240;
constexpr int kHelpWindow = 40;
constexpr int kHelpPage1 = 30;
constexpr int kHelpScreenAndLinks = 50;
// These are tab positions and must follow the order of the addTab calls in CreateControls. The
// Exclude tab is 4 and needs no name here: PageControl1Change treats an index from kPageVersions
// up as a page without the shared file lists.
constexpr int kPageSave = 0;
constexpr int kPageDesktop = 1;
constexpr int kPageStartMenu = 2;
constexpr int kPageVersions = 3;

constexpr const char* kFolderTitle = "Select folder and click OK";
constexpr const char* kSetFilter = "Backup Sets|*.bus";
constexpr const char* kSetExt = "bus";
constexpr const char* kLinkPatterns = "*.lnk;*.desktop";
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

QToolButton* MakePictureButton(QWidget* parent, const char* name, const QIcon& icon, const char* hint, int left,
                               int top, int width, int height) {
  auto* b = new QToolButton(parent);
  b->setIcon(icon);
  b->setIconSize(QSize(20, 20));
  b->setToolTip(QString::fromLatin1(hint));
  return Place(b, name, left, top, width, height);
}

// The caller creates the list, so that a TFileListBox can be passed as well; setParent then makes
// the parent its owner. An empty hint sets no tooltip.
TListBox* MakeList(QWidget* parent, const char* name, const char* hint, int left, int top, int width, int height,
                   int fontPixels, int rowPixels, TListBox* list) {
  list->setParent(parent);
  list->setFont(PixelFont("Arial", fontPixels));
  list->SetRowHeight(rowPixels);
  if (*hint) list->setToolTip(QString::fromLatin1(hint));
  return Place(list, name, left, top, width, height);
}

// The picture of "screen by date": a calendar leaf.
QIcon CalendarPicture() {
  QPixmap pixmap(22, 22);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawRect(3, 4, 16, 15);
  p.fillRect(QRect(3, 4, 16, 4), QColor(0, 128, 0));
  p.setPen(Qt::black);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) p.drawPoint(6 + c * 3, 10 + r * 3);
  return QIcon(pixmap);
}

// The locale's order, letter case ignored; two entries are the same only when their texts
// fold to the same. One collator serves a whole merge.
TEntryCompare LocaleCompare() {
  // Held by a shared pointer, so that copies of the returned comparison use the same collator.
  auto collator = std::make_shared<QCollator>(QLocale());
  return [collator](const std::string& a, const std::string& b) {
    const QString x = DisplayText(a).toCaseFolded();
    const QString y = DisplayText(b).toCaseFolded();
    // Settled before the collator is asked: "C:\DATA" and "c:\data" fold to the same text, give 0
    // and count as one entry.
    if (x == y) return 0;
    const int c = collator->compare(x, y);
    if (c != 0) return c < 0 ? -1 : 1;
    // The collator may rank two different texts as equal. Plain string order then separates them,
    // because a 0 here would say that they are the same entry.
    return x < y ? -1 : 1;
  };
}

// An auto-sized label grows with its text, as the toolkit's labels do.
void SetAutoText(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();
}

// The locale adds its group separators: 1234567 shows as 1,234,567 in US English.
std::string FormatBytes(int64_t bytes) { return QLocale().toString(static_cast<qlonglong>(bytes)).toStdString(); }

}  // namespace

TCaptionLabel::TCaptionLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::RichText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TCaptionLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  // Blanks kept, line feeds as breaks, "&x" drawn as an underlined x ("&&" as "&").
  QString html;
  const QString text = DisplayText(caption);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('&') && i + 1 < text.size()) {
      // ++i steps over the character after the ampersand, so that it is not handled a second time.
      // An ampersand at the very end has no next character; it falls to the last branch and shows
      // as itself.
      const QChar next = text[++i];
      html += next == QLatin1Char('&') ? QStringLiteral("&amp;") : QStringLiteral("<u>") + QString(next).toHtmlEscaped() + QStringLiteral("</u>");
    } else if (c == QLatin1Char('\n')) {
      html += QStringLiteral("<br>");
    } else {
      html += QString(c).toHtmlEscaped();
    }
  }
  // Rich text would otherwise fold the runs of blanks that indent the numbered steps into one.
  setText(QStringLiteral("<div style=\"white-space:pre\">") + html + QStringLiteral("</div>"));
}

void TDateField::mouseReleaseEvent(QMouseEvent* event) {
  // The base class goes first, so that the line edit has finished with the mouse before Click can
  // open the date dialog from inside this event.
  QLineEdit::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) emit Click();
}

TFormSetup::TFormSetup(QWidget* owner, std::function<void()> rereadSets)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      rereadSets_(std::move(rereadSets)) {
  setObjectName(QStringLiteral("FormSetup"));
  setWindowTitle(QStringLiteral("Kolvane Setup"));
  setFont(PixelFont("Arial", 11));
  setSizeGripEnabled(true);
  // Sizeable; below its layout's size (a small screen) the pages scroll, but it never
  // shrinks to a title bar.
  setMinimumSize(kMinWidth, kMinHeight);
  resize(kClientWidth, kClientHeight);
  ProgramFolder = platform::IncludeTrailingBackslash(platform::ProgramFolder());
  OpenLink = [](const std::string& target) { platform::ShellOpen(target); };
  // These two requests serve as templates: BtnSaveClick and BtnEditClick work on copies, and a
  // file name is written back only after the user has chosen one.
  SaveDialog1.Filter = OpenDialog1.Filter = kSetFilter;
  SaveDialog1.DefaultExt = OpenDialog1.DefaultExt = kSetExt;
  SaveDialog1.OverwritePrompt = true;
  SaveDialog1.HideReadOnly = OpenDialog1.HideReadOnly = true;
  // The order is needed: the handlers are connected to controls that must exist by then, and
  // FormCreate and FormActivate size, place and fill what was created.
  CreateControls();
  ConnectHandlers();
  // The lambda reads HelpContext when it is called, so the help key follows whatever page or view
  // set it last.
  new THelpKeyFilter(this, [this] { return HelpContext; });
  FormCreate();
  FormActivate();
}

TFormSetup::~TFormSetup() = default;

void TFormSetup::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("PagesScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  layout->addWidget(scroll);
  PageControl1 = new QTabWidget(scroll);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  // The controls sit at fixed coordinates, so the tab widget keeps at least the layout's 632 by
  // 426. In a smaller window the scroll area shows its bars, in a larger one it lets the pages
  // grow.
  PageControl1->setMinimumSize(kClientWidth, kClientHeight);
  scroll->setWidget(PageControl1);
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  PageControl1->addTab(TabSheet1, QStringLiteral("Save Backup Sets"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Desktop Accessed Programs"));
  PageControl1->addTab(TabSheet3, QStringLiteral("Start Menu Accessed Programs"));
  // Made without a parent: addTab takes the page over, and the tab widget owns it from then on.
  TabVersions = new TKeepVersionsPage(nullptr);
  PageControl1->addTab(TabVersions, QStringLiteral("Versions"));
  TabExclude = new TExcludePage(nullptr);
  PageControl1->addTab(TabExclude, QStringLiteral("Exclude"));
  // eventFilter uses this to notice that the tab bar got the focus, and sets the help context
  // then.
  PageControl1->tabBar()->installEventFilter(this);
  CreatePage1();
  CreateScreenByDate();
  CreateFileSelection();
  CreateLinkGroup();
  PageControl1->setCurrentIndex(kPageSave);
}

void TFormSetup::CreatePage1() {
  Panel2 = Place(new TPanel(TabSheet1, TBevel::bvLowered), "Panel2", 31, 8, 567, 134);
  Panel2->setLineWidth(2);
  Label6 = new TCaptionLabel(Panel2);
  Label6->setObjectName(QStringLiteral("Label6"));
  Label6->setGeometry(Panel2->contentsRect());
  Label6->setAutoFillBackground(true);

  GroupBox3 = Place(new TGroupBox(TabSheet1), "GroupBox3", 10, 148, 609, 56);
  // RB1 and RB2 exclude each other because they share a parent. BtnFoldClick asks RB1 whether the
  // chosen folder is the source or the place to save to.
  RB1 = Place(new QRadioButton(GroupBox3), "RB1", 8, 14);
  RB1->setChecked(true);
  const QFont blueBold = PixelFont("Arial", 13, true);
  Panel4 = Place(new TPanel(GroupBox3, TBevel::bvNone, Qt::AlignLeft), "Panel4", 40, 14, 563, 16);
  Panel4->setFont(blueBold);
  SetTextColour(Panel4, kBlue, TStandIn::siLinkThenText);
  RB2 = Place(new QRadioButton(GroupBox3), "RB2", 8, 34);
  Label8 = new QLabel(QStringLiteral("Save To:"), GroupBox3);
  Label8->setFont(blueBold);
  SetTextColour(Label8, kBlue, TStandIn::siLinkThenText);
  Place(Label8, "Label8", 40, 34);
  PnlSaveFolder = Place(new TPanel(GroupBox3, TBevel::bvNone, Qt::AlignLeft), "PnlSaveFolder", 120, 34, 485, 16);
  PnlSaveFolder->setFont(blueBold);
  SetTextColour(PnlSaveFolder, kBlue, TStandIn::siLinkThenText);
  PnlSaveFolder->setText(QString::fromLatin1(kFloppyDestination));

  BtnFold = MakeButton(TabSheet1, "BtnFold", "Folders", "select new folder", 32, 212, 72, 33);
  BtnAll = MakeButton(TabSheet1, "BtnAll", "Select All", "select all folder files", 112, 212, 72, 33);
  // At 196, as designed, the caption ran 5 pixels into the "Wild card" frame at 302 in the
  // faces standing in for Arial; 8 pixels to the left it ends before the frame and still
  // clears "Select All". Only the box and its caption are its width.
  CheckBox2 = Place(new QCheckBox(QStringLiteral("Include Subfolders"), TabSheet1), "CheckBox2", 188, 220);
  CheckBox2->resize(CheckBox2->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, CheckBox2) +
                        CheckBox2->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, CheckBox2) +
                        CheckBox2->fontMetrics().horizontalAdvance(CheckBox2->text()) + 1,
                    17);
  CheckBox2->setChecked(true);
  GroupBox5 = Place(new TGroupBox(QStringLiteral("Wild card"), TabSheet1), "GroupBox5", 302, 206, 97, 41);
  GroupBox5->setToolTip(QStringLiteral("wild card file selection"));
  BtnWildCard = Place(new QToolButton(GroupBox5), "BtnWildCard", 16, 12, 22, 22);
  BtnWildCard->setText(QStringLiteral("*."));
  BtnWildCard->setAutoRaise(true);  // a flat button
  EditWildCard = Place(new QLineEdit(QStringLiteral("*"), GroupBox5), "EditWildCard", 48, 11, 32, 22);
  EditWildCard->setMaxLength(4);
  EditWildCard->setFont(PixelFont("Arial", 12));
  EditWildCard->setToolTip(QStringLiteral("enter wild card file extension"));
  BtnSave = MakeButton(TabSheet1, "BtnSave", "Save", "save selected files as backup set", 407, 212, 60, 33);
  BtnScreen = MakePictureButton(TabSheet1, "BtnScreen", CalendarPicture(), "screen folder files by date", 470, 212, 30, 33);
  BtnEdit = MakePictureButton(TabSheet1, "BtnEdit", Picture(TPicture::pcBook), "selected backup set to edit", 504, 212, 30, 33);
  BtnClear = MakePictureButton(TabSheet1, "BtnClear", Picture(TPicture::pcErase), "clear selected files", 536, 212, 30, 33);
  BitExit = MakePictureButton(TabSheet1, "BitExit", Picture(TPicture::pcExit), "finished with setup", 569, 212, 30, 33);
  Label10 = MakePlainLabel(TabSheet1, "Label10", "", 40, 388, 438, 14);
}

void TFormSetup::CreateScreenByDate() {
  // Lies over Panel2 on the same page: from 2 it reaches down to 147, past the panel's end at 142
  // and just short of GroupBox3 at 148. That is why it fills its background and BtnScreenClick
  // raises it.
  GroupBox4 = Place(new TGroupBox(QStringLiteral("Screen by Date"), TabSheet1), "GroupBox4", 31, 2, 567, 145);
  GroupBox4->setAutoFillBackground(true);
  Label9 = MakePlainLabel(GroupBox4, "Label9", "", 16, 18, 337, 14);
  Label12 = MakePlainLabel(GroupBox4, "Label12", "Show files created or modified since:", 36, 36);
  EditDate = Place(new TDateField(GroupBox4), "EditDate", 226, 32, 70, 22);
  // Read-only because a scan takes its date from ScanDate and not from this text. A click on the
  // field opens the choice of a date.
  EditDate->setReadOnly(true);
  EditDate->setCursor(Qt::ForbiddenCursor);
  BtnFind = MakeButton(GroupBox4, "BtnFind", "Scan", "scan folders for files", 48, 62, 74, 33);
  BtnAbort = MakeButton(GroupBox4, "BtnAbort", "Abort", "stop scanning folders", 135, 62, 74, 33);
  BtnNew = MakeButton(GroupBox4, "BtnNew", "New Date", "select new scan date", 222, 62, 74, 33);
  CheckBox1 = Place(new QCheckBox(QStringLiteral("Include Subfolders"), GroupBox4), "CheckBox1", 32, 104, 110, 17);
  // Keeps the 110 pixels of the layout, or takes more when the font needs them for the caption.
  CheckBox1->resize(std::max(110, CheckBox1->sizeHint().width()), 17);
  BtnClose = MakeButton(GroupBox4, "BtnClose", "Close", "close screen by date view", 167, 102, 56, 33);
  BtnAll2 = MakeButton(GroupBox4, "BtnAll2", "All", "select all new/modified files", 238, 102, 56, 33);
  Label5 = MakePlainLabel(GroupBox4, "Label5", "New/Modified Files", 380, 18);
  ScreenList = MakeList(GroupBox4, "ScreenList", "click to add to selected files", 320, 40, 225, 90, 9, 12, new TListBox);
  ScreenList->SetShowsPaths(true);
  GroupBox4->hide();
}

void TFormSetup::CreateFileSelection() {
  // Starts on the first page. PageControl1Change carries the group to the two link pages and back,
  // so one set of lists serves all three.
  GroupBox1 = Place(new TGroupBox(QStringLiteral("File Selection"), TabSheet1), "GroupBox1", 31, 246, 567, 140);
  Label4 = MakePlainLabel(GroupBox1, "Label4", "Files in Folder", 30, 18);
  // The cast holds because MakeList returns the very list it was given, and that one is created
  // here as a TFileListBox.
  FileListBox1 = static_cast<TFileListBox*>(
      MakeList(GroupBox1, "FileListBox1", "click file to select", 15, 40, 129, 89, 9, 12, new TFileListBox));
  Label1 = MakePlainLabel(GroupBox1, "Label1", "Accessed Files", 176, 18);
  FileListBox2 = static_cast<TFileListBox*>(
      MakeList(GroupBox1, "FileListBox2", "files with archive bit set", 159, 40, 129, 89, 9, 12, new TFileListBox));
  FileListBox2->SetAttributeFilter(platform::faArchive | platform::faReadOnly);
  Label7 = MakePlainLabel(GroupBox1, "Label7", "Selected Files", 303, 18, 249, 14);
  Label7->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  ListSelectedFiles = MakeList(GroupBox1, "ListSelectedFiles", "click file to delete selection", 303, 40, 249, 89, 9,
                               12, new TListBox);
  ListSelectedFiles->SetShowsPaths(true);
}

void TFormSetup::CreateLinkGroup() {
  Panel3 = Place(new TPanel(TabSheet2, TBevel::bvLowered), "Panel3", 31, 8, 567, 73);
  Label11 = new TCaptionLabel(Panel3);
  Label11->setObjectName(QStringLiteral("Label11"));
  Label11->setGeometry(Panel3->contentsRect());
  Label11->setAutoFillBackground(true);
  GroupBox2 = Place(new TGroupBox(QStringLiteral("Link Files"), TabSheet2), "GroupBox2", 31, 90, 567, 155);
  GroupBox2->setFont(PixelFont("Arial", 11));
  Panel1 = Place(new TPanel(GroupBox2, TBevel::bvNone, Qt::AlignLeft), "Panel1", 2, 16, 563, 16);
  Panel1->setFont(PixelFont("Arial", 13, true));
  SetTextColour(Panel1, kBlue, TStandIn::siLinkThenText);
  ListBox1 = MakeList(GroupBox2, "ListBox1", "", 19, 36, 529, 74, 11, 14, new TListBox);
  ListBox1->SetShowsPaths(true);
  BtnTestLink = MakeButton(GroupBox2, "BtnTestLink", "Test Link", "", 91, 120, 97, 28);
  // Off until ListBox1Click has picked a link. BtnTestLinkClick turns it off again, so a link has
  // to be picked anew before each test.
  BtnTestLink->setEnabled(false);
  BtnReset = MakeButton(GroupBox2, "BtnReset", "Reset Attributes", "cancels archive bit", 235, 120, 97, 28);
  Btnrefresh = MakeButton(GroupBox2, "Btnrefresh", "Rescan", "re-reads link file", 379, 120, 97, 28);
}

void TFormSetup::ConnectHandlers() {
  // While a scan lets messages run, only "Abort" acts.
  auto on = [this](void (TFormSetup::*handler)()) {
    // scanning_ is tested when the signal arrives, not when it is connected. A click during a scan
    // is dropped, not kept for later.
    return [this, handler] {
      if (scanning_) return;
      RunHandler(this, [this, handler] { (this->*handler)(); });
    };
  };
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
    if (scanning_) {
      // The tab widget has already switched when this signal comes, so the former page is put
      // back. The blocker keeps that step from sending the signal again.
      QSignalBlocker block(PageControl1);
      PageControl1->setCurrentIndex(page_);
      return;
    }
    // Stored before the handler runs, because PageControl1Change reads page_ and not the index.
    page_ = index;
    RunHandler(this, [this] { PageControl1Change(); });
  });
  connect(BtnFold, &QPushButton::clicked, this, on(&TFormSetup::BtnFoldClick));
  connect(BtnSave, &QPushButton::clicked, this, on(&TFormSetup::BtnSaveClick));
  connect(BtnEdit, &QToolButton::clicked, this, on(&TFormSetup::BtnEditClick));
  connect(BtnClear, &QToolButton::clicked, this, on(&TFormSetup::BtnClearClick));
  connect(BitExit, &QToolButton::clicked, this, on(&TFormSetup::BitExitClick));
  connect(FileListBox1, &TListBox::Click, this, on(&TFormSetup::FileListBox1Click));
  connect(FileListBox1, &TFileListBox::Change, this, on(&TFormSetup::FileListBox1Change));
  connect(ListSelectedFiles, &TListBox::Click, this, on(&TFormSetup::ListSelectedFilesClick));
  connect(FileListBox2, &TListBox::Click, this, on(&TFormSetup::FileListBox2Click));
  connect(FileListBox2, &TFileListBox::Change, this, on(&TFormSetup::FileListBox2Change));
  connect(BtnAll, &QPushButton::clicked, this, on(&TFormSetup::BtnAllClick));
  connect(BtnWildCard, &QToolButton::clicked, this, on(&TFormSetup::BtnWildCardClick));
  connect(BtnScreen, &QToolButton::clicked, this, on(&TFormSetup::BtnScreenClick));
  connect(BtnFind, &QPushButton::clicked, this, on(&TFormSetup::BtnFindClick));
  // Connected without the wrapper, which would drop the click in the one state where it matters.
  connect(BtnAbort, &QPushButton::clicked, this, [this] { BtnAbortClick(); });
  connect(BtnNew, &QPushButton::clicked, this, on(&TFormSetup::BtnNewClick));
  connect(EditDate, &TDateField::Click, this, on(&TFormSetup::EditDateClick));
  connect(ScreenList, &TListBox::Click, this, on(&TFormSetup::ScreenListClick));
  connect(BtnAll2, &QPushButton::clicked, this, on(&TFormSetup::BtnAll2Click));
  connect(BtnClose, &QPushButton::clicked, this, on(&TFormSetup::BtnCloseClick));
  connect(ListBox1, &TListBox::Click, this, on(&TFormSetup::ListBox1Click));
  // Rescan runs the click handler again for the current row, so the link file is read afresh and
  // both file lists are set again.
  connect(Btnrefresh, &QPushButton::clicked, this, on(&TFormSetup::ListBox1Click));
  connect(BtnTestLink, &QPushButton::clicked, this, on(&TFormSetup::BtnTestLinkClick));
  connect(BtnReset, &QPushButton::clicked, this, on(&TFormSetup::BtnResetClick));
}

void TFormSetup::FormCreate() {
  // The editor opens over the main window, as large as it, but set off down and right so the
  // window it came from still shows that it is there.
  constexpr int kCascade = 32;
  if (QWidget* owner = parentWidget()) {
    // Takes the larger value of each dimension, so an owner smaller than the layout's 632 by 426
    // does not shrink the editor below it.
    resize(owner->size().expandedTo(QSize(kClientWidth, kClientHeight)));
    move(owner->pos() + QPoint(kCascade, kCascade));
  }
  // Set off, it may run past the screen's edge: it is pulled back, never placed off it.
  FitOnScreen(this);
  HelpContext = kHelpPage1;
}

void TFormSetup::FormActivate() {
  const std::string current = platform::GetCurrentDir();
  FileListBox1->SetDirectory(current);
  FileListBox2->SetDirectory(current);
  // ScanDate is the value a scan uses, and EditDate only shows it. The first date offered lies 30
  // days back.
  ScanDate = QDate::currentDate().addDays(-30);
  EditDate->setText(QLocale().toString(ScanDate, QLocale::ShortFormat));
  CurrentFolder = ListFolder();
  SaveToFolder = DefaultSaveFolder();
  // SaveToFolder keeps the full path, while the panel gets a text fitted to a width of 400. The
  // panel's text must therefore not be read back as the folder.
  PnlSaveFolder->setText(QStr(FitPathToWindow(SaveToFolder, 400, PnlSaveFolder)));
  ShowBackupFrom();
  // The instruction box is a note, in the tooltip's colours on a light desktop; a dark one's
  // tooltip yellow would glare, so there it takes the theme's alternate base.
  for (TCaptionLabel* label : {Label6, Label11}) {
    QPalette pal = label->palette();
    // Lightness runs from 0 to 255, so a value below 128 lies in the darker half.
    const bool dark = pal.color(QPalette::Window).lightness() < 128;
    pal.setColor(QPalette::Window, pal.color(dark ? QPalette::AlternateBase : QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, pal.color(dark ? QPalette::Text : QPalette::ToolTipText));
    label->setPalette(pal);
  }
  // The instructions name the default the editor really starts with.
  std::string instructions = kSetupInstructions;
  const std::string floppy = std::string("default: ") + kFloppyDestination + " )";
  const std::string shown = "default: " + platform::ShownPath(SaveToFolder) + " )";
  // Nothing is replaced when the floppy is the save folder. Each new search starts at +
  // shown.size(), behind the text just put in, so a replacement is not searched again and the loop
  // comes to an end.
  for (size_t at = instructions.find(floppy); SaveToFolder != kFloppyDestination && at != std::string::npos;
       at = instructions.find(floppy, at + shown.size()))
    instructions.replace(at, floppy.size(), shown);
  Label6->SetCaption(instructions);
  Label11->SetCaption(kLinkInstructions);
}

std::string TFormSetup::DefaultSaveFolder() const {
  // The floppy where there is one; else "Backups" in the home folder, so that a first set
  // does not point at a drive that is not there.
  if (platform::DirectoryExists(kFloppyDestination)) return kFloppyDestination;
  // The conversion may give nothing; the floppy destination is then returned although it was not
  // found.
  if (auto home = platform::ToWindowsPath(QDir::homePath().toStdString() + "/Backups")) return *home;
  return kFloppyDestination;
}

void TFormSetup::FormClose() {
  // The window is a scoped object of the command that opened it; closing it ends its life.
}

std::string TFormSetup::ListFolder() const {
  const std::string& dir = FileListBox1->Directory();
  // A drive root such as "C:\" has three characters and keeps its backslash, since "C:" alone
  // means the current folder of that drive. A longer path is given without one.
  return dir.size() > 3 ? platform::ExcludeTrailingBackslash(dir) : dir;
}

void TFormSetup::ShowBackupFrom() {
  // Asks the list for its folder, so the panel names the folder whose files are on show.
  Panel4->setText(QStr("Backup From:     " + FitPathToWindow(ListFolder(), 340, Panel4)));
}

void TFormSetup::PageControl1Change() {
  HelpContext = kHelpWindow;
  if (page_ >= kPageVersions) return;  // pages of their own: no file lists on them
  QWidget* sheet = PageControl1->currentWidget();
  // setParent hides a widget and moves it to the corner of its new parent, so the position is
  // saved and set again, and show() is called. A widget already on this page is left as it is.
  auto moveTo = [sheet](QWidget* w) {
    if (w->parentWidget() == sheet) return;
    const QPoint at = w->pos();
    w->setParent(sheet);
    w->move(at);
    w->show();
  };
  moveTo(GroupBox1);
  // The date view belongs to the first page and does not stay open across a change of pages.
  // Unlike BtnCloseClick, this keeps the rows of ScreenList.
  GroupBox4->hide();
  if (page_ == kPageSave) Label10->show();
  SetListScrollWidth(ListSelectedFiles);
  ShowBackupFrom();
  if (page_ == kPageDesktop || page_ == kPageStartMenu) {
    moveTo(GroupBox2);
    moveTo(Panel3);
    // Comes last because it sets its own help context over the one set above. The folder is
    // searched again at each visit, so new links turn up.
    FindLinkFiles(page_);
  }
}

void TFormSetup::PageControl1Enter() { HelpContext = kHelpWindow; }

bool TFormSetup::eventFilter(QObject* watched, QEvent* event) {
  // Only watches: the event goes on to the base class, and the tab bar still gets its focus.
  if (watched == PageControl1->tabBar() && event->type() == QEvent::FocusIn) PageControl1Enter();
  return QDialog::eventFilter(watched, event);
}

void TFormSetup::BtnFoldClick() {
  std::string chosen;
  if (!Dialogs().SelectFolder(this, kFolderTitle, ListFolder(), chosen)) return;
  if (RB1->isChecked()) {
    // Tested before anything is changed, so an error leaves the former folder in place in
    // CurrentFolder, the lists and the panel.
    if (!platform::DirectoryExists(chosen)) throw platform::EOSError(platform::ERROR_PATH_NOT_FOUND, chosen);
    CurrentFolder = chosen;
    // A folder chosen by hand lifts the block that a link without a usable file puts on "Reset
    // Attributes".
    resetBlocked_ = false;
    FileListBox1->SetDirectory(chosen);
    FileListBox2->SetDirectory(chosen);
    ShowBackupFrom();
    // Panel1 names the folder of the link chosen last, which is no longer the current one.
    Panel1->clear();
    ShowAccessedCount();
  } else {
    PnlSaveFolder->setText(QStr(FitPathToWindow(chosen, 400, PnlSaveFolder)));
    SaveToFolder = chosen;
  }
}

void TFormSetup::SetSelection(const std::vector<std::string>& entries) {
  // Set on each call, even when the entries are the same as before. BtnEditClick clears it
  // afterwards for a set it has just read.
  unsaved_ = true;
  // Painting is held back while the rows are cleared and added one by one, so that a long list
  // does not flicker.
  ListSelectedFiles->setUpdatesEnabled(false);
  ListSelectedFiles->clear();
  for (const std::string& e : entries) ListSelectedFiles->AddString(e);
  ListSelectedFiles->setUpdatesEnabled(true);
  SetListScrollWidth(ListSelectedFiles);
}

void TFormSetup::MergeIntoSelection(const std::vector<std::string>& added) {
  // The merged entries are complete before SetSelection clears the list they were read from.
  // LocaleCompare decides which entries count as the same.
  SetSelection(MergeEntries(ListSelectedFiles->Strings(), added, LocaleCompare()));
}

void TFormSetup::ShowTotals() {
  const TEntryTotals totals = CountSelection(ListSelectedFiles->Strings());
  Label7->setText(QStr(BackupTotalsLine(totals.Files, FormatBytes(totals.Bytes))));
}

void TFormSetup::ShowAccessedCount() {
  SetAutoText(Label1, QStringLiteral("Accessed Files - %1").arg(FileListBox2->count()));
}

void TFormSetup::FileListBox1Click() {
  const int row = FileListBox1->ItemIndex();
  if (row < 0) return;
  {
    TBusyCursor busy;
    MergeIntoSelection({JoinPath(FileListBox1->Directory(), FileListBox1->String(row))});
  }
  ShowTotals();
}

void TFormSetup::FileListBox1Change() {
  SetListScrollWidth(FileListBox1);
  SetAutoText(Label4, QStringLiteral("Files in Folder - %1").arg(FileListBox1->count()));
  ShowTotals();
}

void TFormSetup::ListSelectedFilesClick() {
  const int row = ListSelectedFiles->ItemIndex();
  if (row >= 0) {
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete ListSelectedFiles->takeItem(row);
    unsaved_ = true;
  }
  // Leaves no row current, so that the entry moving up into the gap is not taken for the next one
  // chosen.
  ListSelectedFiles->SetItemIndex(-1);
  SetListScrollWidth(ListSelectedFiles);
  ShowTotals();
}

void TFormSetup::FileListBox2Click() {
  const int row = FileListBox2->ItemIndex();
  if (row < 0) return;
  TBusyCursor busy;
  MergeIntoSelection({JoinPath(FileListBox2->Directory(), FileListBox2->String(row))});
  ShowTotals();
}

void TFormSetup::FileListBox2Change() {
  SetListScrollWidth(FileListBox2);
  ShowAccessedCount();
  ShowTotals();
}

void TFormSetup::BtnSaveClick() {
  if (ListSelectedFiles->count() == 0) {
    MessageBox(this, "Please select files for backup set.", "No Files Selected", TMsgDlgType::mtInformation, mbOK);
    return;
  }
  // Tested before the file dialog, so that nothing is written while the counts are not valid. The
  // page is switched first, and the user sees the counts behind the message.
  if (!TabVersions->Valid()) {
    PageControl1->setCurrentIndex(kPageVersions);
    MessageBox(this, "The versions to keep are all 0: only the newest version would be kept. Set a count above 0.",
               "Keep Versions", TMsgDlgType::mtInformation, mbOK);
    return;
  }
  if (!platform::SetCurrentDir(ProgramFolder)) platform::RaiseLastOSError(ProgramFolder);
  SaveDialog1.InitialDir = ProgramFolder;
  // A copy, so that a cancelled dialog leaves the stored request as it was.
  TFileDialogRequest request = SaveDialog1;
  if (!Dialogs().SaveFile(this, request)) return;
  // The home folder's "Backups", the default where no floppy is, is made with the set.
  if (SaveToFolder == DefaultSaveFolder() && SaveToFolder != kFloppyDestination && !platform::DirectoryExists(SaveToFolder))
    platform::ForceDirectories(SaveToFolder);
  WriteBackupSet(request.FileName, SaveToFolder, ListSelectedFiles->Strings());
  // The options already beside the set file are read first, so the two pages change what is there
  // instead of starting from nothing.
  TSetOptions options = ReadSetOptions(request.FileName);
  // The flag is true when the target is the set last opened for editing. For another name the
  // exclude page writes its patterns even without an edit, provided that it was loaded.
  TabVersions->StoreInto(options, request.FileName == OpenDialog1.FileName);
  TabExclude->StoreInto(options, request.FileName == OpenDialog1.FileName);
  WriteSetOptions(request.FileName, options);
  SaveDialog1.FileName = request.FileName;
  // Reached only when nothing above has thrown; a save that failed leaves the flag as it was. The
  // owner rereads its sets after that, when both files are written.
  unsaved_ = false;
  if (rereadSets_) rereadSets_();
}

void TFormSetup::BtnEditClick() {
  if (!platform::SetCurrentDir(ProgramFolder)) platform::RaiseLastOSError(ProgramFolder);
  OpenDialog1.InitialDir = ProgramFolder;
  TFileDialogRequest request = OpenDialog1;
  if (!Dialogs().OpenFile(this, request)) return;
  ListSelectedFiles->clear();
  SetListScrollWidth(ListSelectedFiles);
  const TLoadedSet set = ReadSetForEditing(request.FileName);
  SaveDialog1.FileName = request.FileName;
  OpenDialog1.FileName = request.FileName;
  // A set without a destination leaves the present save folder in place.
  if (set.HasDestination) {
    SaveToFolder = set.Destination;
    PnlSaveFolder->setText(DisplayText(FitPathToWindow(set.Destination, 400, PnlSaveFolder)));
  }
  SetSelection(set.Entries);
  // Has to follow SetSelection, which sets the flag: a set just read has no changes yet.
  unsaved_ = false;
  // The totals came with the loaded set, so the entries need not be counted again here.
  Label7->setText(QStr(BackupTotalsLine(set.Files, FormatBytes(set.Bytes))));
  try {
    const TSetOptions options = ReadSetOptions(request.FileName);
    TabVersions->ShowPolicyOf(options);
    TabExclude->ShowPatternsOf(options);
  } catch (const std::exception& e) {
    TabVersions->ShowDamaged(e.what());
  }
}

void TFormSetup::BtnClearClick() {
  // Clearing an empty list changes nothing, so it does not raise the flag; a flag already set
  // stays set.
  unsaved_ = unsaved_ || ListSelectedFiles->count() > 0;
  ListSelectedFiles->clear();
  Label7->setText(QStringLiteral("Selected Files - 0"));
  SetListScrollWidth(ListSelectedFiles);
}

// For a visible QDialog close() leads to reject(), so FormClose runs for this button too.
void TFormSetup::BitExitClick() { close(); }

void TFormSetup::BtnAllClick() {
  TBusyCursor busy;
  if (CheckBox2->isChecked()) {
    // The folder with its sub-folders stays one folder entry, so files made later in the
    // tree are backed up too; a list of today's files would leave them out without a word.
    MergeIntoSelection({FolderEntry(CurrentFolder)});
    ShowTotals();
    return;
  }
  // One merge takes all names and the list is rebuilt once. MergeIntoSelection for each file would
  // clear and fill it again every time.
  TMergeList merge(LocaleCompare());
  merge.AddAll(ListSelectedFiles->Strings());
  for (const std::string& name : FileListBox1->Strings()) merge.Add(JoinPath(CurrentFolder, name));
  SetSelection(merge.Entries());
  Label7->setText(QStringLiteral("Selected Files - %1").arg(ListSelectedFiles->count()));
}

void TFormSetup::BtnWildCardClick() {
  // With "txt" in the box the name part is "*.txt", and the initial "*" gives "*.*". The pattern
  // is stored as one entry and not expanded into files here.
  const std::string entry = JoinPath(CurrentFolder, "*." + EditWildCard->text().toStdString());
  TBusyCursor busy;
  MergeIntoSelection({entry});
  ShowTotals();
}

// Runs ScanFolder within the calling handler and returns its result. The window stays responsive
// because the Continue hook processes events. Files are passed to `add` during the scan, so what
// was found before an abort stays with the caller.
bool TFormSetup::ScanDrive(const std::string& folder, const std::function<void(const std::string&)>& add,
                           platform::TDateTime cutoff) {
  // Cleared at the start, or an "Abort" pressed while no scan was running would stop this one at
  // its first check.
  AbortScan = false;
  // From here on the wrapped handlers do nothing, which keeps processEvents from starting a second
  // scan inside this one.
  scanning_ = true;
  bool whole = false;
  TScanHooks hooks;
  hooks.Add = add;
  hooks.EnterFolder = [this](const std::string& f) {
    Label9->setText(DisplayText(platform::ShownPath(f)));
    Label10->setText(DisplayText(platform::ShownPath(f)));
  };
  hooks.Continue = [this] {
    // Once a folder: repaint, and let "Abort" be pressed.
    QApplication::processEvents();
    // Three things stop a scan: the Abort button, a close asked for through reject(), and the end
    // of the application.
    return !AbortScan && !closePending_ && !QCoreApplication::closingDown();
  };
  try {
    TBusyCursor busy;
    whole = ScanFolder(folder, cutoff, hooks);
  } catch (...) {
    // Without this reset the wrapped handlers would go on ignoring clicks after a scan that
    // failed. The exception itself is passed on to the caller.
    scanning_ = false;
    Label9->clear();
    Label10->clear();
    throw;
  }
  scanning_ = false;
  Label9->clear();
  Label10->clear();
  // A close asked for during the scan happens once the caller has used what was found.
  if (closePending_) QTimer::singleShot(0, this, [this] { close(); });
  return whole;
}

void TFormSetup::BtnScreenClick() {
  GroupBox4->show();
  GroupBox4->raise();
  Label10->hide();
  HelpContext = kHelpScreenAndLinks;
}

void TFormSetup::BtnNewClick() {
  QDate date = ScanDate;
  // A cancelled or invalid choice keeps the former date, and the field then shows that one again.
  if (Dialogs().PickDate(EditDate, date) && date.isValid()) ScanDate = date;
  EditDate->setText(QLocale().toString(ScanDate, QLocale::ShortFormat));
}

void TFormSetup::EditDateClick() { BtnNew->click(); }

void TFormSetup::BtnFindClick() {
  TBusyCursor busy;
  const std::string folder = JoinPath(CurrentFolder, "");
  ScreenList->clear();
  // The date field is written in the short format, whose two-digit year would read back
  // in the wrong century; the date it shows is kept beside it.
  const platform::TDateTime cutoff = CutoffOfDate(ScanDate.year(), ScanDate.month(), ScanDate.day());
  // With sub-folders the rows appear while the scan runs, and it can be aborted. ScanOneFolder
  // returns its list in one piece and takes no hooks, so "Abort" has no part in it.
  if (CheckBox1->isChecked()) {
    ScanDrive(folder, [this](const std::string& path) { ScreenList->AddString(path); }, cutoff);
  } else {
    for (const std::string& path : ScanOneFolder(folder, cutoff)) ScreenList->AddString(path);
  }
  SetListScrollWidth(ScreenList);
  SetAutoText(Label5, QStringLiteral("New/Modified Files - %1").arg(ScreenList->count()));
}

// Sets a flag and nothing more. The scan sees it at its next Continue call, so the folder being
// read is finished first.
void TFormSetup::BtnAbortClick() { AbortScan = true; }

void TFormSetup::ScreenListClick() {
  const int row = ScreenList->ItemIndex();
  if (row < 0) return;
  TBusyCursor busy;
  // Adds the row to the selection and leaves ScreenList as it is. A second click on the row merges
  // the same path again.
  MergeIntoSelection({ScreenList->String(row)});
  ShowTotals();
}

void TFormSetup::BtnAll2Click() {
  TBusyCursor busy;
  MergeIntoSelection(ScreenList->Strings());
  Label7->setText(QStringLiteral("Selected Files - %1").arg(ListSelectedFiles->count()));
}

void TFormSetup::BtnCloseClick() {
  GroupBox4->hide();
  Label10->show();
  ScreenList->clear();
}

std::string TFormSetup::GetDesktopFolder() const {
  platform::TRegistry reg(platform::RootKey::HKEY_CURRENT_USER);
  // An empty string stands for a key that could not be opened. FindLinkFiles has its own wording
  // in the title for an empty folder.
  if (!reg.OpenKeyReadOnly(kShellFolders)) return std::string();
  std::string folder = reg.ReadString("Desktop");
  reg.CloseKey();
  return folder;
}

std::string TFormSetup::GetProgramsFolder() const {
  platform::TRegistry reg(platform::RootKey::HKEY_CURRENT_USER);
  if (!reg.OpenKeyReadOnly(kShellFolders)) return std::string();
  std::string folder = reg.ReadString("Programs");
  reg.CloseKey();
  return folder;
}

void TFormSetup::FindLinkFiles(int page) {
  TBusyCursor busy;
  HelpContext = kHelpScreenAndLinks;
  ListBox1->clear();
  const std::string folder = page == kPageDesktop ? GetDesktopFolder() : GetProgramsFolder();
  std::vector<std::string> links;
  // A desktop without that folder (no ~/Desktop, no applications folder) is no error: the
  // page says so in its title rather than in a box at every visit.
  bool missing = false;
  try {
    // If this throws, `links` stays empty, and the title then counts 0 links in front of the note
    // about the folder.
    links = FindFiles(folder, kLinkPatterns, true);
  } catch (const EFindError&) {
    missing = true;
  }
  for (const std::string& link : links) ListBox1->AddString(link);
  SetListScrollWidth(ListBox1);
  QString title = page == kPageDesktop ? QStringLiteral("%1 Desktop Link Files").arg(ListBox1->count())
                                       : QStringLiteral("%1 Start Menu Link Files").arg(ListBox1->count());
  if (missing)
    title += folder.empty() ? QStringLiteral(" (no such folder)")
                            : QStringLiteral(" (no folder %1)").arg(DisplayText(platform::ShownPath(folder)));
  GroupBox2->setTitle(title);
}

void TFormSetup::ListBox1Click() {
  const int row = ListBox1->ItemIndex();
  if (row < 0) return;
  BtnTestLink->setEnabled(true);
  LinkTarget = ListBox1->String(row);
  const TShellLink link = ReadShellLink(LinkTarget);
  // Until here LinkTarget held the link file itself, which ReadShellLink needed. From now on it
  // holds the target, which BtnTestLinkClick opens.
  LinkTarget = link.Path;
  // A link to no file (an empty target, or a folder) moves nothing, and "Reset Attributes"
  // waits until a folder is chosen again rather than clear the wrong folder's bits.
  if (link.Path.empty() || platform::DirectoryExists(link.Path)) {
    resetBlocked_ = true;
    return;
  }
  const std::string folder = FolderOfPath(link.Path);
  // Comes before CurrentFolder is changed, so the lists and the panel still agree with each other
  // after the error.
  if (folder.empty() || !platform::DirectoryExists(folder)) throw platform::EOSError(platform::ERROR_PATH_NOT_FOUND, folder);
  CurrentFolder = folder;
  resetBlocked_ = false;
  // The panel shows a fitted form of the path; the full one stays in CurrentFolder.
  Panel1->setText(QStr("    Folder:    " + FitPathToWindow(CurrentFolder, 200, Panel1)));
  FileListBox1->SetDirectory(CurrentFolder);
  FileListBox2->SetDirectory(CurrentFolder);
  FileListBox2->Update();
  ShowAccessedCount();
}

void TFormSetup::BtnTestLinkClick() {
  if (OpenLink) OpenLink(LinkTarget);  // the shell's answer is not checked
  BtnTestLink->setEnabled(false);
}

void TFormSetup::BtnResetClick() {
  if (resetBlocked_) return;
  TBusyCursor busy;
  ResetArchiveAttributes(JoinPath(CurrentFolder, ""));
  // FileListBox2 selects files by their archive bit, so it has to be read again once the bits are
  // cleared, and the count after it.
  FileListBox2->Update();
  ShowAccessedCount();
}

void TFormSetup::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Accepted even when nothing follows, because QDialog would otherwise press a default button
    // on Enter and reject on Escape. An Enter that a text field passes on ends here too.
    event->accept();
    if (scanning_) return;
    // A group box on a page that is not shown is not visible either; the index test states
    // outright that the date view counts on the first page only.
    const bool dateGroup = PageControl1->currentIndex() == kPageSave && GroupBox4->isVisible();
    if (key != Qt::Key_Escape) {
      if (dateGroup) BtnFind->click();
      return;
    }
    // Escape closes the date group when it is shown, else the editor, as a dialog's Escape
    // does; a selection not saved as a set is not dropped without a question.
    if (dateGroup) {
      BtnClose->click();
      return;
    }
    if (unsaved_ && ListSelectedFiles->count() > 0) {
      TMessageRequest request;
      request.Title = "Kolvane Setup";
      request.Text = "The selected files are not saved as a backup set. Close the editor without saving them?";
      request.Kind = TMsgDlgType::mtConfirmation;
      request.Buttons = mbYes | mbNo;
      request.Captions = {{mbYes, "&Close Without Saving"}, {mbNo, "&Keep Editing"}};
      request.DefaultButton = mbNo;
      // Any answer but Yes keeps the editor open. "Keep Editing" is the default button, so a hasty
      // Enter loses nothing.
      if (Dialogs().MessageDialog(this, request) != TModalResult::mrYes) return;
    }
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

// QDialog comes here for close() and for the button in its title bar. Returning without the base
// call keeps the window open, which is needed while a scan runs: one of the window's own handlers
// is still at work and uses its controls.
void TFormSetup::reject() {
  if (scanning_) {
    // Stop the scan first; the window closes when it has.
    AbortScan = true;
    closePending_ = true;
    return;
  }
  RunHandler(this, [this] { FormClose(); });
  QDialog::reject();
}

}  // namespace kolvane
