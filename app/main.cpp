// The calculator: the main window, its secondary windows and the message loop.
// `tarvelon [FILE]` opens a case file or a run's state at the start.
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Threads.h"
#include "tarvelon/core/Version.h"
#include "tarvelon/main/LanguageChoice.h"
#include "tarvelon/main/Unit1.h"

namespace {

constexpr const char* kHelp =
    "Usage: tarvelon [OPTION]... [FILE]\n"
    "The Tarvelon calculator in its window: the unsteady air flow round a thick-walled suction\n"
    "tube, by discrete vortex frames.\n"
    "\n"
    "FILE, when given, is opened at the start: the state of a run (a file whose format is\n"
    "\"tarvelon-checkpoint\") as \"Открыть состояние расчёта…\" opens it, any other file as a\n"
    "case, as \"Файл → Открыть…\" does. A file that is refused leaves the default model, with\n"
    "one message.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print this help and exit\n"
    "  --version      Print the program's name and version and exit\n"
    "  --lang LANG    The window's language: ru (Russian) or en (English). Without it,\n"
    "                 TARVELON_LANG, then the choice made in the menu \"Язык / Language\",\n"
    "                 else Russian; the system's locale never chooses it.\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, ...) are taken as well.\n"
    "See also tarvelon-batch(1), the calculator without a window.\n";

// --help and --version, answered before Qt starts (no display needed): the
// exit status, or -1 to go on.
int AnswerBeforeQt(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", tarvelon::VersionLine("tarvelon").c_str());
            return 0;
        }
    }
    return -1;
}

// The arguments without `--lang LANG` (or `--lang=LANG`), and the language
// it names; false after a message on stderr when LANG is missing or unknown.
bool TakeLanguage(int argc, char** argv, std::vector<char*>& rest,
                  std::optional<tarvelon::Language>& language) {
    rest.assign(argv, argv + 1);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::optional<std::string> name;
        if (arg == "--lang") {
            if (i + 1 >= argc) {
                std::fputs("tarvelon: --lang needs a language: ru or en (tarvelon --help)\n",
                           stderr);
                return false;
            }
            name = argv[++i];
        } else if (arg.rfind("--lang=", 0) == 0) {
            name = arg.substr(7);
        } else {
            rest.push_back(argv[i]);
            continue;
        }
        language = tarvelon::ReadLanguage(*name);
        if (!language) {
            std::fprintf(stderr, "tarvelon: unknown language %s: ru or en (tarvelon --help)\n",
                         name->c_str());
            return false;
        }
    }
    rest.push_back(nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    tarvelon::PreferPassiveWaits(argv);
    if (const int status = AnswerBeforeQt(argc, argv); status >= 0) {
        return status;
    }
    std::vector<char*> rest;
    std::optional<tarvelon::Language> language;
    if (!TakeLanguage(argc, argv, rest, language)) {
        return 2;
    }
    int restCount = static_cast<int>(rest.size()) - 1;
    QApplication app(restCount, rest.data());
    // What is left once Qt has taken its own options: at most one file.
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() > 1 || (!args.isEmpty() && args.front().startsWith(QLatin1Char('-')))) {
        std::fprintf(stderr, "tarvelon: unexpected argument %s (tarvelon --help)\n",
                     qPrintable(args.size() > 1 ? args.at(1) : args.front()));
        return 2;
    }
    // Its name and its language: in Russian Qt's own texts in Russian too
    // (without them the window still starts, Qt's buttons in English).
    tarvelon::ui::SetUpApplication(tarvelon::ui::ChooseLanguage(language));
    tarvelon::ui::Windows windows = tarvelon::ui::CreateWindows();
    windows.Form1->show();
    // Once the windows are up: the file given, or else a run that ended in a
    // crash may be restored.
    tarvelon::ui::TForm1* form = windows.Form1.get();
    if (!args.isEmpty()) {
        const QString file = args.front();
        QTimer::singleShot(0, form, [form, file] { form->OpenStartupFile(file); });
    } else {
        QTimer::singleShot(0, form, &tarvelon::ui::TForm1::OfferRecovery);
    }
    return QApplication::exec();
}
