// Runs a fuzz target over saved inputs without libFuzzer: every file named on the command line, and
// every file in every folder named there, in name order. Used by the tests, so that each input in a
// corpus (seeds and the reproducers of mended findings) is checked under the sanitizers on every run.

#include "fuzz/FuzzCheck.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        fs::path path = argv[i];
        std::error_code error;
        if (fs::is_directory(path, error)) {
            for (const auto& entry : fs::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else if (fs::is_regular_file(path, error)) {
            files.push_back(path);
        } else {
            std::cerr << "no such input file or folder: " << path << "\n";
            return 2;
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::cerr << "no inputs to replay\n";
        return 2;
    }
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A fresh buffer of the exact size, so that the sanitizers see any read past its end.
        std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
        auto* data = input.empty() ? nullptr : input.data();
        LLVMFuzzerTestOneInput(data, input.size());
    }
    std::cout << "replayed " << files.size() << " inputs\n";
    return 0;
}
