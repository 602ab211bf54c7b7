// The file dialogs of a session tab, each drawn in the dialog frame (dialog_frame.h) from its
// record: the overwrite decision of a batch whose files clash at the destination, the resume
// offer of interrupted transfers, the name dialog (a new folder or a rename), and the delete and
// move confirmations. They only draw and bind their buttons to clickables of `ui`; the frame
// controller reads those clicks at the start of the next frame (file_actions.cpp).
//
// Composed texts (a heading with a count, a line of names) are made from a format looked up
// whole and filled with base::format; a name is only ever an argument.
//
// Thread: the window's UI thread. Only resumeModal reads the session (one copy of the offer).
#pragma once

#include <string>
#include <vector>

#include "gx/context.h"
#include "viewerapp/files/xfer_store.h"
#include "wire/msg.h"

namespace viewerapp {

class App;
struct ui;

// At most this many names are listed before "… (+%d more)".
inline constexpr size_t kDialogNamesShown = 6;

// The first six names joined with ", " (a folder's with "/" after it), then "  … (+%d more)"
// with the number left out; "" for no entries.
std::string namesSummary(const std::vector<wire::DirEntry>& entries);

// The resume offer's list: "↓ name" for a download, "↑ name" for an upload, six at most, then
// "… (+%d more)", joined with three spaces.
std::string resumeListText(const std::vector<persistedXfer>& rows);

// Each draws its dialog while its record is set (the resume offer: while the session holds one)
// and returns the size of the whole area.
gx::Dims overwriteModal(ui& view, gx::Context& ctx);
gx::Dims resumeModal(ui& view, const std::vector<persistedXfer>& offer, gx::Context& ctx);
gx::Dims textInputModal(ui& view, gx::Context& ctx);
gx::Dims deleteModal(ui& view, gx::Context& ctx);
gx::Dims moveModal(ui& view, gx::Context& ctx);

}  // namespace viewerapp
