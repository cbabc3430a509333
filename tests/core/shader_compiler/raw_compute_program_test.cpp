// The raw layer against a recording table of entry points: the lookup order of the loader, the
// setter each value kind selects, and the failures that no real driver can be made to give.
// The same operations on a real driver are in raw_compute_program_gl_test.cpp.
#include "core/shader_compiler/raw_compute_program.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using namespace raw_gl;

// What the recording driver answers, and every call it was given.
struct RecordingDriver {
    // Every recorded call, in order. Calls that only read parameters or logs are answered without
    // being recorded.
    std::vector<std::string> calls;
    std::map<std::string, Int> uniform_locations;
    // Default answers for a successful build: created names 11 and 21, success statuses, an empty
    // log, and an 8-byte binary whose written length matches. SetUp restores them before each
    // test.
    Uint created_shader = 11;
    Uint created_program = 21;
    Int compile_status = 1;
    Int link_status = 1;
    Int info_log_length = 0;
    Int binary_length = 8;
    Sizei binary_written = 8;
    Enum binary_format = 0x1234;
};

// This is a global because the table entries are captureless lambdas turned into plain function
// pointers, which can reach state only through globals.
RecordingDriver driver;

void record(std::string call) { driver.calls.push_back(std::move(call)); }

// Shared by glGetShaderiv and glGetProgramiv; any parameter other than these four reads as 0.
Int param_value(Enum name) {
    switch (name) {
        case COMPILE_STATUS: return driver.compile_status;
        case LINK_STATUS: return driver.link_status;
        case INFO_LOG_LENGTH: return driver.info_log_length;
        case PROGRAM_BINARY_LENGTH: return driver.binary_length;
        default: return 0;
    }
}

// The recording table, one function per entry point with its OpenGL signature.
const std::map<std::string, void*>& recording_table() {
    // Built once on first use. Each unary + turns a captureless lambda into a function pointer,
    // which is stored as void* for the loader to hand out.
    static const std::map<std::string, void*> table = {
        {"glCreateShader", reinterpret_cast<void*>(+[](Enum type) {
             record(fmt::format("glCreateShader({:#x})", type));
             return driver.created_shader;
         })},
        {"glShaderSource", reinterpret_cast<void*>(+[](Uint shader, Sizei count, const Char* const*, const Int* length) {
             // Records the length the caller passes, e.g. 13 for "#version 430\n", so the source
             // length shows in the record.
             record(fmt::format("glShaderSource({}, {}, {})", shader, count, *length));
         })},
        {"glCompileShader", reinterpret_cast<void*>(+[](Uint shader) { record(fmt::format("glCompileShader({})", shader)); })},
        {"glGetShaderiv", reinterpret_cast<void*>(+[](Uint, Enum name, Int* value) { *value = param_value(name); })},
        {"glGetShaderInfoLog", reinterpret_cast<void*>(+[](Uint, Sizei size, Sizei* length, Char* log) {
             // The explicit count of 17 keeps the embedded null and the bytes after it. The text
             // is cut to the buffer size asked for, and that size is reported as written. The
             // compile case expects the message to end at "shader", so the caller stops at the
             // first null rather than at the reported length. The malformed byte comes back
             // replaced.
             const std::string text = std::string("bad \xff shader\0tail", 17).substr(0, static_cast<std::size_t>(size));
             std::copy(text.begin(), text.end(), log);
             *length = size;
         })},
        {"glDeleteShader", reinterpret_cast<void*>(+[](Uint shader) { record(fmt::format("glDeleteShader({})", shader)); })},
        {"glCreateProgram", reinterpret_cast<void*>(+[] {
             record("glCreateProgram()");
             return driver.created_program;
         })},
        {"glProgramParameteri", reinterpret_cast<void*>(+[](Uint program, Enum name, Int value) {
             record(fmt::format("glProgramParameteri({}, {:#x}, {})", program, name, value));
         })},
        {"glAttachShader", reinterpret_cast<void*>(+[](Uint program, Uint shader) {
             record(fmt::format("glAttachShader({}, {})", program, shader));
         })},
        {"glLinkProgram", reinterpret_cast<void*>(+[](Uint program) { record(fmt::format("glLinkProgram({})", program)); })},
        {"glGetProgramiv", reinterpret_cast<void*>(+[](Uint, Enum name, Int* value) { *value = param_value(name); })},
        {"glGetProgramInfoLog", reinterpret_cast<void*>(+[](Uint, Sizei size, Sizei* length, Char* log) {
             // The link log is all nulls with length 0, so a failed link or binary load gives only
             // the message prefix.
             std::fill(log, log + size, '\0');
             *length = 0;
         })},
        {"glDeleteProgram", reinterpret_cast<void*>(+[](Uint program) { record(fmt::format("glDeleteProgram({})", program)); })},
        {"glGetProgramBinary", reinterpret_cast<void*>(+[](Uint program, Sizei size, Sizei* length, Enum* format, void*) {
             // Only the requested size is recorded. The written length and format come from the
             // driver state, and no bytes are filled in.
             record(fmt::format("glGetProgramBinary({}, {})", program, size));
             *length = driver.binary_written;
             *format = driver.binary_format;
         })},
        {"glProgramBinary", reinterpret_cast<void*>(+[](Uint program, Enum format, const void*, Sizei length) {
             // Records the byte count of the binary handed over, 3 in the load-rejection test.
             record(fmt::format("glProgramBinary({}, {:#x}, {})", program, format, length));
         })},
        {"glUseProgram", reinterpret_cast<void*>(+[](Uint program) { record(fmt::format("glUseProgram({})", program)); })},
        {"glDispatchCompute", reinterpret_cast<void*>(+[](Uint x, Uint y, Uint z) {
             record(fmt::format("glDispatchCompute({}, {}, {})", x, y, z));
         })},
        {"glGetUniformLocation", reinterpret_cast<void*>(+[](Uint, const Char* name) {
             record(fmt::format("glGetUniformLocation({})", name));
             const auto found = driver.uniform_locations.find(name);
             // Unknown names answer -1, as OpenGL does for a uniform that is not active.
             return found == driver.uniform_locations.end() ? -1 : found->second;
         })},
        {"glUniform1i", reinterpret_cast<void*>(+[](Int l, Int x) { record(fmt::format("glUniform1i({}, {})", l, x)); })},
        {"glUniform2i", reinterpret_cast<void*>(+[](Int l, Int x, Int y) { record(fmt::format("glUniform2i({}, {}, {})", l, x, y)); })},
        {"glUniform3i", reinterpret_cast<void*>(+[](Int l, Int x, Int y, Int z) {
             record(fmt::format("glUniform3i({}, {}, {}, {})", l, x, y, z));
         })},
        {"glUniform4i", reinterpret_cast<void*>(+[](Int l, Int x, Int y, Int z, Int w) {
             record(fmt::format("glUniform4i({}, {}, {}, {}, {})", l, x, y, z, w));
         })},
        {"glUniform1ui", reinterpret_cast<void*>(+[](Int l, Uint x) { record(fmt::format("glUniform1ui({}, {})", l, x)); })},
        {"glUniform2ui", reinterpret_cast<void*>(+[](Int l, Uint x, Uint y) {
             record(fmt::format("glUniform2ui({}, {}, {})", l, x, y));
         })},
        {"glUniform3ui", reinterpret_cast<void*>(+[](Int l, Uint x, Uint y, Uint z) {
             record(fmt::format("glUniform3ui({}, {}, {}, {})", l, x, y, z));
         })},
        {"glUniform4ui", reinterpret_cast<void*>(+[](Int l, Uint x, Uint y, Uint z, Uint w) {
             record(fmt::format("glUniform4ui({}, {}, {}, {}, {})", l, x, y, z, w));
         })},
        {"glUniform1f", reinterpret_cast<void*>(+[](Int l, Float x) { record(fmt::format("glUniform1f({}, {})", l, x)); })},
        {"glUniform2f", reinterpret_cast<void*>(+[](Int l, Float x, Float y) {
             record(fmt::format("glUniform2f({}, {}, {})", l, x, y));
         })},
        {"glUniform3f", reinterpret_cast<void*>(+[](Int l, Float x, Float y, Float z) {
             record(fmt::format("glUniform3f({}, {}, {}, {})", l, x, y, z));
         })},
        {"glUniform4f", reinterpret_cast<void*>(+[](Int l, Float x, Float y, Float z, Float w) {
             record(fmt::format("glUniform4f({}, {}, {}, {}, {})", l, x, y, z, w));
         })},
        {"glGetString", reinterpret_cast<void*>(+[](Enum name) -> const Ubyte* {
             // VENDOR answers with a malformed byte sequence; every other name gives a null
             // pointer.
             return name == VENDOR ? reinterpret_cast<const Ubyte*>("Vendor \xc3\x28") : nullptr;
         })},
    };
    return table;
}

// Each lookup appends the asked name when a list is given. It answers null for names outside the
// table and for the one name passed as missing, so a test can withhold a single entry point.
OpenGLFunctionLoader::Lookup table_lookup(std::vector<std::string>* asked = nullptr, std::string missing = {}) {
    return [asked, missing](const char* name) -> void* {
        if (asked != nullptr) {
            asked->push_back(name);
        }
        const auto found = recording_table().find(name);
        return found == recording_table().end() || name == missing ? nullptr : found->second;
    };
}

class RawComputeProgramTest : public ::testing::Test {
protected:
    // The driver state is global, so each test starts again from the defaults.
    void SetUp() override { driver = RecordingDriver{}; }

    std::shared_ptr<RawOpenGL> recording_gl() {
        // No fallback lookup is given, so every entry point must come from the table.
        return std::make_shared<RawOpenGL>(std::make_shared<OpenGLFunctionLoader>(table_lookup(), nullptr));
    }
};

TEST_F(RawComputeProgramTest, LoaderAsksByNameFirstThenTheExportedSymbol) {
    std::vector<std::string> by_name;
    std::vector<std::string> exported;
    auto loader = std::make_shared<OpenGLFunctionLoader>(table_lookup(&by_name, "glLinkProgram"),
                                                         table_lookup(&exported));
    const RawOpenGL gl(loader);
    // Building RawOpenGL asks the first lookup for every name of RAW_OPENGL_ENTRY_POINT_NAMES in
    // order. Only glLinkProgram, which that lookup lacks, goes on to the second.
    EXPECT_EQ(by_name, std::vector<std::string>(std::begin(RAW_OPENGL_ENTRY_POINT_NAMES),
                                                std::end(RAW_OPENGL_ENTRY_POINT_NAMES)));
    EXPECT_EQ(exported, std::vector<std::string>{"glLinkProgram"});

    // A second request with the same signature comes from the cache.
    loader->load<void(Uint)>("glLinkProgram");
    EXPECT_EQ(exported.size(), 1u);
    // The malformed lead byte is replaced and the byte after it kept; a null string from the
    // driver reads as empty.
    EXPECT_EQ(gl.get_string(VENDOR), "Vendor \xef\xbf\xbd(");
    EXPECT_EQ(gl.get_string(RENDERER), "");
}

TEST_F(RawComputeProgramTest, AMissingEntryPointFailsTheTableAndStopsTheLookups) {
    std::vector<std::string> asked;
    auto loader = std::make_shared<OpenGLFunctionLoader>(table_lookup(&asked, "glDispatchCompute"),
                                                         table_lookup(nullptr, "glDispatchCompute"));
    // With the name absent from both lookups, the constructor throws naming it.
    EXPECT_EQ(testing::error_message_of<OpenGLProgramError>([&] { RawOpenGL gl(loader); }),
              "OpenGL function is unavailable: glDispatchCompute");
    EXPECT_EQ(asked.back(), "glDispatchCompute");
    // The lookups stop at the failing name: it was the 17th asked and nothing came after it. No
    // driver function was called.
    EXPECT_EQ(asked.size(), 17u);
    EXPECT_TRUE(driver.calls.empty());
}

TEST_F(RawComputeProgramTest, EachValueKindSelectsItsSetter) {
    // Distinct locations 3 and 5 make each expected call show which uniform it went to.
    driver.uniform_locations = {{"cross_plane_block_mask_words_0", 3}, {"fog_start", 5}};
    RawComputeProgram program(recording_gl(), 7);
    struct Case {
        std::string name;
        UniformValue value;
        std::string call;
    };
    // Each row pairs a value with the single setter call it must produce. Booleans go to the int
    // setter as 0 or 1. Scalar 9 goes to the unsigned setter and -4 to the signed one. A sequence
    // holding 4294967295, above the signed range, goes to 4ui, while {1, 2, 3, 4} goes to 4i.
    // Sequences with a float element, and {1, true, 3}, go to the float setters. Two-element
    // arrays give 2i for UINT32 and 2f for FLOAT32.
    const Case cases[] = {
        {"cross_plane_block_mask_words_0", true, "glUniform1i(3, 1)"},
        {"cross_plane_block_mask_words_0", 9, "glUniform1ui(3, 9)"},
        {"cross_plane_block_mask_words_0", UniformValue::Sequence{1, 2, 3, 4294967295}, "glUniform4ui(3, 1, 2, 3, 4294967295)"},
        {"cross_plane_block_mask_words_0", UniformValue::Sequence{1, 2.5}, "glUniform2f(3, 1, 2.5)"},
        {"fog_start", UniformValue::Sequence{1, 2, 3, 4}, "glUniform4i(5, 1, 2, 3, 4)"},
        {"fog_start", UniformValue::Sequence{1, 0.5, 3}, "glUniform3f(5, 1, 0.5, 3)"},
        {"fog_start", UniformValue::Sequence{1, true, 3}, "glUniform3f(5, 1, 1, 3)"},
        {"fog_start", UniformValue::Sequence{-2}, "glUniform1i(5, -2)"},
        {"fog_start", -4, "glUniform1i(5, -4)"},
        {"fog_start", 0.25, "glUniform1f(5, 0.25)"},
        {"fog_start", false, "glUniform1i(5, 0)"},
        {"fog_start", UniformArray::make(UniformElementType::UINT32, {2}, {6, 7}), "glUniform2i(5, 6, 7)"},
        {"fog_start", UniformArray::make(UniformElementType::FLOAT32, {2}, {6, 7}), "glUniform2f(5, 6, 7)"},
    };
    for (const Case& entry : cases) {
        // The handle is fetched before the record is cleared, so only set_value's calls are
        // compared: binding program 7, then the one setter.
        RawUniform& uniform = program[entry.name];
        driver.calls.clear();
        uniform.set_value(entry.value);
        EXPECT_EQ(driver.calls, (std::vector<std::string>{"glUseProgram(7)", entry.call})) << entry.call;
    }
}

TEST_F(RawComputeProgramTest, UnsupportedValuesAreRefused) {
    RawComputeProgram program(recording_gl(), 7);
    const auto message = [&](const UniformValue& value) {
        return testing::error_message_of<ArgumentError>([&] { program.set_uniform_value(4, value); });
    };
    // Only sequences of 1 to 4 elements have a setter; lengths 0 and 5 are refused with the count
    // in the message.
    EXPECT_EQ(message(UniformValue::Sequence{}), "Unsupported uniform sequence length for location 4: 0");
    EXPECT_EQ(message(UniformValue::Sequence{1, 2, 3, 4, 5}), "Unsupported uniform sequence length for location 4: 5");
    // An array of shape {2, 2} is refused by kind and reported as array.
    EXPECT_EQ(message(UniformArray::make(UniformElementType::FLOAT32, {2, 2}, {1, 2, 3, 4})),
              "Unsupported uniform value type for location 4: array");
    // 1 << 33 is 8589934592, above the range of both 32-bit integer setters.
    EXPECT_EQ(message(std::int64_t{1} << 33), "Uniform value 8589934592 does not fit the setter for location 4.");
}

TEST_F(RawComputeProgramTest, UniformHandlesAreKeptOnlyForPresentNames) {
    driver.uniform_locations = {{"sun_direction", 2}};
    RawComputeProgram program(recording_gl(), 7);
    RawUniform& first = program["sun_direction"];
    // A second operator[] for a present name returns the same handle without asking the driver
    // again.
    EXPECT_EQ(&program["sun_direction"], &first);
    EXPECT_EQ(first.location(), 2);
    EXPECT_EQ(testing::error_message_of<LookupError>([&] { program["cloud_opacity"]; }), "cloud_opacity");
    EXPECT_EQ(program.get("cloud_opacity"), nullptr);
    // An absent name is queried on every lookup, by operator[] and get alike, so only found names
    // are kept; that makes three queries in all.
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"glGetUniformLocation(sun_direction)",
                                                      "glGetUniformLocation(cloud_opacity)",
                                                      "glGetUniformLocation(cloud_opacity)"}));
}

TEST_F(RawComputeProgramTest, BuildFailuresLeaveNoObjectBehind) {
    struct Case {
        std::string description;
        std::function<void()> arrange;
        std::string message;
        std::vector<std::string> deletions;
    };
    // Each case adds one failure to the defaults. The expected deletions show what the build had
    // created by then, with the program deleted before the shader on a failed link.
    const Case cases[] = {
        {"no shader", [] { driver.created_shader = 0; }, "glCreateShader returned 0.", {}},
        {"compile", [] { driver.compile_status = 0, driver.info_log_length = 17; },
         "Compute shader compile failed:\nbad \xef\xbf\xbd shader", {"glDeleteShader(11)"}},
        {"no program", [] { driver.created_program = 0; }, "glCreateProgram returned 0.", {"glDeleteShader(11)"}},
        {"link with an empty log", [] { driver.link_status = 0, driver.info_log_length = 1; },
         "Compute program link failed:\n", {"glDeleteProgram(21)", "glDeleteShader(11)"}},
    };
    for (const Case& entry : cases) {
        // The fixture runs SetUp once per test, so the loop calls it again to restore the defaults
        // between cases.
        SetUp();
        entry.arrange();
        const auto gl = recording_gl();
        EXPECT_EQ(testing::error_message_of<OpenGLProgramError>([&] { RawComputeProgram::from_source("src", gl); }),
                  entry.message)
            << entry.description;
        std::vector<std::string> deletions;
        std::copy_if(driver.calls.begin(), driver.calls.end(), std::back_inserter(deletions),
                     [](const std::string& call) { return call.starts_with("glDelete"); });
        EXPECT_EQ(deletions, entry.deletions) << entry.description;
    }
}

TEST_F(RawComputeProgramTest, SourceBuildFollowsTheDriverProtocol) {
    const auto result = RawComputeProgram::from_source_with_timings("#version 430\n", recording_gl());
    EXPECT_EQ(result.program->glo(), 21u);
    EXPECT_TRUE(result.program->owns_program());
    // The program parameter is set before attaching and linking, and the shader is deleted only
    // after the link. 13 is the length of "#version 430\n" without a terminator.
    EXPECT_EQ(driver.calls, (std::vector<std::string>{
                                "glCreateShader(0x91b9)", "glShaderSource(11, 1, 13)", "glCompileShader(11)",
                                "glCreateProgram()", "glProgramParameteri(21, 0x8257, 1)", "glAttachShader(21, 11)",
                                "glLinkProgram(21)", "glDeleteShader(11)"}));
    EXPECT_GE(result.timings.total_source_program_build_ms,
              result.timings.shader_compile_wait_ms + result.timings.program_link_wait_ms);
}

TEST_F(RawComputeProgramTest, BinaryRetrievalChecksWhatTheDriverReports) {
    struct Case {
        Int length;
        Sizei written;
        Enum format;
        std::string message;
    };
    // A length of 0 or below means no binary at all. A written length of 0 or above the 8
    // allocated, or a format of 0, fails after the read.
    const Case cases[] = {
        {0, 8, 0x1234, "OpenGL did not report a retrievable program binary."},
        {-1, 8, 0x1234, "OpenGL did not report a retrievable program binary."},
        {8, 0, 0x1234, "OpenGL returned an invalid program binary length: allocated=8, written=0."},
        {8, 9, 0x1234, "OpenGL returned an invalid program binary length: allocated=8, written=9."},
        {8, 8, 0, "OpenGL returned an invalid program binary format: 0."},
    };
    for (const Case& entry : cases) {
        SetUp();
        driver.binary_length = entry.length;
        driver.binary_written = entry.written;
        driver.binary_format = entry.format;
        RawComputeProgram program(recording_gl(), 7);
        EXPECT_EQ(testing::error_message_of<OpenGLProgramError>([&] { program.get_binary(); }), entry.message);
        // A failed retrieval keeps the program and its name.
        EXPECT_EQ(program.glo(), 7u);
        // For a non-positive length the failure comes before glGetProgramBinary or any other
        // recorded call.
        if (entry.length <= 0) {
            EXPECT_TRUE(driver.calls.empty()) << "the program was touched";
        }
    }
    SetUp();
    // Fewer bytes than allocated are accepted, and the data is cut to the 5 written.
    driver.binary_written = 5;
    RawComputeProgram program(recording_gl(), 7);
    const ProgramBinary binary = program.get_binary();
    EXPECT_EQ(binary.binary_format, 0x1234u);
    EXPECT_EQ(binary.data.size(), 5u);
}

TEST_F(RawComputeProgramTest, ReleaseDeletesOnlyOwnedProgramsAndOnlyOnce) {
    const auto gl = recording_gl();
    RawComputeProgram owned(gl, 7);
    owned.release();
    // The second release does nothing, so only one glDeleteProgram(7) is recorded.
    owned.release();
    EXPECT_EQ(owned.glo(), 0u);
    auto borrowed = RawComputeProgram::borrow_existing(8, gl);
    // Releasing a borrowed program zeroes its name but never deletes program 8.
    borrowed->release();
    EXPECT_EQ(borrowed->glo(), 0u);
    EXPECT_EQ(driver.calls, std::vector<std::string>{"glDeleteProgram(7)"});
    // The two handles keep distinct identities even though both names are now 0.
    EXPECT_NE(owned.identity(), borrowed->identity());
}

TEST_F(RawComputeProgramTest, BinaryLoadRejectionDeletesTheProgram) {
    // The link status also answers for the binary load, and the empty log leaves only the prefix
    // in the message.
    driver.link_status = 0;
    const ProgramBinary binary{0x1234, {1, 2, 3}};
    EXPECT_EQ(testing::error_message_of<OpenGLProgramError>([&] { RawComputeProgram::from_binary(binary, recording_gl()); }),
              "Compute program program-binary load failed:\n");
    // A program is created for the load and deleted once the driver refuses the binary.
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"glCreateProgram()", "glProgramBinary(21, 0x1234, 3)",
                                                      "glDeleteProgram(21)"}));
}

TEST(OpenGLFunctionLoaderTest, ThePlatformLibraryResolvesByName) {
    // Given no lookup functions, the loader still finds glCreateProgram.
    OpenGLFunctionLoader loader;
    EXPECT_NE(loader.load<Uint()>("glCreateProgram"), nullptr);
}

}  // namespace
}  // namespace voxmire
