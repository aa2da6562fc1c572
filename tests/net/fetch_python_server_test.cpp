// The download client against Python's http.server on 127.0.0.1, an ordinary web server
// that speaks HTTP/1.0, announces file lengths and closes after the body.

#include <gtest/gtest.h>

#include <memory>

#include "local_settings.h"
#include "net/fetch_settings.h"
#include "python_http_server.h"
#include "tests/support/temporary_folder.h"

namespace varnolt::net {
namespace {

using ::varnolt::testing::ReadFileText;
using ::varnolt::testing::TemporaryFolder;
using ::varnolt::testing::WriteFileText;

// One server for the suite: starting Python costs more than all the fetches together.
class PythonServerTest : public ::testing::Test {
 protected:
  // The served folder is made first because the server is given its path; teardown reverses the
  // order, so the server is destroyed before the folder it serves.
  static void SetUpTestSuite() {
    served_ = std::make_unique<TemporaryFolder>();
    server_ = std::make_unique<testing::PythonHttpServer>(served_->Path());
  }
  static void TearDownTestSuite() {
    server_.reset();
    served_.reset();
  }

  static std::string Url(const std::string& name) { return "http://127.0.0.1/" + name; }
  static FetchSettings Settings() { return testing::LocalFetchSettings(server_->Port()); }
  static std::filesystem::path Served(const std::string& name) { return served_->Path() / name; }

  // The byte at index at is (at * 7 + at / 251) & 0xFF, e.g. at 1 gives 7, at 37 gives 259 & 0xFF
  // = 3, and at 251 gives 1758 & 0xFF = 222; the at / 251 term shifts the cycle of 256, so a block
  // moved to another offset no longer matches.
  static std::string Content(std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t at = 0; at < size; ++at) {
      content[at] = static_cast<char>((at * 7 + at / 251) & 0xFF);
    }
    return content;
  }

  // Not static, so each test gets a new, empty download folder and can assert on its whole
  // listing.
  TemporaryFolder downloads;

 private:
  static inline std::unique_ptr<TemporaryFolder> served_;
  static inline std::unique_ptr<testing::PythonHttpServer> server_;
};

TEST_F(PythonServerTest, FetchesAFileAndItsHeader) {
  const std::string content = Content(300 * 1024 + 17);
  WriteFileText(Served("updater.txt"), content);

  const auto body = FetchBodyWith(Settings(), Url("updater.txt"));
  EXPECT_EQ(body.Failure, FetchFailure::None);
  // EXPECT_TRUE with == keeps a failure from printing both 300 KiB strings, as EXPECT_EQ would.
  EXPECT_TRUE(body.Result == content);

  EXPECT_EQ(QueryHeaderWith(Settings(), Url("updater.txt"), "Content-Length").Result,
            std::to_string(content.size()));
  // An empty header name returns the whole header block; the asserts require it to begin with the
  // status line, to hold the length, and to end without a trailing CRLF.
  const std::string block = QueryHeaderWith(Settings(), "127.0.0.1/updater.txt", "").Result;
  EXPECT_EQ(block.rfind("HTTP/1.0 200 OK\r\n", 0), 0U) << block;
  EXPECT_NE(block.find("\r\nContent-Length: " + std::to_string(content.size())), std::string::npos);
  EXPECT_NE(block.substr(block.size() - 2), "\r\n");
}

TEST_F(PythonServerTest, MissingOrEmptyFileGivesNothing) {
  WriteFileText(Served("empty.bin"), "");
  const auto target = downloads.Path() / "empty.bin";
  // A 404 for a missing file is a Status failure for both a body and a header query.
  EXPECT_EQ(FetchBodyWith(Settings(), Url("missing.txt")).Failure, FetchFailure::Status);
  EXPECT_EQ(QueryHeaderWith(Settings(), Url("missing.txt"), "Content-Length").Failure,
            FetchFailure::Status);
  EXPECT_EQ(FetchBodyWith(Settings(), Url("empty.bin")).Failure, FetchFailure::EmptyBody);
  EXPECT_EQ(FetchToFileWith(Settings(), Url("empty.bin"), target.string()).Result, 0U);
  EXPECT_TRUE(downloads.EntryNames().empty());
}

TEST_F(PythonServerTest, SecondDownloadReplacesTheFileAndAFailedOneKeepsIt) {
  const std::string first = Content(5000);
  // 69999 bytes that start one step into the pattern, so the second download differs from the
  // first at every shared offset and is longer; any leftover byte of the first would show.
  const std::string second = Content(70000).substr(1);
  const auto target = downloads.Path() / "setup.exe";
  const std::string path = target.string();

  WriteFileText(Served("setup.exe"), first);
  EXPECT_EQ(FetchToFileWith(Settings(), Url("setup.exe"), path).Result, first.size());
  EXPECT_TRUE(ReadFileText(target) == first);

  WriteFileText(Served("setup.exe"), second);
  EXPECT_EQ(FetchToFileWith(Settings(), Url("setup.exe"), path).Result, second.size());
  EXPECT_TRUE(ReadFileText(target) == second);

  // A failed download keeps the earlier file and leaves no other entry beside it.
  const auto failed = FetchToFileWith(Settings(), Url("gone.exe"), path);
  EXPECT_EQ(failed.Failure, FetchFailure::Status);
  EXPECT_TRUE(ReadFileText(target) == second);
  EXPECT_EQ(downloads.EntryNames(), std::vector<std::string>{"setup.exe"});
}

TEST_F(PythonServerTest, UnwritableTargetsGiveZeroAndChangeNothing) {
  WriteFileText(Served("a.zip"), "archive");
  std::filesystem::create_directory(downloads.Path() / "folder");
  // Each target must fail with its own failure and a result of 0: an empty path, an existing
  // folder with or without a trailing slash, and a file in a folder that does not exist.
  const std::pair<std::string, FetchFailure> targets[] = {
      {"", FetchFailure::EmptyPath},
      {(downloads.Path() / "folder").string(), FetchFailure::File},  // a folder is kept
      {(downloads.Path() / "folder").string() + "/", FetchFailure::File},
      {(downloads.Path() / "no-such-folder" / "a.zip").string(), FetchFailure::File},
  };
  for (const auto& [path, failure] : targets) {
    const auto fetched = FetchToFileWith(Settings(), Url("a.zip"), path);
    EXPECT_EQ(fetched.Failure, failure) << path;
    EXPECT_EQ(fetched.Result, 0U);
  }
  // Nothing was created: the folder is the only entry and stays empty.
  EXPECT_EQ(downloads.EntryNames(), std::vector<std::string>{"folder"});
  EXPECT_TRUE(std::filesystem::is_empty(downloads.Path() / "folder"));
}

}  // namespace
}  // namespace varnolt::net
