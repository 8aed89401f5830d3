/*
 * Checks the run-time library layer against a real shared object, against registered fakes and
 * against the program's own path. The real test links a system zlib under a ".so" name and loads
 * it by the matching ".dll" name. The fake test checks entry lookup by ordinal and what the record
 * holds after a reset. The last test compares the program's path with /proc/self/exe and checks
 * how it is cut to fit a buffer.
 */
#include "module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "win_error.h"

namespace {

namespace fs = std::filesystem;

// The fake's entry 1: calling what GetProcAddress returns must give 42, so the right function came
// back.
int answer() { return 42; }

TEST(Module, LibrariesNamedAsDllsLoadTheirSharedObjects) {
  // A shared object of the system under a name of our own, beside a folder of ours.
  const fs::path dir = fs::temp_directory_path() / ("quillon-module-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path zlib = fs::path("/usr/lib/x86_64-linux-gnu/libz.so.1");
  if (!fs::exists(zlib)) GTEST_SKIP() << "no " << zlib;
  // Clears a link left by an earlier run with the same process id, so create_symlink does not
  // throw.
  fs::remove(dir / "compress.so");
  fs::create_symlink(zlib, dir / "compress.so");

  const int loaded = quillon::loaded_module_count();
  HMODULE module = LoadLibraryA((dir / "compress.dll").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(quillon::loaded_module_count(), loaded + 1);
  using version_proc = const char* (*)();
  FARPROC entry = GetProcAddress(module, "zlibVersion");
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(std::strlen(reinterpret_cast<version_proc>(reinterpret_cast<void (*)()>(entry))()), 0u);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "no_such_entry"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // Ordinal 1 is looked up as "ordinal_1", which zlib does not export.
  EXPECT_EQ(GetProcAddress(module, entry_ordinal(1)), nullptr);  // no "ordinal_1" there
  EXPECT_EQ(FreeLibrary(module), TRUE);
  EXPECT_EQ(quillon::loaded_module_count(), loaded);

  SetLastError(0);
  EXPECT_EQ(LoadLibraryA((dir / "missing.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(FreeLibrary(nullptr), FALSE);
  fs::remove_all(dir);
}

TEST(Module, FakesStandInAndEveryCallIsRecorded) {
  quillon::reset_module_fakes();
  // Registered as "Helper.DLL" but loaded by a path ending in "helper.dll": only the last
  // component counts, and letter case is ignored.
  quillon::register_fake_module("Helper.DLL", {{"ordinal_1", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&answer))}});
  HMODULE module = LoadLibraryA("C:\\Program Files\\Quillon\\helper.dll");
  ASSERT_NE(module, nullptr);
  FARPROC entry = GetProcAddress(module, entry_ordinal(1));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(entry))(), 42);
  EXPECT_EQ(GetProcAddress(module, entry_ordinal(2)), nullptr);
  quillon::reset_module_fakes();  // a loaded fake keeps its entries
  EXPECT_NE(GetProcAddress(module, entry_ordinal(1)), nullptr);
  EXPECT_EQ(FreeLibrary(module), TRUE);
  const std::vector<quillon::module_call> calls = quillon::recorded_module_calls();
  // The reset above cleared the record, so only the lookup of ordinal 1 ("#1") and the free
  // remain.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argument, "#1");
  EXPECT_EQ(calls[1].call, "FreeLibrary");
  EXPECT_EQ(calls[1].argument, "C:\\Program Files\\Quillon\\helper.dll");
}

TEST(Module, TheProgramsOwnFileName) {
  char path[4096];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::string(path, n), fs::read_symlink("/proc/self/exe").string());
  char small[8];
  SetLastError(0);
  // With 8 bytes, 7 characters and a NUL are copied and the full size 8 is returned.
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), std::string(path, 7));
  // Only a null module is supported; any other gives 0.
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(path), path, sizeof path), 0u);
}

}  // namespace
