/*
 * Implements LoadLibraryA, GetProcAddress, FreeLibrary and GetModuleFileNameA on top of dlopen and
 * dlsym. Fake modules can be registered by file name, and a registered fake wins over the real
 * library. Each HMODULE handed out is a heap loaded_module that FreeLibrary deletes. All shared
 * state sits in one mutex-guarded module_state, which also records every load, lookup and free and
 * counts open modules.
 */
#include "module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "win_error.h"

struct loaded_module {
  void* handle = nullptr;                 // dlopen handle; none for a fake
  bool is_fake = false;
  std::vector<quillon::fake_entry> fake;  // a fake's entries, copied at load
  std::string name;                       // as the caller named it
};

namespace {

struct module_state {
  std::mutex lock;
  // Keys are lower-cased file names without folders, so "C:\\x\\Fake.DLL" and "fake.dll" find the
  // same entry.
  std::map<std::string, std::vector<quillon::fake_entry>> fakes;  // by lower-case file name
  std::vector<quillon::module_call> calls;
  // Raised by each successful load and lowered by each FreeLibrary; reset_module_fakes leaves it
  // unchanged.
  int loaded = 0;
};

module_state& state() {
  static module_state s;
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string file_part(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string shared_object_name(const std::string& name) {
  // For example "Foo.DLL" becomes "Foo.so". A name that is only ".dll" is kept as it is, because
  // the size must be above 4.
  if (name.size() > 4 && lower(name.substr(name.size() - 4)) == ".dll") return name.substr(0, name.size() - 4) + ".so";
  return name;
}

void record(module_state& s, const char* call, std::string argument, bool succeeded) {
  s.calls.push_back({call, std::move(argument), succeeded});
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
  module_state& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // A null or empty name is refused without a record.
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto fake = s.fakes.find(lower(file_part(name)));
  if (fake != s.fakes.end()) {
    // The entries are copied, so registering the name again later does not change modules that are
    // already loaded.
    auto* module = new loaded_module{nullptr, true, fake->second, name};
    ++s.loaded;
    record(s, "LoadLibraryA", name, true);
    return module;
  }
  // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here
  // rather than at a later call.
  void* handle = dlopen(shared_object_name(name).c_str(), RTLD_NOW | RTLD_LOCAL);
  record(s, "LoadLibraryA", name, handle != nullptr);
  if (!handle) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++s.loaded;
  return new loaded_module{handle, false, {}, name};
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  module_state& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!module || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto value = reinterpret_cast<std::uintptr_t>(name);
  // Values below MODULE_ORDINAL_LIMIT are ordinals rather than string pointers: ordinal 3 is
  // looked up as "ordinal_3" and recorded as "#3".
  const bool by_ordinal = value < MODULE_ORDINAL_LIMIT;
  std::string symbol, shown;
  if (by_ordinal) {
    const std::string number = std::to_string(value);
    symbol.append("ordinal_").append(number);
    shown.append("#").append(number);
  } else {
    symbol = shown = name;
  }
  FARPROC proc = nullptr;
  if (module->is_fake) {
    // There is no break, so when several entries share the name the last one wins.
    for (const quillon::fake_entry& e : module->fake)
      if (e.name == symbol) proc = e.proc;
  } else {
    // A data pointer from dlsym becomes a function pointer, as POSIX allows.
    void* address = dlsym(module->handle, symbol.c_str());
    std::memcpy(&proc, &address, sizeof proc);
  }
  record(s, "GetProcAddress", shown, proc != nullptr);
  if (!proc) SetLastError(ERROR_PROC_NOT_FOUND);
  return proc;
}

BOOL FreeLibrary(HMODULE module) {
  module_state& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Ownership is taken first, so the loaded_module is deleted on every path, including a failed
  // dlclose.
  std::unique_ptr<loaded_module> owned(module);
  // A fake has no dlopen handle, so freeing it always succeeds.
  const bool ok = owned->handle == nullptr || dlclose(owned->handle) == 0;
  --s.loaded;
  record(s, "FreeLibrary", owned->name, ok);
  return ok ? TRUE : FALSE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  // Only a null module, meaning the running program, is answered.
  if (module != nullptr || !buffer || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  // readlink does not add a NUL, and a result that fills the whole buffer may be cut short, so it
  // is treated as a failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    buffer[0] = '\0';
    return 0;
  }
  const size_t length = static_cast<size_t>(n);
  // On truncation the copy keeps size - 1 bytes plus a NUL and returns size: with size 8 and a
  // 20-byte path, 7 bytes are copied and 8 is returned.
  if (length >= size) {
    std::memcpy(buffer, path, size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path, length);
  buffer[length] = '\0';
  return static_cast<DWORD>(length);
}

namespace quillon {

std::string beside_program(const std::string& file_name) {
  char program[4096];
  const DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
  // A failed or truncated result leaves the folder empty, so the bare file name is returned.
  std::string folder = n > 0 && n < sizeof program ? std::string(program, n) : std::string();
  const size_t slash = folder.rfind('/');
  // "/opt/q/bin/prog" keeps "/opt/q/bin/", so the file name is placed next to the program.
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  return folder + file_name;
}

void register_fake_module(const std::string& file_name, const std::vector<fake_entry>& entries) {
  module_state& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // Registering the same name again replaces its entries.
  s.fakes[lower(file_name)] = entries;
}

std::vector<module_call> recorded_module_calls() {
  module_state& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.calls;
}

int loaded_module_count() {
  module_state& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.loaded;
}

// Call counts and loaded modules stay as they are; only the fakes and the call record are cleared.
void reset_module_fakes() {
  module_state& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.fakes.clear();
  s.calls.clear();
}

}  // namespace quillon
