#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pdf_check.h"
#include "platform/dialogs/xvfb_testing.h"
#include "platform/dialogs/window_face.h"
#include "platform/process_launch.h"
#include "platform/registry.h"
#include "platform/test_home.h"
#include "window_program_testing.h"

namespace {

using quillon::run_command;
using quillon::test_output_path;
using quillon::window_testing::first_line;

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

// A job that wrote no file (no output path chosen, and no display to ask on) says so, and fails.
TEST(QuillonPrint, NoOutputPathKnownSaysNoPdfWasWritten) {
  std::string file = write_file("job.qjob", "qjob 1\npage\nendpage\n");
  auto r = run_command({QUILLON_PRINT_PROGRAM, "--plugin=" QUILLON_FAKE_PLUGIN, file});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quillon-print: no PDF was written: the printer asks where to save it, and no display: "
            "neither DISPLAY nor WAYLAND_DISPLAY is set\n"
            "quillon-print: to save without asking: quillon-config OutputAutoSave=2 'OutputSavePath=C:\\out'\n");
}

#ifdef QUILLON_PANEL_PROGRAM
// Without a display the programs with windows say why in one message of their own (no line of the
// dialog layer's) and end with the same status: quillon-print with the printer asking where to save.
TEST(WindowPrograms, WithoutADisplayEachSaysWhyAndFailsAlike) {
  quillon::scoped_test_home home;
  quillon::scoped_environment env;
  env.set("DISPLAY", nullptr);
  env.set("WAYLAND_DISPLAY", nullptr);
  const std::string text = write_file("asking.txt", "Where to?\n");
  const struct {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{QUILLON_PRINT_PROGRAM, text},
       "quillon-print: no PDF was written: the printer asks where to save it, and no display: neither DISPLAY nor "
       "WAYLAND_DISPLAY is set\n"
       "quillon-print: to save without asking: quillon-config OutputAutoSave=2 'OutputSavePath=C:\\out'\n"},
      {{QUILLON_SETTINGS_PROGRAM},
       "quillon-settings: cannot show the printer's settings: no display: neither DISPLAY nor WAYLAND_DISPLAY is "
       "set\n"},
      {{QUILLON_PANEL_PROGRAM},
       "quillonpanel: cannot show its window: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[0]);
    auto r = run_command(c.argv);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}
#endif

// With a display the printer asks where to save with a dialog; cancelling it, or the question
// whether to replace the file chosen, is said so, no PDF is written and the program fails.
TEST(QuillonPrint, ACancelledSaveSaysSoAndWritesNothing) {
  using namespace quillon::window_testing;
  // The display and the settings it sets last as long as the test.
  quillon::scoped_environment env;
  for (const char* name : {"DISPLAY", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                           "GDK_BACKEND", "NO_AT_BRIDGE", "GIO_USE_VFS", "GSETTINGS_BACKEND"})
    env.set(name, std::getenv(name));
  // The sanitizer build's leak checker says nothing of the caches GTK keeps (what the program says is compared).
  const char* lsan = std::getenv("LSAN_OPTIONS");
  env.set("LSAN_OPTIONS", (std::string(lsan ? lsan : "") + ":print_suppressions=0").c_str());
  quillon::ui::xvfb_display display;
  if (std::string why = start_display(display, {"Xvfb", "xdotool"}); !why.empty()) GTEST_SKIP() << why;
  quillon::scoped_test_home home;
  const std::string text = write_file("cancelled.txt", "Never saved.\n");
  const std::string existing = home.path() + "/kept.pdf";
  struct cancel_case {
    const char* what;
    bool replace_question;  // a file that exists is chosen, and the question is cancelled
  };
  for (const cancel_case& c : {cancel_case{"the save dialog", false}, cancel_case{"the question to replace", true}}) {
    SCOPED_TRACE(c.what);
    std::ofstream(existing) << "kept";
    quillon::watched_program print;
    ASSERT_TRUE(print.start({QUILLON_PRINT_PROGRAM, text}, ""));
    std::string chooser;
    ASSERT_TRUE(eventually([&chooser] {
      chooser = first_line("xdotool search --onlyvisible --name '^Save As$'");
      return !chooser.empty();
    }, std::chrono::seconds(30))) << "no save dialog; the program said: " << print.output();
    if (c.replace_question) {
      // The name typed over the one proposed, then Enter.
      ASSERT_TRUE(keys(chooser, "ctrl+a"));
      ASSERT_TRUE(run({"xdotool", "type", "--delay", "20", existing}));
      // Enter again while the name's completion takes it.
      std::string question;
      auto asked = [&question, &chooser] {
        question = first_line("xdotool search --onlyvisible --name '^Save as$' | grep -v '^" + chooser + "$'");
        return !question.empty();
      };
      for (int i = 0; i < 6 && !asked(); ++i) {
        keys(chooser, "Return");
        eventually(asked, std::chrono::seconds(5));
      }
      ASSERT_FALSE(question.empty()) << "no question; the program said: " << print.output();
      ASSERT_TRUE(keys(question, "Escape"));
    } else {
      ASSERT_TRUE(keys(chooser, "Escape"));
    }
    EXPECT_EQ(wait_for(print, std::chrono::seconds(30)), 1);
    EXPECT_EQ(print.output(), "quillon-print: the save was cancelled: no PDF was written\n");
    EXPECT_EQ(read_bytes(existing), "kept");
  }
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
  setenv("QUILLON_FAKE_PLUGIN_OUTPUT", "/home/user/PDF/beside.pdf", 1);
  auto found = run_command({dir + "quillon-print", text});
  unsetenv("QUILLON_FAKE_PLUGIN_OUTPUT");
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

// The file names of every library the dynamic loader loaded for a run of `argv` (its own record,
// LD_DEBUG=files), one a line; `r` gets the run's result.
std::string loaded_libraries(const std::vector<std::string>& argv, quillon::command_result& r) {
  const std::string folder = test_output_path("quillon_print/loader/");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  {
    quillon::scoped_environment env;
    env.set("LD_DEBUG", "files");
    env.set("LD_DEBUG_OUTPUT", (folder + "run").c_str());
    r = run_command(argv);
  }
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names += quillon::read_file(entry.path());
  return names;
}

// A job that shows no window never loads GTK, even with a display named: the face is loaded when
// a window is first shown.
TEST(QuillonPrint, AJobThatShowsNoWindowLoadsNoGtk) {
  quillon::scoped_environment env;
  env.set("DISPLAY", ":0");
  env.set("QUILLON_FAKE_PLUGIN_OUTPUT", "/home/user/PDF/quiet.pdf");
  std::string file = write_file("quiet.txt", "One line.\n");
  quillon::command_result r;
  std::string loaded = loaded_libraries({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_FAKE_PLUGIN, file}, r);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "quillon-print: PDF written to /home/user/PDF/quiet.pdf\n");
  EXPECT_NE(loaded.find("libquillon_platform.so"), std::string::npos) << "the loader's record is empty";
  EXPECT_NE(loaded.find("libfake_render_plugin.so"), std::string::npos);
  for (const char* library : {"libgtk-3", "libgdk-3", "libquillon_gtk_face", "libpango"})
    EXPECT_EQ(loaded.find(library), std::string::npos) << library << " was loaded";
}

// Sets a number in the printer's settings key.
void store_setting(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Vellacor\\Quillon", &key), 0L);
  EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), 0L);
  RegCloseKey(key);
}

// Sets a text in the printer's settings key.
void store_text_setting(const char* name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Vellacor\\Quillon", &key), 0L);
  EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1)),
            0L);
  RegCloseKey(key);
}

// fontconfig reads its configuration only for a job that looks a face up: a text file's, not a
// picture's (fontconfig's own record of it, FC_DEBUG).
TEST(QuillonPrint, OnlyAJobThatLooksAFaceUpLoadsTheFontsConfiguration) {
  quillon::scoped_test_home home;
  const std::string folder = test_output_path("quillon_print/saved/");
  std::filesystem::create_directories(folder);
  store_setting("OutPutView", 0);
  store_setting("OutputAutoSave", 2);
  store_text_setting("OutputSavePath", quillon::on_root_drive(folder));
  quillon::scoped_environment env;
  env.set("FC_DEBUG", "1024");  // fontconfig says which configuration files it loads
  env.set("QUILLON_FONTS_CONF", nullptr);
  const struct {
    std::string file;
    bool loads;
  } cases[] = {{write_file("face.txt", "Printed in a face.\n"), true}, {QUILLON_DEMO_PICTURE, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_REAL_PLUGIN, c.file});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("quillon-print: PDF written to " + folder), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("config file") != std::string::npos, c.loads) << r.out;
  }
}

// The save dialog comes up in a real window when the printer asks where the PDF goes: the GTK
// face is loaded then, and what is typed in it is where the PDF is written.
TEST(QuillonPrint, TheSaveDialogShowsInARealWindowAndThePdfGoesWhereItSays) {
  for (const char* tool : {"Xvfb", "xdotool"})
    if (quillon::find_program(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  alarm(120);  // whatever goes wrong with the display, the test ends
  quillon::ui::xvfb_display display;
  std::string why;
  ASSERT_TRUE(display.start(why)) << why;
  quillon::scoped_test_home home;
  store_setting("OutPutView", 0);  // no viewer started afterwards
  std::string file = write_file("asked.txt", "Where does this go?\n");
  const std::string pdf = test_output_path("quillon_print/asked by the dialog.pdf");
  std::filesystem::remove(pdf);

  quillon::watched_program print;
  ASSERT_TRUE(print.start({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_REAL_PLUGIN, file}, ""));
  std::string window;
  for (int i = 0; i < 300 && window.empty() && !print.ended(); ++i) {
    window = first_line("xdotool search --onlyvisible --name '^Save As$'");
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(window.empty()) << "no save dialog; the program said: " << print.output();
  EXPECT_EQ(quillon::launch_program({"xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+a",
                                     "type", pdf},
                                    "", true),
            0);
  EXPECT_EQ(quillon::launch_program({"xdotool", "key", "--clearmodifiers", "Return"}, "", true), 0);
  for (int i = 0; i < 300 && !print.ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(print.ended()) << "still running; it said: " << print.output();
  EXPECT_EQ(print.status(), 0) << print.output();
  EXPECT_NE(print.output().find("quillon-print: PDF written to " + pdf), std::string::npos) << print.output();
  quillon::expect_valid_pdf(pdf);
  alarm(0);
}

// Without the GTK face's module beside it, the printer says so when it has to ask, and writes
// nothing.
TEST(QuillonPrint, AMissingWindowModuleIsSaidWhenADialogIsNeeded) {
  quillon::scoped_test_home home;
  store_setting("OutPutView", 0);
  std::string dir = test_output_path("quillon_print/without-windows/");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(QUILLON_PRINT_PROGRAM, dir + "quillon-print");
  quillon::scoped_environment env;
  env.set("DISPLAY", ":0");
  std::string file = write_file("unasked.txt", "Nobody can be asked.\n");
  auto r = run_command({dir + "quillon-print", "--plugin", QUILLON_REAL_PLUGIN, file});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  const std::string said = "quillon-print: no PDF was written: the printer asks where to save it, and the window "
                           "module cannot be loaded: " + dir + quillon::ui::GTK_FACE_MODULE;
  EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
}

}  // namespace
