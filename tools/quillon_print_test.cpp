#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pdf_check.h"

namespace {

using quillon::run_command;
using quillon::test_output_path;

std::string write_file(const std::string& name, const std::string& content) {
  std::string path = test_output_path("quillon_print/" + name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

TEST(QuillonPrint, PrintsThroughThePluginAndSaysWhereThePdfWent) {
  std::string log = test_output_path("quillon_print/plugin.log");
  std::remove(log.c_str());
  setenv("QUILLON_FAKE_PLUGIN_LOG", log.c_str(), 1);
  setenv("QUILLON_FAKE_PLUGIN_OUTPUT", "/home/user/PDF/notes.pdf", 1);
  std::string file = write_file("notes.txt", "Dear reader,\nhello.\n");
  auto r = run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_FAKE_PLUGIN, "--job-name", "My notes", file});
  unsetenv("QUILLON_FAKE_PLUGIN_OUTPUT");
  unsetenv("QUILLON_FAKE_PLUGIN_LOG");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "quillon-print: PDF written to /home/user/PDF/notes.pdf\n");
  EXPECT_EQ(r.err, "");
  std::string logged = quillon::read_file(log);
  EXPECT_NE(logged.find("DrvStartDoc name=\"My notes\" job=1\n"), std::string::npos);
  EXPECT_NE(logged.find("DrvTextOut text=\"Dear reader,\""), std::string::npos);
  EXPECT_NE(logged.find("DrvTextOut text=\"hello.\""), std::string::npos);
}

// A job that wrote no file (no output path chosen, and no display to ask on) says so.
TEST(QuillonPrint, NoOutputPathKnownSaysNoPdfWasWritten) {
  std::string file = write_file("job.qjob", "qjob 1\npage\nendpage\n");
  auto r = run_command({QUILLON_PRINT_PROGRAM, "--plugin=" QUILLON_FAKE_PLUGIN, file});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quillon-print: no PDF was written: the printer asks where to save it, and no display: "
            "neither DISPLAY nor WAYLAND_DISPLAY is set\n");
}

// A file the printer chose but could not write is a failure, never "no PDF was written".
TEST(QuillonPrint, AFileThatCouldNotBeWrittenFails) {
  std::string file = write_file("failed.qjob", "qjob 1\npage\nendpage\n");
  setenv("QUILLON_FAKE_PLUGIN_FAILED", "/home/user/PDF/full.pdf", 1);
  auto r = run_command({QUILLON_PRINT_PROGRAM, "--plugin=" QUILLON_FAKE_PLUGIN, file});
  unsetenv("QUILLON_FAKE_PLUGIN_FAILED");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "quillon-print: the PDF file /home/user/PDF/full.pdf could not be written\n");
}

TEST(QuillonPrint, FindsThePluginBesideItself) {
  // A copy of the program in a folder of its own, with the plug-in under its installed name.
  std::string dir = test_output_path("quillon_print/installed/");
  std::filesystem::copy_file(QUILLON_PRINT_PROGRAM, dir + "quillon-print",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(dir + "libQuillonuni.so");
  std::string text = write_file("beside.txt", "x\n");
  auto missing = run_command({dir + "quillon-print", text});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "quillon-print: no rendering plug-in at " + dir + "libQuillonuni.so\n");
  std::filesystem::copy_file(QUILLON_FAKE_PLUGIN, dir + "libQuillonuni.so",
                             std::filesystem::copy_options::overwrite_existing);
  auto found = run_command({dir + "quillon-print", text});
  EXPECT_EQ(found.exit_code, 0) << found.err;
  std::filesystem::remove(dir + "libQuillonuni.so");
}

TEST(QuillonPrint, UsageAndFailures) {
  std::string text = write_file("plain.txt", "x\n");
  std::string broken = write_file("broken.qjob", "qjob 1\nbogus\n");
  std::string dir = test_output_path("quillon_print/");
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string err_start;
  } cases[] = {
      {{}, 2, "quillon-print: no file to print\nusage: quillon-print"},
      {{"--colour", text}, 2, "quillon-print: unknown option --colour\n"},
      {{"--plugin"}, 2, "quillon-print: --plugin needs a path\n"},
      {{text, text}, 2, "quillon-print: one file at a time\n"},
      {{"--plugin", QUILLON_FAKE_PLUGIN, dir + "absent.txt"}, 1,
       "quillon-print: no such file: " + dir + "absent.txt\n"},
      {{"--plugin", QUILLON_FAKE_PLUGIN, broken}, 1, "quillon-print: " + broken + ": line 2: unknown line 'bogus'\n"},
      {{"--plugin", dir + "libNone.so", text}, 1, "quillon-print: no rendering plug-in at " + dir + "libNone.so\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {QUILLON_PRINT_PROGRAM};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run_command(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
    EXPECT_EQ(r.out, "");
  }
  auto help = run_command({QUILLON_PRINT_PROGRAM, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("usage: quillon-print [--plugin PATH] [--job-name NAME] FILE\n", 0), 0u);
}

}  // namespace
