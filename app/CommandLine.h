// What the batch tool's commands share in reading their command line.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "BatchMain.h"
#include "tarvelon/core/Version.h"

namespace tarvelon {

// Bad input: one message on err, status 2.
inline constexpr int kBadInputStatus = 2;

// "tarvelon-batch: " (the program's name), the start of every message on err.
inline std::string MessagePrefix() {
    std::string prefix = ProgramName();
    prefix += ": ";
    return prefix;
}

// Reads argv into app. Nothing when the command is to go on; otherwise its
// exit status: 0 after the help or the version was printed on out, 2 after
// the parse error was printed on err.
inline std::optional<int> ParseArguments(CLI::App& app, int argc, const char* const* argv,
                                         std::ostream& out, std::ostream& err) {
    app.set_version_flag("--version", VersionLine(ProgramName()),
                         "Print the program's name and version and exit");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        err << MessagePrefix() << e.what() << "\n";
        return kBadInputStatus;
    }
    return std::nullopt;
}

}  // namespace tarvelon
