// What the fake host answers on the file side when nothing is scripted, spoken to over loopback
// by the viewer's own session link: uploads through ".part" with their verdicts, downloads from
// the asked offset, listings, deletes, every remote file call with its counts, the shared folder's
// walls, the Windows style of paths, and the refusals before the session is accepted.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "file_host.h"
#include "file_viewer.h"

namespace fakehost::testing {
namespace {

// Runs a real host and a real viewer link against each other and checks both the replies and the
// disk. In most tests a FileHost supplies the shared folder and the running host, files are put
// into it, and a FileViewer connects. The viewer's reader thread sorts incoming messages into a
// control queue and a file queue, from which next, call and receive take them. Since next drops
// control messages of other kinds while it looks for one, each test takes a reply before it asks
// for something else. The outcome is then compared with the files on disk and, in some tests, with
// the host's call counters.
int64_t mtimeOf(const std::string& disk) {
  struct stat info {};
  // A failed stat gives 0, which the download table below uses for "no mtime known", so the
  // caller's file has to exist for its mtime rows to mean what they say.
  return ::stat(disk.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : 0;
}

// The rows share one session and one folder, so their order matters: old.txt is first replaced by
// "new", and the later row with overwrite off must then be refused and leave "new" in place.
TEST(FakeHostFiles, UploadVerdictsFromAHostThatBehaves) {
  FileHost shared;
  ASSERT_TRUE(shared.host);
  shared.put("/inbox/old.txt", "old");
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));

  const std::string bytes = pattern(300'000);  // three chunks, the last one short
  const struct {
    const char* name;
    std::string content;
    // The size announced in "file-begin", kept apart from content so that a row can lie about it:
    // short.bin announces 300,000 and sends 1,000 bytes, long.bin announces 1,000 and sends
    // 300,000.
    int64_t size;
    // An empty string sends no sum, and the host then stores the file unchecked, as the nosum.bin
    // row expects.
    std::optional<std::string> sum;
    bool overwrite;
    std::string folder;
    std::string error;  // the start of "file-result"'s error; "" = stored
    std::string reason;
  } cases[] = {
      {"big.bin", bytes, 300'000, sha256Hex(bytes), true, "/inbox", "", ""},
      {"empty.txt", "", 0, sha256Hex(""), true, "/inbox", "", ""},
      {"nosum.bin", bytes, 300'000, "", true, "/inbox", "", ""},
      {"old.txt", "new", 3, sha256Hex("new"), true, "/inbox", "", ""},
      {"bad-sum.bin", bytes, 300'000, sha256Hex("other"), true, "/inbox", "checksum mismatch", "checksum"},
      {"short.bin", bytes.substr(0, 1000), 300'000, sha256Hex(bytes), true, "/inbox", "fakehost: incomplete upload",
       "size"},
      {"long.bin", bytes, 1000, sha256Hex(bytes), true, "/inbox", "fakehost: ", "size"},
      {"old.txt", "keep", 4, sha256Hex("keep"), false, "/inbox", "fakehost: /inbox/old.txt already exists", "exists"},
      {"x.txt", "x", 1, sha256Hex("x"), true, "/inbox/../..", "fakehost: ", ""},
      {"x.txt", "x", 1, sha256Hex("x"), true, "/missing", "fakehost: /missing is not a folder", ""},
      {"..", "x", 1, sha256Hex("x"), true, "/inbox", "fakehost: ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " into " + c.folder);
    ASSERT_TRUE(viewer.upload(c.folder, c.name, c.content, c.size, 0, c.sum, true, c.overwrite));
    auto result = viewer.next("file-result");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Name, c.name);
    // The verdict repeats the folder as it was sent, even for "/inbox/../..", rather than a
    // resolved form.
    EXPECT_EQ(result->Path, c.folder);
    // For a stored row c.error is "" and starts_with holds for any text, so it is the next check,
    // on emptiness, that proves the upload succeeded.
    EXPECT_TRUE(result->Error.starts_with(c.error)) << result->Error;
    EXPECT_EQ(result->Error.empty(), c.error.empty()) << result->Error;
    EXPECT_EQ(result->Reason, c.reason);
    // The remaining checks build a path under /inbox, which makes sense only for rows that aim at
    // a plain name there.
    if (c.folder != "/inbox" || std::string(c.name) == "..") continue;
    const std::string path = "/inbox/" + std::string(c.name);
    EXPECT_FALSE(shared.exists(path + ".part")) << "no copy is left behind";
    if (c.error.empty()) {
      EXPECT_EQ(shared.read(path), c.content);
    } else if (c.reason != "exists") {
      // The "exists" row is left out because old.txt is rightly there already. The other failed
      // names were never stored before, so nothing may appear under them.
      EXPECT_FALSE(shared.exists(path));
    }
  }
  EXPECT_EQ(shared.read("/inbox/old.txt"), "new") << "a refused overwrite leaves the file as it was";
  // The host takes messages in order: once a call is answered, every upload's end was taken.
  ASSERT_TRUE(viewer.call(wire::Msg{.Kind = "fsx-stat", .Path = "/"}));
  int64_t chunks = 0;
  // Rounds up to whole chunks: 300,000 bytes count as 3, one byte as 1, and empty content as 0.
  // Refused rows are included, because the host counts chunks it takes even when it does not keep
  // them; the sum here is 18.
  for (const auto& c : cases) chunks += static_cast<int64_t>((c.content.size() + kFileChunkBytes - 1) / kFileChunkBytes);
  EXPECT_EQ(shared.files().calls("file-begin"), static_cast<int64_t>(std::size(cases)));
  EXPECT_EQ(shared.files().calls("file-end"), static_cast<int64_t>(std::size(cases)));
  EXPECT_EQ(shared.files().calls(kDataKind), chunks);
}

// Passing end as false leaves an upload without its "file-end", which is how these steps produce a
// partial copy and then start over on the same name.
TEST(FakeHostFiles, AnUploadContinuesFromItsPartialCopy) {
  FileHost shared;
  ASSERT_TRUE(shared.host);
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));
  const std::string bytes = pattern(400'000);

  // Two chunks, then the viewer starts over: the copy keeps what came.
  ASSERT_TRUE(viewer.upload("/", "movie.bin", bytes.substr(0, 2 * kFileChunkBytes), 400'000, 0, {}, false));
  ASSERT_TRUE(viewer.call(wire::Msg{.Kind = "fsx-stat", .Path = "/"}));  // the chunks have been taken
  auto part = viewer.call(wire::Msg{.Kind = "fsx-stat", .Path = "/movie.bin.part"});
  ASSERT_TRUE(part);
  EXPECT_TRUE(part->Exists);
  // The partial copy must be longer than the 200,000 bytes used as the offset below, or the
  // continuation would be refused instead of resumed.
  EXPECT_EQ(part->Size, 2 * static_cast<int64_t>(kFileChunkBytes));
  EXPECT_FALSE(shared.exists("/movie.bin"));

  // The rest from an offset inside the copy: the host keeps that many bytes and checks the whole.
  const int64_t offset = 200'000;
  // Only the bytes from 200,000 on are sent, but size and sum describe the whole 400,000. The copy
  // already reaches past the offset, so the host has to drop that tail first; appending to it
  // would repeat bytes and fail the sum.
  ASSERT_TRUE(viewer.upload("/", "movie.bin", std::string_view(bytes).substr(offset), 400'000, offset, sha256Hex(bytes)));
  auto result = viewer.next("file-result");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Error, "");
  EXPECT_EQ(shared.read("/movie.bin"), bytes);
  EXPECT_FALSE(shared.exists("/movie.bin.part"));

  // An offset past what the copy holds is refused; a canceled upload leaves no copy.
  ASSERT_TRUE(viewer.upload("/", "again.bin", bytes.substr(0, 1000), 400'000, 0, {}, false));
  // The copy holds 1,000 bytes and the new start claims 5,000, which would leave a gap. The
  // refusal comes on "file-begin" alone, since neither bytes nor "file-end" follow.
  ASSERT_TRUE(viewer.upload("/", "again.bin", "", 400'000, 5000, {}, false));
  result = viewer.next("file-result");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Reason, "offset");
  ASSERT_TRUE(viewer.upload("/", "gone.bin", bytes.substr(0, 1000), 400'000, 0, {}, false));
  ASSERT_TRUE(viewer.link->sendFileMeta(wire::Msg{.Kind = "file-cancel"}));
  // The test waits for the host's log entry instead of a message to the viewer. Without the wait,
  // the check below could look at the disk before the cancel was handled.
  ASSERT_TRUE(shared.host->log().waitFor(isEvent("upload canceled"), kWait));
  EXPECT_FALSE(shared.exists("/gone.bin.part"));
}

TEST(FakeHostFiles, DownloadsFromTheAskedOffset) {
  FileHost shared;
  ASSERT_TRUE(shared.host);
  const std::string bytes = pattern(300'000);
  shared.put("/docs/report.pdf", bytes);
  shared.put("/docs/empty", "");
  // Read from disk so that one row can offer the file's true time and another an older one, which
  // must make the host start again from 0.
  const int64_t mtime = mtimeOf(shared.disk("/docs/report.pdf"));
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));

  const struct {
    const char* why;
    const char* name;
    int64_t offset;
    int64_t mtime;
    // Where the host really starts. It keeps the asked offset if the mtime matches or is 0 and the
    // offset lies within the file, and otherwise falls back to 0: 300,000 is still accepted for a
    // 300,000-byte file, 300,001 is not.
    int64_t begins;
  } cases[] = {
      {"from the start", "report.pdf", 0, 0, 0},
      {"from an offset, same mtime", "report.pdf", 200'000, mtime, 200'000},
      {"from an offset, no mtime known", "report.pdf", 131'072, 0, 131'072},
      {"the file changed since", "report.pdf", 200'000, mtime - 100, 0},
      {"an offset past the end", "report.pdf", 300'001, mtime, 0},
      {"an offset at the end", "report.pdf", 300'000, mtime, 300'000},
      {"an empty file", "empty", 0, 0, 0},
  };
  int64_t id = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Each request gets a fresh ID, starting at 41, so an answer left over from an earlier row
    // cannot pass for this one.
    ASSERT_TRUE(viewer.askDownload(++id, "/docs", c.name, c.offset, c.mtime));
    const Received got = viewer.receive();
    ASSERT_TRUE(got.begin && got.end);
    // For the offset at the end, substr(300000) on a string of that length is valid and gives "",
    // so that row expects a complete download without bytes.
    const std::string want = std::string(c.name) == "empty" ? "" : bytes.substr(static_cast<size_t>(c.begins));
    EXPECT_EQ(got.begin->ID, id);
    EXPECT_EQ(got.begin->Name, c.name);
    EXPECT_EQ(got.begin->Offset, c.begins);
    // The begin message gives the size of the whole file, whatever the offset, while the end
    // message below gives the number of bytes sent.
    EXPECT_EQ(got.begin->Size, std::string(c.name) == "empty" ? 0 : 300'000);
    EXPECT_GT(got.begin->Mtime, 0);
    // receive also stops at "download-cancel", so having an end message does not yet mean the
    // download completed.
    EXPECT_EQ(got.end->Kind, "download-end");
    EXPECT_EQ(got.end->ID, id);
    EXPECT_EQ(got.end->Size, static_cast<int64_t>(want.size()));
    // The sum covers just the bytes sent from the offset on, not the whole file. That differs from
    // uploads, where the sum is always checked against the complete file.
    EXPECT_EQ(got.end->Sum, sha256Hex(want));
    // Compared inside EXPECT_TRUE so that a mismatch prints a byte count and not hundreds of
    // thousands of raw bytes.
    EXPECT_TRUE(got.bytes == want) << got.bytes.size() << " bytes";
    for (const size_t chunk : got.chunks) EXPECT_LE(chunk, kFileChunkBytes);
    EXPECT_EQ(got.chunks.size(), (want.size() + kFileChunkBytes - 1) / kFileChunkBytes);
  }

  // What cannot be sent is an "fs-error" naming the file.
  for (const char* name : {"missing.txt", "..", "sub/../../x"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(viewer.askDownload(++id, "/docs", name));
    auto error = viewer.next("fs-error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Name, name);
    EXPECT_TRUE(error->Error.starts_with("fakehost: ")) << error->Error;
    EXPECT_EQ(error->Reason, "");
  }
  // The three refused requests count as well: 7 rows and 3 names make 10.
  EXPECT_EQ(shared.files().calls("fs-get"), static_cast<int64_t>(std::size(cases) + 3));
}

TEST(FakeHostFiles, ListingsAndDeletes) {
  FileHost shared;
  ASSERT_TRUE(shared.host);
  shared.put("/docs/b.txt", "bb");
  shared.put("/docs/A.txt", "a");
  shared.put("/docs/.hidden", "h");
  shared.put("/docs/zeta/one", "1");
  shared.put("/docs/zeta/two", "2");
  shared.put("/docs/alpha/deep/x", "x");
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));

  // A listing request without a path asks for the top level. With no start folder set, that is the
  // drive list, which in this path style holds the single entry "/".
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .ID = 7}));
  auto drives = viewer.next("fs-listing");
  ASSERT_TRUE(drives);
  EXPECT_EQ(drives->ID, 7);
  EXPECT_EQ(drives->Path, "");
  ASSERT_EQ(drives->Entries.size(), 1u);
  EXPECT_EQ(drives->Entries[0].Name, "/");

  // Name is joined to Path, so "docs" in "/" opens /docs, and the reply gives the joined path.
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .Name = "docs", .Path = "/", .ID = 8}));
  auto docs = viewer.next("fs-listing");
  ASSERT_TRUE(docs);
  EXPECT_EQ(docs->ID, 8);
  EXPECT_EQ(docs->Path, "/docs");
  EXPECT_EQ(docs->Parent, "/");
  EXPECT_EQ(docs->Error, "");
  std::vector<std::string> names;
  for (const auto& entry : docs->Entries) names.push_back(entry.Name);
  // Folders come before files, and each group is sorted by name. The indexes used below rely on
  // this order: 1 is zeta with its two files, 2 is .hidden, 4 is b.txt with two bytes.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "zeta", ".hidden", "A.txt", "b.txt"}));
  EXPECT_EQ(docs->Entries[1].Items, 2);
  EXPECT_TRUE(docs->Entries[2].Hidden);
  EXPECT_EQ(docs->Entries[4].Size, 2);

  // A folder that cannot be opened is still answered by "fs-listing" with the request's ID, path
  // and parent, and the failure is carried in Error.
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .Path = "/nowhere", .ID = 9}));
  auto missing = viewer.next("fs-listing");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->ID, 9);
  EXPECT_EQ(missing->Path, "/nowhere");
  EXPECT_EQ(missing->Parent, "/");
  EXPECT_TRUE(missing->Error.starts_with("fakehost: stat /nowhere: ")) << missing->Error;

  // A delete takes the folder with its contents and shows the folder again, unasked.
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-delete", .Name = "alpha", .Path = "/docs"}));
  auto after = viewer.next("fs-listing");
  ASSERT_TRUE(after);
  // The ID is 0 because this listing answers the delete and not an "fs-list" request.
  EXPECT_EQ(after->ID, 0);
  EXPECT_EQ(after->Path, "/docs");
  EXPECT_EQ(after->Entries.size(), 4u);
  EXPECT_FALSE(shared.exists("/docs/alpha"));
  // A delete takes a single name inside the folder: ".." would mean the shared root, "zeta/one"
  // reaches into a subfolder, and "nothing" does not exist.
  for (const char* name : {"..", "zeta/one", "nothing"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-delete", .Name = name, .Path = "/docs"}));
    auto refused = viewer.next("fs-error");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Name, name);
    EXPECT_FALSE(refused->Error.empty());
  }
  EXPECT_TRUE(shared.exists("/docs/zeta/one"));
  EXPECT_TRUE(base::isDirectory(shared.root));
}

TEST(FakeHostFiles, RemoteFileCallsOfEveryKindAndTheirCounts) {
  Options options;
  options.files.dropTarget = "/drop";
  FileHost shared(options);
  ASSERT_TRUE(shared.host);
  shared.put("/docs/seed.txt", "0123456789");
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));
  // Fatal assertions need a function returning void, so this lambda records a missing reply with
  // EXPECT_TRUE and returns a placeholder message, which lets the checks below read fields without
  // touching an empty optional.
  const auto call = [&](wire::Msg msg) {
    auto reply = viewer.call(std::move(msg));
    EXPECT_TRUE(reply);
    return reply.value_or(wire::Msg{.Kind = "none", .Error = "no reply"});
  };
  const std::string piece = pattern(200'000);

  EXPECT_EQ(call({.Kind = "fsx-mkdir", .Path = "/docs/new"}).Error, "");
  EXPECT_NE(call({.Kind = "fsx-mkdir", .Path = "/docs/new"}).Error, "") << "it exists";
  EXPECT_EQ(call({.Kind = "fsx-create", .Path = "/docs/new/f.bin"}).Error, "");
  wire::Msg write{.Kind = "fsx-write", .Data = piece.substr(0, 100'000), .Path = "/docs/new/f.bin"};
  EXPECT_EQ(call(write).N, 100'000);
  write.Data = piece.substr(100'000);
  write.Offset = 100'000;
  // N is the number of bytes written by this call and not the file's new length, so both halves
  // report 100,000.
  EXPECT_EQ(call(write).N, 100'000);
  wire::Msg stat = call({.Kind = "fsx-stat", .Path = "/docs/new/f.bin"});
  EXPECT_TRUE(stat.Exists);
  EXPECT_FALSE(stat.IsDir);
  EXPECT_EQ(stat.Size, 200'000);
  EXPECT_GT(stat.Mtime, 0);
  wire::Msg read{.Kind = "fsx-read", .Path = "/docs/new/f.bin"};
  read.Offset = 150'000;
  // The range 150,000 to 281,072 runs past the 200,000-byte end, so 50,000 bytes come back. A read
  // starting exactly at the end gives empty data.
  read.Length = 131'072;
  EXPECT_TRUE(call(read).Data == piece.substr(150'000)) << "a read at the end gives what is left";
  read.Offset = 200'000;
  EXPECT_EQ(call(read).Data, "");
  EXPECT_EQ(call({.Kind = "fsx-truncate", .Path = "/docs/new/f.bin", .Size = 10}).Error, "");
  EXPECT_EQ(call({.Kind = "fsx-rename", .Path = "/docs/new/f.bin", .To = "/docs/g.bin"}).Error, "");
  EXPECT_EQ(shared.read("/docs/g.bin"), piece.substr(0, 10));
  wire::Msg dir = call({.Kind = "fsx-readdir", .Path = "/docs"});
  ASSERT_EQ(dir.Entries.size(), 3u);
  EXPECT_EQ(dir.Entries[0].Name, "new");
  EXPECT_EQ(dir.Entries[1].Name, "g.bin");
  EXPECT_EQ(dir.Entries[2].Name, "seed.txt");
  wire::Msg folder = call({.Kind = "fsx-stat", .Path = "/docs/new"});
  EXPECT_TRUE(folder.Exists && folder.IsDir);
  wire::Msg none = call({.Kind = "fsx-stat", .Path = "/docs/none"});
  // A missing path is a normal answer to "fsx-stat": no error, and Exists is false.
  EXPECT_EQ(none.Error, "");
  EXPECT_FALSE(none.Exists);
  wire::Msg volume = call({.Kind = "fsx-statfs", .Path = "/"});
  EXPECT_GT(volume.Total, 0);
  EXPECT_LE(volume.Free, volume.Total);
  EXPECT_EQ(call({.Kind = "fsx-droptarget", .X = 10, .Y = 20}).Path, "/drop");
  EXPECT_EQ(call({.Kind = "fsx-unlink", .Path = "/docs/g.bin"}).Error, "");
  EXPECT_NE(call({.Kind = "fsx-unlink", .Path = "/docs/new"}).Error, "") << "a folder";
  EXPECT_EQ(call({.Kind = "fsx-rmdir", .Path = "/docs/new"}).Error, "");
  EXPECT_NE(call({.Kind = "fsx-rmdir", .Path = "/docs"}).Error, "") << "not empty";
  EXPECT_NE(call({.Kind = "fsx-write", .Data = "x", .Path = "/docs/none"}).Error, "");
  EXPECT_EQ(call({.Kind = "fsx-chmod", .Path = "/docs"}).Error, "fakehost: unknown call \"fsx-chmod\"");

  EXPECT_EQ(shared.files().calls("fsx-write"), 3);
  EXPECT_EQ(shared.files().calls("fsx-stat"), 3);
  // Failed and unknown calls count too. mkdir 2, create 1, write 3, stat 3, read 2, truncate 1,
  // rename 1, readdir 1, statfs 1, droptarget 1, unlink 2, rmdir 2 and chmod 1 add up to 21.
  EXPECT_EQ(shared.files().callsStartingWith("fsx-"), 21);
  shared.files().resetCalls();
  EXPECT_EQ(shared.files().callsStartingWith("fsx-"), 0);
}

TEST(FakeHostFiles, NothingReachesPastTheSharedFolder) {
  FileHost shared;
  ASSERT_TRUE(shared.host);
  shared.put("/docs/a.txt", "a");
  ASSERT_TRUE(base::writeFile(shared.dir.file("outside.txt"), "secret"));
  // The link leads to the root's parent folder. "/up/outside.txt" contains no "..", so it can be
  // refused only if the host looks at where links lead, not just at the text of the path.
  ASSERT_EQ(::symlink("..", (shared.root + "/up").c_str()), 0);
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));

  const char* ways[] = {"/../outside.txt", "/docs/../../outside.txt", "/up/outside.txt", "/up", "outside.txt",
                        "/docs/a.txt/../../../outside.txt"};
  for (const char* path : ways) {
    SCOPED_TRACE(path);
    for (const char* kind : {"fsx-stat", "fsx-read", "fsx-readdir", "fsx-unlink", "fsx-truncate", "fsx-create",
                             "fsx-mkdir", "fsx-rmdir", "fsx-statfs"}) {
      auto reply = viewer.call(wire::Msg{.Kind = kind, .Path = path, .Length = 10});
      ASSERT_TRUE(reply) << kind;
      // Even "fsx-stat" must give an error here, unlike for a missing path inside the folder,
      // where it only reports that nothing exists.
      EXPECT_TRUE(reply->Error.starts_with("fakehost: ")) << kind << ": " << reply->Error;
      EXPECT_EQ(reply->Error.find(shared.dir.path()), std::string::npos) << "no disk path in " << reply->Error;
    }
    auto write = viewer.call(wire::Msg{.Kind = "fsx-write", .Data = "pwned", .Path = path});
    EXPECT_NE(write->Error, "");
    // The source is a valid file, so only the target can cause the refusal. The last check of the
    // test confirms that a.txt never moved.
    auto rename = viewer.call(wire::Msg{.Kind = "fsx-rename", .Path = "/docs/a.txt", .To = path});
    EXPECT_NE(rename->Error, "");
    ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .Path = path, .ID = 3}));
    auto listing = viewer.next("fs-listing");
    ASSERT_TRUE(listing);
    EXPECT_NE(listing->Error, "");
    EXPECT_TRUE(listing->Entries.empty());
    ASSERT_TRUE(viewer.upload(path, "dropped.txt", "x", 1, 0, sha256Hex("x")));
    auto result = viewer.next("file-result");
    ASSERT_TRUE(result);
    EXPECT_NE(result->Error, "");
  }
  ASSERT_TRUE(viewer.askDownload(5, "/up", "outside.txt"));
  auto refused = viewer.next("fs-error");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->Error, "");
  // Read straight from disk, beside the shared folder, because an error reply alone would not
  // prove that the file was left untouched.
  EXPECT_EQ(base::readFile(shared.dir.file("outside.txt")).value_or(""), "secret");
  EXPECT_FALSE(base::exists(shared.dir.file("dropped.txt")));
  EXPECT_EQ(shared.read("/docs/a.txt"), "a");
}

TEST(FakeHostFiles, WindowsStyleHost) {
  Options options;
  options.files.mode = PathMode::Windows;
  options.files.drives = "CD";
  FileHost shared(options);
  ASSERT_TRUE(shared.host);
  shared.put("C:\\Users\\Ann\\Notes.txt", "notes");
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));

  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .ID = 1}));
  auto drives = viewer.next("fs-listing");
  ASSERT_TRUE(drives);
  ASSERT_EQ(drives->Entries.size(), 2u);
  EXPECT_EQ(drives->Entries[0].Name, "C:\\");
  EXPECT_EQ(drives->Entries[1].Name, "D:\\");
  EXPECT_TRUE(drives->Entries[0].IsDir);

  // A drive entry opened from the drive list, then a folder typed in another case and style.
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .Name = "C:\\", .ID = 2}));
  auto root = viewer.next("fs-listing");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Path, "C:\\");
  // The empty parent is the path of the drive list, so going up from a drive leads back there.
  EXPECT_EQ(root->Parent, "");
  ASSERT_EQ(root->Entries.size(), 1u);
  EXPECT_EQ(root->Entries[0].Name, "Users");
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .Path = "c:/users/ANN", .ID = 3}));
  auto ann = viewer.next("fs-listing");
  ASSERT_TRUE(ann);
  // The host answers with the spelling found on disk, whatever case or slashes were typed, so
  // "c:/users/ANN" comes back as C:\Users\Ann.
  EXPECT_EQ(ann->Path, "C:\\Users\\Ann");
  EXPECT_EQ(ann->Parent, "C:\\Users");

  // Another spelling names the same file: an upload replaces it rather than making a twin.
  ASSERT_TRUE(viewer.upload("C:\\Users\\Ann", "NOTES.TXT", "changed", 7, 0, sha256Hex("changed")));
  auto result = viewer.next("file-result");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Error, "");
  auto listing = viewer.call(wire::Msg{.Kind = "fsx-readdir", .Path = "C:\\Users\\Ann"});
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->Entries.size(), 1u);
  EXPECT_EQ(shared.read("C:\\Users\\Ann\\Notes.txt"), "changed");
  auto stat = viewer.call(wire::Msg{.Kind = "fsx-stat", .Path = "C:\\USERS\\ann\\notes.TXT"});
  ASSERT_TRUE(stat);
  EXPECT_TRUE(stat->Exists);
  EXPECT_EQ(stat->Size, 7);
  // The drive's own mapping: the base C:\Work\ and the drive path /x give C:\Work/x.
  EXPECT_EQ(viewer.call(wire::Msg{.Kind = "fsx-mkdir", .Path = "C:\\Work"})->Error, "");
  EXPECT_EQ(viewer.call(wire::Msg{.Kind = "fsx-create", .Path = "C:\\Work/x"})->Error, "");
  EXPECT_TRUE(shared.exists("C:\\Work\\x"));
  ASSERT_TRUE(viewer.askDownload(9, "c:\\users\\ann", "notes.txt"));
  const Received got = viewer.receive();
  ASSERT_TRUE(got.begin && got.end);
  EXPECT_EQ(got.begin->Name, "notes.txt") << "the name as asked";
  EXPECT_EQ(got.bytes, "changed");

  // In order: a drive not among C and D, a network share, a path without a drive, a colon inside a
  // name, a climb above the drive's root, and a path in the other style.
  for (const char* path : {"E:\\", "\\\\server\\share", "Users", "C:\\Users\\bad:name", "C:\\..\\x", "/Users"}) {
    SCOPED_TRACE(path);
    auto reply = viewer.call(wire::Msg{.Kind = "fsx-create", .Path = path});
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->Error, "");
  }
}

TEST(FakeHostFiles, StartFolderAndVolumeFiguresFromTheOptions) {
  Options options;
  options.files.startFolder = "/home/ann";
  options.files.volumeTotal = 0;
  options.files.volumeFree = 0;
  FileHost shared(options);
  ASSERT_TRUE(shared.host);
  shared.put("/home/ann/todo.txt", "t");
  FileViewer viewer;
  ASSERT_TRUE(viewer.connect(*shared.host));
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .ID = 1}));
  auto start = viewer.next("fs-listing");
  ASSERT_TRUE(start);
  // With a start folder set, the request without a path opens that folder instead of the drive
  // list.
  EXPECT_EQ(start->Path, "/home/ann");
  EXPECT_EQ(start->Parent, "/home");
  ASSERT_EQ(start->Entries.size(), 1u);
  auto volume = viewer.call(wire::Msg{.Kind = "fsx-statfs", .Path = "/home"});
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->Error, "");
  // Zero figures from the options are reported as they are and the call still succeeds; they do
  // not count as a failure.
  EXPECT_EQ(volume->Total, 0);
  EXPECT_EQ(volume->Free, 0);
  auto drop = viewer.call(wire::Msg{.Kind = "fsx-droptarget", .X = 1, .Y = 1});
  ASSERT_TRUE(drop);
  // No drop target is set in these options, so the call answers with an error instead of a path.
  EXPECT_EQ(drop->Error, "fakehost: no folder lies under that point");
}

TEST(FakeHostFiles, BeforeTheSessionIsAcceptedFilesAreRefused) {
  Options options;
  options.script.consent.never = true;
  FileHost shared(options);
  ASSERT_TRUE(shared.host);
  shared.put("/a.txt", "a");
  FileViewer viewer;
  // With accept false, connect returns before it sends "viewerinfo", so the test sends it itself
  // and sees the "pending" state.
  ASSERT_TRUE(viewer.connect(*shared.host, false));
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "viewerinfo"}));
  auto pending = viewer.next("consent");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->State, "pending");

  ASSERT_TRUE(viewer.askDownload(1, "/", "a.txt"));
  auto refused = viewer.next("fs-error");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Name, "a.txt");
  // The refusal takes two forms: downloads and uploads are checked by the Reason "not-accepted",
  // while remote calls and listings carry it as text in Error.
  EXPECT_EQ(refused->Reason, "not-accepted");
  auto stat = viewer.call(wire::Msg{.Kind = "fsx-stat", .Path = "/a.txt"});
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->Error, "the session has not been accepted yet");
  EXPECT_FALSE(stat->Exists);
  ASSERT_TRUE(viewer.upload("/", "b.txt", "b", 1, 0, sha256Hex("b")));
  auto result = viewer.next("file-result");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->Reason, "not-accepted");
  EXPECT_FALSE(shared.exists("/b.txt"));
  ASSERT_TRUE(viewer.link->sendCtrl(wire::Msg{.Kind = "fs-list", .Path = "/", .ID = 4}));
  auto listing = viewer.next("fs-listing");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->Error, "the session has not been accepted yet");
}

TEST(FakeHostFiles, AHostWithoutAFolderHasNoFileSide) {
  auto host = FakeHost::start({});
  ASSERT_TRUE(host) << host.error().text();
  // Default options name no shared folder. The host still starts, but files() is null, so callers
  // have to check it before use.
  EXPECT_EQ((*host)->files(), nullptr);
  Options options;
  options.files.root = "/nonexistent/zvn-fakehost-share";
  auto refused = FakeHost::start(options);
  // A root that does not exist makes start itself fail, rather than giving a host whose file
  // requests fail later.
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("fakehost: the shared folder")) << refused.error().text();
}

}  // namespace
}  // namespace fakehost::testing
