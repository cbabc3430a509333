/*
 * Skips a uniform write when an equal value is already cached under the program's identity and
 * name, and caches a value only after the setter accepts it.
 */
#include "core/rendering/uniform_value_cache.hpp"

#include "core/shader_compiler/shader_program.hpp"

namespace voxmire {

bool UniformValueCache::write(ShaderProgram& program, std::string_view name, const UniformValue& value,
                              Setter setter) {
    const std::pair<std::uint64_t, std::string_view> key{program.identity(), name};
    const auto found = values_.find(key);
    if (found != values_.end() && found->second == value) {
        return false;
    }
    if (!setter(program, name, value)) {
        return false;
    }
    if (found != values_.end()) {
        found->second = value;
    } else {
        // Stored keys own a copy of the name, while lookups compare the view directly through the
        // transparent comparator.
        values_.emplace(std::pair<std::uint64_t, std::string>{program.identity(), std::string(name)}, value);
    }
    return true;
}

}  // namespace voxmire
