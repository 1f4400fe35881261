// A stand-in for libFuzzer's driver: feeds the target a deterministic stream of inputs built from
// mutations of a few seeds, so the test build exercises each target briefly without clang.
// --seeds <folder> adds the files of the target's seed folder to its own seeds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// A target may add seeds of its own format: it sets `seeds` to an array and returns its length.
extern "C" __attribute__((weak)) std::size_t quarvane_fuzz_seeds(const char* const** seeds);

namespace {

const char* const kSeeds[] = {
    "",
    "{}",
    "[]",
    "null",
    "true",
    "false",
    "0",
    "-1",
    "1.5e10",
    "\"text\"",
    "\"\\u00e9\\ud83d\\ude00\"",
    "{\"a\":[1,2,{\"b\":null}],\"c\":\"d\"}",
    "[[{\"x\":1,\"y\":2},3]]",
    "(a: 1, b: [2, 3], c: Some(\"x\"))",
    "Thing(x: 1.0, y: -2, z: (1, 2), m: {\"k\": v})",
    "/* c /* nested */ */ [1, 2,]",
    "// line\n(\n)",
    "{\"savefile_shape_variant\":\"V1_2\",\"camera\":[0,1.5,2.5]}",
    "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
};

std::string mutate(std::mt19937_64& rng, std::string s) {
    static const char kAlphabet[] = "{}[]():,\"\\/*-+.0123456789eEtrufalsnN \n\tSomeabcxyz\x01\xff\xc3\xa9";
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < edits; ++i) {
        const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        const char c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
        switch (rng() % 4) {
        case 0:
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(pos), c);
            break;
        case 1:
            if (!s.empty() && pos < s.size()) s.erase(pos, 1);
            break;
        case 2:
            if (pos < s.size()) s[pos] = c;
            break;
        default:
            if (!s.empty()) s.insert(pos, s.substr(rng() % s.size(), 1 + rng() % 16));
            break;
        }
    }
    return s;
}

// The files of a seed folder (fuzz/seeds/<target>), in name order so that runs repeat.
std::vector<std::string> read_seed_folder(const char* folder) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> out;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    long iterations = 10000;
    std::vector<std::string> own;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--iterations") == 0) iterations = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--seeds") == 0) own = read_seed_folder(argv[i + 1]);
    }
    std::mt19937_64 rng(12345);
    std::vector<std::string> pool(std::begin(kSeeds), std::end(kSeeds));
    // A target's own seeds and those of its seed folder are run as they are, then mutated half of the
    // time: random edits rarely leave a structured format intact, so its valid forms need the weight.
    if (quarvane_fuzz_seeds) {
        const char* const* seeds = nullptr;
        const std::size_t count = quarvane_fuzz_seeds(&seeds);
        own.insert(own.end(), seeds, seeds + count);
    }
    for (const std::string& seed : own)
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
    for (long i = 0; i < iterations; ++i) {
        const bool from_own = !own.empty() && rng() % 2 == 0;
        std::string input =
            from_own ? mutate(rng, own[rng() % own.size()]) : mutate(rng, pool[rng() % pool.size()]);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        if (pool.size() < 4096 && rng() % 16 == 0) pool.push_back(std::move(input));
    }
    return 0;
}
