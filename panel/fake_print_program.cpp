// A stand-in for "quillon-print" and the rendering plug-in in the panel's tests: started by the
// shell's "print" verb with a document, it plays the plug-in's side of the batch handshake. It
// reads Batch_SaveFile, writes a one-page PDF there through the engine (the document's name and
// its first line), then clears Batch_PrintStart; started without the token of the running batch it
// writes nothing and says so, as the plug-in does. A document whose name holds "never-prints" is
// never finished: the program hangs (a minute at most, and no longer than the program that
// started it lives) without clearing anything, as a job that hangs would. One whose name holds
// "refused" is refused at once: the program says so on its standard error and leaves without
// clearing anything, as quillon-print does with a file it cannot print.
//
// Environment: QUILLON_FAKE_PRINT_LOG, a file that gets one line per document printed:
// "<document>\t<Batch_SaveFile>\t<Batch_flag>", the document in Windows form where a drive holds it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "fonts/font_table.h"
#include "objects.h"
#include "pages.h"
#include "pdf_document.h"
#include "platform/drive_map.h"
#include "settings/batch_handshake.h"
#include "settings/settings_store.h"
#include "text_state.h"

namespace {

std::string name_of(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_pdf(const std::string& path, const std::string& document)
{
    std::ifstream in(document);
    std::string first_line;
    std::getline(in, first_line);
    pdf_document* doc = new_document();
    if (!doc) return false;
    bool ok = open_output_file(doc, path.c_str()) == 1 && begin_page(doc, 595, 842);
    if (ok) {
        int font = find_font(doc, "Helvetica", "winansi", 0);
        set_font(doc, font, 14);
        set_text_position(doc, 72, 770);
        show_text(doc, ("Printed from " + name_of(document)).c_str());
        set_text_position(doc, 72, 740);
        show_text(doc, first_line.c_str());
        end_page(doc);
        ok = close_document(doc) == 1;
    }
    delete_document(doc);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake_print_program DOCUMENT\n");
        return 2;
    }
    std::string document = argv[1];
    if (name_of(document).find("never-prints") != std::string::npos) {
        // Until the batch that started it stops it or is gone itself.
        pid_t batch = getppid();
        for (int i = 0; i < 1200 && getppid() == batch; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return 1;
    }
    if (name_of(document).find("refused") != std::string::npos) {
        std::fprintf(stderr, "fake_print_program: %s is not a document it prints\n", document.c_str());
        return 1;
    }

    // As the plug-in: only a running batch's own program prints into the batch's output.
    if (quillon::OwnerOfJob() != quillon::job_owner::batch) {
        std::fprintf(stderr, "fake_print_program: no PDF was written: %s\n", quillon::ENDED_BATCH_TEXT);
        return 1;
    }
    PrinterSettings settings;
    LoadSettings(settings);
    if (const char* log = std::getenv("QUILLON_FAKE_PRINT_LOG")) {
        std::ofstream out(log, std::ios::app);
        out << quillon::windows_path(document) << '\t' << settings.Batch_SaveFile << '\t' << settings.Batch_flag << '\n';
    }
    std::optional<std::string> output = quillon::host_path(settings.Batch_SaveFile);
    bool written = output && write_pdf(*output, document);
    ClearBatchPrintStart();
    return written ? 0 : 1;
}
