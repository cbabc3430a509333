// The last value written to each (program, uniform name), so that a write of an equal value to
// the same program is skipped. Programs are told apart by their identity, never their GL name.
// Whoever creates, loads or swaps programs clears it. RendererBase owns one; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/shader_compiler/uniform_value.hpp"

namespace voxmire {

class ShaderProgram;

class UniformValueCache {
public:
    // Writes one uniform; false when the program lacks it.
    using Setter = bool (*)(ShaderProgram& program, std::string_view name, const UniformValue& value);

    // Writes through `setter` unless the cache holds an equal value; an absent uniform (setter
    // false) leaves the cache as it was. True when written.
    bool write(ShaderProgram& program, std::string_view name, const UniformValue& value, Setter setter);
    void clear() { values_.clear(); }
    std::size_t size() const { return values_.size(); }

private:
    struct KeyLess {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            if (a.first != b.first) {
                return a.first < b.first;
            }
            return std::string_view(a.second) < std::string_view(b.second);
        }
    };

    std::map<std::pair<std::uint64_t, std::string>, UniformValue, KeyLess> values_;
};

}  // namespace voxmire
