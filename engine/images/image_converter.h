// The outside image converter: loaded from the running program's folder for one conversion, and
// writing its picture into a new file of the user's temporary folder.
#pragma once

#include <string>

// "pictavo.dll" beside the running program, entry number 1.
constexpr const char* CONVERTER_LIBRARY = "pictavo.dll";
using convert_image_proc = int (*)(const char* input_path, const char* output_path);

// Converts the picture file `input` with the outside converter into a new file of the temporary
// folder (a JPEG file for a ".gif" input, a TIFF file for any other): true with `output` that
// file's path, which the caller deletes; false with `why` (the system's reason where it has one)
// and no file left. The converter is loaded for the call and freed after it.
bool convert_picture_file(const std::string& input, std::string& output, std::string& why);
