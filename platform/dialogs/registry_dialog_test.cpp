// A GTK file dialog in a process that uses the registry, as the settings pages and the panel
// are: listing the system's folders opens nothing of the registry's (closing any descriptor of
// the database would drop the locks this process's connection holds on it), so values another
// process writes meanwhile, and those this process writes, are seen at once and kept.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtk_face.h"
#include "registry.h"
#include "registry_testing.h"
#include "test_home.h"
#include "win_error.h"
#include "xvfb_testing.h"

// GTK and the libraries under it keep caches for the life of the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return quillon::ui::GTK_LEAK_SUPPRESSIONS; }

namespace {

using quillon::read_dword;
using quillon::set_dword;

int run_peer(std::vector<std::string> args)
{
    args.insert(args.begin(), QUILLON_REGISTRY_PEER);
    return quillon::program_exit_code(quillon::start_program(args));
}

// The files opened in the folders watched, by folder.
class open_watch {
 public:
    open_watch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~open_watch() { close(fd_); }

    void watch(const std::string& folder) { folders_[inotify_add_watch(fd_, folder.c_str(), IN_OPEN)] = folder; }

    // Reads the events that came; the paths opened so far.
    const std::set<std::string>& opened()
    {
        alignas(inotify_event) char buffer[8192];
        ssize_t got;
        while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->len) opened_.insert(folders_[event->wd] + "/" + event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opened_;
    }

 private:
    int fd_;
    std::map<int, std::string> folders_;
    std::set<std::string> opened_;
};

// Runs GTK's main loop until `done` or 30 s have passed; then a little longer.
bool run_until(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool reached = false;
    while (!(reached = done()) && std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10000);
    }
    for (int i = 0; i < 30; ++i) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10000);
    }
    return reached;
}

TEST(RegistryAndFileDialog, ADialogListingTheHomeLeavesTheRegistryAlone)
{
    quillon::ui::xvfb_display display;
    std::string why;
    if (!display.start(why)) GTEST_SKIP() << why;
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    quillon::scoped_test_home home;
    const std::string registry_folder = std::filesystem::path(quillon::registry_database_path()).parent_path();

    // This process uses the registry, and keeps its connection open.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Peer", &key), static_cast<LONG>(ERROR_SUCCESS));
    ASSERT_EQ(set_dword(key, "Scale", 100), static_cast<LONG>(ERROR_SUCCESS));

    // The dialog lists $QUILLON_HOME (the registry folder's parent) and drive C:. GLib reads
    // every listed file to guess its type: a probe file in each folder shows that it has.
    const std::vector<std::string> folders = {home.path(), home.path() + "/C"};
    open_watch watch;
    for (const std::string& folder : folders) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/probe") << "probe\n";
        watch.watch(folder);
    }
    watch.watch(registry_folder);
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Open", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_widget_show(dialog);
    for (const std::string& folder : folders) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
        EXPECT_TRUE(run_until([&] { return watch.opened().count(folder + "/probe") > 0; }))
            << "the dialog never listed " << folder;
    }
    gtk_widget_destroy(dialog);
    run_until([] { return true; });
    for (const std::string& path : watch.opened()) {
        EXPECT_EQ(path.find("registry.db"), std::string::npos) << path << " was opened by the dialog";
        EXPECT_NE(path.rfind(registry_folder, 0), 0u) << path << " was opened by the dialog";
    }

    // Another process writes, and ends; this one writes, and the other sees it at once.
    ASSERT_EQ(run_peer({"set-dword", "Other", "7"}), 0);
    ASSERT_EQ(set_dword(key, "Scale", 175), static_cast<LONG>(ERROR_SUCCESS));
    const std::string out = home.path() + "/scale.out";
    ASSERT_EQ(run_peer({"get", "Scale", out}), 0);
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, std::string("\xAF\0\0\0", 4)) << "Apply not seen by another process";
    ASSERT_EQ(run_peer({"set-dword", "Third", "3"}), 0);
    RegCloseKey(key);

    // Once this process lets go of the registry, everything written is there.
    quillon::registry_reset();
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Peer", &key), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(read_dword(key, "Scale"), 175u);
    EXPECT_EQ(read_dword(key, "Other"), 7u);
    EXPECT_EQ(read_dword(key, "Third"), 3u);
    RegCloseKey(key);
}

}  // namespace
