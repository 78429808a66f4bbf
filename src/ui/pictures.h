// The pictures of the windows: the desktop's icon theme where it has a fitting icon, else
// small pictures drawn here.
#pragma once

#include <QIcon>

namespace kolvane {

enum class TPicture { pcBook, pcFloppy, pcHardDisk, pcDiskStack, pcDelete, pcHalt, pcExit, pcPrint, pcErase, pcClose, pcOK, pcLock };

// The picture, from the theme or drawn.
QIcon Picture(TPicture picture);
// The picture drawn by the program itself (what the theme's absence falls back to).
QIcon DrawnPicture(TPicture picture);

}  // namespace kolvane
