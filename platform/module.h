// Libraries loaded at run time: LoadLibraryA, GetProcAddress, FreeLibrary and the program's own
// file name, over dlopen, dlsym and /proc/self/exe, with a recording fake for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win_types.h"

typedef struct loaded_module* HMODULE;  // a loaded library; none (nullptr) when loading failed
typedef std::intptr_t (*FARPROC)();     // an entry point, cast to its real type by the caller

// Library names: a file name ending in ".dll" (any letter case) stands for the shared object of
// the same name with ".so" in place of ".dll", so "C/bin/pictavo.dll" loads "C/bin/pictavo.so".
// Other names are handed to dlopen as they are.
//
// Entry points by ordinal: a "name" whose value is below 0x10000 is an ordinal. Ordinal N is
// looked up as the exported symbol "ordinal_N"; a library exports its entry number 1 as
// "ordinal_1" (beside its own name for it).
constexpr std::uintptr_t MODULE_ORDINAL_LIMIT = 0x10000;
inline LPCSTR entry_ordinal(unsigned ordinal) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(ordinal)); }

// Loads a library (each call counts; FreeLibrary undoes one). None when it cannot be loaded
// (last-error ERROR_MOD_NOT_FOUND).
HMODULE LoadLibraryA(LPCSTR name);
// The entry `name` (or ordinal) of `module`; none when it is missing (ERROR_PROC_NOT_FOUND).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Releases one load of `module`. FALSE for none.
BOOL FreeLibrary(HMODULE module);
// The full path of the running program's file when `module` is none (the only form supported:
// any other module gives 0). Copies at most size - 1 characters and a NUL; returns the length
// copied, or `size` with ERROR_INSUFFICIENT_BUFFER when the path was cut.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

namespace quillon {

// `file_name` in the running program's folder (programs find what they load beside their own
// file); `file_name` alone when the program's path cannot be read.
std::string beside_program(const std::string& file_name);

// Test seam: a library registered here under its file name (the last path component as the
// caller names it, compared without regard to case, e.g. "pictavo.dll") is "loaded" without
// touching the disk, and its entries are the functions given. Every load, entry lookup and
// free, faked or real, is recorded.
struct fake_entry {
  std::string name;  // "ordinal_1" for entry number 1
  FARPROC proc;
};
void register_fake_module(const std::string& file_name, const std::vector<fake_entry>& entries);

struct module_call {
  std::string call;      // "LoadLibraryA", "GetProcAddress" or "FreeLibrary"
  std::string argument;  // the name as given; "#N" for ordinal N; the library's name for a free
  bool succeeded;
};
std::vector<module_call> recorded_module_calls();
// Libraries loaded and not yet freed (faked and real).
int loaded_module_count();
// Forgets the fakes and the record (libraries still loaded stay loaded).
void reset_module_fakes();

}  // namespace quillon
