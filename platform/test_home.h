// Test support: a fresh, empty $QUILLON_HOME for one test (so its registry, spooler and drive C:
// are its own), with the platform's process-wide state reset before and after.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "process_launch.h"
#include "registry.h"
#include "spooler.h"

namespace quillon {

// Sets or unsets environment variables for one scope and restores them after.
class scoped_environment {
 public:
    scoped_environment() = default;
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;
    ~scoped_environment()
    {
        for (const auto& [name, old] : saved_) {
            if (old.has_value) setenv(name.c_str(), old.value.c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

    // value null: unset.
    void set(const std::string& name, const char* value)
    {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = {old != nullptr, old ? old : ""};
        }
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }

 private:
    struct old_value {
        bool has_value;
        std::string value;
    };
    std::map<std::string, old_value> saved_;
};

class scoped_test_home {
 public:
    scoped_test_home()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillon-home-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path_ = name.data();
        environment_.set("QUILLON_HOME", path_.c_str());
        for (char letter = 'A'; letter <= 'Z'; ++letter)
            environment_.set(std::string("QUILLON_DRIVE_") + letter, nullptr);
        reset();
    }
    ~scoped_test_home()
    {
        reset();
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    scoped_test_home(const scoped_test_home&) = delete;
    scoped_test_home& operator=(const scoped_test_home&) = delete;

    // The folder ($QUILLON_HOME); empty when it could not be made.
    const std::string& path() const { return path_; }
    // Environment changes that end with this home.
    scoped_environment& environment() { return environment_; }

 private:
    static void reset()
    {
        registry_reset();
        spooler_reset();
        reset_launches();
    }

    std::string path_;
    scoped_environment environment_;
};

// The Windows form of a host path outside C: on the root's drive, Z: while no QUILLON_DRIVE_<letter>
// is set, as a test home leaves them ("/tmp/a b" -> "Z:\tmp\a b").
inline std::string on_root_drive(std::string host)
{
    for (char& c : host)
        if (c == '/') c = '\\';
    return "Z:" + host;
}

// Adds a form of the user's to the printer's forms, as the Page Setup page's Custom dialog
// does (sizes in thousandths of a millimetre); false when the spooler refuses it.
inline bool add_user_form(const char* name, LONG width, LONG height)
{
    HANDLE printer = nullptr;
    if (!OpenPrinterA("Quillon Printer", &printer, nullptr)) return false;
    FORM_INFO_1A form{};
    form.pName = const_cast<LPSTR>(name);
    form.Size = {width, height};
    form.ImageableArea = {0, 0, width, height};
    bool added = AddFormA(printer, 1, reinterpret_cast<BYTE*>(&form)) != FALSE;
    ClosePrinter(printer);
    return added;
}

}  // namespace quillon
