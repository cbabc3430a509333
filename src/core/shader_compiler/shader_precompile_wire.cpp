/*
 * Turns precompile worker arguments and progress events into tagged binary messages and back
 * again. A fixed table of event layouts gives each event type a tag and its fields in order.
 * encode_event finds a layout by the event's type name, writes the send time in nanoseconds and
 * then each field in layout order. decode_event finds a layout by tag and reads the fields back in
 * that same order. Argument encoding follows the same pattern: decode_arguments reads the fields
 * in exactly the order encode_arguments writes them.
 */
#include "core/shader_compiler/shader_precompile_wire.hpp"

#include <array>
#include <span>
#include <string_view>

namespace voxmire::precompile_wire {

namespace {

// Each kind fixes one field's encoding: WHOLE is a 64-bit integer, FLOAT a double, TEXT a string,
// and OPTIONAL_TEXT a presence flag followed by the string only when it is present.
enum class FieldKind { WHOLE, FLOAT, TEXT, OPTIONAL_TEXT };

struct Field {
    std::string_view name;
    FieldKind kind;
};

// The wire form of one event type: the type name used in a ShaderPrecompileEvent, the tag it
// travels under, and its fields in the order both sides use. Both tags and names are unique across
// the table, so either one can select a layout.
struct EventLayout {
    std::string_view type;
    std::uint32_t tag;
    std::vector<Field> fields;
};

// Per-variant build timings, appended after the fields listed for variant_done; the done layout
// gets the same eight names with a total_ prefix.
constexpr std::array<std::string_view, 8> TIMING_FIELDS = {
    "opengl_adapter_init_ms", "source_hash_ms",        "driver_query_ms", "shader_compile_wait_ms",
    "program_link_wait_ms",   "program_binary_get_ms", "cache_write_ms",  "total_program_build_ms"};

// Built once, on first use, by the static initialiser; encode_event and decode_event share it
// after that.
const std::vector<EventLayout>& layouts() {
    static const std::vector<EventLayout> table = [] {
        using K = FieldKind;
        std::vector<EventLayout> all = {
            {"started", ARGUMENTS + 1, {{"total_variants", K::WHOLE}, {"source_nonce", K::OPTIONAL_TEXT}}},
            {"variant_started", ARGUMENTS + 2, {{"name", K::TEXT}}},
            {"variant_done",
             ARGUMENTS + 3,
             {{"name", K::TEXT},
              {"driver_ms", K::FLOAT},
              {"elapsed_ms", K::FLOAT},
              {"binary_cache_metadata_path", K::TEXT},
              {"binary_cache_path", K::TEXT},
              {"cache_outcome", K::TEXT},
              {"cache_validation_result", K::TEXT},
              {"cache_validation_reason", K::OPTIONAL_TEXT},
              {"cache_validation_ms", K::FLOAT}}},
            {"done",
             ARGUMENTS + 4,
             {{"total_driver_ms", K::FLOAT},
              {"elapsed_ms", K::FLOAT},
              {"cache_hit_count", K::WHOLE},
              {"compiled_count", K::WHOLE},
              {"rejected_candidate_count", K::WHOLE},
              {"total_cache_validation_ms", K::FLOAT}}},
            {"error", ARGUMENTS + 5, {{"message", K::TEXT}, {"traceback", K::TEXT}}},
            {"priority_warning", ARGUMENTS + 6, {{"message", K::TEXT}}},
        };
        // Index 2 is variant_done and index 3 is done in the list above. Reordering that list
        // would attach these fields to the wrong events and change their wire layout.
        for (const auto name : TIMING_FIELDS) {
            all[2].fields.push_back({name, K::FLOAT});
        }
        for (const auto name : {"total_opengl_adapter_init_ms", "total_source_hash_ms", "total_driver_query_ms",
                                "total_shader_compile_wait_ms", "total_program_link_wait_ms",
                                "total_program_binary_get_ms", "total_cache_write_ms", "total_program_build_ms"}) {
            all[3].fields.push_back({name, K::FLOAT});
        }
        return all;
    }();
    return table;
}

// The flag is written even when the text is empty, because read_optional_text reads the flag first
// to learn whether a string follows.
void write_optional_text(MessageWriter& writer, const std::optional<std::string>& text) {
    writer.write_bool(text.has_value());
    if (text) {
        writer.write_string(*text);
    }
}

std::optional<std::string> read_optional_text(MessageReader& reader) {
    return reader.read_bool() ? std::optional<std::string>(reader.read_string()) : std::nullopt;
}

[[noreturn]] void malformed(std::string_view what) {
    throw WorkerProcessError("Malformed shader precompile message: " + std::string(what));
}

// Every field in the layout is written, whatever the event holds. WHOLE is 0 unless the event
// holds an int64 under that name. The other kinds use event.number or event.text and fall back to
// 0.0, an empty string or absent. Event fields the layout does not name are dropped.
void write_field(MessageWriter& writer, const ShaderPrecompileEvent& event, const Field& field) {
    const auto found = event.fields.find(field.name);
    const ShaderPrecompileValue value = found == event.fields.end() ? ShaderPrecompileValue(nullptr) : found->second;
    switch (field.kind) {
        case FieldKind::WHOLE:
            writer.write<std::int64_t>(std::holds_alternative<std::int64_t>(value) ? std::get<std::int64_t>(value) : 0);
            break;
        case FieldKind::FLOAT:
            writer.write_double(event.number(field.name).value_or(0.0));
            break;
        case FieldKind::TEXT:
            writer.write_string(event.text(field.name).value_or(""));
            break;
        case FieldKind::OPTIONAL_TEXT:
            write_optional_text(writer, event.text(field.name));
            break;
    }
}

// Reads exactly what write_field writes for the kind. An absent OPTIONAL_TEXT comes back as a null
// value, the same form the worker uses when it builds such a field.
ShaderPrecompileValue read_field(MessageReader& reader, FieldKind kind) {
    switch (kind) {
        case FieldKind::WHOLE:
            return reader.read<std::int64_t>();
        case FieldKind::FLOAT:
            return reader.read_double();
        case FieldKind::TEXT:
            return reader.read_string();
        case FieldKind::OPTIONAL_TEXT:
            if (auto text = read_optional_text(reader)) {
                return std::move(*text);
            }
            return nullptr;
    }
    // Reached only for a kind outside the four cases, since each case returns.
    malformed("field kind");
}

}  // namespace

// decode_arguments reads these fields back in the same sequence. Each optional part is a presence
// flag, followed by its contents only when present.
Message encode_arguments(const WorkerArguments& arguments) {
    MessageWriter writer;
    writer.write_bool(arguments.compact_shader_compile_source);
    // The count comes first, then name and entry strings alternate, so the reader knows how many
    // pairs to take.
    writer.write<std::uint64_t>(arguments.variants.size());
    for (const auto& [name, entry] : arguments.variants) {
        writer.write_string(name).write_string(entry);
    }
    write_optional_text(writer, arguments.source_nonce);
    writer.write_bool(arguments.structural_candidate_variant_names.has_value());
    if (arguments.structural_candidate_variant_names) {
        writer.write<std::uint64_t>(arguments.structural_candidate_variant_names->size());
        for (const auto& name : *arguments.structural_candidate_variant_names) {
            writer.write_string(name);
        }
    }
    writer.write_bool(arguments.low_priority);
    // The shader folder travels as its string form and is rebuilt as a path on decode.
    write_optional_text(writer, arguments.shader_dir ? std::optional<std::string>(arguments.shader_dir->string())
                                                     : std::nullopt);
    writer.write_bool(arguments.dispatch_state.has_value());
    if (arguments.dispatch_state) {
        write_compute_dispatch_state(writer, *arguments.dispatch_state);
    }
    return writer.to_message(ARGUMENTS);
}

WorkerArguments decode_arguments(const Message& message) {
    if (message.type != ARGUMENTS) {
        malformed("expected the worker's arguments first");
    }
    MessageReader reader(message.payload);
    WorkerArguments arguments;
    arguments.compact_shader_compile_source = reader.read_bool();
    const auto count = reader.read<std::uint64_t>();
    for (std::uint64_t i = 0; i < count; ++i) {
        // The name is read in its own statement because the two arguments to emplace_back may be
        // evaluated in either order, which could swap name and entry.
        std::string name = reader.read_string();
        arguments.variants.emplace_back(std::move(name), reader.read_string());
    }
    arguments.source_nonce = read_optional_text(reader);
    if (reader.read_bool()) {
        std::set<std::string> names;
        const auto name_count = reader.read<std::uint64_t>();
        for (std::uint64_t i = 0; i < name_count; ++i) {
            names.insert(reader.read_string());
        }
        arguments.structural_candidate_variant_names = std::move(names);
    }
    arguments.low_priority = reader.read_bool();
    if (auto folder = read_optional_text(reader)) {
        arguments.shader_dir = std::filesystem::path(*folder);
    }
    if (reader.read_bool()) {
        arguments.dispatch_state = read_compute_dispatch_state(reader);
    }
    reader.expect_end();
    return arguments;
}

// A linear search by type name over the layouts. The send time goes first, as a nanosecond count
// since the clock's epoch.
Message encode_event(const ShaderPrecompileEvent& event, Clock::time_point sent) {
    for (const auto& layout : layouts()) {
        if (layout.type == event.type) {
            MessageWriter writer;
            writer.write<std::int64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(sent.time_since_epoch()).count());
            for (const auto& field : layout.fields) {
                write_field(writer, event, field);
            }
            return writer.to_message(layout.tag);
        }
    }
    throw ArgumentError("Shader precompile workers do not send events of type '" + event.type + "'.");
}

std::pair<ShaderPrecompileEvent, Clock::time_point> decode_event(const Message& message) {
    for (const auto& layout : layouts()) {
        if (layout.tag == message.type) {
            MessageReader reader(message.payload);
            // Rebuilds the sender's time point from its nanosecond count; the header relies on
            // this clock being shared across processes.
            const Clock::time_point sent{std::chrono::nanoseconds(reader.read<std::int64_t>())};
            ShaderPrecompileEvent event{std::string(layout.type), {}};
            for (const auto& field : layout.fields) {
                // Every layout field is filled in, so a decoded event always carries the full
                // field set, including defaults the sender wrote for fields it lacked.
                event.fields.emplace(std::string(field.name), read_field(reader, field.kind));
            }
            reader.expect_end();
            return {std::move(event), sent};
        }
    }
    // Reached when no layout has this tag, for example an arguments message arriving where an
    // event is expected.
    malformed("unknown type tag " + std::to_string(message.type));
}

}  // namespace voxmire::precompile_wire
