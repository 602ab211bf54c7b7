// screenApp: what the picture input needs of the session object `App`. The session object
// (built with the session engine) implements it; tests use a recording fake. Every call is made
// on the window task; an implementation takes the App lock only briefly to read its fields and
// never holds a lock while it sends.
#pragma once

#include "viewerapp/screen/pointer_moves.h"
#include "wire/msg.h"

namespace viewerapp {

class screenApp {
 public:
  virtual ~screenApp() = default;

  // sendCtrlOK: reads the current link under the App lock; false with none, else the link's
  // sendCtrl and true unless that failed. The link serialises its writes.
  virtual bool sendCtrlOK(const wire::Msg& message) = 0;
  // controlAllowed: `control` under the App lock. Without it no input message is ever sent.
  virtual bool controlAllowed() = 0;
  // hostIsMac: `remotePlatform` is "darwin" or "ios", under the App lock.
  virtual bool hostIsMac() = 0;
  // setScreenVisible: records whether the picture is on screen and tells the host kViewing
  // when that changed (videoAccounting keeps the flag).
  virtual void setScreenVisible(bool visible) = 0;
  // The session's pointer-move record, which its move flusher sends from.
  virtual pointerMoves& moves() = 0;
};

}  // namespace viewerapp
