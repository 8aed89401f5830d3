// The outside image converter, run into a file of the temporary folder: the folder of the picture
// may be one the user cannot write, and nothing is ever made beside the user's files.
#include "image_converter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "image_files.h"
#include "module.h"
#include "win_files.h"

namespace {

bool ends_with_gif(const std::string& path) {
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".gif") == 0;
}

// A new empty file of the temporary folder, made for this conversion alone (mode 0600), named
// with `suffix`; false with `why`.
bool make_output_file(const char* suffix, std::string& path, std::string& why) {
    const std::string folder = quillon::temporary_folder();
    std::string name = folder + "quillon-picture-XXXXXX" + suffix;
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkstemps(buffer.data(), static_cast<int>(std::strlen(suffix)));
    if (fd < 0) {
        why = "no file can be made in the temporary folder " + folder + " for its conversion: " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    path = buffer.data();
    return true;
}

}  // namespace

bool convert_picture_file(const std::string& input, std::string& output, std::string& why) {
    output.clear();
    const std::string library = make_module_path(CONVERTER_LIBRARY);
    HMODULE converter = LoadLibraryA(library.c_str());
    if (!converter) {
        why = "the image converter " + library + " cannot be loaded";
        return false;
    }
    const FARPROC entry = GetProcAddress(converter, entry_ordinal(1));
    std::string made;
    int result = 0;
    if (!entry) {
        why = "the image converter " + library + " has no entry 1";
    } else if (make_output_file(ends_with_gif(input) ? ".jpg" : ".tif", made, why)) {
        // Through the generic function type, as an entry is cast to its real type.
        const auto convert = reinterpret_cast<convert_image_proc>(reinterpret_cast<void (*)()>(entry));
        try {
            result = convert(input.c_str(), made.c_str());
        } catch (...) {
            result = 0;  // a converter that fails by an exception has not converted the file
        }
        if (result == 0) why = "the image converter cannot read it as a picture";
    }
    FreeLibrary(converter);
    if (result == 0) {
        if (!made.empty()) ::unlink(made.c_str());
        return false;
    }
    output = made;
    return true;
}
