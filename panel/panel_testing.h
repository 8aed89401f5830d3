// Test support for the control panel: the printer's registry values as the tests set and check
// them, and a fresh folder of the test output for a test's documents and PDFs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/registry.h"
#include "platform/win_error.h"
#include "settings/settings_store.h"
#include "testing/pdf_check.h"

namespace quillon::panel::test_support {

// A number in the printer's key; -1 when it (or the key) is missing.
inline int stored(const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key) != ERROR_SUCCESS) return -1;
    int value = ReadDwordSetting(key, name, -1);
    RegCloseKey(key);
    return value;
}

// A text in the printer's key; "<missing>" when it cannot be read.
inline std::string stored_text(const char* name)
{
    HKEY key = nullptr;
    char text[1024] = "<missing>";
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key) != ERROR_SUCCESS) return text;
    ReadStringSetting(key, name, text);
    RegCloseKey(key);
    return text;
}

inline void store(const char* name, int value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Vellacor\\Quillon", &key), ERROR_SUCCESS);
    WriteDwordSetting(key, name, value);
    RegCloseKey(key);
}

inline void store_text(const char* name, const std::string& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Vellacor\\Quillon", &key), ERROR_SUCCESS);
    WriteStringSetting(key, name, text);
    RegCloseKey(key);
}

// Waits (five seconds at most) until a batch prints a document: Batch_flag is 1.
inline bool printing()
{
    for (int i = 0; i < 500 && stored("Batch_flag") != 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return stored("Batch_flag") == 1;
}

// An empty folder "panel/<name>" of the test output (emptied when it was there).
inline std::string output_folder(const std::string& name)
{
    std::string file = test_output_path("panel/" + name + "/x");
    std::string folder = file.substr(0, file.size() - 2);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The same, named after the running test.
inline std::string output_folder_of_test()
{
    return output_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

}  // namespace quillon::panel::test_support
