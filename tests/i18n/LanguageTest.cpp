// The English catalogue of the layers without Qt, and the language a text is
// shown in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tarvelon/core/Language.h"
#include "tarvelon/core/Numbers.h"
#include "tarvelon/model/Params.h"

namespace tarvelon {
namespace {

// printf's conversions of a format, each as written ("%zu", "%.3Lf"); "%%"
// is no conversion.
std::vector<std::string> Conversions(const char* format) {
    std::vector<std::string> out;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            continue;
        }
        while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) {
            ++p;
        }
        while (*p != '\0' && (std::strchr("0123456789.*", *p) != nullptr)) {
            ++p;
        }
        while (*p != '\0' && std::strchr("hlLzjt", *p) != nullptr) {
            ++p;
        }
        if (*p == '\0' || std::strchr("diouxXeEfFgGaAcspn", *p) == nullptr) {
            // Not a conversion printf knows: kept whole, so that it differs.
            out.emplace_back(start, p);
            if (*p == '\0') {
                break;
            }
            continue;
        }
        out.emplace_back(start, p + 1);
    }
    return out;
}

class LanguageTest : public ::testing::Test {
  protected:
    void TearDown() override { SetLanguage(Language::Russian); }
};

TEST(ConversionsTest, ReadsPrintfsConversions) {
    EXPECT_EQ(Conversions("Шаг %d, время %.3Lf с, 100%% и %zu"),
              (std::vector<std::string>{"%d", "%.3Lf", "%zu"}));
    EXPECT_EQ(Conversions("%-16s|%lld"), (std::vector<std::string>{"%-16s", "%lld"}));
    EXPECT_TRUE(Conversions("нет данных").empty());
}

// A format filled in with arguments of the Russian's types: the English must
// ask for the same ones in the same order, or the call is undefined.
TEST(CatalogueTest, EveryEnglishHasItsRussiansConversionsInOrder) {
    ASSERT_FALSE(EnglishCatalogue().empty());
    for (const MessagePair& pair : EnglishCatalogue()) {
        EXPECT_EQ(Conversions(pair.english), Conversions(pair.russian))
            << pair.russian << " / " << pair.english;
    }
}

TEST(CatalogueTest, EntriesAreFinishedAndOneAText) {
    std::vector<std::string> seen;
    for (const MessagePair& pair : EnglishCatalogue()) {
        EXPECT_NE(*pair.english, '\0') << pair.russian;
        EXPECT_STRNE(pair.english, pair.russian);
        for (const std::string& s : seen) {
            EXPECT_NE(s, pair.russian);
        }
        seen.emplace_back(pair.russian);
    }
}

TEST_F(LanguageTest, MsgGivesTheCurrentLanguagesText) {
    const char* russian = "Длина трубы должна быть положительным числом!";
    EXPECT_EQ(Msg(russian), russian);
    SetLanguage(Language::English);
    EXPECT_STREQ(Msg(russian), "Tube length must be a positive number!");
    // A text with no entry stays as it is.
    const char* unknown = "Текст, которого нет в каталоге";
    EXPECT_EQ(Msg(unknown), unknown);
    EXPECT_STREQ(MsgIn(Language::Russian, russian), russian);
    EXPECT_EQ(Format(Msg("Шаг %d, время %.3Lf с"), 7, 0.5L), "Step 7, time 0.500 s");
}

// A text the model gives is in the language chosen at the moment it is made,
// also for the tables made once at start.
TEST_F(LanguageTest, ModelChecksFollowTheLanguage) {
    TubeParams p;
    p.TubeLength = -1;
    EXPECT_EQ(CheckParams(p).message(), "Длина трубы должна быть положительным числом!");
    SetLanguage(Language::English);
    EXPECT_EQ(CheckParams(p).message(), "Tube length must be a positive number!");
}

TEST_F(LanguageTest, ScopedLanguageIsThisThreadsAndEnds) {
    SetLanguage(Language::English);
    const char* russian = "не JSON";
    {
        const ScopedLanguage outputs(Language::Russian);
        EXPECT_EQ(CurrentLanguage(), Language::Russian);
        EXPECT_STREQ(Msg(russian), russian);
        {
            const ScopedLanguage inner(Language::English);
            EXPECT_STREQ(Msg(russian), "not JSON");
        }
        EXPECT_STREQ(Msg(russian), russian);
        // Another thread keeps the language set for the program.
        std::string other;
        std::thread([&] { other = Msg(russian); }).join();
        EXPECT_EQ(other, "not JSON");
    }
    EXPECT_STREQ(Msg(russian), "not JSON");
}

}  // namespace
}  // namespace tarvelon
