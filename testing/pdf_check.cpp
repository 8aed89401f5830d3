/*
 * Runs outside programs and reads their output for tests. run_command spawns a program with stdin
 * from /dev/null and both output streams on pipes, which drain reads together until both close.
 * pdf_problems builds on it: it runs qpdf, pdfinfo, pdffonts, pdftotext and mutool over one file
 * in turn, and collects every complaint as text. The other helpers feed it or read single results
 * back: password arguments, joined argument lists, failure messages, line filters and the page
 * count. test_output_path gives tests the place to write their files.
 */
#include "pdf_check.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Handed to posix_spawnp, so each child gets this process's current environment.
extern char** environ;

namespace quillon {

namespace fs = std::filesystem;

std::string test_output_path(const std::string& name) {
  const char* env = std::getenv("QUILLON_TEST_OUTPUT");
  // An empty QUILLON_TEST_OUTPUT counts as unset.
  fs::path base = (env && *env) ? fs::path(env) : fs::path(QUILLON_DEFAULT_TEST_OUTPUT);
  // Always under the output folder, even when handed an absolute name.
  fs::path full = base / fs::path(name).relative_path();
  std::error_code ec;
  // Errors are ignored; a folder that cannot be made shows up when the test opens the file.
  fs::create_directories(full.parent_path(), ec);
  return full.string();
}

namespace {

// Reads both pipes until they close, so neither child stream can fill up and block.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    // A timeout of -1 waits until at least one pipe has data or has closed.
    int n = poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed stream has its fd set to -1, which poll skips and this loop skips too.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // revents may hold only POLLHUP; read then returns 0, which closes that stream here.
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

command_result run_command(const std::vector<std::string>& argv) {
  // Starting at 127 makes every early return report "could not start", with the reason in err.
  command_result result{127, "", ""};
  if (argv.empty()) {
    result.err = "run_command: empty argument vector";
    return result;
  }
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps these ends out of the child; dup2 gives the child copies on fds 1 and 2
  // without the flag.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child never reads the test's own stdin.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<char*> args;
  // The strings in argv outlive the spawn, so their buffers can stand in for the child's argument
  // list.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp returns an error number instead of setting errno, hence strerror(rc) below.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write ends before drain; otherwise the pipes never reach end of
  // stream and drain never returns.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  // Reading before waitpid matters: a child blocked on a full pipe would never exit.
  drain(out_pipe[0], err_pipe[0], result.out, result.err);
  int status = 0;
  // EINTR retries the wait; any other failure reports 127 and keeps the output already read.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.exit_code = 127;
      return result;
    }
  }
  // A child killed by SIGKILL (9) gives 137.
  if (WIFEXITED(status))
    result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.exit_code = 128 + WTERMSIG(status);
  return result;
}

namespace {

std::vector<std::string> poppler_password(const std::string& password) {
  // Either password may be given: poppler tries the owner password first, then the user one.
  if (password.empty()) return {};
  return {"-opw", password, "-upw", password};
}

// a is taken by value, so it can be extended and returned without touching the caller's list.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string describe(const std::vector<std::string>& argv, const command_result& r) {
  std::ostringstream s;
  // For example: "pdfinfo x.pdf (exit 1)", then stderr. Stdout follows only when it is shorter
  // than 4000 bytes.
  for (const std::string& a : argv) s << a << ' ';
  s << "(exit " << r.exit_code << ")";
  if (!r.err.empty()) s << "\nstderr:\n" << r.err;
  if (!r.out.empty() && r.out.size() < 4000) s << "\nstdout:\n" << r.out;
  return s.str();
}

std::string lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 in the range tolower accepts.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// qpdf --check's own all-clear line mentions "errors"; every other line that says
// "warning" or "error" is a complaint.
bool qpdf_complains(const std::string& out) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::string l = lower(line);
    // rfind(text, 0) == 0 tests for a prefix; the line is already lower-cased.
    if (l.rfind("no syntax or stream encoding errors found", 0) == 0) continue;
    if (l.rfind("errors that qpdf cannot detect", 0) == 0) continue;
    if (l.find("warning") != std::string::npos || l.find("error") != std::string::npos) return true;
  }
  return false;
}

// mupdf built without colour management says so on every render; that line is not about the file.
std::string without_mupdf_notes(const std::string& err) {
  std::istringstream in(err);
  std::string line, kept;
  while (std::getline(in, line)) {
    // Only an exact line is dropped. Every kept line gets its newline back, so stderr holding just
    // this note becomes empty.
    if (line == "warning: ICC support is not available") continue;
    kept += line + '\n';
  }
  return kept;
}

int pages_from_pdfinfo(const std::string& out) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // atoi skips the spaces after "Pages:", so "Pages:          3" gives 3. A line it cannot read
    // gives 0; no such line gives -1.
    if (line.rfind("Pages:", 0) == 0) return std::atoi(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

std::vector<std::string> pdf_problems(const std::string& path, int expected_pages,
                                      const std::string& password) {
  std::vector<std::string> problems;
  std::error_code ec;
  // A missing or empty file yields this one problem, and no tool is run.
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) == 0) {
    problems.push_back("no PDF file at " + path);
    return problems;
  }

  {
    std::vector<std::string> argv = {"qpdf", "--check"};
    // qpdf takes the password as one argument; poppler and mupdf take it as separate flags.
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back(path);
    command_result r = run_command(argv);
    // Any stderr output counts as a complaint, even with exit 0.
    if (r.exit_code != 0 || !r.err.empty() || qpdf_complains(r.out))
      problems.push_back("qpdf rejects the file: " + describe(argv, r));
  }
  {
    std::vector<std::string> argv = concat(concat({"pdfinfo"}, poppler_password(password)), {path});
    command_result r = run_command(argv);
    if (r.exit_code != 0 || !r.err.empty()) {
      problems.push_back("pdfinfo rejects the file: " + describe(argv, r));
    } else if (expected_pages >= 0) {
      int pages = pages_from_pdfinfo(r.out);
      if (pages != expected_pages)
        problems.push_back("pdfinfo counts " + std::to_string(pages) + " pages, expected " +
                           std::to_string(expected_pages));
    }
  }
  {
    std::vector<std::string> argv = concat(concat({"pdffonts"}, poppler_password(password)), {path});
    command_result r = run_command(argv);
    if (r.exit_code != 0 || !r.err.empty()) problems.push_back("pdffonts complains: " + describe(argv, r));
  }
  {
    // The text goes to /dev/null; only the exit code and stderr are judged.
    std::vector<std::string> argv =
        concat(concat({"pdftotext"}, poppler_password(password)), {path, "/dev/null"});
    command_result r = run_command(argv);
    if (r.exit_code != 0 || !r.err.empty()) problems.push_back("pdftotext complains: " + describe(argv, r));
  }
  std::vector<std::string> mupdf_password;
  if (!password.empty()) mupdf_password = {"-p", password};
  {
    std::vector<std::string> argv = concat(concat({"mutool", "info"}, mupdf_password), {path});
    command_result r = run_command(argv);
    if (r.exit_code != 0 || !r.err.empty()) problems.push_back("mutool info complains: " + describe(argv, r));
  }
  {
    // Renders every page at low resolution into nothing: mupdf runs every content stream.
    std::vector<std::string> argv = concat(concat({"mutool", "draw", "-q", "-r", "18"}, mupdf_password), {path});
    command_result r = run_command(argv);
    // The note is dropped before the check, so it alone cannot fail the file.
    r.err = without_mupdf_notes(r.err);
    if (r.exit_code != 0 || !r.err.empty()) problems.push_back("mutool draw complains: " + describe(argv, r));
  }
  return problems;
}

void expect_valid_pdf(const std::string& path, int expected_pages, const std::string& password) {
  // One failure listing every problem, so a test can expect exactly one.
  std::vector<std::string> problems = pdf_problems(path, expected_pages, password);
  if (problems.empty()) return;
  std::string all;
  // Two problems become "\n- qpdf rejects…\n- pdfinfo counts…", all in a single failure.
  for (const std::string& p : problems) all += "\n- " + p;
  ADD_FAILURE() << path << " is not a valid PDF:" << all;
}

int pdf_page_count(const std::string& path, const std::string& password) {
  // Unlike pdf_problems, stderr is ignored: a nonzero exit or a missing Pages line gives -1.
  command_result r = run_command(concat(concat({"pdfinfo"}, poppler_password(password)), {path}));
  if (r.exit_code != 0) return -1;
  return pages_from_pdfinfo(r.out);
}

std::string pdf_text(const std::string& path, const std::string& password) {
  std::vector<std::string> argv =
      concat(concat({"pdftotext", "-layout"}, poppler_password(password)), {path, "-"});
  command_result r = run_command(argv);
  // A failed run is recorded, and whatever stdout held is still returned.
  if (r.exit_code != 0) ADD_FAILURE() << "pdftotext failed: " << describe(argv, r);
  return r.out;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  std::ostringstream s;
  // Reading through rdbuf keeps NULs and CR LF pairs unchanged.
  s << in.rdbuf();
  return s.str();
}

std::string hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t k = 0; k < n; ++k) {
    // The high nibble comes first: byte 0xA5 gives "A5".
    out += digits[bytes[k] >> 4];
    out += digits[bytes[k] & 15];
  }
  return out;
}

}  // namespace quillon
