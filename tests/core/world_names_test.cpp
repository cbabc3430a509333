/*
 * Tests for WorldNameValidator::validate, which trims a world name and either returns it or throws
 * ArgumentError with a message for the rule it breaks, and for normalize_world_name, which
 * replaces a rejected name with a fallback. The failure table is ordered so that names breaking
 * several rules show which check is reported first.
 */
#include "core/world_names.hpp"

#include <string>

#include <gtest/gtest.h>

#include "utils/errors.hpp"

namespace voxmire {

TEST(WorldNameValidatorTest, RulesInOrder) {
    const std::string invalid_chars = "world_name contains a character that is not valid for save folders: ";
    const std::string letters = "world_name may only contain letters, numbers, spaces, underscores, and hyphens.";
    // Blank names fail as empty before anything else. '.' and ' .. ' fail as relative paths before
    // the letters rule could reject the dot, and path characters such as '/', '\\', '?' and ':'
    // are reported before other non-letters such as '.' or 'é'. Device names match in any case
    // after trimming, COM0 and LPT0 included, and the message quotes the trimmed name.
    const std::pair<std::string, std::string> failures[] = {
        {"", "world_name must not be empty."},
        {"   ", "world_name must not be empty."},
        {".", "world_name must be a folder name, not a relative path."},
        {" .. ", "world_name must be a folder name, not a relative path."},
        {std::string(49, 'a'), "world_name must be at most 48 characters."},
        {"a/b", invalid_chars + "'a/b'"},
        {" a\\b", invalid_chars + "' a\\\\b'"},
        {"what?", invalid_chars + "'what?'"},
        // Always single quotes, even around an apostrophe; only the backslash is doubled.
        {"it's/x", invalid_chars + "'it's/x'"},
        {"a\\b:", invalid_chars + "'a\\\\b:'"},
        {"a.b", letters},
        {"caf\xC3\xA9", letters},
        {"CON", "world_name must not be a device name reserved by Windows: 'CON'"},
        {" nul ", "world_name must not be a device name reserved by Windows: 'nul'"},
        {"Com7", "world_name must not be a device name reserved by Windows: 'Com7'"},
        {"lpt1", "world_name must not be a device name reserved by Windows: 'lpt1'"},
        {"COM0", "world_name must not be a device name reserved by Windows: 'COM0'"},
        {"lpt0", "world_name must not be a device name reserved by Windows: 'lpt0'"},
        {"con ", "world_name must not be a device name reserved by Windows: 'con'"},
    };
    for (const auto& [name, message] : failures) {
        try {
            WorldNameValidator::validate(name);
            ADD_FAILURE() << "accepted " << name;
        } catch (const ArgumentError& error) {
            // The message must match exactly, so rewording a rule means updating this table.
            EXPECT_EQ(error.what(), message) << name;
        }
    }
}

TEST(WorldNameValidatorTest, AcceptsAndTrims) {
    EXPECT_EQ(WorldNameValidator::validate("  My World  "), "My World");
    EXPECT_EQ(WorldNameValidator::validate(std::string(48, 'z')), std::string(48, 'z'));
    EXPECT_EQ(WorldNameValidator::validate("Alpha_beta-9"), "Alpha_beta-9");
    // A device name only counts as whole: CONSOLE and COM10 contain one but are accepted.
    EXPECT_EQ(WorldNameValidator::validate("CONSOLE"), "CONSOLE");
    EXPECT_EQ(WorldNameValidator::validate("COM10"), "COM10");
}

TEST(WorldNameValidatorTest, NormalizeFallsBackToDefault) {
    EXPECT_EQ(normalize_world_name("a/b"), "default");
    EXPECT_EQ(normalize_world_name(""), "default");
    EXPECT_EQ(normalize_world_name("   "), "default");
    EXPECT_EQ(normalize_world_name(" Keep me "), "Keep me");
    EXPECT_EQ(normalize_world_name("a/b", "fallback"), "fallback");
    // The fallback is checked as well; an invalid fallback throws rather than being returned.
    EXPECT_THROW(normalize_world_name("a/b", "also/bad"), ArgumentError);
}

}  // namespace voxmire
