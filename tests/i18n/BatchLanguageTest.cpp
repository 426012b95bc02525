// The batch tool's language: its messages in English with --lang en or
// TARVELON_LANG=en; what it writes for other programs (reports, summary,
// sweep files) in English only with --lang en on its command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../app/BatchRun.h"
#include "tarvelon/core/Language.h"
#include "tarvelon/io/CaseFile.h"

namespace tarvelon::test {
namespace {

class BatchLanguageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvelon-lang-batch-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        ::unsetenv("TARVELON_LANG");
        SetLanguage(Language::Russian);
        std::filesystem::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(Path(name)) << text;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir_;
};

// Refusals before any work: status 2, nothing on stdout, the message in the
// language asked for (the batch tool's own words stay English).
TEST_F(BatchLanguageTest, RefusalsSpeakTheLanguageAskedFor) {
    Write("broken.json", "{ not json");
    struct Case {
        std::vector<std::string> args;
        const char* russian;
        const char* english;
    };
    const std::vector<Case> cases = {
        {{"--set", "TubeLength=-1"},
         "Длина трубы должна быть положительным числом!",
         "Tube length must be a positive number!"},
        {{"--set", "InflowR2=0.6"},
         "Слишком большой или слишком маленький внешний радиус приточ. кольца!",
         "Supply ring outer radius is too large or too small!"},
        {{"--case", Path("missing.json")}, "\": не удалось открыть (", "\": could not open ("},
        {{"--case", Path("broken.json")}, "не JSON", "not JSON"},
        {{"--centreline", "0,1,1"}, "N должно быть не меньше 2", "N must be at least 2"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> en = c.args;
        en.insert(en.end(), {"--lang", "en"});
        for (const auto& [args, text, other] :
             {std::tuple{c.args, c.russian, c.english}, std::tuple{en, c.english, c.russian}}) {
            const BatchRun r = Batch(args);
            EXPECT_EQ(r.status, 2) << args[0];
            EXPECT_TRUE(r.out.empty()) << args[0];
            EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find(other), std::string::npos) << r.err;
        }
    }
    // The environment switches the messages too; the command line wins.
    ::setenv("TARVELON_LANG", "en", 1);
    EXPECT_NE(Batch({"--set", "TubeLength=-1"}).err.find("Tube length must be"), std::string::npos);
    EXPECT_NE(Batch({"--set", "TubeLength=-1", "--lang", "ru"}).err.find("Длина трубы"),
              std::string::npos);
}

TEST_F(BatchLanguageTest, AnUnknownLanguageIsRefusedBeforeAnyWork) {
    for (const char* lang : {"fr", "", "english"}) {
        const BatchRun r = Batch({"--lang", lang, "--steps", "1", "--vtk", Path("vtk")});
        EXPECT_EQ(r.status, 2) << lang;
        EXPECT_TRUE(r.out.empty()) << lang;
        EXPECT_NE(r.err.find("--lang"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(Path("vtk"))) << lang;
    }
}

// The reports scripts read keep their Russian whatever the environment says;
// --lang en gives the same tables with English words, line for line.
TEST_F(BatchLanguageTest, ReportsChangeOnlyWithLangOnTheCommandLine) {
    const std::vector<std::string> args = {
        "--steps",  "3",           "--avg-point", "0.1,0,0",     "--average-from",
        "0",        "--precision", "double",      "--report",    "avg-speed",
        "--report", "calc-points", "--report",    "free-frames", "--flux"};
    const BatchRun russian = Batch(args);
    ASSERT_EQ(russian.status, 0) << russian.err;
    EXPECT_NE(russian.out.find("N   | Координаты точки"), std::string::npos);
    EXPECT_NE(russian.out.find("Расход через сечения трубы"), std::string::npos);
    EXPECT_NE(russian.out.find("Быстрый расчёт: "), std::string::npos);

    ::setenv("TARVELON_LANG", "en", 1);
    const BatchRun environment = Batch(args);
    EXPECT_EQ(environment.status, 0);
    // Compared whole without printing both (a few hundred lines each).
    EXPECT_TRUE(environment.out == russian.out) << "TARVELON_LANG=en changed the reports";

    std::vector<std::string> en = args;
    en.insert(en.end(), {"--lang", "en"});
    const BatchRun english = Batch(en);
    EXPECT_EQ(english.status, 0);
    EXPECT_NE(english.out.find("N   | Point coordinates"), std::string::npos);
    EXPECT_NE(english.out.find("Flux through the tube sections"), std::string::npos);
    EXPECT_NE(english.out.find("Fast evaluation: "), std::string::npos);
    EXPECT_EQ(english.out.find_first_of("\xd0\xd1"), std::string::npos) << english.out;
    EXPECT_EQ(std::count(english.out.begin(), english.out.end(), '\n'),
              std::count(russian.out.begin(), russian.out.end(), '\n'));
}

// A sweep's files are written by worker threads: they follow the command
// line as the main thread does.
TEST_F(BatchLanguageTest, SweepFilesFollowTheCommandLine) {
    Write("base.json", WriteCase(CaseData{}));
    Write("s.json", R"({"base": "base.json", "vary": {"TubeLength": [1, -1]}, "steps": 1})");
    const auto summary = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--sweep", Path("s.json"), "--out",
                                         Path(out), "--threads",    "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        const BatchRun r = Batch(args);
        EXPECT_EQ(r.status, 1) << r.err;
        return Read(Path(out) + "/summary.csv");
    };
    const std::string russian = summary("ru", {});
    EXPECT_NE(russian.find("Длина трубы должна быть положительным числом!"), std::string::npos)
        << russian;
    ::setenv("TARVELON_LANG", "en", 1);
    EXPECT_EQ(summary("env", {}), russian);
    const std::string english = summary("en", {"--lang", "en"});
    EXPECT_NE(english.find("Tube length must be a positive number!"), std::string::npos) << english;
}

}  // namespace
}  // namespace tarvelon::test
