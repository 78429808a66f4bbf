// The operations of the pages and the hooks of the set listing that they fill: backup,
// restore and test, unzip, synchronize.
#include "app/form_main.h"

namespace kolvane {

void TFormMain::BtnOKClick() {}
void TFormMain::BtnHaltClick() {}
void TFormMain::BtnRestoreClick() {}
void TFormMain::BtnTestClick() {}
void TFormMain::BtnNewDirClick() {}
void TFormMain::BtnBrouseClick() {}
void TFormMain::BtnUnZipToClick() {}
void TFormMain::BtnUnzipClick() {}
void TFormMain::BtnChangeDestClick() {}
void TFormMain::BtnSaveClick() {}
void TFormMain::BtnSynchClick() {}

// The "Restore" page lists the set's archive instead of the set file.
void TFormMain::ListArchive() {}
// The archive entries still listed after one was removed.
void TFormMain::RecountArchive() {}
// The set's synch set file follows the set at the end of every listing.
void TFormMain::KeepSynchSet() {}

}  // namespace kolvane
