/*
 * Builds the messages and kind names of the exception hierarchy: exception_kind classifies by
 * dynamic type, and both describe_exception overloads format "Kind(quoted message)" through
 * repr_text.
 */
#include "utils/errors.hpp"

#include <fmt/format.h>

#include "utils/text_format.hpp"

namespace voxmire {

UnsupportedWorldFormatError::UnsupportedWorldFormatError(long long stored, long long expected)
    : SaveLoadError(fmt::format("Unsupported world format version {}; expected {}.", stored, expected)),
      stored_version(stored),
      expected_version(expected) {}

std::string exception_kind(const std::exception& error) {
    if (const auto* own = dynamic_cast<const VoxmireError*>(&error)) {
        return own->kind();
    }
    if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr ||
        dynamic_cast<const std::out_of_range*>(&error) != nullptr) {
        return "ArgumentError";
    }
    return "RuntimeError";
}

std::string describe_exception(const std::exception& error) {
    return fmt::format("{}({})", exception_kind(error), repr_text(error.what()));
}

std::string describe_exception(const std::exception_ptr& error) {
    try {
        // Rethrows to recover the exception's type; anything not derived from std::exception
        // becomes UnknownError('').
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return describe_exception(caught);
    } catch (...) {
        return "UnknownError('')";
    }
}

}  // namespace voxmire
