#include "screenshots/pages_screenshots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <QPainter>
#include <QPixmap>
#include <QCheckBox>
#include <QTabWidget>
#include <QTimer>
#include <map>

#include "ui/display.h"
#include "app/form_main.h"
#include "ui/list_box.h"
#include "ui/qt_dialog_service.h"
#include "screenshots/screenshots.h"
#include "platform/paths.h"

namespace kolvane {
namespace {

// The main window with a dialog drawn over its middle, as the user sees the two.
QPixmap OverWindow(TFormMain& form, QWidget& dialog) {
  if (qEnvironmentVariableIsSet("KOLVANE_SCREENSHOTS_SCREEN")) return WindowPicture(form, &dialog);
  QPixmap picture = form.grab();
  const QPixmap box = dialog.grab();
  // A grab holds no window frame, so the caption is drawn as a title bar above the box.
  constexpr int kTitleBar = 20;
  const int left = (picture.width() - box.width()) / 2;
  // The bar and the box are centred as one block. With a window 400 high and a box 180 high, top
  // is 120: the bar covers 100 to 120, the box ends at 300, and 100 pixels stay free above and
  // below.
  const int top = (picture.height() - box.height() + kTitleBar) / 2;
  QPainter painter(&picture);
  const QRect bar(left, top - kTitleBar, box.width(), kTitleBar);
  painter.fillRect(bar, QColor(0, 0, 128));
  painter.setPen(Qt::white);
  painter.drawText(bar.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, dialog.windowTitle());
  painter.drawPixmap(left, top, box);
  painter.setPen(Qt::darkGray);
  // A one pixel pen draws the right and bottom edges just outside the rectangle's size, so both
  // are reduced by one to keep the frame on the border.
  painter.drawRect(QRect(left, top - kTitleBar, box.width() - 1, box.height() + kTitleBar - 1));
  return picture;
}

// Shows each message dialog long enough to take its picture, then answers it as a user
// would: the next floppy goes into A: (a folder of its own for each disk), an existing file
// is kept, every other box is confirmed. Errors are written down, not waited for.
}  // namespace

class TUnattendedDialogs::TService : public TQtDialogService {
 public:
  TService(TFormMain& form, QString folder) : form_(form), folder_(std::move(folder)) {
    if (auto a = platform::Drive('A')) {
      floppy_ = *a;
      // The folder found in A: counts as disk 1, so a later request for disk 1 leads back to it
      // instead of to a new folder.
      disks_[1] = a->HostPath;
    }
  }
  ~TService() override {
    if (floppy_.Letter) platform::SetDrive(floppy_);  // the first disk back in the drive
  }
  TService(const TService&) = delete;
  TService& operator=(const TService&) = delete;

  TModalResult MessageDialog(QWidget* owner, const TMessageRequest& request) override {
    TMessageForm box(owner, request, {});
    box.show();
    QApplication::processEvents();
    const std::string disk = "Please insert disk ";
    if (request.Text.rfind(disk, 0) == 0) {
      const int n = std::stoi(request.Text.substr(disk.size()));
      const bool reading = form_.ActivePage() == TFormMain::pgRestore;
      Save(OverWindow(form_, box), request.Text.find("The disk in the drive") != std::string::npos ? "wrong-disk"
                                   : reading                                                     ? "next-disk-restore"
                                                                                                 : "next-disk");
      // Once, a restore is handed the wrong disk, so the question that follows says so.
      InsertDisk(reading && n == 1 && !wrongOnce_++ ? 2 : n);
      return TModalResult::mrOk;
    }
    if (request.Title == "Deleting Backup Set") {
      Save(OverWindow(form_, box), "delete-set");
      return TModalResult::mrCancel;
    }
    if (request.HelpTopic == 57) {
      Save(OverWindow(form_, box), "overwrite");
      return TModalResult::mrNo;
    }
    if (request.Text.rfind("A backup is running.", 0) == 0) {
      Save(OverWindow(form_, box), "close-during-backup");
      return TModalResult::mrNo;  // keep it running
    }
    if (request.Text.find(" file(s) ") != std::string::npos) Save(OverWindow(form_, box), "result");
    return (request.Buttons & mbYes) ? TModalResult::mrYes : TModalResult::mrOk;
  }
  // The list boxes are modal too: pictured and closed once they are up.
  void ShowList(QWidget* owner, const std::string& title, const std::string& text,
                const std::vector<std::string>& lines) override {
    const QString name = QStringLiteral("list-") + QString::fromStdString(title).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    QTimer::singleShot(200, [this, name] {
      if (QWidget* box = QApplication::activeModalWidget()) {
        Save(OverWindow(form_, *box), name.toLatin1().constData());
        box->close();
      }
    });
    TQtDialogService::ShowList(owner, title, text, lines);
  }
  void ShowError(QWidget*, const std::string& message) override {
    std::fprintf(stderr, "screenshots: error box: %s\n", message.c_str());
  }

 private:
  void Save(const QPixmap& picture, const char* name) {
    const QString file = folder_ + QStringLiteral("/op-%1.png").arg(QString::fromLatin1(name));
    // The first picture under a name stays, also one from an earlier run, so old files must be
    // removed to get new pictures.
    if (!QFile::exists(file)) picture.save(file);
  }
  void InsertDisk(int n) {
    if (!floppy_.Letter) return;
    if (!disks_.count(n)) {
      // Disk 2 gets the host path of A: with "-disk2" added. The map remembers it, so asking for
      // the disk again brings back the folder with its contents.
      disks_[n] = floppy_.HostPath + "-disk" + std::to_string(n);
      QDir().mkpath(QString::fromStdString(disks_[n]));
    }
    // Only the copy is changed; floppy_ keeps the first disk for the destructor to put back.
    platform::DriveInfo d = floppy_;
    d.HostPath = disks_[n];
    platform::SetDrive(d);
  }

  TFormMain& form_;
  QString folder_;
  platform::DriveInfo floppy_;
  std::map<int, std::string> disks_;
  int wrongOnce_ = 0;
};

TUnattendedDialogs::TUnattendedDialogs(TFormMain& form, const QString& folder)
    : service_(std::make_unique<TService>(form, folder)) {
  previous_ = SetDialogService(service_.get());
}

// The former service is back in place before service_ is destroyed, as members go after this body
// has run.
TUnattendedDialogs::~TUnattendedDialogs() { SetDialogService(previous_); }

namespace {

bool Choose(TFormMain& form, const std::string& setName) {
  const std::vector<std::string> names = form.ListBackupSets->Strings();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] != setName) continue;
    form.ListBackupSets->ClickItem(static_cast<int>(i));
    return true;
  }
  return false;
}

}  // namespace

void TakeOperationScreenshots(TFormMain& form, const QString& folder) {
  TUnattendedDialogs unattended(form, folder);
  form.PageControl1->setCurrentIndex(TFormMain::pgBackup);
  form.PageControl1Change();
  // The delete question (answered Cancel).
  if (Choose(form, "Weekly Backup")) RunHandler(&form, [&] { form.BtnDelClick(); });
  if (!Choose(form, "Photos")) return;

  bool shot = false;
  bool closeAsked = false;
  const TPercentDoneEvent shown = form.Zip1.OnTotalPercentDone;
  auto progress = [&](TObject* sender, int32_t percent) {
    shown(sender, percent);
    if (!shot && percent >= 40) {
      shot = true;
      QApplication::processEvents();
      WindowPicture(form).save(folder + QStringLiteral("/op-backup-in-progress.png"));
    } else if (shot && !closeAsked && percent >= 60) {
      // The question a close during the run asks; answered "Keep Running".
      closeAsked = true;
      form.close();
    }
  };
  form.Zip1.OnTotalPercentDone = progress;
  RunHandler(&form, [&] { form.BtnOKClick(); });
  form.Zip1.OnTotalPercentDone = shown;

  form.PageControl1->setCurrentIndex(TFormMain::pgRestore);
  QApplication::processEvents();
  if (Choose(form, "Photos")) RunHandler(&form, [&] { form.BtnRestoreClick(); });
  // A test of an archive with a damaged entry: one closing box and one list.
  if (Choose(form, "Damaged")) RunHandler(&form, [&] { form.BtnTestClick(); });
  // A flat restore of two files of one name into a new folder: one is listed as not written.
  if (Choose(form, "Twins")) {
    form.Zip1.SetDestDir("C:\\Temp");
    form.RestoreToListed = false;
    form.CheckFlat->setEnabled(true);
    form.CheckFlat->setChecked(true);
    RunHandler(&form, [&] { form.BtnRestoreClick(); });
  }
}

}  // namespace kolvane
