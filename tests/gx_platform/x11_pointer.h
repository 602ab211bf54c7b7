// Moves the X pointer as a user would (Xlib kept out of the test's own file: its macros clash
// with C++ names).
#pragma once

namespace testx11 {

class Pointer {
 public:
  Pointer();
  ~Pointer();
  Pointer(const Pointer&) = delete;
  Pointer& operator=(const Pointer&) = delete;
  bool ok() const { return display_ != nullptr; }
  // To a place on the X screen (root window coordinates).
  void moveTo(int x, int y);

 private:
  void* display_;
};

}  // namespace testx11
