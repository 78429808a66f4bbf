/*
 * Lets the user edit a list of patterns, with the list widget itself as the store: Patterns reads
 * the rows back when they are needed. Two flags decide at saving time whether the rows replace the
 * exclude options of the set. ShowPatterns starts a fresh state, adding and removing mark it as
 * edited, and StoreInto reads both flags without changing them.
 */
#include "setup/exclude_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core/set_selection.h"

namespace kolvane {

TExcludePage::TExcludePage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ExcludePage"));
  auto* outer = new QVBoxLayout(this);
  auto* help = new QLabel(QStringLiteral("Files and folders the backups leave out, as .gitignore names them: "
                                         "*.o, node_modules/, **/build, ~/.cache/ (a folder left out is never read)."),
                          this);
  help->setWordWrap(true);
  outer->addWidget(help);
  ListExclude = new QListWidget(this);
  ListExclude->setObjectName(QStringLiteral("ListExclude"));
  outer->addWidget(ListExclude);
  auto* row = new QHBoxLayout;
  EditExclude = new QLineEdit(this);
  EditExclude->setObjectName(QStringLiteral("EditExclude"));
  EditExclude->setPlaceholderText(QStringLiteral("Pattern, e.g. *.tmp"));
  BtnExcludeAdd = new QPushButton(QStringLiteral("&Add"), this);
  BtnExcludeAdd->setObjectName(QStringLiteral("BtnExcludeAdd"));
  BtnExcludeRemove = new QPushButton(QStringLiteral("&Remove"), this);
  BtnExcludeRemove->setObjectName(QStringLiteral("BtnExcludeRemove"));
  row->addWidget(EditExclude, 1);
  row->addWidget(BtnExcludeAdd);
  row->addWidget(BtnExcludeRemove);
  outer->addLayout(row);
  connect(BtnExcludeAdd, &QPushButton::clicked, this, [this] { BtnExcludeAddClick(); });
  connect(EditExclude, &QLineEdit::returnPressed, this, [this] { BtnExcludeAddClick(); });
  connect(BtnExcludeRemove, &QPushButton::clicked, this, [this] { BtnExcludeRemoveClick(); });
}

void TExcludePage::ShowPatternsOf(const TSetOptions& options) { ShowPatterns(options.GetAll(kExcludeOption)); }

void TExcludePage::ShowPatterns(const std::vector<std::string>& patterns) {
  // Set for an empty list too: a set without patterns has still been shown, so saving it over
  // another set writes the empty list there.
  loaded_ = true;
  edited_ = false;
  ListExclude->clear();
  for (const std::string& p : patterns) ListExclude->addItem(QString::fromStdString(p));
}

std::vector<std::string> TExcludePage::Patterns() const {
  std::vector<std::string> patterns;
  for (int i = 0; i < ListExclude->count(); ++i) patterns.push_back(ListExclude->item(i)->text().toStdString());
  return patterns;
}

void TExcludePage::StoreInto(TSetOptions& options, bool sameSet) const {
  // Without an edit, rows loaded from the same set leave the options untouched, rows loaded from
  // another set are written, and a page that was never loaded writes nothing. An edit is written
  // in each of these cases.
  if (edited_ || (loaded_ && !sameSet)) options.SetAll(kExcludeOption, Patterns());
}

void TExcludePage::BtnExcludeAddClick() {
  const std::string pattern = EditExclude->text().trimmed().toStdString();
  // In .gitignore syntax a leading # starts a comment and a lone ! names no file, so neither would
  // exclude anything. The text stays in the field to be corrected.
  if (pattern.empty() || pattern == "!" || pattern[0] == '#') return;
  const std::vector<std::string> now = Patterns();
  // The comparison is exact, so *.TMP and *.tmp count as two patterns.
  for (const std::string& p : now)
    if (p == pattern) return;
  ListExclude->addItem(QString::fromStdString(pattern));
  EditExclude->clear();
  edited_ = true;
}

void TExcludePage::BtnExcludeRemoveClick() {
  // selectedItems returns a list of its own, so items can be deleted while it is walked; deleting
  // a QListWidgetItem also takes it out of the widget. With nothing selected edited_ stays as it
  // was.
  for (QListWidgetItem* item : ListExclude->selectedItems()) {
    delete item;
    edited_ = true;
  }
}

}  // namespace kolvane
