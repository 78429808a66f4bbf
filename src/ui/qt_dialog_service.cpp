/*
 * Runs the program's modal dialogs and hands back the user's answer. The free functions fill a
 * TMessageRequest and go through Dialogs(), which gives the installed service or else the Qt one;
 * there MessageDialog shows a TMessageForm and returns its answer. File and folder dialogs take
 * and return Windows paths, converted to host paths for Qt on the way in and back on the way out.
 * The text and title measuring functions keep the boxes wide enough for their contents yet within
 * the screen. Output parameters are written only when the user accepts and the result can be
 * converted.
 */
#include "ui/qt_dialog_service.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QTextOption>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/display.h"
#include "ui/help_window.h"
#include "platform/paths.h"
#include "ui/drop_calendar.h"

namespace kolvane {
namespace {

// Null stands for the built-in Qt service. The pointer is not owned, so an installed service must
// outlive its use here.
TDialogService* g_service = nullptr;

// Created at the first call rather than at program start, then kept until exit.
TQtDialogService& QtService() {
  static TQtDialogService service;
  return service;
}

// Ties a button flag to its caption and to the answer it gives. Help answers mrNone because it
// leaves the box open.
struct TButtonInfo {
  TMsgDlgBtn Button;
  const char* Caption;
  TModalResult Result;
};

// In the toolkit's order.
constexpr TButtonInfo kButtons[] = {
    {mbYes, "&Yes", TModalResult::mrYes},       {mbNo, "&No", TModalResult::mrNo},
    {mbOK, "OK", TModalResult::mrOk},           {mbCancel, "Cancel", TModalResult::mrCancel},
    {mbAbort, "&Abort", TModalResult::mrAbort}, {mbRetry, "&Retry", TModalResult::mrRetry},
    {mbIgnore, "&Ignore", TModalResult::mrIgnore}, {mbAll, "&All", TModalResult::mrAll},
    {mbHelp, "&Help", TModalResult::mrNone},
};

// "Zip Files|*.zip|All|*.*" as Qt's "Zip Files (*.zip);;All (*.*)".
QString QtFilter(const std::string& filter) {
  // Descriptions and masks alternate, so the loop takes them in pairs and drops a last part
  // without a partner. Masks are parted by ";" here and by blanks in Qt: "Zip|*.zip;*.z" becomes
  // "Zip (*.zip *.z)". An empty filter gives an empty string.
  QStringList parts = QStr(filter).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) + QStringLiteral(")");
  return out.join(QStringLiteral(";;"));
}

// An empty result, for no path or one without a host equivalent, leaves the starting folder to Qt.
QString HostDir(const std::string& winPath) {
  if (winPath.empty()) return QString();
  auto host = platform::ToHostPath(winPath);
  return host ? QStr(*host) : QString();
}

// A chosen host path as a Windows path; false when no drive covers it.
bool WinPath(const QString& host, std::string& out) {
  // A cancelled folder dialog arrives here as an empty string. On either failure the output keeps
  // its old value.
  if (host.isEmpty()) return false;
  auto win = platform::ToWindowsPath(host.toStdString());
  if (!win) return false;
  out = *win;
  return true;
}

// Without an owner the primary screen counts; without any screen a size of 1024 by 768 is assumed,
// so callers can compute with the result unchecked.
QRect AvailableArea(QWidget* owner) {
  const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

QString WrappableText(const QString& text) {
  // A zero-width space after each separator lets a long path wrap between its folders
  // instead of in the middle of a name.
  QString out;
  // Room for one separator in eight characters; a text with more only makes the string grow.
  out.reserve(text.size() + text.size() / 8);
  for (QChar c : text) {
    out += c;
    if (c == QLatin1Char('\\') || c == QLatin1Char('/')) out += QChar(0x200B);
  }
  return out;
}

// Two thirds of the screen's width, held between the two limits: 1024 pixels give 682 before
// limiting. The lower limit is applied last and wins.
int MaxMessageTextWidth(QWidget* owner) {
  return std::max(kMinMessageTextWidth, std::min(kMaxMessageTextWidth, AvailableArea(owner).width() * 2 / 3));
}

// Finds the label width in pixels from the widest line and the widest piece that cannot be broken.
// With maxWidth 480, a line of 900 and a folder name of 600 give 601: the line may wrap at 480,
// but the name needs its 600. The breaks assumed here are those WrappableText makes possible, so
// the two must treat the same characters as separators.
int MessageTextWidth(const QString& text, const QFontMetrics& metrics, int maxWidth) {
  int widestLine = 0, widestPiece = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    widestLine = std::max(widestLine, metrics.horizontalAdvance(line));
    // The pieces a line can be broken into: words, and a path's folders with their separator.
    QString piece;
    for (QChar c : line) {
      if (c == QLatin1Char(' ')) {
        // The blank itself is not measured, since the line may end there. A separator, below,
        // stays with the folder before it and is counted.
        widestPiece = std::max(widestPiece, metrics.horizontalAdvance(piece));
        piece.clear();
        continue;
      }
      piece += c;
      if (c == QLatin1Char('\\') || c == QLatin1Char('/')) {
        widestPiece = std::max(widestPiece, metrics.horizontalAdvance(piece));
        piece.clear();
      }
    }
    // The last piece of a line has no blank or separator after it to trigger the measuring.
    widestPiece = std::max(widestPiece, metrics.horizontalAdvance(piece));
  }
  // One more pixel than measured: a text exactly as wide as the label would wrap.
  const int wanted = std::min(widestLine, maxWidth);
  // An unbreakable piece may exceed maxWidth, but only up to twice that, so one endless word
  // cannot stretch the box without limit.
  return std::max({kMinMessageTextWidth, wanted, std::min(widestPiece, 2 * maxWidth)}) + 1;
}

int TitleBarWidth(const QString& title, const QFont& font) {
  // The window manager's title font is not known; a bold face of the window's font is as wide
  // as the usual ones.
  QFont bold = font;
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(title) + kTitleBarExtras;
}

// Call this once the title is set and the layout is filled, because the minimum size hint is read
// from the contents at that moment. The title's share is capped by the screen, so a very long
// title may still be cut.
void FitTitle(QDialog& dialog) {
  const int title = std::min(TitleBarWidth(dialog.windowTitle(), dialog.font()),
                             AvailableArea(dialog.parentWidget()).width() - 2 * kTitleBarExtras);
  dialog.setMinimumWidth(std::max(dialog.minimumSizeHint().width(), title));
}

// Looked up at each call, so a newly installed service takes effect with the next dialog.
TDialogService& Dialogs() { return g_service ? *g_service : QtService(); }

// Returns the former pointer so that the caller can put it back later. That may be null, which
// brings the Qt service back.
TDialogService* SetDialogService(TDialogService* service) {
  TDialogService* previous = g_service;
  g_service = service;
  return previous;
}

std::string DefaultDialogCaption(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::mtWarning: return "Warning";
    case TMsgDlgType::mtError: return "Error";
    case TMsgDlgType::mtInformation: return "Information";
    case TMsgDlgType::mtConfirmation: return "Confirm";
    case TMsgDlgType::mtCustom: break;
  }
  return kApplicationTitle;
}

// The help topic matters only if the buttons include mbHelp, as nothing else in the box opens
// help.
TModalResult ShowCaptionedDialog(QWidget* owner, const std::string& caption, const std::string& message,
                                 TMsgDlgType kind, int helpTopic, TMsgDlgButtons buttons) {
  TMessageRequest request;
  request.Text = message;
  request.Title = caption;
  request.Kind = kind;
  request.Buttons = buttons;
  request.HelpTopic = helpTopic;
  return Dialogs().MessageDialog(owner, request);
}

TModalResult MessageBox(QWidget* owner, const std::string& text, const std::string& title, TMsgDlgType icon,
                        TMsgDlgButtons buttons) {
  TMessageRequest request;
  request.Text = text;
  request.Title = title;
  request.Kind = icon;
  request.Buttons = buttons;
  return Dialogs().MessageDialog(owner, request);
}

// The mtCustom kind shows no icon, and with OK as the only button there is no answer to return.
void ShowMessage(QWidget* owner, const std::string& text) {
  MessageBox(owner, text, kApplicationTitle, TMsgDlgType::mtCustom, mbOK);
}

// The engine and the platform name files by their Windows paths; the user reads host paths.
void ShowException(QWidget* owner, const std::exception& error) {
  Dialogs().ShowError(owner, platform::ShownMessage(error.what()));
}

// Builds the whole box from the request, which is not kept. The order counts: the text is measured
// before its label gets a size, and the default and Escape buttons are chosen once the buttons
// exist.
TMessageForm::TMessageForm(QWidget* owner, const TMessageRequest& request, std::function<void()> onHelp)
    : QDialog(owner) {
  setObjectName(QStringLiteral("MessageForm"));
  setWindowTitle(QStr(request.Title));
  // CustomizeWindowHint switches off the default title bar buttons, so only the title and the
  // close button named here remain.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  // SP_CustomBase serves as the mark for "no icon"; mtCustom leaves it in place.
  QStyle::StandardPixmap pix = QStyle::SP_CustomBase;
  switch (request.Kind) {
    case TMsgDlgType::mtWarning: pix = QStyle::SP_MessageBoxWarning; break;
    case TMsgDlgType::mtError: pix = QStyle::SP_MessageBoxCritical; break;
    case TMsgDlgType::mtInformation: pix = QStyle::SP_MessageBoxInformation; break;
    case TMsgDlgType::mtConfirmation: pix = QStyle::SP_MessageBoxQuestion; break;
    case TMsgDlgType::mtCustom: break;
  }
  if (pix != QStyle::SP_CustomBase) {
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(pix).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
  }
  auto* text = new QLabel(WrappableText(QStr(request.Text)), this);
  text->setObjectName(QStringLiteral("Message"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  // As wide as the text needs, up to a readable measure; then as high as the wrapped text.
  const int width = MessageTextWidth(QStr(request.Text), text->fontMetrics(), MaxMessageTextWidth(owner));
  // The width is fixed before the height is asked for, since the height of wrapped text depends on
  // it. The measured text is the plain one: the zero-width spaces in the label add nothing to the
  // width.
  text->setFixedWidth(width);
  text->setMinimumHeight(text->heightForWidth(width));
  row->addWidget(text, 1);
  layout->addLayout(row);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  QPushButton* defaultButton = nullptr;
  // Walking the table and not the request gives the buttons the same order in every box.
  for (const TButtonInfo& info : kButtons) {
    if ((request.Buttons & info.Button) == 0) continue;
    QString caption = QString::fromLatin1(info.Caption);
    // A caption from the request replaces the table's; if a button is listed twice, the last one
    // counts.
    for (const auto& [button, text] : request.Captions)
      if (button == info.Button) caption = QStr(text);
    auto* b = new QPushButton(caption, this);
    // The name comes from the table even when the caption was replaced, so "&Yes" is found as
    // "Yes" whatever the button says.
    b->setObjectName(QString::fromLatin1(info.Caption).remove(QLatin1Char('&')));
    buttons_.emplace_back(info.Button, b);
    buttonRow->addWidget(b);
    if (info.Button == mbHelp) {
      // Help must not answer Enter or close the box. The continue below skips both the connection
      // that sets an answer and the choice of the default button.
      b->setAutoDefault(false);
      connect(b, &QPushButton::clicked, this, [onHelp] {
        if (onHelp) onHelp();
      });
      continue;
    }
    const TModalResult result = info.Result;
    // Every answering button ends the dialog as Accepted; which one it was is told by answer_
    // alone, and MessageDialog ignores what exec returns.
    connect(b, &QPushButton::clicked, this, [this, result] {
      answer_ = result;
      QDialog::done(QDialog::Accepted);
    });
    // A default named in the request wins. Otherwise it is the first OK or Yes in table order, so
    // a box with both takes Yes. Abort, Retry and Ignore alone get no default here.
    if (request.DefaultButton ? info.Button == request.DefaultButton
                              : !defaultButton && (info.Button == mbOK || info.Button == mbYes))
      defaultButton = b;
  }
  // Together with the stretch before the buttons, this centres them.
  buttonRow->addStretch();
  layout->addLayout(buttonRow);
  // The box fits its contents and its whole caption, which the title bar would otherwise cut.
  const int titleWidth = std::min(TitleBarWidth(windowTitle(), font()), AvailableArea(owner).width() - 2 * kTitleBarExtras);
  // The invisible spacer holds the title's width open. A minimum width set on the dialog would not
  // do, as the fixed size constraint below takes the size from the layout. The margins are
  // subtracted because the layout adds them again.
  layout->addSpacerItem(new QSpacerItem(titleWidth - layout->contentsMargins().left() - layout->contentsMargins().right(), 0,
                                        QSizePolicy::Fixed, QSizePolicy::Minimum));
  layout->setSizeConstraint(QLayout::SetFixedSize);
  if (defaultButton) {
    // Focus first: a focused button would take the default over.
    defaultButton->setFocus();
    defaultButton->setDefault(true);
  }
  // Escape presses Cancel, else No, else OK. It is null if the box has none of them.
  escapeButton_ = Button(mbCancel) ? Button(mbCancel) : Button(mbNo) ? Button(mbNo) : Button(mbOK);
}

// Gives null for a button the box does not show, which the choice of the Escape button relies on.
QAbstractButton* TMessageForm::Button(TMsgDlgBtn button) const {
  for (const auto& [b, w] : buttons_)
    if (b == button) return w;
  return nullptr;
}

// Escape is turned into a click so that the answer is that of a button in the box: a Yes and No
// box answers mrNo. Without a suitable button the key is swallowed, whereas QDialog would close
// the box.
void TMessageForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (escapeButton_) escapeButton_->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Closing the box from its title bar ends here and answers mrCancel, even when there is no Cancel
// button, so callers offering only Yes and No can get a third answer.
void TMessageForm::reject() {
  answer_ = TModalResult::mrCancel;
  QDialog::done(QDialog::Rejected);
}

// Blocks until the box is closed. The Help button opens its window on top and the box stays open
// beneath it.
TModalResult TQtDialogService::MessageDialog(QWidget* owner, const TMessageRequest& request) {
  const std::string helpFile = platform::HelpFilePath(kHelpFileName);
  const int topic = request.HelpTopic;
  TMessageForm form(owner, request, [this, helpFile, topic] {
    // An exception must not leave a slot and pass through Qt's event loop, so an unreadable help
    // file is reported in an error box of its own.
    try {
      Help(helpFile, THelpCommand::hcTopic, topic);
    } catch (const std::exception& e) {
      ShowError(nullptr, e.what());
    }
  });
  form.exec();
  return form.Answer();
}

void TQtDialogService::ShowError(QWidget* owner, const std::string& message) {
  // The toolkit's error box ends its message with a full stop.
  std::string text = message;
  // Compares character codes: letters, digits and "?" lie above "." and get a full stop, while "!"
  // , ")" and "." itself do not. The cast keeps the bytes of non-ASCII letters above "." too,
  // where a signed char would make them negative.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  TMessageRequest request;
  request.Text = text;
  request.Title = kApplicationTitle;
  request.Kind = TMsgDlgType::mtError;
  request.Buttons = mbOK;
  MessageDialog(owner, request);
}

// Returns false both when the user cancels and when no drive covers the chosen file; the request's
// FileName then stays as it was.
bool TQtDialogService::OpenFile(QWidget* owner, TFileDialogRequest& request) {
  QFileDialog dialog(owner, QStr(request.Title), HostDir(request.InitialDir), QtFilter(request.Filter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!request.DefaultExt.empty()) dialog.setDefaultSuffix(QStr(request.DefaultExt));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  return WinPath(dialog.selectedFiles().first(), request.FileName);
}

bool TQtDialogService::SaveFile(QWidget* owner, TFileDialogRequest& request) {
  QFileDialog dialog(owner, QStr(request.Title), HostDir(request.InitialDir), QtFilter(request.Filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Qt asks before overwriting unless told not to.
  if (!request.OverwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!request.DefaultExt.empty()) dialog.setDefaultSuffix(QStr(request.DefaultExt));
  // Only the name is suggested, since the folder comes from InitialDir.
  if (!request.FileName.empty()) dialog.selectFile(QStr(platform::ExtractFileName(request.FileName)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  return WinPath(dialog.selectedFiles().first(), request.FileName);
}

bool TQtDialogService::SelectFolder(QWidget* owner, const std::string& title, const std::string& start,
                                    std::string& folder) {
  const QString chosen = QFileDialog::getExistingDirectory(owner, QStr(title), HostDir(start));
  std::string win;
  if (!WinPath(chosen, win)) return false;
  // A drive root keeps its "\"; any other folder has none.
  if (win.size() > 3 && win.back() == '\\') win.pop_back();
  folder = win;
  return true;
}

// Prints nothing itself: the dialog puts the user's choices into the caller's printer, which must
// stay alive during the call.
bool TQtDialogService::PrintSetup(QWidget* owner, QPrinter& printer) {
  QPrintDialog dialog(&printer, owner);
  return dialog.exec() == QDialog::Accepted;
}

bool TQtDialogService::PickDate(QWidget* owner, QDate& date) {
  // The drop-down calendar opens directly below its owner, the date field.
  return TDropCalendar::Execute(owner, date);
}

// True means OK was pressed, and the password may still be empty. After Cancel the caller's string
// is unchanged.
bool TQtDialogService::AskPassword(QWidget* owner, const std::string& title, const std::string& prompt,
                                   std::string& password) {
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("PasswordDialog"));
  dialog.setWindowTitle(QStr(title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(QStr(prompt), &dialog);
  label->setWordWrap(true);
  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName(QStringLiteral("Password"));
  edit->setEchoMode(QLineEdit::Password);
  // Asks input methods not to show, predict or remember what is typed.
  edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  // An "&" in the prompt then marks a key that moves the focus to the field.
  label->setBuddy(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(buttons);
  // As wide as its whole title ("Backup Set Password" was cut to "Backu… sword").
  FitTitle(dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  password = edit->text().toStdString();
  return true;
}

// The password question with a tick box added. Nothing is stored here: the caller learns from keep
// what the user wants and has to act on it. The box starts unticked whatever keep held before.
bool TQtDialogService::AskPasswordToKeep(QWidget* owner, const std::string& title, const std::string& prompt,
                                         std::string& password, bool& keep) {
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("PasswordDialog"));
  dialog.setWindowTitle(QStr(title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(QStr(prompt), &dialog);
  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName(QStringLiteral("Password"));
  edit->setEchoMode(QLineEdit::Password);
  edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  label->setBuddy(edit);
  auto* keepBox = new QCheckBox(QStringLiteral("&Keep the password in the desktop keyring"), &dialog);
  keepBox->setObjectName(QStringLiteral("KeepInKeyring"));
  keepBox->setToolTip(QStringLiteral("Scheduled backups of this set then read it from the keyring"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(keepBox);
  layout->addWidget(buttons);
  FitTitle(dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  // Both outputs are written together, after OK only.
  password = edit->text().toStdString();
  keep = keepBox->isChecked();
  return true;
}

void TQtDialogService::Help(const std::string& helpFile, THelpCommand command, int topic) {
  // Each request opens its own window, modal over the active one, so it can be read while a
  // modal window or dialog is open; quitting has nothing left to close.
  if (command == THelpCommand::hcQuit) return;
  // A modal window is preferred as parent, because it blocks input to the windows beneath it. The
  // constructor raises an exception if the help file cannot be read, so callers must be ready for
  // one.
  THelpWindow window(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                       : QApplication::activeWindow(),
                     helpFile);
  switch (command) {
    case THelpCommand::hcTopic: window.ShowTopic(topic); break;
    case THelpCommand::hcContents: window.ShowContents(); break;
    case THelpCommand::hcIndex: window.ShowIndex(); break;
    case THelpCommand::hcQuit: break;
  }
  window.exec();
}

// Shows the lines in a scrolling text field with a button that copies them, sized from the lines
// and the screen.
void TQtDialogService::ShowList(QWidget* owner, const std::string& title, const std::string& text,
                                const std::vector<std::string>& lines) {
  QDialog box(owner);
  box.setObjectName(QStringLiteral("ListForm"));
  box.setWindowTitle(QStr(title));
  auto* layout = new QVBoxLayout(&box);
  auto* label = new QLabel(QStr(text), &box);
  label->setWordWrap(true);
  layout->addWidget(label);
  // Read-only text rather than a list: the user can select any part and copy it.
  auto* list = new QPlainTextEdit(&box);
  list->setObjectName(QStringLiteral("ListText"));
  list->setReadOnly(true);
  list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QStringList all;
  for (const std::string& line : lines) all << WrappableText(QStr(line));
  list->setPlainText(all.join(QLatin1Char('\n')));
  // As wide as the longest line (a name and its whole reason), up to most of the screen;
  // a line wider still wraps at a blank or a path's separator, never cut at the edge.
  list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  list->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const QRect free = AvailableArea(owner);
  int widest = 0;
  for (const QString& line : all) widest = std::max(widest, list->fontMetrics().horizontalAdvance(line));
  // What the field needs besides its text: the frame and the document margin on both sides, the
  // vertical scroll bar, and 4 pixels to spare.
  const int chrome = 2 * list->frameWidth() + 2 * static_cast<int>(list->document()->documentMargin()) +
                     list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
  // On a free width of 1024 the limit is 921 - 40 = 881. The inner max keeps the upper bound from
  // falling below 520 on a narrow screen, as std::clamp needs its bounds in order.
  const int width = std::clamp(widest + chrome, 520, std::max(520, free.width() * 9 / 10 - 40));
  // One row more than there are lines, from 8 to 24: 3 lines get 8 rows and 100 lines get 24, with
  // the rest reached by scrolling.
  const int rows = std::clamp(static_cast<int>(all.size()) + 1, 8, 24);
  const int height = std::min(rows * list->fontMetrics().lineSpacing() + chrome, std::max(200, free.height() * 6 / 10));
  // The least height is kept between 120 and 200, below what a long list would like, so the box
  // can still be made lower.
  list->setMinimumSize(width, std::max(120, std::min(200, height)));
  list->resize(width, height);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  QPushButton* copy = buttons->addButton(QStringLiteral("&Copy"), QDialogButtonBox::ActionRole);
  // Copies the whole text, whatever part was selected. The action role emits neither accepted nor
  // rejected, so the box stays open.
  QObject::connect(copy, &QPushButton::clicked, list, [list] {
    list->selectAll();
    list->copy();
  });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  box.exec();
}

}  // namespace kolvane
