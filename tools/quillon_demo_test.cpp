#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pdf_check.h"

namespace {

TEST(QuillonDemo, WritesAValidDocumentAndPrintsItsPath) {
  std::string path = quillon::test_output_path("demo/quillon-demo.pdf");
  std::string folder = std::filesystem::path(path).parent_path().string();
  std::filesystem::remove(path);
  quillon::command_result r = quillon::run_command({QUILLON_DEMO_PROGRAM, folder});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, path + "\n");
  quillon::expect_valid_pdf(path, 4);
}

TEST(QuillonDemo, FailsWhenTheFileCannotBeWritten) {
  // A file stands where the folder should be.
  std::string blocker = quillon::test_output_path("demo-blocked");
  std::filesystem::remove_all(blocker);
  std::ofstream(blocker) << "not a folder";
  quillon::command_result r = quillon::run_command({QUILLON_DEMO_PROGRAM, blocker + "/sub"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
}

}  // namespace
