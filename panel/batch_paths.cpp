#include "batch_paths.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "platform/codepage.h"
#include "platform/drive_map.h"

namespace quillon::panel {

namespace {

constexpr const char* kSeparators = "\\/";
constexpr int kNumberedNames = 1024;  // as many as the plug-in's own numbering tries

bool is_host_path(std::string_view path) { return !path.empty() && path[0] == '/'; }

// Where a path lands on the host, resolved as far as it exists: two paths that name the same
// file give the same key. Paths on unmapped drives keep their own text.
std::string file_key(const std::string& path)
{
    std::optional<std::string> host = quillon::host_path(path);
    if (!host) return path;
    std::error_code ignored;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(*host, ignored), ignored);
    return resolved.empty() ? *host : resolved.string();
}

bool exists(const std::string& path)
{
    std::optional<std::string> host = quillon::host_path(path);
    std::error_code ignored;
    return host && std::filesystem::exists(*host, ignored);
}

// "C:\a\report.pdf", 7 -> "C:\a\report007.pdf".
std::string numbered(const std::string& pdf_path, int number)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return pdf_path.substr(0, pdf_path.size() - 4) + digits + ".pdf";
}

// A document's file name in the ANSI code page, each character the code page lacks as '_', as the
// printer names a printed document's PDF: a document whose name the code page cannot hold keeps
// its host (UTF-8) form, which is no name inside a Windows-form folder.
std::string ansi_file_name(std::string_view name)
{
    std::u16string wide = quillon::utf16_from_utf8(name);
    const LPCWSTR units = reinterpret_cast<LPCWSTR>(wide.data());
    const int count = static_cast<int>(wide.size());
    int needed = WideCharToMultiByte(GetACP(), 0, units, count, nullptr, 0, "_", nullptr);
    if (needed <= 0) return std::string(count, '_');
    std::string ansi(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(GetACP(), 0, units, count, ansi.data(), needed, "_", nullptr);
    return ansi;
}

}  // namespace

std::string file_name_of(std::string_view path)
{
    size_t slash = path.find_last_of(kSeparators);
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string join_folder(std::string_view folder, std::string_view name)
{
    std::string joined(folder);
    if (joined.empty() || joined.find_last_of(kSeparators) != joined.size() - 1)
        joined += is_host_path(folder) ? '/' : '\\';
    joined += name;
    return joined;
}

std::string pdf_path_of(std::string_view path)
{
    size_t name_at = path.find_last_of(kSeparators);
    name_at = name_at == std::string_view::npos ? 0 : name_at + 1;
    size_t dot = path.find_last_of('.');
    bool has_extension = dot != std::string_view::npos && dot > name_at;
    return std::string(path.substr(0, has_extension ? dot : path.size())) + ".pdf";
}

std::string output_for(int mode, std::string_view folder, std::string_view document)
{
    if (mode == SAVE_MODE_FOLDER) {
        std::string name = file_name_of(document);
        if (is_host_path(document) && !is_host_path(folder)) name = ansi_file_name(name);
        return join_folder(folder, name);
    }
    return std::string(document);
}

bool host_path_holds_backslash(std::string_view path)
{
    return is_host_path(path) && path.find('\\') != std::string_view::npos;
}

batch_job chosen_document(std::string_view path)
{
    if (host_path_holds_backslash(path)) return {"", std::string(path), BACKSLASH_REFUSAL};
    return {"", quillon::windows_path(path)};
}

printer_naming printer_naming_of(int mode, int save_exist)
{
    if (mode != SAVE_MODE_FOLDER) return printer_naming::overwrites;
    if (save_exist == SAVE_EXIST_NUMBER) return printer_naming::numbers;
    if (save_exist == SAVE_EXIST_APPEND) return printer_naming::appends;
    return printer_naming::overwrites;
}

void keep_outputs_apart(std::vector<batch_job>& jobs, printer_naming naming)
{
    if (naming == printer_naming::numbers) {
        for (batch_job& job : jobs)
            if (!job.output.empty()) job.output = pdf_path_of(job.output);
        return;
    }
    const bool overwrites = naming == printer_naming::overwrites;
    std::set<std::string> documents;
    for (const batch_job& job : jobs) documents.insert(file_key(job.document));
    std::set<std::string> taken;  // outputs of the batch so far
    auto usable = [&](const std::string& key) { return !documents.count(key) && !(overwrites && taken.count(key)); };
    for (batch_job& job : jobs) {
        if (job.output.empty()) continue;
        std::string pdf = pdf_path_of(job.output);
        std::string key = file_key(pdf);
        if (!usable(key)) {
            pdf.clear();
            for (int i = 0; i < kNumberedNames && pdf.empty(); ++i) {
                std::string candidate = numbered(pdf_path_of(job.output), i);
                std::string candidate_key = file_key(candidate);
                if (!exists(candidate) && !documents.count(candidate_key) && !taken.count(candidate_key)) {
                    pdf = candidate;
                    key = candidate_key;
                }
            }
        }
        job.output = pdf;
        if (!pdf.empty()) taken.insert(key);
    }
}

}  // namespace quillon::panel
