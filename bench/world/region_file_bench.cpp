// Saving and loading one full region (64 chunks) through the save manager, against the raw
// cost of writing and reading the same number of bytes through the same atomic writer.
#include <benchmark/benchmark.h>

#include <random>

#include "core/atomic_file.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

// A fresh folder under the system's temporary folder, removed afterwards.
class BenchDir {
public:
    BenchDir() : path_(std::filesystem::temp_directory_path() / ("voxmire-bench-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(path_);
    }
    ~BenchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::vector<ChunkSnapshot> full_region() {
    std::vector<ChunkSnapshot> snapshots;
    std::mt19937 random(7);
    for (int i = 0; i < 64; ++i) {
        ChunkSnapshot snapshot;
        snapshot.coord = {i % 4, (i / 4) % 4, i / 16};
        for (std::size_t c = 0; c < CHUNK_VOLUME; ++c) {
            snapshot.blocks[c] = static_cast<std::uint8_t>(random() % 23);
            snapshot.fluid_state[c] = static_cast<std::uint8_t>(random() % 9);
        }
        snapshots.push_back(snapshot);
    }
    return snapshots;
}

std::vector<ChunkCoord> coords_of(const std::vector<ChunkSnapshot>& snapshots) {
    std::vector<ChunkCoord> coords;
    for (const auto& snapshot : snapshots) {
        coords.push_back(snapshot.coord);
    }
    return coords;
}

// Encoding alone, per chunk: CPU time of one full region divided by its 64 chunks.
void BM_RegionEncodePerChunk(benchmark::State& state) {
    RegionChunks chunks;
    for (const auto& snapshot : full_region()) {
        chunks.emplace(snapshot.coord, std::make_shared<const ChunkSnapshot>(snapshot));
    }
    std::string buffer;
    encode_region_file_into({0, 0, 0}, chunks, buffer);  // warm-up: the buffer reaches its size
    for (auto _ : state) {
        encode_region_file_into({0, 0, 0}, chunks, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_RegionEncodePerChunk)->Unit(benchmark::kMicrosecond);

void BM_RegionSave64Chunks(benchmark::State& state) {
    BenchDir dir;
    WorldSaveManager manager("Bench", CHUNK_SIZE, dir.path());
    const auto snapshots = full_region();
    manager.save_region_chunk_snapshots(snapshots);  // warm-up
    for (auto _ : state) {
        manager.save_region_chunk_snapshots(snapshots);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(manager.region_file_path({0, 0, 0}))));
}
BENCHMARK(BM_RegionSave64Chunks)->Unit(benchmark::kMillisecond);

void BM_RegionLoad64Chunks(benchmark::State& state) {
    BenchDir dir;
    WorldSaveManager manager("Bench", CHUNK_SIZE, dir.path());
    const auto snapshots = full_region();
    manager.save_region_chunk_snapshots(snapshots);
    const auto coords = coords_of(snapshots);
    // A manager that did not write the region has it in no cache, and a request of more than
    // 4 coordinates does not fill the cache: every load opens, validates and decodes the file.
    WorldSaveManager reader("Bench", CHUNK_SIZE, dir.path());
    benchmark::DoNotOptimize(reader.load_chunk_snapshots(coords));  // warm-up
    for (auto _ : state) {
        auto loaded = reader.load_chunk_snapshots(coords);
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(std::filesystem::file_size(manager.region_file_path({0, 0, 0}))));
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_RegionLoad64Chunks)->Unit(benchmark::kMillisecond);

// The floor: the same number of bytes through the same temporary-file write and a plain read.
void BM_RawWriteSameBytes(benchmark::State& state) {
    BenchDir dir;
    const std::string bytes(64 * 2 * CHUNK_VOLUME + 4096, 'x');
    write_file_atomically(dir.path() / "raw.bin", bytes);  // warm-up
    for (auto _ : state) {
        write_file_atomically(dir.path() / "raw.bin", bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_RawWriteSameBytes)->Unit(benchmark::kMillisecond);

// The same, as durable as a save: the folder is synced after the rename.
void BM_RawWriteSameBytesAndSyncFolder(benchmark::State& state) {
    BenchDir dir;
    const std::string bytes(64 * 2 * CHUNK_VOLUME + 4096, 'x');
    write_file_atomically(dir.path() / "raw.bin", bytes);  // warm-up
    for (auto _ : state) {
        write_file_atomically(dir.path() / "raw.bin", bytes);
        sync_folder_entries(dir.path());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_RawWriteSameBytesAndSyncFolder)->Unit(benchmark::kMillisecond);

void BM_RawReadSameBytes(benchmark::State& state) {
    BenchDir dir;
    const std::string bytes(64 * 2 * CHUNK_VOLUME + 4096, 'x');
    write_file_atomically(dir.path() / "raw.bin", bytes);
    std::string read;
    read_file_bytes_into(dir.path() / "raw.bin", read);  // warm-up
    for (auto _ : state) {
        read_file_bytes_into(dir.path() / "raw.bin", read);
        benchmark::DoNotOptimize(read.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_RawReadSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voxmire
