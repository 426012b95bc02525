#include "tarvelon/core/Language.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace tarvelon {
namespace {

std::atomic<Language> g_language{Language::Russian};

}  // namespace

void SetLanguage(Language language) {
    g_language.store(language, std::memory_order_relaxed);
}

Language CurrentLanguage() {
    return g_language.load(std::memory_order_relaxed);
}

std::optional<Language> ReadLanguage(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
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

const char* Msg(const char* russian) {
    // The English catalogue is not filled in yet: every text stays Russian.
    return russian;
}

}  // namespace tarvelon
