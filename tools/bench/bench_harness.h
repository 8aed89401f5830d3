// Benchmark programs: times jobs through the engine, measures their peak memory and their floor
// (zlib alone deflating every stream the job deflates), and prints one table row per job.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct pdf_document;

namespace quillon::bench {

// How a job writes its document.
struct job_settings {
  std::string output;         // the file to write
  int compression_level = 6;  // the document's compression level (0: none)
  bool fixed = false;         // fixed clock and file identifier: the same bytes on every run
};

// Writes one document; returns its page count, or -1 (with a message on stderr) on failure.
using job_proc = int (*)(const job_settings& settings);

struct job {
  const char* name;         // as given on the command line
  const char* description;  // one line, for --list
  job_proc run;
};

// A new document set up as `settings` ask (compression level, fixed identifier) and opened on
// settings.output; nullptr (reported on stderr) when it cannot be opened.
pdf_document* open_job_document(const job_settings& settings);

// Closes and deletes the document. Any report other than a warning is printed and makes the job
// fail: returns `pages`, or -1.
int close_job_document(pdf_document* doc, int pages);

// The median of `values` (0 for none).
double median(std::vector<double> values);

// A new folder for a program's work files under $TMPDIR (or /tmp), named after `program`; ""
// (reported on stderr) when it cannot be made.
std::string make_work_folder(const char* program);

// main() of a benchmark program holding `jobs`:
//   PROGRAM --header                 the table header
//   PROGRAM --list                   the jobs, one a line
//   PROGRAM JOB [--runs N] [--level N] [--out FILE]
//                                    one table row: pages, median wall time, time per page, peak
//                                    memory (a run in a process of its own), output bytes, the
//                                    floor and the ratio to it
//   PROGRAM JOB --once [--fixed] [--level N] [--out FILE]
//                                    writes the document once and prints nothing; --fixed writes
//                                    with the fixed clock and identifier, for comparing files
int bench_main(int argc, char** argv, const job* jobs, size_t count);

}  // namespace quillon::bench
