#include "world/save_files.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire {
namespace {

void check_finite(const nlohmann::ordered_json& value, const std::string& where) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        throw ArgumentError(fmt::format("JSON value at '{}' is not a finite number.", where));
    }
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            check_finite(member, where + "/" + key);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            check_finite(value[i], where + "/" + std::to_string(i));
        }
    }
}

}  // namespace

std::string json_literal_text(const nlohmann::ordered_json& value) {
    if (value.is_string()) {
        return repr_text(value.get<std::string>());
    }
    if (value.is_null()) {
        return "None";
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "True" : "False";
    }
    return value.dump(-1, ' ', true);
}

std::string save_json_text(const nlohmann::ordered_json& value) {
    check_finite(value, "");
    return value.dump(2, ' ', true) + "\n";
}

void write_json_atomically(const std::filesystem::path& path, const nlohmann::ordered_json& value,
                           const AtomicReplaceHooks& hooks) {
    try {
        write_file_atomically(path, save_json_text(value), hooks);
    } catch (const std::exception&) {
        std::throw_with_nested(SaveLoadError("Could not write JSON file: " + path.string()));
    }
}

}  // namespace voxmire
