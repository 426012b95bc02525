// Tables of rows that carry a `name` (parameters, outputs, evaluation modes):
// a row by its name, and the names listed for a message or a help text.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarvelon {

template <class Row>
const Row* FindByName(std::span<const Row> rows, std::string_view name) {
    for (const Row& row : rows) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

// The names of the rows that keep(row) accepts, joined by ", ".
template <class Row, class Keep>
std::string JoinNames(std::span<const Row> rows, const Keep& keep) {
    std::string names;
    for (const Row& row : rows) {
        if (keep(row)) {
            names += names.empty() ? "" : ", ";
            names += row.name;
        }
    }
    return names;
}

template <class Row>
std::string JoinNames(std::span<const Row> rows) {
    return JoinNames(rows, [](const Row&) { return true; });
}

}  // namespace tarvelon
