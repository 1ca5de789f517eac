#include "tools/resgen/resource_script.h"

#include <cstdio>
#include <string_view>

#include "protocol/cp1251.h"
#include "app/dialog_template.h"
#include "app/journal_template.h"
#include "app/lab_templates.h"
#include "app/resource_ids.h"
#include "tools/resgen/artwork.h"

namespace resgen {
namespace {

std::string Hex32(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", unsigned(value));
    return buffer;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A string literal for the script.  Plain ASCII stays readable; anything else
// becomes a wide literal with \xHHHH escapes, because the resource compiler
// reads the script in the build machine's code page.  Every text must be
// representable in Windows-1251, the program's code page.
bool Literal(std::string_view utf8, std::string& out, std::string& error) {
    std::string body;
    bool wide = false;
    bool afterEscape = false;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t start = i;
        const char32_t cp = cp1251::DecodeUtf8(utf8, i);
        if (cp == 0xFFFD || cp1251::FromUnicode(cp) < 0) {
            error = "text \"" + std::string(utf8) + "\": byte " + std::to_string(start) +
                    " is not valid UTF-8 or not in Windows-1251";
            return false;
        }
        // A hex digit right after an escape is escaped too, so that no
        // compiler can read it as part of the escape.
        const bool printable = cp >= 0x20 && cp < 0x7F;
        if (printable && !(afterEscape && IsHexDigit(char(cp)))) {
            if (cp == '"') body += "\"\"";
            else if (cp == '\\') body += "\\\\";
            else body += char(cp);
            afterEscape = false;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%04X", unsigned(cp));
            body += escape;
            wide = true;
            afterEscape = true;
        }
    }
    out = (wide ? "L\"" : "\"") + body + "\"";
    return true;
}

// Predefined window classes are stored as ordinals, as the template format
// intends; common-control classes by name.
bool ClassField(std::string_view name, std::string& out, std::string& error) {
    static constexpr std::pair<std::string_view, unsigned> kOrdinals[] = {
        {"BUTTON", 0x80}, {"EDIT", 0x81}, {"STATIC", 0x82}, {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85},
    };
    for (const auto& [className, ordinal] : kOrdinals) {
        if (name == className) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "0x%04X /* %s */", ordinal, className.data());
            out = buffer;
            return true;
        }
    }
    for (char c : name) {
        if (c < 0x21 || c > 0x7E || c == '"' || c == '\\') {
            error = "class name \"" + std::string(name) + "\" is not plain ASCII";
            return false;
        }
    }
    out = "\"" + std::string(name) + "\"";
    return true;
}

// The resource compiler ORs WS_CHILD | WS_VISIBLE into every CONTROL's
// style; a control without one of them must say NOT for it.
std::string ControlStyle(std::uint32_t style) {
    constexpr std::uint32_t kImplied[] = {0x40000000 /* WS_CHILD */, 0x10000000 /* WS_VISIBLE */};
    std::string text = Hex32(style);
    for (std::uint32_t bit : kImplied)
        if ((style & bit) == 0) text += " | NOT " + Hex32(bit);
    return text;
}

bool WriteDialog(const dialog_template::DialogTemplate& dt, const char* purpose, std::string& rc,
                 std::string& error) {
    std::string caption, face;
    if (!Literal(dt.captionUtf8, caption, error) || !Literal(dt.fontFace, face, error)) return false;

    rc += "// Dialog template " + std::to_string(dt.id) + ": " + purpose +
          ", in the classic DIALOG form, language neutral.\n"
          "// Styles are numbers; the compiler ORs WS_CHILD | WS_VISIBLE into every\n"
          "// control, so a control without one of them says NOT for it.\n";
    rc += "LANGUAGE 0, 0\n";
    rc += std::to_string(dt.id) + " DIALOG " + std::to_string(dt.x) + ", " + std::to_string(dt.y) + ", " +
          std::to_string(dt.width) + ", " + std::to_string(dt.height) + "\n";
    rc += "STYLE " + Hex32(dt.style) + "\n";
    if (dt.extendedStyle != 0) rc += "EXSTYLE " + Hex32(dt.extendedStyle) + "\n";
    rc += "CAPTION " + caption + "\n";
    rc += "FONT " + std::to_string(dt.fontPoints) + ", " + face + "\n";
    rc += "BEGIN\n";
    int number = 0;
    for (std::size_t i = 0; i < dt.controlCount; ++i) {
        const dialog_template::ControlTemplate& c = dt.controls[i];
        ++number;
        std::string text, className;
        if (c.iconOrdinal != 0)
            text = std::to_string(c.iconOrdinal);  // a bare number: the icon resource of that ordinal
        else if (!Literal(c.textUtf8, text, error))
            return false;
        if (!ClassField(c.className, className, error)) return false;
        rc += "    CONTROL " + text + ", " + std::to_string(c.id) + ", " + className + ", " + ControlStyle(c.style) + ", " +
              std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.width) + ", " +
              std::to_string(c.height) + ", " + Hex32(c.extendedStyle) + "  // " + std::to_string(number) + "\n";
    }
    rc += "END\n\n";
    return true;
}

bool WriteStringTable(std::string& rc, std::string& error) {
    rc += "STRINGTABLE\nBEGIN\n";
    for (const auto& row : resource_ids::kStringTable) {
        std::string text;
        if (!Literal(row.textUtf8, text, error)) return false;
        rc += "    " + std::to_string(row.id) + ", " + text + "\n";
    }
    rc += "END\n\n";
    return true;
}

// What each kind of executable is, for its version information.
struct FileRole {
    int number;  // ZELT_FILE_ROLE
    const char* descriptionUtf8;
};
constexpr FileRole kFileRoles[] = {
    {1, "Программа управления установкой ZELT-12K"},
    {2, "Журнал испытаний ZELT-12K: выгрузка и протоколы"},
    {3, "Вспомогательная программа ZELT-12K для испытаний и демонстрации"},
};

}  // namespace

ScriptResult ResourceScript() {
    ScriptResult result;
    const auto failed = [&result] {
        result.text.clear();
        return result;
    };
    std::string& rc = result.text;
    rc += "// Resources of the ZELT-12K program.  Generated by zelt-resgen from\n"
          "// app/dialog_template.h, app/journal_template.h, app/lab_templates.h and\n"
          "// app/resource_ids.h: do not\n"
          "// edit by hand, run the generator instead.\n\n";
    if (!WriteDialog(dialog_template::kMainDialog, "the main window", rc, result.error)) return failed();
    if (!WriteDialog(journal_template::kDialog, "the journal window", rc, result.error)) return failed();
    if (!WriteDialog(lab_templates::kObjectsDialog, "the objects' window", rc, result.error)) return failed();
    if (!WriteDialog(lab_templates::kMethodsDialog, "the methods' window", rc, result.error)) return failed();

    rc += "// Everything else is Russian.\n";
    rc += "LANGUAGE 0x19, 0x01\n\n";
    rc += std::to_string(resource_ids::IconLampOn) + " ICON \"" + kLampOnFile + "\"\n";
    rc += std::to_string(resource_ids::IconLampOff) + " ICON \"" + kLampOffFile + "\"\n";
    rc += std::to_string(resource_ids::IconWindow) + " ICON \"" + kWindowIconFile + "\"\n";
    rc += std::to_string(resource_ids::GlyphBitmap) + " BITMAP \"" + kGlyphFile + "\"\n\n";
    if (!WriteStringTable(rc, result.error)) return failed();
    rc += "// Application manifest (type 24, ID 1).\n";
    rc += std::string("1 24 \"") + kManifestFile + "\"\n";
    result.ok = true;
    return result;
}

ScriptResult VersionScript() {
    ScriptResult result;
    std::string& rc = result.text;
    std::string company;
    if (!Literal("Группа разработки ZELT-12K", company, result.error)) return result;
    rc += "// Version information of one Windows executable.  Generated by zelt-resgen:\n"
          "// do not edit by hand, run the generator instead.\n"
          "//\n"
          "// The build compiles it once per executable, from a file that defines\n"
          "//   ZELT_VERSION_MAJOR, ZELT_VERSION_MINOR, ZELT_VERSION_PATCH  the project's version\n"
          "//   ZELT_VERSION_TEXT  the same as a string, \"1.0.0\"\n"
          "//   ZELT_FILE_NAME     the executable's file name, \"ZELT-12K.exe\"\n"
          "//   ZELT_FILE_ROLE     what it is: 1 the program, 2 the journal tool, 3 a tool\n"
          "// and then includes this file.\n\n";
    bool first = true;
    for (const FileRole& role : kFileRoles) {
        std::string description;
        if (!Literal(role.descriptionUtf8, description, result.error)) {
            result.text.clear();
            return result;
        }
        rc += std::string(first ? "#if" : "#elif") + " ZELT_FILE_ROLE == " + std::to_string(role.number) + "\n";
        rc += "#define ZELT_FILE_DESCRIPTION " + description + "\n";
        first = false;
    }
    rc += "#else\n#error ZELT_FILE_ROLE must be 1, 2 or 3\n#endif\n\n";
    rc += "LANGUAGE 0x19, 0x01\n";
    rc += "1 VERSIONINFO\n";
    rc += "FILEVERSION ZELT_VERSION_MAJOR, ZELT_VERSION_MINOR, ZELT_VERSION_PATCH, 0\n";
    rc += "PRODUCTVERSION ZELT_VERSION_MAJOR, ZELT_VERSION_MINOR, ZELT_VERSION_PATCH, 0\n";
    rc += "FILEFLAGSMASK 0x3F\n";
    rc += "FILEFLAGS 0x0\n";
    rc += "FILEOS 0x40004      // Windows NT, 32-bit interface\n";
    rc += "FILETYPE 0x1        // application\n";
    rc += "FILESUBTYPE 0x0\n";
    rc += "BEGIN\n";
    rc += "    BLOCK \"StringFileInfo\"\n    BEGIN\n";
    rc += "        BLOCK \"041904B0\"  // Russian, UTF-16\n        BEGIN\n";
    rc += "            VALUE \"CompanyName\", " + company + "\n";
    rc += "            VALUE \"FileDescription\", ZELT_FILE_DESCRIPTION\n";
    rc += "            VALUE \"FileVersion\", ZELT_VERSION_TEXT\n";
    rc += "            VALUE \"InternalName\", ZELT_FILE_NAME\n";
    rc += "            VALUE \"OriginalFilename\", ZELT_FILE_NAME\n";
    rc += "            VALUE \"ProductName\", \"ZELT-12K\"\n";
    rc += "            VALUE \"ProductVersion\", ZELT_VERSION_TEXT\n";
    rc += "        END\n    END\n";
    rc += "    BLOCK \"VarFileInfo\"\n    BEGIN\n";
    rc += "        VALUE \"Translation\", 0x419, 1200\n";
    rc += "    END\n";
    rc += "END\n";
    result.ok = true;
    return result;
}

std::string Manifest() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
           "  <dependency>\n"
           "    <dependentAssembly>\n"
           "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"\n"
           "                        processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
           "    </dependentAssembly>\n"
           "  </dependency>\n"
           "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
           "    <security>\n"
           "      <requestedPrivileges>\n"
           "        <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\n"
           "      </requestedPrivileges>\n"
           "    </security>\n"
           "  </trustInfo>\n"
           "</assembly>\n";
}

bool GenerateAll(std::vector<OutputFile>& files, std::string& error) {
    const ScriptResult script = ResourceScript();
    if (!script.ok) {
        error = script.error;
        return false;
    }
    const ScriptResult version = VersionScript();
    if (!version.ok) {
        error = version.error;
        return false;
    }
    const auto bytesOf = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    files.clear();
    files.push_back({kScriptFile, bytesOf(script.text)});
    files.push_back({kVersionScriptFile, bytesOf(version.text)});
    files.push_back({kManifestFile, bytesOf(Manifest())});
    files.push_back({kGlyphFile, Encode4BitBmp(GlyphStrip())});
    files.push_back({kLampOnFile, EncodeIco({Lamp(true)})});
    files.push_back({kLampOffFile, EncodeIco({Lamp(false)})});
    files.push_back({kWindowIconFile, EncodeIco({DisplayScreen(32), DisplayScreen(64)})});
    return true;
}

}  // namespace resgen
