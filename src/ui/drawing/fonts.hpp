// Fonts by family name: fontconfig picks the file ("Arial" and "Courier New" resolve to their
// metric twins where those are installed, an unknown family to fontconfig's best match) and
// SDL2_ttf opens it. The menus rebuild their fonts at every resize, so a cache keeps each
// (file, size, bold) open once. Main thread only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "ui/drawing/surface.hpp"

namespace voxmire::ui {

// Holds the font renderer started; defined where fonts are opened.
struct FontLibrary;

struct TextSize {
    int width = 0;
    int height = 0;
    bool operator==(const TextSize&) const = default;
};

// The file fontconfig chooses for a family.
struct FontFile {
    std::filesystem::path path;
    int face_index = 0;
    // Whether the chosen face is itself bold; otherwise a bold request is emboldened by the renderer.
    bool is_bold_face = false;
};

// LookupError when fontconfig knows no font at all.
FontFile resolve_font_family(std::string_view family, bool bold);

class Font {
public:
    // Antialiased rendering of a UTF-8 text; an empty text gives an image 0 pixels wide.
    Surface render(std::string_view text, Color color) const;
    // Width and height in pixels of the rendered text; an empty text is 0 wide.
    TextSize size(std::string_view text) const;
    int width(std::string_view text) const { return size(text).width; }
    // The distance between the baselines of two lines.
    int line_height() const;
    // The height of a rendered line.
    int height() const;
    int point_size() const;
    bool is_bold() const;
    const std::filesystem::path& file() const;

    // The same open face.
    bool operator==(const Font& other) const { return face_ == other.face_; }

private:
    struct Face;
    friend class FontCache;
    explicit Font(std::shared_ptr<const Face> face) : face_(std::move(face)) {}
    std::shared_ptr<const Face> face_;
};

class FontCache {
public:
    // Starts the font renderer (released when the cache and every font it gave are gone).
    FontCache();
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // The font of a family at a pixel size; ArgumentError for a size below 1. Fails with the
    // renderer's message when the chosen file does not open.
    Font font(std::string_view family, int size, bool bold = false);

    // How many distinct (file, size, bold) faces were opened.
    std::size_t opened_face_count() const { return fonts_.size(); }

private:
    std::shared_ptr<FontLibrary> library_;
    std::map<std::pair<std::string, bool>, FontFile> files_;
    std::map<std::tuple<std::string, int, int, bool>, Font> fonts_;
};

}  // namespace voxmire::ui
