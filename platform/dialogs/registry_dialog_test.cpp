// A GTK file dialog in a process that uses the registry, as the settings pages and the panel
// are: listing the system's folders opens nothing of the registry's (closing any descriptor of
// the database would drop the locks this process's connection holds on it), so values another
// process writes meanwhile, and those this process writes, are seen at once and kept.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "drive_map.h"
#include "gtk_face.h"
#include "process_launch.h"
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

// Another process writes, and ends; this one writes `key`'s "Scale" (175), and another process
// sees it at once: this process still holds its locks on the database.
void expect_writes_seen_by_another_process(HKEY key, const std::string& folder)
{
    ASSERT_EQ(run_peer({"set-dword", "Other", "7"}), 0);
    ASSERT_EQ(set_dword(key, "Scale", 175), static_cast<LONG>(ERROR_SUCCESS));
    const std::string out = folder + "/scale.out";
    ASSERT_EQ(run_peer({"get", "Scale", out}), 0);
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, std::string("\xAF\0\0\0", 4)) << "Apply not seen by another process";
}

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

// The display server of the program, started by the first test that needs it: GTK stays with the
// first display it opens.
bool start_display(std::string& why)
{
    static quillon::ui::xvfb_display display;
    static std::string failure;
    static const bool started = display.start(failure);
    why = failure;
    return started;
}

TEST(RegistryAndFileDialog, ADialogListingTheHomeLeavesTheRegistryAlone)
{
    std::string why;
    if (!start_display(why)) GTEST_SKIP() << why;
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
    expect_writes_seen_by_another_process(key, home.path());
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

// The folder a file chooser shows now ("" when none).
std::string shown_folder(GtkWidget* chooser)
{
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    std::string path = folder ? folder : "";
    g_free(folder);
    return path;
}

bool xdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{quillon::find_program("xdotool")};
    argv.insert(argv.end(), args.begin(), args.end());
    return !argv[0].empty() && quillon::launch_program(argv, "", true) == 0;
}

// The location entry of a file chooser, shown and focused; null while there is none.
GtkWidget* location_entry(GtkWidget* widget)
{
    if (std::strcmp(G_OBJECT_TYPE_NAME(widget), "GtkFileChooserEntry") == 0)
        return gtk_widget_is_visible(widget) && gtk_widget_has_focus(widget) ? widget : nullptr;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) {
            auto* f = static_cast<GtkWidget**>(data);
            if (!*f) *f = location_entry(child);
        }, &found);
    return found;
}

// The face's file dialog, showing hidden files, walks into the registry's folder: set there as
// a program would, and typed into its location as a person would. Each time it goes back to the
// folder that holds the registry's before it lists anything in it, so the database is never
// opened and this process keeps its locks.
TEST(RegistryAndFileDialog, AFileDialogShowingHiddenFilesKeepsOutOfTheRegistry)
{
    std::string why;
    if (!start_display(why)) GTEST_SKIP() << why;
    if (quillon::find_program("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    quillon::scoped_test_home home;
    std::unique_ptr<quillon::ui::gtk_face> face = quillon::ui::gtk_face::open(&why);
    ASSERT_TRUE(face) << why;
    const std::string registry_folder = quillon::registry_folder();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Peer", &key), static_cast<LONG>(ERROR_SUCCESS));
    ASSERT_EQ(set_dword(key, "Scale", 100), static_cast<LONG>(ERROR_SUCCESS));
    ASSERT_EQ(std::filesystem::path(quillon::registry_database_path()).parent_path(), registry_folder);
    std::ofstream(home.path() + "/probe") << "probe\n";
    open_watch watch;
    watch.watch(home.path());
    watch.watch(registry_folder);

    // Steps run from the dialog's main loop, one per tick once the one before is done.
    struct walk {
        std::vector<std::function<bool(GtkWidget*)>> steps;
        size_t next = 0;
        gint64 since = g_get_monotonic_time();
        quillon::ui::gtk_face* face;
        bool timed_out = false;
    } w;
    w.face = face.get();
    auto after = [&w](double seconds) { return g_get_monotonic_time() - w.since > gint64(seconds * G_USEC_PER_SEC); };
    std::vector<std::string> seen;  // the folder shown after each walk in
    std::string typed;              // the location's text before Return
    w.steps = {
        [&](GtkWidget* c) {
            gtk_file_chooser_set_show_hidden(GTK_FILE_CHOOSER(c), TRUE);
            return gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(c), home.path().c_str()) == TRUE;
        },
        [&](GtkWidget*) { return watch.opened().count(home.path() + "/probe") > 0; },  // the home listed
        [&](GtkWidget* c) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(c), registry_folder.c_str());
            return true;
        },
        [&](GtkWidget* c) {
            if (!after(1.5)) return false;
            seen.push_back(shown_folder(c));
            return true;
        },
        [&](GtkWidget* c) {
            std::string id = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(c)));
            return xdotool({"windowfocus", "--sync", id, "key", "--clearmodifiers", "ctrl+l"});
        },
        [&](GtkWidget* c) { return location_entry(c) != nullptr; },  // the location shown, with the focus
        [&](GtkWidget*) { return xdotool({"type", "--delay", "20", ".registry/"}); },
        [&](GtkWidget* c) {
            if (!after(0.5)) return false;
            typed = gtk_entry_get_text(GTK_ENTRY(location_entry(c)));
            return xdotool({"key", "Return"});
        },
        [&](GtkWidget* c) {
            if (!after(2)) return false;
            seen.push_back(shown_folder(c));
            return true;
        },
        [&](GtkWidget* c) {
            gtk_dialog_response(GTK_DIALOG(c), GTK_RESPONSE_CANCEL);
            return true;
        },
    };
    g_timeout_add(20, [](gpointer data) -> gboolean {
        auto* w = static_cast<walk*>(data);
        GtkWidget* c = w->face->open_common_dialog();
        if (!c || !gtk_widget_get_mapped(c)) return G_SOURCE_CONTINUE;
        if (g_get_monotonic_time() - w->since > 30 * G_USEC_PER_SEC) {
            w->timed_out = true;
            gtk_dialog_response(GTK_DIALOG(c), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
        }
        if (!w->steps[w->next](c)) return G_SOURCE_CONTINUE;
        w->since = g_get_monotonic_time();
        return ++w->next < w->steps.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }, &w);
    quillon::ui::file_dialog_request request{};
    request.title = "Open";
    face->file_dialog(request);
    run_until([] { return true; });
    EXPECT_FALSE(w.timed_out) << "step " << w.next;
    EXPECT_EQ(seen, (std::vector<std::string>{home.path(), home.path()}));
    EXPECT_EQ(typed, home.path() + "/") << "the typed path into the registry's folder is taken back";
    // The folder itself is opened to be listed, and let go before anything in it is read.
    for (const std::string& path : watch.opened())
        EXPECT_NE(path.rfind(registry_folder + "/", 0), 0u) << path << " was opened by the dialog";

    // This process still holds its locks: what it writes another process sees at once.
    expect_writes_seen_by_another_process(key, home.path());
    RegCloseKey(key);
    face.reset();
}

}  // namespace
