/*
 * Runs a tool's body and turns whatever it throws into one line on stderr and an exit status.
 * runTool first sets the assert dump folder, so that a failed check inside the body leaves its
 * report where assertText later looks for it. The catch-all clause calls currentFailureText, which
 * rethrows the exception in flight to sort it by type, and oneLine flattens messages that span
 * lines.
 */
#include "tool-support/ToolMain.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>

#include "nivra-common/VmsException.h"
#include "nivra-common/WidePath.h"
#include "nivra-common/WorkingDirectory.h"

namespace NIVRA::Tools {

namespace {

constexpr std::string_view kDumpFolderVariable = "NIVRA_ASSERT_DUMP_FOLDER";
// Must match the name under which the assert report is written; otherwise assertText finds no file
// and leaves the report out of its line.
constexpr std::string_view kDumpName = "vms-assert-dump.txt";

// The lines of a text joined by "; ": package messages and assert reports span lines.
std::string oneLine(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // Start may equal the size for one last, empty line; the step to end + 1 then ends the loop.
    // Blank lines are dropped, so "a\r\n\nb" gives "a; b".
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (line.find_first_not_of(" \t") != std::string_view::npos) {
            if (!out.empty())
                out += "; ";
            out += line;
        }
        start = end + 1;
    }
    return out.empty() ? std::string("unknown failure") : out;
}

// "<message> (<file>:<line>)" from the report's "Assertion failed: ", "File: " and
// "Line: " lines.
std::string assertText(std::string_view report) {
    const auto field = [report](std::string_view key) -> std::string_view {
        for (std::size_t at = 0; at < report.size();) {
            // For a last line without a newline, find gives npos and min turns that into the end
            // of the report.
            const std::size_t end = std::min(report.find('\n', at), report.size());
            const std::string_view line = report.substr(at, end - at);
            if (line.substr(0, key.size()) == key)
                return line.substr(key.size());
            at = end + 1;
        }
        return {};
    };
    const std::string_view message = field("Assertion failed: ");
    if (message.empty())
        return "internal check failed: " + oneLine(report);
    std::string text = "internal check failed: " + oneLine(message);
    const std::string_view file = field("File: ");
    if (!file.empty())
        text += " (" + std::string(file) + ":" + std::string(field("Line: ")) + ")";
    const std::filesystem::path dump =
        COMMON::toFilesystemPath(COMMON::getAssertDumpDirectory()) / std::string(kDumpName);
    // With an error code the check does not throw on a file system error; the path is then simply
    // left out.
    std::error_code error;
    if (std::filesystem::is_regular_file(dump, error))
        text += "; report in " + dump.lexically_normal().string();
    return text;
}

}  // namespace

std::wstring widePath(std::string_view utf8) {
    std::wstring out;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t extra = 0;
        // The smallest code point that needs this many bytes. It rejects overlong forms: C0 80
        // decodes to 0, below 0x80, and becomes U+FFFD.
        std::uint32_t cp = lead, least = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1, cp = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, cp = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, cp = lead & 0x07, least = 0x10000;
        } else if (lead >= 0x80) {
            // Makes the bounds check below fail for any position.
            extra = utf8.size();  // a stray continuation byte or an invalid lead
        }
        bool ok = i + extra < utf8.size();
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            ok = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!ok) {
            out += L'\uFFFD';
            // Skips one byte only, so that a valid character after a broken sequence survives: E2
            // 82 41 gives U+FFFD twice and then "A".
            ++i;
            continue;
        }
        const bool scalar = cp >= least && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        out += scalar ? static_cast<wchar_t>(cp) : L'\uFFFD';
        i += extra + 1;
    }
    return out;
}

std::string currentFailureText() {
    try {
        // Needs an exception in flight; without one, a bare throw ends the program. The clause for
        // bad_alloc must precede std::exception, its base.
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return oneLine(e.what());
    } catch (const COMMON::VmsAssertException& e) {
        return assertText(e.what());
    } catch (...) {
        return "unexpected failure";
    }
}

int runTool(std::string_view tool, const std::function<int()>& body, std::string_view usage) {
    const std::string name(tool);
    try {
        // Inside the try block, so a failure while setting the folder is reported like one from
        // the body. An empty variable counts as unset and gives the current folder.
        const char* named = std::getenv(std::string(kDumpFolderVariable).c_str());
        const std::string folder = named != nullptr && *named != '\0' ? named : ".";
        COMMON::setAssertDumpDirectory(widePath(folder));
        return body();
    } catch (const UsageError& e) {
        std::cerr << name << ": " << oneLine(e.what()) << "\n";
        if (!usage.empty())
            std::cerr << usage << (usage.back() == '\n' ? "" : "\n");
        return 2;
    } catch (...) {
        std::cerr << name << ": " << currentFailureText() << "\n";
        return 1;
    }
}

}  // namespace NIVRA::Tools
