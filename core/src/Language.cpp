/*
 * Picks the language of the messages and translates them, the Russian text itself being the key.
 * Msg asks CurrentLanguage, where a thread's own choice wins over the process-wide one, and MsgIn
 * then looks the text up. Text without a usable translation comes back as the Russian pointer that
 * was passed in.
 */
#include "tarvelon/core/Language.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvelon {
namespace {

std::atomic<Language> g_language{Language::Russian};
// Empty means that the thread follows g_language.
thread_local std::optional<Language> t_language;

constexpr MessagePair kEnglish[] = {
#include "MessagesEn.inc"
};

// Built once, on first use (a function's static: safe among threads).
const std::unordered_map<std::string_view, const char*>& EnglishByRussian() {
    static const std::unordered_map<std::string_view, const char*> map = [] {
        std::unordered_map<std::string_view, const char*> m;
        m.reserve(std::size(kEnglish));
        for (const MessagePair& pair : kEnglish) {
            // emplace keeps the first entry if a Russian text occurs twice.
            m.emplace(pair.russian, pair.english);
        }
        return m;
    }();
    return map;
}

}  // namespace

void SetLanguage(Language language) {
    // Relaxed order is enough: no other data is published through this flag.
    g_language.store(language, std::memory_order_relaxed);
}

Language CurrentLanguage() {
    return t_language ? *t_language : g_language.load(std::memory_order_relaxed);
}

std::optional<Language> ReadLanguage(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        // Only ASCII letters are lowered, by hand, so the process locale has no say: "EN" becomes
        // "en".
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (lower == "ru") {
        return Language::Russian;
    }
    if (lower == "en") {
        return Language::English;
    }
    return std::nullopt;
}

std::optional<Language> LanguageFromEnvironment() {
    const char* value = std::getenv("TARVELON_LANG");
    return value == nullptr ? std::nullopt : ReadLanguage(value);
}

const char* MsgIn(Language language, const char* russian) {
    if (language == Language::Russian) {
        return russian;
    }
    const auto& map = EnglishByRussian();
    // The key is compared by its characters, not by its address, so equal text from another place
    // is found too.
    const auto it = map.find(russian);
    // An empty English is an unfinished entry: the Russian is shown.
    return it == map.end() || *it->second == '\0' ? russian : it->second;
}

const char* Msg(const char* russian) {
    return MsgIn(CurrentLanguage(), russian);
}

// The earlier override, or its absence, is kept and put back by the destructor. Nested scopes
// therefore have to end in reverse order, on the thread that opened them.
ScopedLanguage::ScopedLanguage(Language language) : previous_(t_language) {
    t_language = language;
}

ScopedLanguage::~ScopedLanguage() {
    t_language = previous_;
}

std::span<const MessagePair> EnglishCatalogue() {
    return kEnglish;
}

}  // namespace tarvelon
