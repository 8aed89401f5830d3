// Benchmark harness: timed runs, a run in a child process for the peak memory, and the floor.
#include "bench_harness.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "gdi_fonts.h"
#include "objects.h"
#include "pdf_document.h"
#include "win_time.h"

extern char** environ;

namespace quillon::bench {
namespace {

// The instant and file identifier of --fixed.
constexpr std::int64_t FIXED_UNIX_TIME = 1700000000;  // 2023-11-14 22:13:20 UTC
constexpr int FIXED_UTC_OFFSET = 60;

struct options {
  const job* selected = nullptr;
  int runs = 5;
  bool once = false;
  bool peak = false;  // with once: print this process's peak memory (KiB) afterwards
  job_settings settings;
};

void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s --header | --list | JOB [--runs N] [--level N] [--out FILE]\n"
               "       %s JOB --once [--fixed] [--level N] [--out FILE]\n",
               program, program);
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One run of the job as a new print job would make it: no installed font loaded yet.
int run_job(const job& j, const job_settings& settings) {
  reset_gdi_fonts();
  if (!settings.fixed) return j.run(settings);
  scoped_fixed_clock clock(FIXED_UNIX_TIME, FIXED_UTC_OFFSET);
  return j.run(settings);
}

// Peak resident memory of this process (KiB): the high-water mark of its own address space.
long own_peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Peak resident memory (KiB) of the job written once in a process of its own; -1 on failure.
// The child reports its own high-water mark: the rusage of a spawned child would also count the
// parent's, whose address space it starts in.
long peak_memory_kib(const options& o) {
  const std::string level = std::to_string(o.settings.compression_level);
  std::vector<std::string> args = {"quillon-bench", o.selected->name, "--once", "--peak", "--level", level,
                                   "--out", o.settings.output};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    std::perror("pipe");
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while (spawned == 0 && (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
  close(pipe_ends[0]);
  if (spawned != 0) {
    std::fprintf(stderr, "%s: cannot start a child process\n", o.selected->name);
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) {
    std::fprintf(stderr, "%s: the run in a child process failed\n", o.selected->name);
    return -1;
  }
  return std::atol(out.c_str());
}

bool read_file(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  bytes.resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  return static_cast<bool>(in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())));
}

// Reads an unsigned number at `at` after blanks; -1 when there is none.
long read_number(std::string_view text, size_t& at) {
  while (at < text.size() && std::strchr(" \t\r\n", text[at])) ++at;
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return -1;
  long value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') value = value * 10 + (text[at++] - '0');
  return value;
}

// Offsets of the objects of a file from its cross-reference table (index: object number; -1
// for a free entry). Empty when the table cannot be read.
std::vector<long> object_offsets(std::string_view pdf) {
  std::vector<long> offsets;
  size_t at = pdf.rfind("startxref");
  if (at == std::string_view::npos) return {};
  at += 9;
  const long xref = read_number(pdf, at);
  if (xref < 0 || static_cast<size_t>(xref) + 4 > pdf.size() || pdf.substr(xref, 4) != "xref") return {};
  at = static_cast<size_t>(xref) + 4;
  for (;;) {
    const long first = read_number(pdf, at);
    const long count = read_number(pdf, at);
    if (first < 0 || count < 0) break;  // "trailer"
    if (offsets.size() < static_cast<size_t>(first + count)) offsets.resize(first + count, -1);
    for (long i = 0; i < count; ++i) {
      const long offset = read_number(pdf, at);
      if (read_number(pdf, at) < 0 || offset < 0) return {};
      while (at < pdf.size() && pdf[at] == ' ') ++at;
      if (at < pdf.size() && pdf[at] == 'n') offsets[first + i] = offset;
      ++at;
    }
  }
  return offsets;
}

// The text of an object's dictionary: from its offset to "stream" or "endobj".
std::string_view object_head(std::string_view pdf, long offset) {
  const std::string_view rest = pdf.substr(static_cast<size_t>(offset));
  const size_t end = std::min(rest.find("stream"), rest.find("endobj"));
  return rest.substr(0, end);
}

// Object numbers of "N G R" references in `text` from `at` up to `stop` (a closing bracket),
// or of one reference when `stop` is 0.
void read_references(std::string_view text, size_t at, char stop, std::vector<long>& out) {
  for (;;) {
    const long number = read_number(text, at);
    if (number < 0 || read_number(text, at) < 0) return;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at >= text.size() || text[at] != 'R') return;
    ++at;
    out.push_back(number);
    if (stop == 0) return;
  }
}

// The length of the stream whose dictionary is `head`: its /Length, directly or through the
// object it names. -1 when there is none.
long stream_length(std::string_view pdf, const std::vector<long>& offsets, std::string_view head) {
  size_t at = head.find("/Length ");
  if (at == std::string_view::npos) return -1;
  at += 8;
  std::vector<long> reference;
  size_t after = at;
  read_references(head, after, 0, reference);
  if (reference.empty()) return read_number(head, at);
  const long number = reference[0];
  if (number <= 0 || number >= long(offsets.size()) || offsets[number] < 0) return -1;
  size_t body = pdf.find("obj", static_cast<size_t>(offsets[number]));
  return body == std::string_view::npos ? -1 : read_number(pdf, body += 3);
}

// Every stream the job deflates: the streams that the job's document carries deflated
// (`compressed`) and that the same document written uncompressed (`plain`) carries with no
// filter (data passed through as it came, already filtered, is not the job's work), taken from
// `plain`. False (with `error`) when the files are not laid out as expected.
bool deflated_streams(std::string_view plain, std::string_view compressed, std::vector<std::string_view>& streams,
                      std::string& error) {
  const std::vector<long> plain_offsets = object_offsets(plain), offsets = object_offsets(compressed);
  if (plain_offsets.empty() || offsets.empty()) {
    error = "no cross-reference table";
    return false;
  }
  for (long number = 1; number < long(std::min(plain_offsets.size(), offsets.size())); ++number) {
    if (offsets[number] < 0 || plain_offsets[number] < 0) continue;
    const std::string_view head = object_head(compressed, offsets[number]);
    if (head.find("/FlateDecode") == std::string_view::npos) continue;
    const std::string_view plain_head = object_head(plain, plain_offsets[number]);
    if (plain_head.find("/Filter") != std::string_view::npos) continue;
    const long length = stream_length(plain, plain_offsets, plain_head);
    const size_t data = static_cast<size_t>(plain_offsets[number]) + plain_head.size();
    if (length < 0 || plain.compare(data, 8, "stream\r\n") != 0 || data + 8 + length > plain.size()) {
      error = "object " + std::to_string(number) + " is not a stream in both files";
      return false;
    }
    streams.push_back(plain.substr(data + 8, static_cast<size_t>(length)));
  }
  return true;
}

// zlib alone on the streams the job deflates: each deflated whole at `level`, one stream
// state reset between them as the engine does. Milliseconds; -1 on a zlib failure.
double deflate_milliseconds(const std::vector<std::string_view>& streams, int level, std::vector<uint8_t>& out) {
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) return -1;
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  for (std::string_view s : streams) {
    deflateReset(&zs);
    const size_t bound = deflateBound(&zs, static_cast<uLong>(s.size()));
    if (out.size() < bound) out.resize(bound);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    zs.avail_in = static_cast<uInt>(s.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) ok = false;
  }
  const double ms = milliseconds_since(start);
  deflateEnd(&zs);
  return ok ? ms : -1;
}

bool parse_options(int argc, char** argv, const job* jobs, size_t count, options& o) {
  if (argc < 2) return false;
  for (size_t i = 0; i < count; ++i)
    if (std::strcmp(argv[1], jobs[i].name) == 0) o.selected = &jobs[i];
  if (!o.selected) {
    std::fprintf(stderr, "%s: no job '%s' (--list shows them)\n", argv[0], argv[1]);
    return false;
  }
  o.settings.output = std::string(o.selected->name) + ".pdf";
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--once") {
      o.once = true;
    } else if (a == "--peak") {
      o.peak = true;
    } else if (a == "--fixed") {
      o.settings.fixed = true;
    } else if (a == "--runs" && has_value) {
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--level" && has_value) {
      o.settings.compression_level = std::clamp(std::atoi(argv[++i]), 0, 9);
    } else if (a == "--out" && has_value) {
      o.settings.output = argv[++i];
    } else {
      std::fprintf(stderr, "%s: unknown option '%s'\n", argv[0], argv[i]);
      return false;
    }
  }
  return true;
}

const char ROW_FORMAT[] = "%-10s %6s %10s %9s %9s %13s %9s %7s\n";

// The table row of a job: timed runs alternating with the floor, then the peak memory.
int measure(const options& o) {
  const job& j = *o.selected;
  // The floor's input: the streams of the job's document that the same document written
  // uncompressed carries unfiltered.
  job_settings plain = o.settings;
  plain.compression_level = 0;
  plain.output = o.settings.output + ".uncompressed.pdf";
  std::string plain_pdf, pdf;
  std::vector<std::string_view> streams;
  std::string error;
  if (run_job(j, plain) < 0 || run_job(j, o.settings) < 0) return 1;
  if (!read_file(plain.output, plain_pdf) || !read_file(o.settings.output, pdf)) {
    error = "cannot read";
  } else if (deflated_streams(plain_pdf, pdf, streams, error) && streams.empty() && o.settings.compression_level != 0) {
    error = "no deflated stream found";
  }
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s: %s\n", j.name, plain.output.c_str(), error.c_str());
    return 1;
  }
  std::remove(plain.output.c_str());

  std::vector<double> job_ms, floor_ms;
  std::vector<uint8_t> scratch;
  int pages = 0;
  for (int r = 0; r < o.runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    pages = run_job(j, o.settings);
    job_ms.push_back(milliseconds_since(start));
    if (pages < 0) return 1;
    const double ms = deflate_milliseconds(streams, o.settings.compression_level, scratch);
    if (ms < 0) {
      std::fprintf(stderr, "%s: zlib failed on the deflated streams\n", j.name);
      return 1;
    }
    floor_ms.push_back(ms);
  }
  std::string written;
  read_file(o.settings.output, written);
  const long peak = peak_memory_kib(o);
  if (peak < 0) return 1;

  const double wall = median(job_ms), floor = median(floor_ms);
  auto text = [](const char* format, double value) {
    char s[32];
    std::snprintf(s, sizeof s, format, value);
    return std::string(s);
  };
  std::printf(ROW_FORMAT, j.name, std::to_string(pages).c_str(), text("%.1f", wall).c_str(),
              text("%.3f", pages > 0 ? wall / pages : 0).c_str(), text("%.1f", peak / 1024.0).c_str(),
              std::to_string(written.size()).c_str(), text("%.1f", floor).c_str(),
              text("%.2f", floor > 0 ? wall / floor : 0).c_str());
  return 0;
}

}  // namespace

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string make_work_folder(const char* program) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + program + ".XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::fprintf(stderr, "%s: cannot make a work folder: %s\n", program, std::strerror(errno));
    return "";
  }
  return folder;
}

pdf_document* open_job_document(const job_settings& settings) {
  pdf_document* doc = new_document();
  if (!doc) {
    std::fprintf(stderr, "no document\n");
    return nullptr;
  }
  doc->compression_level = settings.compression_level;
  if (settings.fixed) {
    doc->fixed_identifier_set = true;
    for (int i = 0; i < 16; ++i) doc->fixed_identifier[i] = static_cast<uint8_t>(0x11 * i);
  }
  if (open_output_file(doc, settings.output.c_str()) != 1) {
    std::fprintf(stderr, "cannot open %s\n", settings.output.c_str());
    delete_document(doc);
    return nullptr;
  }
  return doc;
}

int close_job_document(pdf_document* doc, int pages) {
  close_document(doc);
  for (const error_report& r : doc->reports) {
    if (r.code == ERROR_WARNING) continue;
    std::fprintf(stderr, "engine: %s\n", r.text.c_str());
    pages = -1;
  }
  delete_document(doc);
  return pages;
}

int bench_main(int argc, char** argv, const job* jobs, size_t count) {
#ifdef QUILLON_BENCH_FONTS_CONF
  // Installed fonts resolve as in the tests, so face names give the same files everywhere.
  setenv("QUILLON_FONTS_CONF", QUILLON_BENCH_FONTS_CONF, 0);
#endif
  if (argc == 2 && std::strcmp(argv[1], "--header") == 0) {
    std::printf(ROW_FORMAT, "job", "pages", "wall ms", "ms/page", "peak MB", "output bytes", "floor ms",
                "ratio");
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (size_t i = 0; i < count; ++i) std::printf("%-10s %s\n", jobs[i].name, jobs[i].description);
    return 0;
  }
  options o;
  if (!parse_options(argc, argv, jobs, count, o)) {
    usage(argv[0]);
    return 2;
  }
  if (o.once) {
    if (run_job(*o.selected, o.settings) < 0) return 1;
    if (o.peak) std::printf("%ld\n", own_peak_kib());
    return 0;
  }
  return measure(o);
}

}  // namespace quillon::bench
