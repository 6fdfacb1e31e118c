// A fresh directory per test for the files a test reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Gives each test its own temporary directory, made in SetUp and removed with its contents in
// TearDown. Tests turn a bare name into a full path with path(), then hand that to write_bytes or
// read_bytes, which open it as given. A derived fixture that overrides SetUp must call this one
// first.
class ScratchDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavorin_support_XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void write_bytes(const std::string& file, const std::vector<unsigned char>& bytes) const
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A file that cannot be opened yields an empty vector.
    static std::vector<unsigned char> read_bytes(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path dir_;
};

// Little-endian bytes of 32-bit words, the raw .dat layout on this host.
inline std::vector<unsigned char> words_as_bytes(const std::vector<uint32_t>& words)
{
    std::vector<unsigned char> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<unsigned char>(words[i] >> (8 * b));
    return bytes;
}
