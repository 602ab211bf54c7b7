// The chat of a session tab in its two places: the Chat workspace (in the open rail under the
// session menu, or in the stage) and the panel that floats over the right edge of the picture in
// full screen. Both draw the same editor, list and lines. Every line in the list came from the
// host, the viewer's own included (the host echoes it); sending adds nothing here.
//
//   viewerapp::zvnChatWorkspace(view, app, fs.chat, ctx);
//   if (view.fsChatOpen) viewerapp::fsChatOverlay(view, app, fs.chat, ctx);   // full screen only
//
// Rows span the list's width and tell senders apart by the name's suffix and colour. A row draws
// only the lines of its text that the list shows: a line may be 64 KiB long, taller than any view.
//
// Thread: the window's UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "gx/clickable.h"
#include "gx/context.h"
#include "gx/scrollbar.h"
#include "viewerapp/kit/input.h"
#include "viewerapp/session/chat_log.h"

namespace viewerapp {

class App;
struct ui;

// What the chat keeps between frames; a tab's view controller holds one (ui::chat), which both
// places draw.
// Each member's flat name (the name the view controller's field had), for grep: editor = chatEd,
// sendBtn = chatSendBtn, list = chatList.
struct chatState {
  // Sets the field up (Enter sends) and the list to keep to its newest line.
  chatState();

  zvnInput editor;  // Enter sends (drained every frame, drawn or not)
  gx::Clickable sendBtn;
  gx::ScrollList list;
};

// The sender's label and its palette role: " (host)" in success green, " (you)" in the accent,
// otherwise the bare name in the text colour.
struct chatSender {
  std::string text;
  int role = 3;
};
chatSender chatSenderOf(const chatLine& line);
// The local time of a send as "14:05"; "" for 0 or less.
std::string chatTimeText(int64_t ts);
// The full-screen panel's column in px: 38 % of the width, at least 320 dp, at most 470 dp and
// never wider than the window.
int fsChatColumnWidth(int windowWidthPx, const gx::Context& ctx);
// The message field's text trimmed; when not empty the field is emptied and the text goes to the
// host on a task of its own. Spaces alone stay in the field.
void submitChat(ui& view, App& app);

gx::Dims zvnChatWorkspace(ui& view, App& app, const chatLog& lines, gx::Context& ctx);
gx::Dims chatRow(ui& view, const chatLine& line, gx::Context& ctx);
gx::Dims fsChatOverlay(ui& view, App& app, const chatLog& lines, gx::Context& ctx);

}  // namespace viewerapp
