// quillon-print: prints a file through the printer's rendering plug-in as the printing system
// would (see tools/print_host/print_host.h), and says where the PDF went.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dialogs/window_model.h"
#include "platform/output_files.h"
#include "print_host.h"
#ifdef QUILLON_WITH_WINDOWS
#include "platform/dialogs/window_face.h"
#endif

#if defined(__SANITIZE_ADDRESS__) && defined(QUILLON_WITH_WINDOWS)
// GTK's caches, once a dialog has loaded it, are no leaks of the printer's.
extern "C" const char* __lsan_default_suppressions() { return quillon::ui::GTK_LEAK_SUPPRESSIONS; }
#endif

namespace {

const char usage[] =
    "usage: quillon-print [--plugin PATH] [--job-name NAME] FILE\n"
    "Prints FILE to the Quillon Printer: a text file, a picture (PNG, JPEG, TIFF) or a recorded\n"
    "job (.qjob).\n"
    "  --plugin PATH     the rendering plug-in (default: libQuillonuni.so beside this program)\n"
    "  --job-name NAME   the document's name (default: the file's name)\n"
    "  --help            this text\n"
    "Where the PDF goes is the printer's setting: with automatic saving it is written into a folder\n"
    "(quillon-config OutputAutoSave=2 'OutputSavePath=C:\\out'); otherwise the printer asks with a\n"
    "save dialog, shown in a window when there is a display (without one the job makes no file).\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "quillon-print: %s\n%s", message.c_str(), usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  quillon::print_host::host_options options;
  std::string file;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name, std::string& out) {
      std::string prefix = std::string(name) + "=";
      if (arg == name) {
        if (i + 1 >= argc) return false;
        out = argv[++i];
        return true;
      }
      out = arg.substr(prefix.size());
      return true;
    };
    if (!options_done && arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "--plugin" || arg.rfind("--plugin=", 0) == 0)) {
      if (!value("--plugin", options.plugin_path) || options.plugin_path.empty())
        return usage_error("--plugin needs a path");
    } else if (!options_done && (arg == "--job-name" || arg.rfind("--job-name=", 0) == 0)) {
      if (!value("--job-name", options.job_name) || options.job_name.empty())
        return usage_error("--job-name needs a name");
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else if (file.empty()) {
      file = arg;
    } else {
      return usage_error("one file at a time");
    }
  }
  if (file.empty()) return usage_error("no file to print");
  // Stopped by a signal, a job leaves the file it was writing as it was, and nothing beside it.
  quillon::remove_job_files_on_signals();

  // The printer's own dialogs (the save dialog, the overwrite-or-append question) show in real
  // windows when there is a display; without one they cannot be answered and the job makes no file.
  // GTK is loaded only when one of them shows: a job saved without asking never loads it.
#ifdef QUILLON_WITH_WINDOWS
  quillon::ui::install_window_face_on_first_use();
#endif
  // A dialog nobody can answer is the printer's own business: the user is told what came of the
  // job below, in words of their own, not in the dialog layer's.
  quillon::ui::set_failure_handler([](const std::string&) {});

  quillon::print_host::host_result result = quillon::print_host::print_file(file, options);
#ifdef QUILLON_WITH_WINDOWS
  std::string why;
  const bool windows = quillon::ui::windows_available(&why);
#else
  const std::string why = "this build shows no windows";
  const bool windows = false;
#endif
  for (const std::string& w : result.warnings) std::fprintf(stderr, "quillon-print: warning: %s\n", w.c_str());
  const bool no_file = result.ok ? result.output_path.empty() : result.no_file_chosen;
  if (no_file && !windows) {
    // Without a display the save dialog cannot ask: the job had no file to go to.
    std::fprintf(stderr,
                 "quillon-print: no PDF was written: the printer asks where to save it, and %s\n"
                 "quillon-print: to save without asking: quillon-config OutputAutoSave=2 'OutputSavePath=C:\\out'\n",
                 why.c_str());
    return 1;
  }
  if (no_file) {
    const std::string reason = result.no_file_reason.empty() ? "no output file was chosen" : result.no_file_reason;
    std::fprintf(stderr, "quillon-print: %s: no PDF was written\n", reason.c_str());
    return 1;
  }
  if (!result.ok) {
    std::fprintf(stderr, "quillon-print: %s\n", result.error.empty() ? "printing failed" : result.error.c_str());
    return 1;
  }
  std::printf("quillon-print: PDF written to %s\n", result.output_path.c_str());
  return 0;
}
