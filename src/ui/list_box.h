// The list boxes of the windows: rows of 14 pixels, a horizontal scroll extent set from
// code (as the list box message of the toolkit does), and a click that only the user
// raises. TFileListBox is the folder file list: the names of one folder's files that fit a
// mask and an attribute filter, re-read on demand.
#pragma once

#include <QListWidget>
#include <string>
#include <vector>

namespace kolvane {

class TListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit TListBox(QWidget* parent = nullptr);
  // The highlighted row, or -1 when none is highlighted.
  int ItemIndex() const;
  // Highlights a row from code (-1 removes the highlight); raises no Click.
  void SetItemIndex(int row);
  void AddString(const std::string& text);
  // Replaces the text of a row (a row out of range is left alone).
  void SetString(int row, const std::string& text);
  std::string String(int row) const;
  std::vector<std::string> Strings() const;
  // The horizontal scroll extent in pixels; a bar shows when it exceeds the visible width.
  void SetScrollExtent(int pixels);
  int ScrollExtent() const { return extent_; }
  // What a user's click on a row does: highlight it and raise Click.
  void ClickItem(int row);
  // Rows hold Windows paths or set entries and show them as the user knows them (host
  // paths); String and Strings still give the rows as added.
  void SetShowsPaths(bool on) { showsPaths_ = on; }
  // A row that is no full path (an archive's stored name, "home\alice\x.txt") is shown as
  // the path below this folder where it goes ("C:\" for a restore to the listed places);
  // "" shows such rows as they are.
  void SetRelativeRoot(const std::string& root) { relativeRoot_ = root; }
  // The height of a row in pixels (14 unless set).
  void SetRowHeight(int pixels);
  int RowHeight() const { return rowHeight_; }

 signals:
  // The user highlighted an entry (mouse or keyboard).
  void Click();

 protected:
  bool viewportEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString Shown(const std::string& text) const;
  int extent_ = 0;
  int rowHeight_ = 14;
  bool showsPaths_ = false;
  std::string relativeRoot_;
};

class TFileListBox : public TListBox {
  Q_OBJECT
 public:
  explicit TFileListBox(QWidget* parent = nullptr);
  void SetMask(const std::string& mask) { mask_ = mask; }
  // Lists only files carrying at least one of these DOS attribute bits (0: every plain file).
  void SetAttributeFilter(int anyOf) { anyAttr_ = anyOf; }
  // Points the list at a folder and re-reads it.
  void SetDirectory(const std::string& folder);
  const std::string& Directory() const { return folder_; }
  // Re-reads the folder; raises Change.
  void Update();
  // The full path of the highlighted file, "" when none is highlighted.
  std::string FileName() const;

 signals:
  // Raised after each re-read.
  void Change();

 private:
  std::string folder_;
  std::string mask_ = "*.*";
  int anyAttr_ = 0;
};

}  // namespace kolvane
