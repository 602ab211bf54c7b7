// The clipboard component over an in-memory pasteboard: its own rules on top of the
// pasteboard's (empty pictures, zero bytes, secrets), and one operation at a time.
#include "clipboard/clipboard.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/fake_pasteboard.h"

namespace {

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
  EXPECT_FALSE(clip.IsSecret("K3Y9-ABCD-EFGH-2345")) << "only the latest secret is kept";
  EXPECT_TRUE(clip.IsSecret("second"));
}

// A pasteboard that notes when two calls overlap.
class OverlapBoard final : public platform::Pasteboard {
 public:
  base::Result<std::string> text() override { return visit<std::string>(""); }
  base::Status setText(std::string_view) override { return visit<base::Status>(base::ok()); }
  base::Result<std::optional<std::string>> png() override { return visit<std::optional<std::string>>(std::nullopt); }
  base::Status setPNG(std::string_view) override { return visit<base::Status>(base::ok()); }
  std::atomic<int> overlaps{0};

 private:
  template <class T>
  T visit(T value) {
    if (inside_.fetch_add(1) != 0) ++overlaps;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    inside_.fetch_sub(1);
    return value;
  }
  std::atomic<int> inside_{0};
};

TEST(Clipboard, OneOperationAtATime) {
  OverlapBoard board;
  clipboard::Clipboard clip(board);
  std::vector<std::thread> users;
  for (int t = 0; t < 4; ++t)
    users.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        if (t == 0) (void)clip.Text();
        if (t == 1) (void)clip.SetText("a");
        if (t == 2) (void)clip.Image();
        if (t == 3) (void)clip.SetSecretText("s");
      }
    });
  for (auto& user : users) user.join();
  EXPECT_EQ(board.overlaps.load(), 0);
}

}  // namespace
