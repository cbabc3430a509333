// The mob kinds and the names under which mob pages store them.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace voxmire {

enum class MobKind { BLOB = 0, PIG = 1, CHICKEN = 2 };

inline constexpr std::array<std::pair<std::string_view, MobKind>, 3> MOB_KINDS_BY_PERSISTED_NAME = {{
    {"blob", MobKind::BLOB},
    {"pig", MobKind::PIG},
    {"chicken", MobKind::CHICKEN},
}};

// The kind of a stored name, matched exactly ("Pig" is no kind).
constexpr std::optional<MobKind> mob_kind_for_persisted_name(std::string_view name) {
    for (const auto& [persisted, kind] : MOB_KINDS_BY_PERSISTED_NAME) {
        if (persisted == name) {
            return kind;
        }
    }
    return std::nullopt;
}

constexpr std::string_view persisted_mob_kind_name(MobKind kind) {
    for (const auto& [persisted, known] : MOB_KINDS_BY_PERSISTED_NAME) {
        if (known == kind) {
            return persisted;
        }
    }
    return {};
}

}  // namespace voxmire
