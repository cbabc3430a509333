/*
 * Resolves a family name to a font file through fontconfig, opens it with SDL_ttf, and converts
 * rendered text into Surfaces. FontCache memoises both steps: (family, bold) maps to a FontFile,
 * and (file, face index, size, bold) maps to a Font sharing one open face. Each Face holds a
 * shared pointer to the FontLibrary, so TTF_Quit runs only after the cache and every Font it
 * handed out are gone.
 */
#include "ui/drawing/fonts.hpp"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_ttf.h>
#include <fmt/format.h>
#include <fontconfig/fontconfig.h>

#include "utils/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire::ui {

struct FontLibrary {
    FontLibrary() {
        // Throws with SDL_ttf's message when initialisation fails, so a FontCache never exists
        // without a started renderer.
        if (TTF_Init() != 0) {
            throw std::runtime_error(TTF_GetError());
        }
    }
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;
    ~FontLibrary() { TTF_Quit(); }
};

struct Font::Face {
    std::shared_ptr<FontLibrary> library;
    TTF_Font* font = nullptr;
    std::filesystem::path file;
    int point_size = 0;
    bool bold = false;

    Face() = default;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    // The font is closed in the destructor body, which runs before the library member is released.
    // TTF_CloseFont therefore runs before any TTF_Quit.
    ~Face() {
        if (font != nullptr) {
            TTF_CloseFont(font);
        }
    }
};

namespace {

using PatternPtr = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// Copies the image row by row, because SDL's pitch may exceed four bytes per pixel. Then it scales
// each alpha by the given alpha, rounding; for example, 255 at alpha 128 gives (32640 + 127) / 255
// = 128.
Surface surface_from_sdl(SDL_Surface& image, std::uint8_t alpha) {
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> rgba(
        SDL_ConvertSurfaceFormat(&image, SDL_PIXELFORMAT_RGBA32, 0), &SDL_FreeSurface);
    if (!rgba) {
        throw std::runtime_error(SDL_GetError());
    }
    const auto row_bytes = static_cast<std::size_t>(rgba->w) * 4;
    std::vector<std::uint8_t> bytes(row_bytes * rgba->h);
    const auto* pixels = static_cast<const std::uint8_t*>(rgba->pixels);
    for (int row = 0; row < rgba->h; ++row) {
        std::memcpy(bytes.data() + row_bytes * row, pixels + static_cast<std::size_t>(rgba->pitch) * row, row_bytes);
    }
    if (alpha != 255) {
        for (std::size_t index = 3; index < bytes.size(); index += 4) {
            bytes[index] = static_cast<std::uint8_t>((bytes[index] * alpha + 127) / 255);
        }
    }
    return Surface::from_rgba(rgba->w, rgba->h, std::move(bytes));
}

}  // namespace

FontFile resolve_font_family(std::string_view family, bool bold) {
    if (FcInit() == FcFalse) {
        throw LookupError("Fontconfig could not be initialised.");
    }
    const std::string family_text(family);
    PatternPtr pattern(FcPatternCreate(), &FcPatternDestroy);
    // The pattern asks for the family at regular or bold weight, upright and scalable. The config
    // and default substitutions fill in what fontconfig needs before matching.
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family_text.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result), &FcPatternDestroy);
    FcChar8* file = nullptr;
    // Throws only when there is no match or the match names no file.
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        throw LookupError(fmt::format("No font matches the family {}.", repr_text(family)));
    }
    FontFile chosen{reinterpret_cast<const char*>(file), 0, false};
    // The index and weight keep their defaults (0 and regular) when the match lacks them, because
    // the return codes are not checked.
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &chosen.face_index);
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
    // A face at least as heavy as bold counts as bold, so the cache does not embolden it a second
    // time.
    chosen.is_bold_face = weight >= FC_WEIGHT_BOLD;
    return chosen;
}

Surface Font::render(std::string_view text, Color color) const {
    if (text.empty()) {
        return Surface(0, height());
    }
    const std::string owned(text);
    // Renders at full alpha; the colour's own alpha is applied afterwards by surface_from_sdl.
    SDL_Surface* image = TTF_RenderUTF8_Blended(face_->font, owned.c_str(), SDL_Color{color.r, color.g, color.b, 255});
    if (image == nullptr) {
        throw std::runtime_error(TTF_GetError());
    }
    std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> owner(image, &SDL_FreeSurface);
    return surface_from_sdl(*image, color.a);
}

TextSize Font::size(std::string_view text) const {
    if (text.empty()) {
        return {0, height()};
    }
    const std::string owned(text);
    TextSize measured;
    if (TTF_SizeUTF8(face_->font, owned.c_str(), &measured.width, &measured.height) != 0) {
        throw std::runtime_error(TTF_GetError());
    }
    return measured;
}

int Font::line_height() const { return TTF_FontLineSkip(face_->font); }
int Font::height() const { return TTF_FontHeight(face_->font); }
int Font::point_size() const { return face_->point_size; }
bool Font::is_bold() const { return face_->bold; }
const std::filesystem::path& Font::file() const { return face_->file; }

FontCache::FontCache() : library_(std::make_shared<FontLibrary>()) {}
FontCache::~FontCache() = default;

Font FontCache::font(std::string_view family, int size, bool bold) {
    if (size < 1) {
        throw ArgumentError(fmt::format("Font size must be at least 1, got {}.", size));
    }
    // Resolution is cached per (family, bold). A failed lookup throws before anything is stored,
    // so it is attempted again on the next call.
    auto file_entry = files_.find({std::string(family), bold});
    if (file_entry == files_.end()) {
        file_entry = files_.emplace(std::pair{std::string(family), bold}, resolve_font_family(family, bold)).first;
    }
    const FontFile& file = file_entry->second;
    // The key uses the resolved file rather than the family, so two families that resolve to the
    // same file and face share one open font.
    const auto key = std::tuple{file.path.string(), file.face_index, size, bold};
    if (const auto found = fonts_.find(key); found != fonts_.end()) {
        return found->second;
    }
    auto face = std::make_shared<Font::Face>();
    face->library = library_;
    face->font = TTF_OpenFontIndex(file.path.string().c_str(), size, file.face_index);
    if (face->font == nullptr) {
        throw std::runtime_error(TTF_GetError());
    }
    // Uses SDL_ttf's synthetic bold only when the chosen file is not already a bold face.
    if (bold && !file.is_bold_face) {
        TTF_SetFontStyle(face->font, TTF_STYLE_BOLD);
    }
    face->file = file.path;
    face->point_size = size;
    face->bold = bold;
    return fonts_.emplace(key, Font(std::move(face))).first->second;
}

}  // namespace voxmire::ui
