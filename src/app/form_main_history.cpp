// The main window and the history of runs: each set's last successful backup and schedule in
// the set list, the reminder at start for a scheduled set whose backups stopped succeeding,
// and File > Schedule Backup, which writes the set's timer as kolvane-cli schedule does.
#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QStyledItemDelegate>
#include <ctime>
#include <map>

#include "app/core/history.h"
#include "app/core/schedule.h"
#include "app/form_main.h"
#include "app/form_schedule.h"
#include "ui/display.h"
#include "ui/list_box.h"

namespace kolvane {
namespace {

// The role of a set row's note: its schedule and its last successful backup.
constexpr int kSetNoteRole = Qt::UserRole + 1;

// A set row: its name on the left, the note right-aligned in the theme's dimmer text colour,
// the name shortened with "…" where both do not fit.
class TSetRowDelegate : public QStyledItemDelegate {
 public:
  // Rows keep the size the list's own delegate gives them (its row height, no extent).
  TSetRowDelegate(QObject* parent, QAbstractItemDelegate* sizes) : QStyledItemDelegate(parent), sizes_(sizes) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return sizes_ ? sizes_->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
  }
  // The painter, font and palette come from the view; a row whose note is empty, as before
  // AnnotateSets has run, is left to the base class. Otherwise the note is measured first, because
  // the name gets only the width that remains.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString note = index.data(kSetNoteRole).toString();
    if (note.isEmpty()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QFont small = opt.font;
    // A font sized in points reports a pixel size of -1, so the note then takes 9 pixels.
    // Otherwise it is 2 pixels smaller than the name but not below 7: 12 gives 10, 8 gives 7.
    small.setPixelSize(std::max(7, opt.font.pixelSize() > 0 ? opt.font.pixelSize() - 2 : 9));
    const int noteWidth = QFontMetrics(small).horizontalAdvance(note) + 4;
    // In a row 200 pixels wide with a note of 60, noteWidth is 64 and the name gets 200 - 2 - 66 =
    // 132 pixels, ending 4 pixels before the note starts. In a very narrow row the width turns
    // negative, hence the floor of 0 below.
    const QRect text = opt.rect.adjusted(2, 0, -noteWidth - 2, 0);
    const QString name = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, std::max(0, text.width()));
    // With the text emptied, the style draws the row's background and selection only; left in, the
    // name would be painted twice, once by the style and once below.
    opt.text = QString();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette& pal = opt.palette;
    // The view uses one painter for its rows, so the pen and font set here must not leak into the
    // next one.
    painter->save();
    painter->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name);
    painter->setFont(small);
    painter->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::PlaceholderText));
    painter->drawText(opt.rect.adjusted(0, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter, note);
    painter->restore();
  }

 private:
  // Not owned: the delegate the list had before. It has to outlive this one, and setItemDelegate
  // does not delete the delegate it replaces.
  QAbstractItemDelegate* sizes_;
};

// "daily", "weekly", "at 02:30", or the timer's own calendar when it was written by hand.
std::string ScheduleWords(const TScheduledSet& s) {
  const auto when = WhenOfCalendar(s.Calendar);
  if (!when) return s.Calendar;
  return *when == "daily" || *when == "weekly" ? *when : "at " + *when;
}

// Whole days, rounded down: 172799 seconds is "1 day", and less than 86400 is "0 days".
std::string Days(int64_t seconds) {
  const int64_t days = seconds / 86400;
  return days == 1 ? "1 day" : std::to_string(days) + " days";
}

}  // namespace

// Reads the history and the schedules once, then matches both to the rows by set name. The notes
// are a snapshot, so a change to a schedule or a new run shows only after another call.
void TFormMain::AnnotateSets() {
  // Installed on the first call only; wrapping again on later calls would chain one delegate
  // behind another.
  if (!dynamic_cast<TSetRowDelegate*>(ListBackupSets->itemDelegate()))
    ListBackupSets->setItemDelegate(new TSetRowDelegate(ListBackupSets, ListBackupSets->itemDelegate()));
  const std::vector<THistoryRecord> records = ReadHistoryRecords(RecordFilePath(ProgramFolder));
  std::map<std::string, TScheduledSet> schedules;
  // std::move is only a cast here: the key is looked up before the assignment empties s. If two
  // schedules name the same set, the later one stays.
  for (TScheduledSet& s : ListSchedules()) schedules[s.Set] = std::move(s);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (int row = 0; row < ListBackupSets->count(); ++row) {
    QListWidgetItem* item = ListBackupSets->item(row);
    const std::string set = ListBackupSets->String(row);
    const auto last = LastSuccessfulBackup(records, set);
    const auto schedule = schedules.find(set);
    std::string note = last ? AgoText(last->Start, now) : std::string("never");
    std::string tip = last ? "Last successful backup: " + AgoText(last->Start, now) + " (" + IsoLocalTime(last->Start).substr(0, 16) + ")"
                           : std::string("No successful backup yet");
    if (schedule != schedules.end()) {
      note = ScheduleWords(schedule->second) + " · " + note;
      tip += "\nScheduled: " + ScheduleWords(schedule->second);
    } else {
      tip += "\nNot scheduled (File › Schedule Backup)";
    }
    // The note has a role of its own, which the delegate's paint reads, so the item's text remains
    // the bare set name.
    item->setData(kSetNoteRole, QStr(note));
    item->setToolTip(QStr(tip));
  }
}

// Depends on the set list being filled already: with an empty list every schedule is skipped and
// the text is "".
std::string TFormMain::SetReminderText() const {
  const std::vector<THistoryRecord> records = ReadHistoryRecords(RecordFilePath(ProgramFolder));
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const std::vector<std::string> sets = ListBackupSets->Strings();
  std::string text;
  for (const TScheduledSet& s : ListSchedules()) {
    if (std::find(sets.begin(), sets.end(), s.Set) == sets.end()) continue;
    const auto when = WhenOfCalendar(s.Calendar);
    const int64_t period = when ? SchedulePeriod(*when) : 0;
    // A calendar that WhenOfCalendar cannot put into words has no period to measure against, so it
    // never raises a reminder.
    if (period <= 0) continue;
    const auto last = LastSuccessfulBackup(records, s.Set);
    // A set that has never succeeded is measured from the start of its schedule, so a new one is
    // not reported at once.
    const int64_t since = last ? last->Start : s.Since;
    // With a period of 86400 seconds, 172800 seconds without a success is still silent and 172801
    // is reported, as "2 days".
    if (now - since <= 2 * period) continue;
    if (!text.empty()) text += "\n";
    text += last ? "No backup of \"" + s.Set + "\" has succeeded for " + Days(now - since) + "; it is scheduled " +
                       ScheduleWords(s) + "."
                 : "No backup of \"" + s.Set + "\" has succeeded since it was scheduled " + Days(now - since) +
                       " ago; it is scheduled " + ScheduleWords(s) + ".";
  }
  return text;
}

void TFormMain::ShowSetReminders() {
  const std::string text = SetReminderText();
  if (text.empty()) return;
  MessageBox(this, text + "\nFile › Backup History shows why.", "Backup Reminder", TMsgDlgType::mtWarning, mbOK);
}

void TFormMain::ScheduleSet1Click() {
  const int row = ListBackupSets->ItemIndex();
  if (row < 0) {
    MessageBox(this, kSelectSet, "Schedule Backup", TMsgDlgType::mtInformation, mbOK);
    return;
  }
  const std::string set = ListBackupSets->String(row);
  const auto now = ScheduleOf(set);
  const std::string current = now ? WhenOfCalendar(now->Calendar).value_or("") : "";
  TFormSchedule dialog(this, set, current);
  if (dialog.exec() != QDialog::Accepted) return;
  const std::string when = dialog.When();
  // Accepting the dialog unchanged touches neither the unit files nor systemd.
  if (now && when == current) return;
  std::string error;
  const std::string timer = TimerUnitName(set);
  if (when.empty()) {
    if (now) {
      // The timer is stopped and disabled while its unit file still exists, then the files go,
      // then systemd reloads to forget them. The result is not checked, so the schedule is removed
      // even where systemd does not answer.
      RunSystemctl({"disable", "--now", timer}, error);
      if (!RemoveSchedule(set, error)) MessageBox(this, error, "Schedule Backup", TMsgDlgType::mtError, mbOK);
      RunSystemctl({"daemon-reload"}, error);
    }
  } else {
    // The timer names kolvane-cli beside this program, which runs the backup unattended.
    const std::string cli = (QFileInfo(QApplication::applicationFilePath()).absolutePath() + "/kolvane-cli").toStdString();
    TScheduleFiles files;
    if (!WriteSchedule(set, when, cli, files, error)) {
      MessageBox(this, error, "Schedule Backup", TMsgDlgType::mtError, mbOK);
    } else if (!RunSystemctl({"daemon-reload"}, error) || !RunSystemctl({"enable", "--now", timer}, error)) {
      MessageBox(this,
                 "The schedule is written (" + files.TimerPath + "), but the user's systemd could not start it: " +
                     error + "\nIt starts with: systemctl --user daemon-reload && systemctl --user enable --now " + timer,
                 "Schedule Backup", TMsgDlgType::mtWarning, mbOK);
    }
  }
  // Done after failures too, since the files may have changed before the step that failed.
  AnnotateSets();
}

// Blocks the calling thread until systemctl ends, for at most about 35 seconds. When it runs the
// process itself, error is written only on failure, so the return value decides.
bool TFormMain::RunSystemctl(const std::vector<std::string>& args, std::string& error) {
  if (Systemctl) return Systemctl(args, error);
  QStringList list = {QStringLiteral("--user")};
  for (const std::string& a : args) list << QStr(a);
  QProcess p;
  p.start(QStringLiteral("systemctl"), list);
  if (!p.waitForStarted(5000)) {
    error = "systemctl could not be started";
    return false;
  }
  // The exit status and code mean something only once the process has finished, so the wait is
  // tested first. A timeout counts as failure, and the destructor of p kills a process still
  // running.
  if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed().toStdString();
    if (error.empty()) error = "systemctl --user failed";
    return false;
  }
  return true;
}

}  // namespace kolvane
