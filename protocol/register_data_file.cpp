/*
 * Converts between the four register areas of one link in a WordImage and the flat stream of
 * little-endian words laid out by kRegisterDataBlocks. Decode and Encode do the conversion in
 * memory. Load opens the file, reads at most the stored register words and decodes them into the
 * image. Save encodes the whole file, zero blocks included, and replaces the target through a
 * temporary file.
 */
#include "protocol/register_data_file.h"

#include "protocol/plain_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarvo::project {

bool ValidRegisterDataBase(const WordImage& image, int base)
{
    // base + 3 must be below areas() so all of areas base..base+3 exist; with 16 areas, kLink2Base
    // 8 passes (11 < 16) while base 13 fails (16 is not below 16).
    return base >= 0 && base + 3 < image.areas();
}

long DecodeRegisterData(std::span<const std::uint8_t> bytes, WordImage& image, int base)
{
    if (!ValidRegisterDataBase(image, base))
        return 0;
    // The division drops a trailing odd byte, so a half word is never stored.
    const long available = static_cast<long>(bytes.size() / 2);
    long pos = 0;
    for (const auto& block : kRegisterDataBlocks) {
        // The register blocks come first, so reaching the first zero block ends decoding with pos
        // at kRegisterDataStoredWords, 77,403 words.
        if (block.areaOffset < 0)
            break;
        for (int w = 0; w < block.words; ++w, ++pos) {
            // On short input the areas past this point keep their old contents, and the returned
            // count shows how far decoding got.
            if (pos >= available)
                return pos;
            const auto at = static_cast<std::size_t>(pos) * 2;
            image.set(base + block.areaOffset, w, static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
        }
    }
    return pos;
}

std::vector<std::uint8_t> EncodeRegisterData(const WordImage& image, int base)
{
    // The buffer is always the full 94,931 words (189,862 bytes) and starts zero-filled; with a
    // bad base it is returned all zeros.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kRegisterDataFileWords) * 2, 0);
    if (!ValidRegisterDataBase(image, base))
        return out;
    std::size_t at = 0;
    for (const auto& block : kRegisterDataBlocks) {
        for (int w = 0; w < block.words; ++w, at += 2) {
            // Zero blocks still advance at, so the file keeps its full length and their words stay
            // as the initial zeros.
            if (block.areaOffset < 0)
                continue;
            const std::uint16_t v = image.get(base + block.areaOffset, w);
            out[at] = static_cast<std::uint8_t>(v & 0xFF);
            out[at + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    return out;
}

RegisterDataLoad LoadRegisterDataFile(const std::filesystem::path& file, WordImage& image, int base)
{
    RegisterDataLoad result;
    const int fd = files::OpenPlainFile(file.string(), O_RDONLY, &result.problem);
    if (fd < 0) {
        // A missing file is not treated as a failure, so any problem text is cleared for it.
        result.status = errno == ENOENT ? RegisterDataStatus::Missing : RegisterDataStatus::ReadError;
        if (result.status == RegisterDataStatus::Missing)
            result.problem.clear();
        return result;
    }
    // Only the register blocks are read; the zero tail and anything after it are ignored.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kRegisterDataStoredWords) * 2);
    std::size_t got = 0;
    while (got < bytes.size()) {
        // Retries reads interrupted by a signal and stops at end of file or on an error, which
        // keeps its strerror text.
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result.problem = std::strerror(errno);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Trims the buffer to the bytes actually received, so decoding stops where the data ends.
    bytes.resize(got);
    result.wordsRead = DecodeRegisterData(bytes, image, base);
    // Only all 77,403 register words count as Loaded; a shorter file still leaves the words it had
    // in the image but reports ReadError.
    result.status = ValidRegisterDataBase(image, base) && result.wordsRead == kRegisterDataStoredWords
                        ? RegisterDataStatus::Loaded
                        : RegisterDataStatus::ReadError;
    return result;
}

bool SaveRegisterDataFile(const std::filesystem::path& file, const WordImage& image, int base)
{
    if (!ValidRegisterDataBase(image, base))
        return false;
    const auto bytes = EncodeRegisterData(image, base);
    std::filesystem::path temp = file;
    temp += ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The data is synced before the rename so the renamed file holds its content. close runs even
    // after an earlier failure, and its result is checked as well.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    std::error_code ec;
    if (ok)
        std::filesystem::rename(temp, file, ec);
    if (!ok || ec) {
        // On any failure the temporary file is removed; ec is reused and the outcome of the
        // removal is not checked.
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace tarvo::project
