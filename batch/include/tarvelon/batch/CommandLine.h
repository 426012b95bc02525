// What the batch tool's commands share in reading their command line.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "tarvelon/batch/BatchMain.h"
#include "tarvelon/core/Language.h"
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

// The language of what the command writes for other programs to read (the
// reports, the summary, JSON, CSV and the sweeps' files): the one --lang
// names, else Russian, whatever TARVELON_LANG says, so that scripts reading
// them keep working.
inline Language OutputLanguage(const std::string& lang) {
    return ReadLanguage(lang).value_or(Language::Russian);
}

// Reads argv into app, with the option --lang every command takes (into
// lang). Nothing when the command is to go on, the language of its messages
// set (--lang, else TARVELON_LANG, else Russian); otherwise its exit status:
// 0 after the help or the version was printed on out, 2 after the parse error
// or a language other than ru or en was printed on err.
inline std::optional<int> ParseArguments(CLI::App& app, int argc, const char* const* argv,
                                         std::ostream& out, std::ostream& err, std::string& lang) {
    app.set_version_flag("--version", VersionLine(ProgramName()),
                         "Print the program's name and version and exit");
    const CLI::Option* langOption =
        app.add_option("--lang", lang,
                       "The language of the messages and outputs: ru (default) or en; "
                       "TARVELON_LANG=en switches the messages alone")
            ->type_name("LANG");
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
    const std::optional<Language> given = ReadLanguage(lang);
    if (langOption->count() > 0 && !given) {
        err << MessagePrefix() << "--lang takes ru or en, got \"" << lang << "\"\n";
        return kBadInputStatus;
    }
    SetLanguage(given ? *given : LanguageFromEnvironment().value_or(Language::Russian));
    return std::nullopt;
}

}  // namespace tarvelon
