/*
 * Tests of the temporary-folder and file-deletion calls, run against the host file system.
 * TempDirEnv sets TMPDIR around one test, and temp_path reads the result through GetTempPathA. The
 * deletion tests build their scratch folders under that path.
 */
#include "win_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "win_error.h"

namespace {

// Sets TMPDIR for one test and restores it after.
class TempDirEnv {
 public:
  explicit TempDirEnv(const char* value) {
    // The old value is copied into old_ at once, since a later setenv may invalidate the pointer
    // getenv returned.
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    // A null value unsets TMPDIR, which differs from setting it to the empty string; the first two
    // cases below check that both give "/tmp/".
    if (value) setenv("TMPDIR", value, 1); else unsetenv("TMPDIR");
  }
  ~TempDirEnv() {
    if (had_) setenv("TMPDIR", old_.c_str(), 1); else unsetenv("TMPDIR");
  }

 private:
  bool had_ = false;
  std::string old_;
};

std::string temp_path() {
  char buf[MAX_PATH];
  DWORD n = GetTempPathA(sizeof buf, buf);
  EXPECT_GT(n, 0u);
  // A result below the buffer size means the path fit, and n is then its length without the NUL.
  EXPECT_LT(n, sizeof buf);
  return std::string(buf, n);
}

TEST(GetTempPathA, FromTmpdirWithTrailingSlash) {
  const struct {
    const char* env;
    const char* want;
  } cases[] = {
      {nullptr, "/tmp/"}, {"", "/tmp/"}, {"/var/tmp", "/var/tmp/"}, {"/scratch/x/", "/scratch/x/"}};
  for (const auto& c : cases) {
    TempDirEnv env(c.env);
    EXPECT_EQ(temp_path(), c.want) << (c.env ? c.env : "(unset)");
  }
}

TEST(GetTempPathA, ShortBufferGetsTheSizeNeededAndIsUntouched) {
  TempDirEnv env("/var/tmp");  // "/var/tmp/" is 9 characters, 10 with the NUL
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  // Size 9 is one short of the 10 needed, so the call returns 10 and leaves the buffer as it was;
  // with size 10 it copies and returns 9.
  EXPECT_EQ(GetTempPathA(9, buf), 10u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(GetTempPathA(0, nullptr), 10u);
  EXPECT_EQ(GetTempPathA(10, buf), 9u);
  EXPECT_STREQ(buf, "/var/tmp/");
  // buf[10] still holding 'x' shows nothing is written past the NUL.
  EXPECT_EQ(buf[10], 'x');
}

TEST(DeleteFileA, RemovesAFile) {
  namespace fs = std::filesystem;
  // The process id in the folder name keeps concurrent test runs from sharing one folder.
  fs::path dir = fs::path(temp_path()) / ("quillon-delete-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "a.pdf";
  std::ofstream(file) << "x";
  ASSERT_TRUE(fs::exists(file));

  EXPECT_EQ(DeleteFileA(file.c_str()), TRUE);
  EXPECT_FALSE(fs::exists(file));

  // Clearing the last error first shows that the failing call sets ERROR_FILE_NOT_FOUND itself.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(DeleteFileA(file.c_str()), FALSE);  // already gone
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(DeleteFileA((dir / "no" / "such").c_str()), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A folder is never removed, even an empty one.
  EXPECT_EQ(DeleteFileA(dir.c_str()), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(fs::is_directory(dir));

  EXPECT_EQ(DeleteFileA(nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DeleteFileA(""), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  fs::remove_all(dir);
}

TEST(DeleteFileA, RemovesASymlinkNotItsTarget) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(temp_path()) / ("quillon-link-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "target") << "keep";
  fs::create_symlink(dir / "target", dir / "link");
  EXPECT_EQ(DeleteFileA((dir / "link").c_str()), TRUE);
  EXPECT_TRUE(fs::exists(dir / "target"));
  fs::remove_all(dir);
}

}  // namespace
