/*
 * Reads and writes the batch values in the printer's settings, one value per call. Each helper
 * opens a SettingsKey (false for a read, true for a write) and lets it close on return. Reads fall
 * back to a default when the key or value is absent. ReadBatchSaveMode also turns any number other
 * than the ask and folder modes into the beside mode. Writes count as done only when the store's
 * write returns 1. WaitForPrintDone polls Batch_PrintStart against a steady-clock deadline, which
 * BatchTimeoutFromEnvironment can derive from a seconds string.
 */
#include "batch_settings.h"

#include <cmath>
#include <cstdlib>
#include <thread>

#include "batch_paths.h"
#include "platform/win_error.h"
#include "settings/settings_store.h"

namespace {

// A key that cannot be opened is treated like a missing value, so the caller's default comes back.
int read_number(const char* name, int default_value)
{
    SettingsKey key(false);
    return key.get() ? ReadDwordSetting(key.get(), name, default_value) : default_value;
}

// False both when the key cannot be opened and when the store's write returns anything but 1.
bool write_number(const char* name, int value)
{
    SettingsKey key(true);
    return key.get() && WriteDwordSetting(key.get(), name, value) == 1;
}

}  // namespace

int ReadBatchSaveMode()
{
    // A stored 7, 0 or -1 comes back as SAVE_MODE_BESIDE; only the ask and folder modes pass
    // through as stored.
    int mode = read_number("Batch_SaveMode", quillon::panel::SAVE_MODE_BESIDE);
    return mode == quillon::panel::SAVE_MODE_ASK || mode == quillon::panel::SAVE_MODE_FOLDER
               ? mode
               : quillon::panel::SAVE_MODE_BESIDE;
}

int ReadBatchSaveExist() { return read_number("Batch_SaveExist", quillon::panel::SAVE_EXIST_OVERWRITE); }

std::string ReadBatchPath()
{
    // The buffer takes the size of PrinterSettings::Batch_path and starts empty, so a failed or
    // over-long read returns an empty string.
    char path[sizeof PrinterSettings::Batch_path] = "";
    SettingsKey key(false);
    if (key.get()) ReadStringSetting(key.get(), "Batch_path", path);
    return path;
}

bool WriteBatchSaveFile(const std::string& path)
{
    SettingsKey key(true);
    return key.get() && WriteStringSetting(key.get(), "Batch_SaveFile", path) == 1;
}

bool SetBatchSaveFileAsPdf(const std::string& output)
{
    std::string pdf = quillon::panel::pdf_path_of(output);
    // The length is checked before anything is written, so a path that is too long leaves the
    // previous Batch_SaveFile as it was.
    if (pdf.size() > quillon::panel::BATCH_PATH_LIMIT) return false;
    return WriteBatchSaveFile(pdf);
}

bool SetBatchFlag(int value) { return write_number("Batch_flag", value == 1 ? 1 : 0); }

bool SetBatchPrintStart() { return write_number("Batch_PrintStart", 1); }

int ReadBatchPrintStart() { return read_number("Batch_PrintStart", 0); }

std::chrono::milliseconds BatchTimeoutFromEnvironment()
{
    const char* text = std::getenv("QUILLON_BATCH_TIMEOUT");
    if (!text || !*text) return DEFAULT_BATCH_TIMEOUT;
    char* end = nullptr;
    // strtod leaves `end` after the parsed number; any text left over (as in "10s") rejects the
    // whole value.
    double seconds = std::strtod(text, &end);
    // A week at most: anything longer is not a time-out anyone means.
    if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 7 * 24 * 3600.0)
        return DEFAULT_BATCH_TIMEOUT;
    // Rounded to milliseconds and held to at least 1: "0.25" gives 250 ms, and "0.0001" gives 1 ms
    // rather than 0.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

bool WaitForPrintDone(const print_wait& wait)
{
    auto deadline = std::chrono::steady_clock::now() + wait.timeout;
    // A missing Batch_PrintStart reads as 0, so a value that was never set ends the wait at once.
    while (ReadBatchPrintStart() != 0) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Never sleeps past the deadline, so the wait ends at most one read after the time-out.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(wait.poll, deadline - now));
    }
    return true;
}
