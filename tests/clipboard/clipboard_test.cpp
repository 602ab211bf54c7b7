// The clipboard component over an in-memory pasteboard: its own rules on top of the
// pasteboard's (empty pictures, zero bytes, secrets), and no call waiting on another.
#include "clipboard/clipboard.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fake_pasteboard.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;

TEST(Clipboard, TextAndPictureRoundTripWithTheirEdges) {
  platform::FakePasteboard board;
  clipboard::Clipboard clip(board);
  EXPECT_EQ(*clip.Text(), "") << "nothing on it";
  EXPECT_FALSE(*clip.Image());

  ASSERT_TRUE(clip.SetText(std::string("before\0after", 12)));
  EXPECT_EQ(*clip.Text(), "before") << "a zero byte cuts the text";

  const std::string png("\x89PNG\0\1\2", 7);
  ASSERT_TRUE(clip.SetImage(png));
  EXPECT_EQ(**clip.Image(), png) << "bytes as they are, zero bytes included";

  auto empty = clip.SetImage("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "no picture to put on the clipboard");
  EXPECT_EQ(board.currentPNG(), png) << "the clipboard is left as it was";

  board.copyPicture("");
  EXPECT_FALSE(*clip.Image()) << "an empty picture is none";

  board.setFailSet("clipboard: refused");
  auto refused = clip.SetText("x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "clipboard: refused");
}

TEST(Clipboard, SecretIsKnownByItsDigestOnly) {
  platform::FakePasteboard board;
  clipboard::Clipboard clip(board);
  EXPECT_FALSE(clip.IsSecret("")) << "no secret yet";
  ASSERT_TRUE(clip.SetSecretText("K3Y9-ABCD-EFGH-2345"));
  EXPECT_EQ(board.currentText(), "K3Y9-ABCD-EFGH-2345") << "on the clipboard for the user to paste";
  EXPECT_TRUE(clip.IsSecret("K3Y9-ABCD-EFGH-2345"));
  EXPECT_FALSE(clip.IsSecret("K3Y9-ABCD-EFGH-2346"));
  ASSERT_TRUE(clip.SetText("1234567890"));
  EXPECT_FALSE(clip.IsSecret("1234567890")) << "an ordinary copy is no secret";
  EXPECT_TRUE(clip.IsSecret("K3Y9-ABCD-EFGH-2345")) << "the secret stays known after other copies";
  ASSERT_TRUE(clip.SetSecretText("second"));
  EXPECT_TRUE(clip.IsSecret("second"));
  EXPECT_TRUE(clip.IsSecret("K3Y9-ABCD-EFGH-2345")) << "an earlier secret is still known";
  for (size_t i = 1; i < clipboard::kKeptSecrets; ++i) ASSERT_TRUE(clip.SetSecretText("later " + std::to_string(i)));
  EXPECT_FALSE(clip.IsSecret("K3Y9-ABCD-EFGH-2345")) << "only the latest few are kept";
  EXPECT_TRUE(clip.IsSecret("second"));
}

// A read that waits on another program (the picture of one that never answers) holds up no
// other call: a write, a secret's, a text read and the change count go on meanwhile.
TEST(Clipboard, AReadThatWaitsHoldsUpNoOtherCall) {
  platform::FakePasteboard board;
  board.countChanges(true);
  clipboard::Clipboard clip(board);
  board.holdPictureReads(true);
  std::thread reader([&] { (void)clip.Image(); });
  ASSERT_TRUE(testsupport::eventually([&] { return board.heldReads() == 1; }, 10s));
  std::atomic<bool> done{false};
  std::thread others([&] {
    EXPECT_TRUE(clip.SetText("meanwhile"));
    EXPECT_TRUE(clip.SetSecretText("K3Y9-ABCD"));
    EXPECT_EQ(clip.Text().value_or(""), "K3Y9-ABCD");
    EXPECT_TRUE(clip.ChangeCount());
    done = true;
  });
  // Long enough for calls that take nothing but memory, on any machine.
  const bool wentOn = testsupport::eventually([&] { return done.load(); }, 5s);
  board.holdPictureReads(false);
  reader.join();
  others.join();
  EXPECT_TRUE(wentOn) << "the other calls waited for the read";
  EXPECT_TRUE(clip.IsSecret("K3Y9-ABCD"));
}

// A pasteboard whose write of one text waits until it is let through.
class OneWriteWaits final : public platform::Pasteboard {
 public:
  explicit OneWriteWaits(std::string held) : held_(std::move(held)) {}
  base::Result<std::string> text() override { return board_.text(); }
  base::Status setText(std::string_view text) override {
    if (text == held_) {
      std::unique_lock lock(mutex_);
      waiting_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return letThrough_; });
    }
    return board_.setText(text);
  }
  base::Result<std::optional<std::string>> png() override { return board_.png(); }
  base::Status setPNG(std::string_view png) override { return board_.setPNG(png); }
  bool waitForTheHeldWrite() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_; });
  }
  void letThrough() {
    {
      std::lock_guard lock(mutex_);
      letThrough_ = true;
    }
    changed_.notify_all();
  }
  platform::FakePasteboard board_;

 private:
  const std::string held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool waiting_ = false, letThrough_ = false;
};

// Two secrets copied at once (two windows' copy buttons): their writes may land in either order,
// and whichever the clipboard ends with is known as a secret, so the sync loop never sends it.
TEST(Clipboard, SecretsCopiedAtOnceAreEachKnown) {
  OneWriteWaits board("first-key");
  clipboard::Clipboard clip(board);
  std::thread first([&] { EXPECT_TRUE(clip.SetSecretText("first-key")); });
  ASSERT_TRUE(board.waitForTheHeldWrite());
  const bool secondWentOn = [&] {
    std::atomic<bool> done{false};
    std::thread second([&] {
      EXPECT_TRUE(clip.SetSecretText("second-key"));
      done = true;
    });
    const bool wentOn = testsupport::eventually([&] { return done.load(); }, 5s);
    board.letThrough();
    second.join();
    return wentOn;
  }();
  first.join();
  EXPECT_TRUE(secondWentOn) << "the second copy waited for the first one's write";
  EXPECT_EQ(board.board_.currentText(), "first-key") << "the held write landed last";
  EXPECT_TRUE(clip.IsSecret("first-key"));
  EXPECT_TRUE(clip.IsSecret("second-key"));
}

}  // namespace
