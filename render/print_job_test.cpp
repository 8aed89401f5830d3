#include "print_job.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "batch_handshake.h"
#include "batch_handshake_testing.h"
#include "platform/dialogs/dialog_testing.h"
#include "platform/registry.h"
#include "platform/win_error.h"
#include "render_testing.h"
#include "small_disk.h"

namespace {

using quillon::render_home;
namespace fs = std::filesystem;

void touch(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

// A job of `pages` pages (each with a filled square) into the file BeginPdfJob chooses.
void print_pages(const char* name, int pages)
{
    ASSERT_TRUE(BeginPdfJob(name));
    for (int i = 0; i < pages; ++i) {
        BeginPdfPage(595, 842, 300);
        PdfRectangle(100, 100, 200, 200);
        PdfFill();
        EndPdfPage();
    }
    EndPdfJob();
}

std::string chosen(const PrinterSettings& settings, const char* name)
{
    char path[OUTPUT_PATH_SIZE];
    std::strcpy(path, "untouched");
    if (!ChooseOutputFile(settings, name, path)) return std::string("refused, ") + path;
    return path;
}

// The Batch_PrintStart value of the settings key, -1 when it cannot be read.
int batch_print_start()
{
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key) != ERROR_SUCCESS) return -1;
    int value = ReadDwordSetting(key, "Batch_PrintStart", -1);
    RegCloseKey(key);
    return value;
}

void set_batch_print_start(int value)
{
    ASSERT_TRUE(SaveSettings(PrinterSettings{}));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key), ERROR_SUCCESS);
    WriteDwordSetting(key, "Batch_PrintStart", value);
    RegCloseKey(key);
}

TEST(OutputFile, AutomaticNames)
{
    render_home home("render/output_names");
    touch(home.host("Out/Report000.pdf"));
    touch(home.host("Out/plain"));
    struct name_case {
        const char* document;
        const char* save_path;
        int save_exist;
        const char* expected;
    };
    const name_case cases[] = {
        {"Report.doc", "T:\\Out", 2, "T:\\Out\\Report001.pdf"},
        {nullptr, "T:\\Out\\", 1, "T:\\Out\\output.pdf"},
        {"", "T:\\Out", 2, "T:\\Out\\output000.pdf"},
        {"C:\\Docs\\Letter.txt", "T:\\Out\\x.pdf", 2, "T:\\Out\\x000.pdf"},
        {"C:\\Docs\\Letter.txt", "T:\\Out\\x.pdf", 1, "T:\\Out\\x.pdf"},
        {"C:\\Docs\\Letter.txt", "T:\\Out\\x.pdf", 3, "T:\\Out\\x.pdf"},
        {"a:b*c.txt", "T:\\", 1, "T:\\a_b_c.pdf"},
        {"q<u>o\"t|e?s:x.doc", "T:\\", 1, "T:\\q_u_o_t_e_s_x.pdf"},
        // Folder parts of either kind, "..", and leading dots never reach the file's name.
        {"x\\..\\y", "T:\\", 1, "T:\\y.pdf"},
        {"reports/2024/q1.txt", "T:\\", 1, "T:\\q1.pdf"},
        {"..\\..\\etc/passwd", "T:\\Out", 2, "T:\\Out\\passwd000.pdf"},
        {".profile", "T:\\", 1, "T:\\profile.pdf"},
        {"..", "T:\\", 1, "T:\\document.pdf"},
        {"C:\\Docs\\", "T:\\Out", 2, "T:\\Out\\document000.pdf"},
        {"/", "T:\\", 1, "T:\\document.pdf"},
        {"notes", "T:\\", 1, "T:\\notes.pdf"},
        {"ab", "T:\\", 1, "T:\\ab.pdf"},
        // An existing file without an extension keeps its whole name as the stem.
        {"Report.doc", "T:\\Out\\plain", 2, "T:\\Out\\plain000.pdf"},
        // A path that names no drive is still used (opening it fails later).
        {"Report.doc", "Out", 1, "Out\\Report.pdf"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.expected);
        PrinterSettings s;
        s.OutputAutoSave = 2;
        s.OutPutSaveExist = c.save_exist;
        std::snprintf(s.OutputSavePath, sizeof s.OutputSavePath, "%s", c.save_path);
        EXPECT_EQ(chosen(s, c.document), c.expected);
    }
}

// Under a double-byte code page a name is cut and cleaned on characters: the second byte of 表
// (95 5C) is a '\\' and that of ポ (83 7C) a '|', and neither is taken for one.
TEST(OutputFile, DoubleByteNamesKeepTheirCharacters)
{
    render_home home("render/output_double_byte");
    quillon::scoped_environment env;
    env.set("QUILLON_CODEPAGE", "932");
    const struct {
        const char* document;
        const char* expected;
    } cases[] = {
        {"\x95\x5C\x8E\xA6.txt", "T:\\\x95\x5C\x8E\xA6.pdf"},        // 表示.txt
        {"C:\\Docs\\\x95\x5C.txt", "T:\\\x95\x5C.pdf"},                 // C:\Docs\表.txt
        {"\x83\x7C|\x95\x5C\\x.txt", "T:\\x.pdf"},                      // ポ|表\x.txt
        {"\x83\x7C|a.txt", "T:\\\x83\x7C_a.pdf"},                        // ポ|a.txt
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        PrinterSettings s;
        s.OutputAutoSave = 2;
        s.OutPutSaveExist = 1;
        std::snprintf(s.OutputSavePath, sizeof s.OutputSavePath, "T:\\");
        EXPECT_EQ(chosen(s, c.document), c.expected);
    }
}

// A numbered name is taken the moment it is chosen: created, and locked for the job, so that a
// job choosing at the same time in another process takes the next number. A job that writes
// nothing gives it back; an empty file nobody holds (its job was killed) is taken again.
TEST(OutputFile, ANumberedNameIsTakenWhenChosen)
{
    render_home home("render/output_taken");
    fs::create_directories(home.host("Out"));
    PrinterSettings s;
    s.OutputAutoSave = 2;
    s.OutPutSaveExist = 2;
    std::snprintf(s.OutputSavePath, sizeof s.OutputSavePath, "T:\\Out");
    EXPECT_EQ(chosen(s, "Report.doc"), "T:\\Out\\Report000.pdf");
    EXPECT_TRUE(fs::exists(home.host("Out/Report000.pdf")));

    // Another process choosing now.
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    pid_t child = fork();
    if (child == 0) {
        JobState().OutputLock.release();  // the parent's, not this process's
        std::string name = chosen(s, "Report.doc");
        if (::write(answer[1], name.data(), name.size()) < 0) _exit(1);
        _exit(0);
    }
    close(answer[1]);
    char buffer[OUTPUT_PATH_SIZE] = "";
    ssize_t got = read(answer[0], buffer, sizeof buffer - 1);
    close(answer[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(std::string(buffer, got > 0 ? size_t(got) : 0), "T:\\Out\\Report001.pdf");
    EXPECT_EQ(fs::remove(home.host("Out/Report001.pdf")), true);

    // The job writes nothing: the name is free again, and so is an empty file nobody holds,
    // which is left as it was found (this job did not make it).
    EndPdfJob();
    EXPECT_FALSE(fs::exists(home.host("Out/Report000.pdf")));
    std::ofstream(home.host("Out/Report000.pdf")).close();
    touch(home.host("Out/Report001.pdf"));
    EXPECT_EQ(chosen(s, "Report.doc"), "T:\\Out\\Report000.pdf");
    EndPdfJob();
    EXPECT_TRUE(fs::exists(home.host("Out/Report000.pdf")));
    EXPECT_EQ(chosen(s, "Report.doc"), "T:\\Out\\Report000.pdf");
    EndPdfJob();
    EXPECT_TRUE(fs::exists(home.host("Out/Report001.pdf")));
}

// The name ChooseOutputFile gives with `settings` in a child process acting as the user `uid`
// (its group `gid`).
std::string chosen_as(uid_t uid, gid_t gid, const PrinterSettings& settings, const char* name)
{
    int answer[2];
    if (pipe(answer) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(9);
        JobState().OutputLock.release();  // the parent's, not this process's
        const std::string said = chosen(settings, name);
        JobState().OutputLock.release();  // the name given back
        if (::write(answer[1], said.data(), said.size()) < 0) _exit(1);
        _exit(0);
    }
    close(answer[1]);
    char buffer[OUTPUT_PATH_SIZE + 64] = "";
    const ssize_t got = read(answer[0], buffer, sizeof buffer);
    close(answer[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return std::string(buffer, got > 0 ? size_t(got) : 0);
}

// In a folder others write to, a number that another user's file, lock or link holds is passed
// over as one another job holds; when every number is taken the job is refused, saying so, and
// nothing is written.
TEST(OutputFile, NumberedNamesPassOverWhatCannotBeTaken)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    render_home home("render/numbered_shared");
    const std::string shared = home.host("shared");
    fs::create_directories(shared);
    chmod(shared.c_str(), 01777);
    const passwd* found = getpwnam("nobody");
    ASSERT_TRUE(found);
    const passwd other_user = *found;
    found = getpwnam("daemon");
    ASSERT_TRUE(found);
    const passwd user_entry = *found;
    const passwd* other = &other_user;
    const passwd* user = &user_entry;
    auto theirs = [&](const std::string& name, mode_t mode) {
        std::ofstream(shared + "/" + name).close();
        chown((shared + "/" + name).c_str(), other->pw_uid, other->pw_gid);
        chmod((shared + "/" + name).c_str(), mode);
    };
    theirs("doc000.pdf", 0666);        // another user's empty file
    theirs(".doc001.pdf.lock", 0600);  // another user's lock file, which others cannot open
    fs::create_symlink("/nowhere", shared + "/doc002.pdf");
    lchown((shared + "/doc002.pdf").c_str(), other->pw_uid, other->pw_gid);  // another user's link
    PrinterSettings s;
    s.OutputAutoSave = 2;
    s.OutPutSaveExist = 2;
    std::snprintf(s.OutputSavePath, sizeof s.OutputSavePath, "T:\\shared");
    EXPECT_EQ(chosen_as(user->pw_uid, user->pw_gid, s, "doc.txt"), "T:\\shared\\doc003.pdf");
    // Root may open any lock, and takes the first name that is not another user's.
    EXPECT_EQ(chosen_as(0, 0, s, "doc.txt"), "T:\\shared\\doc001.pdf");
    EXPECT_EQ(fs::file_size(shared + "/doc000.pdf"), 0u);

    // Every number taken.
    for (int n = 0; n < 1024; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/full%03d.pdf", n);
        std::ofstream(shared + name) << "taken";
    }
    EXPECT_EQ(chosen(s, "full"), "refused, untouched");
    EXPECT_EQ(JobState().FailedPath, shared + "/full1023.pdf");
    EXPECT_EQ(JobState().FailedReason, "every numbered name from full000.pdf to full1023.pdf is taken");
    EXPECT_EQ(quillon::read_file(shared + "/full1023.pdf"), "taken");
    EXPECT_EQ(std::distance(fs::directory_iterator(shared), fs::directory_iterator()), 3 + 1024) << "nothing written";
}

TEST(OutputFile, PathsThatDoNotFitAreRefused)
{
    render_home home("render/output_long");
    PrinterSettings s;
    s.OutputAutoSave = 2;
    // A folder of 250 characters: with a name it no longer fits in 260 bytes.
    std::string folder = "T:\\" + std::string(247, 'f');
    std::snprintf(s.OutputSavePath, sizeof s.OutputSavePath, "%s", folder.c_str());
    for (int exist : {1, 2}) {
        s.OutPutSaveExist = exist;
        EXPECT_EQ(chosen(s, "Report.doc"), "refused, untouched");
        EXPECT_EQ(chosen(s, "R"), exist == 1 ? folder + "\\R.pdf" : folder + "\\R000.pdf");
    }
    // A save path that fills its whole buffer (no NUL) is read no further than the buffer.
    std::memset(s.OutputSavePath, 'x', sizeof s.OutputSavePath);
    s.OutPutSaveExist = 1;
    EXPECT_EQ(chosen(s, "R"), "refused, untouched");

    // A batch file whose numbered name would not fit: no job.
    quillon::batch_in_this_process batch;
    s = PrinterSettings{};
    s.Batch_SaveMode = 3;
    s.Batch_SaveExist = 2;
    std::string file = "T:\\" + std::string(252, 'b');  // 255 characters, no extension
    std::snprintf(s.Batch_SaveFile, sizeof s.Batch_SaveFile, "%s", file.c_str());
    ProcessSettings() = s;
    EXPECT_FALSE(BeginPdfJob("doc"));
    EXPECT_EQ(JobState().DocumentHandle, 0);
}

TEST(OutputFile, ClassifyPath)
{
    render_home home("render/classify");
    touch(home.host("dir/file.pdf"));
    touch(home.host("dir/noext"));
    struct classify_case {
        const char* path;
        int kind;
    };
    const classify_case cases[] = {
        {nullptr, 0},           {"", 0},
        {"1:\\x", 0},           {"TT\\x", 0},
        {"T:x", 0},             {"T:\\", 2},
        {"T:\\dir", 2},         {"T:\\dir\\file.pdf", 1},
        {"T:\\dir\\noext", 1},  {"T:\\dir\\missing.pdf", 1},
        {"T:\\dir\\missing", 2}, {"T:\\dir\\new.folder", 2},
    };
    for (const classify_case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(none)");
        EXPECT_EQ(ClassifyPath(c.path), c.kind);
    }
    EXPECT_TRUE(FileExists("T:\\dir\\file.pdf"));
    EXPECT_TRUE(FileExists("T:\\dir"));
    EXPECT_FALSE(FileExists("T:\\dir\\missing.pdf"));
    EXPECT_FALSE(FileExists(""));
}

TEST(OutputFile, SaveDialogStartsWithTheCleanName)
{
    render_home home("render/save_dialog");
    quillon::ui::headless_dialogs dialogs;
    quillon::ui::file_dialog_request asked{};
    dialogs.face.on_file_dialog([&asked](const quillon::ui::file_dialog_request& r) {
        asked = r;
        return quillon::ui::file_dialog_answer{{"T:\\picked.pdf"}, 1};
    });
    PrinterSettings s;  // OutputAutoSave 1: ask
    EXPECT_EQ(chosen(s, "a:b*c.txt"), "T:\\picked.pdf");
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.initial_file, "a_b_c");
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].text, "PDF File (*.pdf)");
    EXPECT_EQ(asked.filters[0].pattern, "*.pdf");
    EXPECT_EQ(asked.filter_index, 1);
    EXPECT_EQ(asked.default_extension, "pdf");
    EXPECT_EQ(asked.flags, 0x80004u);
    EXPECT_EQ(asked.title, "");

    // Cancelled: no job and no file.
    dialogs.face.on_file_cancel();
    EXPECT_FALSE(BeginPdfJob("Report.doc"));
    EXPECT_EQ(JobState().DocumentHandle, 0);
    EndPdfJob();
    EXPECT_TRUE(fs::is_empty(home.drive()));
}

TEST(OutputFile, ExistingFileIsOverwrittenOrAppendedAsDialog103Answers)
{
    struct answer_case {
        const char* what;
        std::function<void(quillon::ui::dialog_driver&)> act;
        bool job;      // BeginPdfJob's result
        int pages;     // pages of the file afterwards
    };
    const answer_case cases[] = {
        {"overwrite", [](quillon::ui::dialog_driver& d) { EXPECT_TRUE(d.checked(IDC_OVERWRITE)); d.ok(); }, true, 1},
        {"append", [](quillon::ui::dialog_driver& d) { d.click(IDC_APPEND); d.ok(); }, true, 3},
        {"cancel", [](quillon::ui::dialog_driver& d) { d.cancel(); }, false, 2},
        {"close", [](quillon::ui::dialog_driver& d) { d.close(); }, false, 2},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.what);
        render_home home(std::string("render/dialog103_") + c.what);
        render_home::save_to("doc.pdf");
        print_pages("doc", 2);
        ASSERT_EQ(quillon::pdf_page_count(home.host("doc.pdf")), 2);

        quillon::ui::headless_dialogs dialogs;
        dialogs.face.on_save_file("T:\\doc.pdf");
        std::string caption;
        dialogs.face.on_dialog(IDD_SAVE_AS, [&](quillon::ui::dialog_driver& d) {
            caption = quillon::ui::window_of(d.hwnd())->text;
            c.act(d);
        });
        ProcessSettings().OutputAutoSave = 1;
        EXPECT_EQ(BeginPdfJob("doc") != FALSE, c.job);
        if (c.job) {
            BeginPdfPage(595, 842, 300);
            EndPdfPage();
        }
        EndPdfJob();
        EXPECT_EQ(caption, "Save as");
        EXPECT_EQ(quillon::pdf_page_count(home.host("doc.pdf")), c.pages);
        quillon::expect_valid_pdf(home.host("doc.pdf"), c.pages);
    }
}

TEST(BatchJob, OutputFollowsSaveModeAndSaveExist)
{
    struct batch_case {
        const char* what;
        int save_mode, save_exist;
        const char* written;  // file that gets the new page
        int pages;            // its pages afterwards
    };
    const batch_case cases[] = {
        {"numbered", 3, 2, "b/doc001.pdf", 1},
        {"appended", 3, 3, "b/doc.pdf", 3},
        {"appended_new", 3, 3, "b/new.pdf", 1},
        {"overwritten_mode2", 2, 3, "b/doc.pdf", 1},
        {"overwritten_mode3", 3, 1, "b/doc.pdf", 1},
    };
    for (const batch_case& c : cases) {
        SCOPED_TRACE(c.what);
        render_home home(std::string("render/batch_") + c.what);
        // An existing two-page doc.pdf and a numbered doc000.pdf.
        render_home::save_to("b\\doc.pdf");
        fs::create_directories(home.host("b"));
        print_pages("doc", 2);
        touch(home.host("b/doc000.pdf"));
        set_batch_print_start(1);
        quillon::batch_in_this_process batch;  // a running batch's print program
        ASSERT_TRUE(quillon::WriteBatchOutputFile("left by an earlier document"));

        quillon::ui::headless_dialogs dialogs;  // no dialog may show in a batch
        PrinterSettings& s = ProcessSettings();
        s.Batch_SaveMode = c.save_mode;
        s.Batch_SaveExist = c.save_exist;
        std::snprintf(s.Batch_SaveFile, sizeof s.Batch_SaveFile, "%s",
                      std::strcmp(c.what, "appended_new") == 0 ? "T:\\b\\new.pdf" : "T:\\b\\doc.pdf");
        s.OutputAutoSave = 1;
        print_pages("ignored name", 1);
        EXPECT_EQ(batch_print_start(), 0);
        // The batch learns the name the job took.
        std::string written = std::string("T:\\") + c.written;
        std::replace(written.begin(), written.end(), '/', '\\');
        EXPECT_EQ(quillon::ReadBatchOutputFile(), written);
        EXPECT_EQ(quillon::pdf_page_count(home.host(c.written)), c.pages);
        quillon::expect_valid_pdf(home.host(c.written), c.pages);
    }
}

// Whose a job is: the running batch's only when it carries that batch's token. Every other job
// goes where the user's settings say, whatever the batch's flag and output stored, and one that
// carries a token no running batch stored writes nothing and says why. Only the batch's job
// touches the batch's handshake.
TEST(BatchJob, OnlyTheRunningBatchsTokenMakesAJobTheBatchs)
{
    enum class carried { none, running, ended, other };
    struct owner_case {
        const char* what;
        carried token;
        bool batch_runs;
        const char* written;  // the file of the job ("" none)
    };
    const owner_case cases[] = {
        {"user_batch_runs", carried::none, true, "mine/doc.pdf"},
        {"user_batch_killed", carried::none, false, "mine/doc.pdf"},
        {"batch", carried::running, true, "b/out.pdf"},
        {"ended_batch", carried::ended, false, ""},
        {"other_batch", carried::other, true, ""},
    };
    for (const owner_case& c : cases) {
        SCOPED_TRACE(c.what);
        render_home home(std::string("render/owner_") + c.what);
        fs::create_directories(home.host("b"));
        fs::create_directories(home.host("mine"));
        set_batch_print_start(1);
        quillon::batch_in_this_process batch;
        ASSERT_TRUE(quillon::WriteBatchOutputFile("left by an earlier document"));
        PrinterSettings& s = ProcessSettings();
        s.Batch_flag = 1;  // as a batch stored it
        std::snprintf(s.Batch_SaveFile, sizeof s.Batch_SaveFile, "T:\\b\\out.pdf");
        render_home::save_to("mine\\doc.pdf");
        quillon::scoped_environment carries;
        if (c.token == carried::none) carries.set(quillon::BATCH_TOKEN_VARIABLE, nullptr);
        if (c.token == carried::other) carries.set(quillon::BATCH_TOKEN_VARIABLE, quillon::new_batch_token().c_str());
        if (!c.batch_runs) batch.end();

        const bool batch_job = c.token == carried::running;
        if (*c.written) {
            print_pages("doc", 1);
            quillon::expect_valid_pdf(home.host(c.written), 1);
        } else {
            EXPECT_FALSE(BeginPdfJob("doc"));
            EXPECT_EQ(JobState().FailedReason, quillon::ENDED_BATCH_TEXT);
            EXPECT_EQ(JobState().FailedPath, "");
            EndPdfJob();
        }
        EXPECT_EQ(fs::exists(home.host("b/out.pdf")), batch_job);
        EXPECT_EQ(fs::exists(home.host("mine/doc.pdf")), c.token == carried::none);
        EXPECT_EQ(batch_print_start(), batch_job ? 0 : 1);
        EXPECT_EQ(quillon::ReadBatchOutputFile(), batch_job ? "T:\\b\\out.pdf" : "left by an earlier document");
    }
}

// Append mode onto an empty file (a full disk's, or a name taken and never written) makes a new
// document there, in a batch as in an ordinary job.
TEST(PrintJob, AppendModeTakesAnEmptyFileAsANewDocument)
{
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "batch" : "ordinary");
        render_home home(std::string("render/append_empty_") + (batch ? "batch" : "ordinary"));
        std::ofstream(home.host("doc.pdf")).close();
        ASSERT_EQ(fs::file_size(home.host("doc.pdf")), 0u);
        set_batch_print_start(1);
        std::optional<quillon::batch_in_this_process> running;  // the batch's print program
        PrinterSettings& s = ProcessSettings();
        render_home::save_to("doc.pdf");
        s.OutPutSaveExist = 3;
        if (batch) {
            running.emplace();
            s.Batch_SaveMode = 3;
            s.Batch_SaveExist = 3;
            std::snprintf(s.Batch_SaveFile, sizeof s.Batch_SaveFile, "T:\\doc.pdf");
        }
        print_pages("doc", 2);
        EXPECT_EQ(JobState().FailedReason, "");
        quillon::expect_valid_pdf(home.host("doc.pdf"), 2);
    }
}

TEST(BatchJob, UnusableBatchPathsMakeNoFile)
{
    render_home home("render/batch_unusable");
    quillon::batch_in_this_process batch;
    for (const char* file : {"", "ab", "doc.pdf"}) {
        SCOPED_TRACE(file);
        set_batch_print_start(1);
        PrinterSettings& s = ProcessSettings();
        s.Batch_SaveMode = 3;
        s.Batch_SaveExist = 2;
        std::snprintf(s.Batch_SaveFile, sizeof s.Batch_SaveFile, "%s", file);
        EXPECT_FALSE(BeginPdfJob("doc"));
        EndPdfJob();
        EXPECT_EQ(batch_print_start(), 0) << "the control panel is released";
    }
    EXPECT_FALSE(fs::exists("ab000.pdf"));
    EXPECT_FALSE(fs::exists("doc000.pdf"));
}

TEST(BatchJob, PrintStartIsClearedOnlyOnceTheFileIsComplete)
{
    render_home home("render/batch_handshake");
    quillon::batch_in_this_process batch;
    set_batch_print_start(1);
    PrinterSettings& s = ProcessSettings();
    std::snprintf(s.Batch_SaveFile, sizeof s.Batch_SaveFile, "T:\\handshake.pdf");
    ASSERT_TRUE(BeginPdfJob("doc"));
    BeginPdfPage(595, 842, 300);
    EndPdfPage();

    // The control panel's side: the registry is held locked while the job ends, so that its write
    // of Batch_PrintStart waits; the file must be whole before that write is even tried.
    sqlite3* panel = nullptr;
    ASSERT_EQ(sqlite3_open(quillon::registry_database_path().c_str(), &panel), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(panel, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto ending = std::async(std::launch::async, [] { EndPdfJob(); });

    const std::string path = home.host("handshake.pdf");
    bool whole = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         !whole && std::chrono::steady_clock::now() < until;) {
        std::string bytes = fs::exists(path) ? quillon::read_file(path) : "";
        whole = bytes.size() > 7 && bytes.compare(bytes.size() - 7, 7, "%%EOF\r\n") == 0;
        if (!whole) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(whole) << "the file was not finished while Batch_PrintStart could not be written";
    EXPECT_EQ(sqlite3_exec(panel, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(panel);
    ending.get();
    EXPECT_EQ(batch_print_start(), 0);
    quillon::expect_valid_pdf(path, 1);
}

TEST(PrintJob, MissingFolderEndsCleanlyWithoutAFile)
{
    render_home home("render/missing_folder");
    set_batch_print_start(1);
    render_home::save_to("missing\\x.pdf");
    EXPECT_TRUE(BeginPdfJob("doc")) << "the job goes on without a document";
    EXPECT_EQ(JobState().DocumentHandle, 0);
    EXPECT_EQ(JobState().Document, nullptr);
    BeginPdfPage(595, 842, 300);
    PdfRectangle(0, 0, 10, 10);
    PdfFill();
    EndPdfPage();
    EndPdfJob();
    EXPECT_EQ(batch_print_start(), 1) << "the user's job leaves the batch handshake alone";
    EXPECT_TRUE(fs::is_empty(home.drive()));
    EXPECT_EQ(JobState().WrittenPath, "");
    EXPECT_EQ(JobState().FailedPath, home.host("missing/x.pdf"));
}

// A file that is opened but cannot be written whole (a full disk) is named as failed, never as
// written, with the system's reason; the next job starts with neither. A device is no file to
// write at all.
TEST(PrintJob, AFileThatCannotBeWrittenIsNamedAsFailed)
{
    render_home home("render/full_disk");
    fs::create_directories(home.host("full"));
    std::string why;
    if (!quillon::mount_small_disk(home.host("full"), 8192, why)) GTEST_SKIP() << why;
    std::ofstream(home.host("full/filler"), std::ios::binary) << std::string(6000, 'x');
    render_home::save_to("full\\doc.pdf");
    ASSERT_TRUE(BeginPdfJob("doc"));
    ASSERT_NE(JobState().DocumentHandle, 0);
    EXPECT_EQ(JobState().FailedPath, "");
    BeginPdfPage(595, 842, 300);
    PdfRectangle(0, 0, 10, 10);
    PdfFill();
    EndPdfPage();
    EndPdfJob();
    EXPECT_EQ(JobState().WrittenPath, "");
    EXPECT_EQ(JobState().FailedPath, home.host("full/doc.pdf"));
    EXPECT_EQ(JobState().FailedReason, "No space left on device");
    EXPECT_EQ(fs::directory_iterator(home.host("full"))->path().filename(), "filler") << "nothing left";

    home.home().environment().set("QUILLON_DRIVE_F", "/dev");
    render_home::save_to("after.pdf");
    std::snprintf(ProcessSettings().OutputSavePath, sizeof ProcessSettings().OutputSavePath, "F:\\full");
    EXPECT_TRUE(BeginPdfJob("device")) << "the job goes on without a document";
    EXPECT_EQ(JobState().DocumentHandle, 0);
    EXPECT_EQ(JobState().FailedPath, "/dev/full");
    EXPECT_EQ(JobState().FailedReason, "not a regular file");
    EndPdfJob();

    render_home::save_to("after.pdf");
    ASSERT_TRUE(BeginPdfJob("after"));
    EXPECT_EQ(JobState().FailedPath, "");
    EXPECT_EQ(JobState().FailedReason, "");
    BeginPdfPage(595, 842, 300);
    EndPdfPage();
    EndPdfJob();
    EXPECT_EQ(JobState().WrittenPath, home.host("after.pdf"));
    EXPECT_EQ(JobState().FailedPath, "");
    quillon::expect_valid_pdf(home.host("after.pdf"), 1);
}

TEST(PrintJob, AJobLeftOpenIsFinishedByTheNext)
{
    render_home home("render/left_open");
    render_home::save_to("first.pdf");
    ASSERT_TRUE(BeginPdfJob("first"));
    BeginPdfPage(595, 842, 300);
    render_home::save_to("second.pdf");
    ASSERT_TRUE(BeginPdfJob("second"));
    BeginPdfPage(595, 842, 300);
    EndPdfPage();
    EndPdfJob();
    quillon::expect_valid_pdf(home.host("first.pdf"), 1);
    quillon::expect_valid_pdf(home.host("second.pdf"), 1);
}

TEST(PrintJob, PageSizeFromTheDevmode)
{
    struct size_case {
        short width, length, orientation;
        int expected_width, expected_height;
    };
    const size_case cases[] = {
        {2100, 2970, DMORIENT_PORTRAIT, 595, 842},
        {2100, 2970, DMORIENT_LANDSCAPE, 842, 595},
        {2159, 2794, DMORIENT_PORTRAIT, 609, 791},  // Letter: 215 and 279 whole millimetres
        {0, 0, DMORIENT_PORTRAIT, 595, 842},        // no paper size: A4
    };
    for (const size_case& c : cases) {
        DEVMODEW dm{};
        dm.dmPaperWidth = c.width;
        dm.dmPaperLength = c.length;
        dm.dmOrientation = c.orientation;
        int width = 0, height = 0;
        DevmodePageSize(&dm, &width, &height);
        EXPECT_EQ(width, c.expected_width) << c.width;
        EXPECT_EQ(height, c.expected_height) << c.length;
    }
}

TEST(PrintJob, PageBookmarkTexts)
{
    const struct {
        int sel;
        const char* path;
        const char* text;
    } cases[] = {
        {1, "C:\\out\\bm.pdf", "page 3"},
        {2, "C:\\out\\bm.pdf", "bm.pdf (page 3)"},
        {3, "C:\\out\\bm.pdf", "C:\\out\\bm.pdf (page 3)"},
        // A file chosen in the save dialog outside the drives comes back as a host path.
        {2, "/tmp/reports/bm.pdf", "bm.pdf (page 3)"},
        {3, "/tmp/reports/bm.pdf", "/tmp/reports/bm.pdf (page 3)"},
        {2, "bm.pdf", "bm.pdf (page 3)"},
        {0, "C:\\out\\bm.pdf", ""},
    };
    for (const auto& c : cases) {
        PrinterSettings s;
        s.BookMarkSel = c.sel;
        EXPECT_EQ(PageBookmarkText(s, c.path, 3), c.text) << c.sel << " " << c.path;
    }
}

// Under a double-byte code page a bookmark names the file after its last '\\' on characters,
// and a text longer than 255 bytes is cut between characters.
TEST(PrintJob, PageBookmarkTextsOfDoubleByteNames)
{
    quillon::scoped_environment env;
    env.set("QUILLON_CODEPAGE", "932");
    std::string hyo;  // 表 126 times: 252 bytes
    for (int i = 0; i < 126; ++i) hyo += "\x95\x5C";
    const struct {
        int sel;
        std::string path;
        std::string text;
    } cases[] = {
        {2, "T:\\\x95\x5C\x8E\xA6.pdf", "\x95\x5C\x8E\xA6.pdf (page 3)"},
        {2, "T:\\\x95\x5C\\\x83\x7C.pdf", "\x83\x7C.pdf (page 3)"},
        {3, "T:\\" + hyo, "T:\\" + hyo},                          // 255 bytes kept whole
        {3, "T:\\x" + hyo, "T:\\x" + hyo.substr(0, hyo.size() - 2)},  // the last 表 would be cut
    };
    for (const auto& c : cases) {
        PrinterSettings s;
        s.BookMarkSel = c.sel;
        EXPECT_EQ(PageBookmarkText(s, c.path.c_str(), 3), c.text) << c.sel << " " << c.path.size();
    }
}

TEST(PrintJob, DeviceScaleIsNeverNegativeNorInfinite)
{
    struct scale_case {
        int dpi, scale, left, right, top, bottom, width, height;
        double expected;
    };
    const scale_case cases[] = {
        {300, 100, 0, 0, 0, 0, 595, 842, 0.24},
        {300, 50, 0, 0, 0, 0, 595, 842, 0.12},
        {600, 100, 0, 0, 0, 0, 595, 842, 0.12},
        {72, 100, 0, 0, 0, 0, 595, 842, 1.0},
        {300, 100, 0, 0, 421, 421, 595, 842, 0.0},  // margins fill the page: no room
        {300, 100, 0, 0, 100, 0, 1000, 1000, 0.24 * 0.9},
        {300, 100, 100, 100, 0, 0, 1000, 1000, 0.24 * 0.8},
        {0, 100, 0, 0, 0, 0, 595, 842, 0.24},        // no resolution: 300
        {-5, 100, 0, 0, 0, 0, 595, 842, 0.24},
        {300, 100, 700, 700, 0, 0, 595, 842, 0.0},   // margins wider than the page
        {300, -100, 0, 0, 0, 0, 595, 842, 0.0},
        {300, 100, 0, 0, 0, 0, 0, 0, 0.24},          // no page size
        // Margins at the integer limits are taken as they are, without wrapping.
        {300, 100, 0, 0, INT_MIN, INT_MIN, 842, 842, 0.24},
        {300, 100, INT_MAX, INT_MAX, 0, 0, 595, 842, 0.0},
    };
    for (const scale_case& c : cases) {
        PrinterSettings s;
        s.PageScale = c.scale;
        s.PageMarginL = c.left;
        s.PageMarginR = c.right;
        s.PageMarginT = c.top;
        s.PageMarginB = c.bottom;
        double scale = PageDeviceScale(s, c.width, c.height, c.dpi);
        EXPECT_NEAR(scale, c.expected, 1e-6) << c.dpi << " dpi, margins " << c.left << "/" << c.top;
        EXPECT_GE(scale, 0.0);
    }
}

}  // namespace
