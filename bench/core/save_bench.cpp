// Prints the time of sc_save (a full sealed write, flushed to disk) and of the load with its seal check.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/player.h"
#include "core/save.h"
#include "engine/ini.h"

namespace {

void use_temporary_folder() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / "kelvaro_save_bench").string();
        std::filesystem::remove_all(d);
        return d;
    }();
    set_data_directory(dir);
    player() = player_defaults();
    player().profile_name = "آرش کاویانی";
    player().profile_city = "تهران";
}

void save(benchmark::State& state) {
    use_temporary_folder();
    for (auto _ : state) {
        player().money += 1;
        sc_save();
    }
}
BENCHMARK(save)->Unit(benchmark::kMicrosecond);

void load(benchmark::State& state) {
    use_temporary_folder();
    sc_save();
    for (auto _ : state) benchmark::DoNotOptimize(sc_load());
}
BENCHMARK(load)->Unit(benchmark::kMicrosecond);

// The text work alone: the save's serialising and sealing without the disk.
void seal_text(benchmark::State& state) {
    use_temporary_folder();
    sc_save();
    std::string text;
    eng::file_read(save_data_path(), text);
    for (auto _ : state) {
        eng::ini_file f = eng::ini_file::from_text(text);
        f.section_delete("hash");
        std::string body = f.text();
        benchmark::DoNotOptimize(HmacSha1("k7q", body));
    }
}
BENCHMARK(seal_text)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
