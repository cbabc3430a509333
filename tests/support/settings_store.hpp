// A settings store over a file of a test's own, written with the given text.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "core/settings_manager.hpp"
#include "support/temp_dir.hpp"

namespace voxmire::testing {

class TestSettingsStore {
public:
    explicit TestSettingsStore(const std::string& text) {
        std::ofstream(path()) << text;
        store_ = std::make_unique<SettingsManager>(path(), dir_ / "missing.example");
    }
    std::filesystem::path path() const { return dir_ / "settings.json"; }
    SettingsManager& store() { return *store_; }

private:
    TempDir dir_;
    std::unique_ptr<SettingsManager> store_;
};

}  // namespace voxmire::testing
