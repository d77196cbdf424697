// Operations whose implementation is not part of this build yet. They refuse
// cleanly, as a model without the feature would.

#include "zm1cmd.h"

using namespace zq::cmd;

extern "C" {

// Each entry point here ignores all of its arguments and returns kZm1NotAvailable at once, so no
// session is looked up, no port is touched and nothing the caller passed in is written or cleared.
uint32_t Zm1SendDscFile0(Zm1Session, FileTransferRecord*, uint16_t, ProgressSpec*) { return kZm1NotAvailable; }
uint32_t Zm1ReceiveDscFile0(Zm1Session, FileTransferRecord*, uint16_t, ProgressSpec*) { return kZm1NotAvailable; }
// Passed to Zm1ResultText, this result reads "not available on this camera model", just as a
// refusal by the model itself would.
uint32_t Zm1ReceiveThumbnailData(Zm1Session, FileTransferRecord*, uint16_t, ProgressSpec*) {
    return kZm1NotAvailable;
}
uint32_t Zm1SendDscFile(Zm1Session, FileTransferRecord*, uint16_t, ProgressSpec*) { return kZm1NotAvailable; }
uint32_t Zm1ReceiveDscFile(Zm1Session, FileTransferRecord*, uint16_t, ProgressSpec*) { return kZm1NotAvailable; }
uint32_t Zm1Record(Zm1Session, uint16_t, ProgressSpec*) { return kZm1NotAvailable; }
uint32_t Zm1Play(Zm1Session, uint16_t*, uint16_t, ProgressSpec*) { return kZm1NotAvailable; }
uint32_t Zm1ExtDriveCapacity(Zm1Session, uint16_t, uint32_t*) { return kZm1NotAvailable; }
uint32_t Zm1ExtDriveFree(Zm1Session, uint16_t, uint32_t*) { return kZm1NotAvailable; }
// Outputs such as the drive count, the capacity word and the list block keep whatever the caller
// put in them before the call.
uint32_t Zm1ExtDriveList(Zm1Session, uint16_t*, ZqMem*) { return kZm1NotAvailable; }
uint32_t Zm1ExtDirectoryFileInfo(Zm1Session, const char*, ExtFileEntry*) { return kZm1NotAvailable; }
uint32_t Zm1ExtDirectoryFileList(Zm1Session, const char*, uint16_t*, ZqMem*) { return kZm1NotAvailable; }
uint32_t Zm1ExtReceiveFile(Zm1Session, ExtTransferRecord*, uint16_t, ProgressSpec*) { return kZm1NotAvailable; }

}  // extern "C"
