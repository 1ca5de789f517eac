// The resource script of the Windows program, written from the dialog
// template table and the resource IDs, and the list of every file the
// generator puts into resources/.
#pragma once

#include <string>
#include <vector>

#include "tools/resgen/image_files.h"

namespace resgen {

// File names the script refers to, relative to resources/.
inline constexpr const char* kScriptFile = "zelt.rc";
inline constexpr const char* kVersionScriptFile = "version.rc";
inline constexpr const char* kManifestFile = "zelt.manifest";
inline constexpr const char* kGlyphFile = "glyphs.bmp";
inline constexpr const char* kLampOnFile = "lamp_on.ico";
inline constexpr const char* kLampOffFile = "lamp_off.ico";
inline constexpr const char* kWindowIconFile = "app.ico";

struct ScriptResult {
    bool ok = false;
    std::string text;   // the script, when ok
    std::string error;  // why not, otherwise
};

// The .rc text.  Fails (with a reason) if a text of the tables is not valid
// UTF-8, holds a character Windows-1251 lacks, or a class name is not ASCII.
ScriptResult ResourceScript();

// The version information script, compiled once per executable with the
// macros it names at its top.  Fails like ResourceScript.
ScriptResult VersionScript();

// The application manifest (UTF-8 XML).
std::string Manifest();

struct OutputFile {
    std::string name;  // relative to resources/
    Bytes bytes;
};

// Every generated file of resources/.  False, with `error`, if the script
// cannot be written.
bool GenerateAll(std::vector<OutputFile>& files, std::string& error);

}  // namespace resgen
