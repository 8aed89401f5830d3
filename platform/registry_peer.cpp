// A second process for the registry tests. Works on the key HKEY_LOCAL_MACHINE "Software\Peer"
// of the registry in $QUILLON_HOME:
//   registry_peer set-dword NAME NUMBER
//   registry_peer set-sz NAME TEXT
//   registry_peer get NAME OUT_FILE          the value's bytes into OUT_FILE
//   registry_peer write-many PREFIX COUNT    PREFIX0 .. PREFIX<COUNT-1> as REG_DWORD 0 .. COUNT-1
//   registry_peer alternate NAME COUNT       COUNT writes of NAME, 1000 'a' and 3000 'b' in turn
//   registry_peer hold READY RELEASE         holds a write transaction: makes the file READY once it
//                                            has begun, ends it when the file RELEASE is there (at
//                                            most 60 s)
// Exits 0 when every call succeeded.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "registry.h"
#include "win_error.h"

namespace {

HKEY open_peer_key()
{
    HKEY key = nullptr;
    return RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Peer", &key) == ERROR_SUCCESS ? key : nullptr;
}

bool set_dword(HKEY key, const std::string& name, DWORD value)
{
    return RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) == ERROR_SUCCESS;
}

bool set_text(HKEY key, const std::string& name, const std::string& text)
{
    return RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool get(HKEY key, const char* name, const char* out_file)
{
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
    std::string data(size, '\0');
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return false;
    std::FILE* out = std::fopen(out_file, "wb");
    if (!out) return false;
    bool ok = std::fwrite(data.data(), 1, size, out) == size;
    return std::fclose(out) == 0 && ok;
}

bool run(int argc, char** argv)
{
    if (argc < 3) return false;
    HKEY key = open_peer_key();
    if (!key) return false;
    std::string command = argv[1];
    bool ok = false;
    if (command == "set-dword" && argc == 4) {
        ok = set_dword(key, argv[2], static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
    } else if (command == "set-sz" && argc == 4) {
        ok = set_text(key, argv[2], argv[3]);
    } else if (command == "get" && argc == 4) {
        ok = get(key, argv[2], argv[3]);
    } else if (command == "write-many" && argc == 4) {
        ok = true;
        long count = std::strtol(argv[3], nullptr, 10);
        for (long i = 0; i < count && ok; ++i) ok = set_dword(key, argv[2] + std::to_string(i), static_cast<DWORD>(i));
    } else if (command == "hold" && argc == 4) {
        ok = quillon::registry_transaction(true, [&] {
            std::FILE* ready = std::fopen(argv[2], "w");
            if (!ready || std::fclose(ready) != 0) return false;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (access(argv[3], F_OK) != 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return true;
        });
    } else if (command == "alternate" && argc == 4) {
        ok = true;
        long count = std::strtol(argv[3], nullptr, 10);
        for (long i = 0; i < count && ok; ++i)
            ok = set_text(key, argv[2], i % 2 ? std::string(3000, 'b') : std::string(1000, 'a'));
    }
    return RegCloseKey(key) == ERROR_SUCCESS && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (run(argc, argv)) return 0;
    std::fprintf(stderr, "registry_peer: %s\n", quillon::registry_failure().c_str());
    return 1;
}
