/*
 * Small helpers shared by the runtime engine: hex field parsing, digit padding, letter masks, flat
 * bit indexes chosen by PLC type, text packed into register words two bytes a word, and 32-bit
 * values split over two registers with a word order chosen by PLC type. Text is converted to GBK
 * on its way into registers and back from GBK on its way out. Folders are cleared either flat with
 * Qt or, when recursive, by EmptyDirectoryTree, which walks the tree through directory
 * descriptors.
 */
#include "runtime/engine/shared_routines.h"

#include "platform/core/gbk_text.h"
#include "runtime/engine/registers.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <array>
#include <cctype>

namespace tarvo {

std::int32_t HexTextToInt(const QString& text, int start, int length)
{
    // Copy() semantics: a start before 1 counts as 1, a start past the end or a length below 1 gives nothing.
    const int from = std::max(start, 1) - 1;
    if (length < 1 || from >= text.size())
        return 0;
    const QString part = text.mid(from, length);
    // More than 8 characters gives 0. For example, start 3 and length 4 on "00FF1234" take "FF12",
    // which gives 0xFF12.
    if (part.isEmpty() || part.size() > 8)
        return 0;
    bool ok = false;
    const std::uint32_t value = part.toUInt(&ok, 16);
    for (QChar c : part)   // toUInt accepts a "0x" prefix and blanks; a hex field does not
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7f)
            return 0;
    // Values from 0x80000000 upward come back negative through the cast, so "FFFFFFFF" gives -1.
    return ok ? static_cast<std::int32_t>(value) : 0;
}

QString PadFraction(const QString& digits, int n)
{
    // A leading minus is dropped and the digits are left-padded with zeros to n; longer text is
    // kept whole. For example, "-5" with n 3 gives "005".
    QString t = digits.startsWith('-') ? digits.mid(1) : digits;
    if (t.size() < n)
        t = QString(n - t.size(), '0') + t;
    return t;
}

QString MaskToLetters(std::uint32_t mask)
{
    QString letters;
    // Bit i maps to the letter 'A'+i, and bits 26 to 31 are ignored; mask 5 gives "AC".
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i))
            letters += QChar('A' + i);
    return letters;
}

std::uint32_t LettersToMask(const QString& text)
{
    std::uint32_t mask = 0;
    // The inverse of MaskToLetters, without regard to case: other characters are skipped, and a
    // repeated letter sets the same bit again.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            mask |= 1u << (u - 'A');
        else if (u >= 'a' && u <= 'z')
            mask |= 1u << (u - 'a');
    }
    return mask;
}

int BitIndexForType(int typeCode, int areaByte, int word, int bit)
{
    struct Row {
        int type;
        int lastArea;      // relay areas 0..lastArea of the link are bit-addressed
        int bitsPerWord;
    };
    static constexpr std::array<Row, 6> rows{{
        {9, 1, 16}, {17, 1, 16}, {10, 2, 16}, {11, 2, 8}, {12, 4, 8}, {19, 2, 16},
    }};
    // The low three bits of areaByte pick the area. For type 11, area 1, word 3 and bit 5, the row
    // allows areas up to 2, so the result is 3*8+5 = 29; with area 3 the word number 3 is returned
    // unchanged.
    const int d = areaByte & 7;
    int index = word;
    for (const Row& r : rows)
        if (r.type == typeCode && d <= r.lastArea)
            index = word * r.bitsPerWord + bit;
    return index;
}

int BitIndexForPlcType(const LinkPlcTypes& types, int areaByte, int word, int bit)
{
    // Bit 3 of the area byte selects the second link's PLC type.
    const int type = (areaByte & 8) ? types.link2 : types.link1;
    return BitIndexForType(type, areaByte, word, bit);
}

std::vector<std::uint16_t> TextFieldWords(QByteArrayView text, int n)
{
    // Packs up to n bytes into (n+1)/2 words, even bytes in the low half. Bytes past the text stay
    // zero, and a longer text is cut at n. For example, "ABC" with n 4 gives 0x4241 and 0x0043.
    std::vector<std::uint16_t> words(static_cast<std::size_t>(std::max(n + 1, 0) / 2), 0);
    const int c = std::min<int>(static_cast<int>(text.size()), std::max(n, 0));
    for (int i = 0; i < c; ++i) {
        const auto byte = static_cast<std::uint16_t>(static_cast<std::uint8_t>(text[i]));
        words[static_cast<std::size_t>(i / 2)] |= static_cast<std::uint16_t>(i % 2 == 0 ? byte : byte << 8);
    }
    return words;
}

void WriteTextToRegisters(WordImage& image, int area, QByteArrayView text, int address, int n)
{
    const std::vector<std::uint16_t> words = TextFieldWords(text, n);
    for (std::size_t i = 0; i < words.size(); ++i)
        image.set(area, address + static_cast<int>(i), words[i]);
}

void WriteTextToRegisters(WordImage& image, int area, const QString& text, int address, int n)
{
    WriteTextToRegisters(image, area, QByteArrayView(platform::ToGbk(text)), address, n);
}

QByteArray ReadTextFromRegisters(const WordImage& image, int area, int address, int n)
{
    QByteArray text;
    // Stops at the first zero byte, so a zero-padded field written by TextFieldWords reads back as
    // just its text.
    for (int i = 0; i < (n + 1) / 2; ++i) {
        const std::uint16_t v = image.get(area, address + i);
        if ((v & 0xff) == 0)
            break;
        text.append(static_cast<char>(v & 0xff));
        if ((v >> 8) == 0)
            break;
        text.append(static_cast<char>(v >> 8));
    }
    return text;
}

QString ReadRegisterText(const WordImage& image, int area, int address, int n)
{
    return platform::FromGbk(ReadTextFromRegisters(image, area, address, n));
}

// Here areas 8 and above belong to the second link.
int PlcTypeOfArea(const LinkPlcTypes& types, int area) { return area >= 8 ? types.link2 : types.link1; }

std::uint32_t ReadLongFromImage(const WordImage& image, int typeCode, int area, int address)
{
    // For the high-word-first type, the low word is read two addresses on, at address+2. Every
    // other type keeps the low word first in consecutive registers.
    if (typeCode == kHighWordFirstPlcType)
        return (static_cast<std::uint32_t>(image.get(area, address)) << 16) | image.get(area, address + 2);
    return image.get(area, address) | (static_cast<std::uint32_t>(image.get(area, address + 1)) << 16);
}

void WriteLongToImage(WordImage& image, int typeCode, int area, int address, std::uint32_t value)
{
    const auto low = static_cast<std::uint16_t>(value & 0xffff);
    const auto high = static_cast<std::uint16_t>(value >> 16);
    if (typeCode == kHighWordFirstPlcType) {
        image.set(area, address, high);
        image.set(area, address + 2, low);
    } else {
        image.set(area, address, low);
        image.set(area, address + 1, high);
    }
}

std::uint32_t ReadRegisterLong(const WordImage& image, const LinkPlcTypes& types, int area, int address)
{
    return ReadLongFromImage(image, PlcTypeOfArea(types, area), area, address);
}

void WriteRegisterLong(WordImage& image, const LinkPlcTypes& types, int area, int address, std::uint32_t value)
{
    WriteLongToImage(image, PlcTypeOfArea(types, area), area, address, value);
}

bool ClearFolder(const QString& folder, bool recurse)
{
    if (recurse)
        return EmptyDirectoryTree(folder);
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& e : entries) {
        // Links were left out of this listing by NoSymLinks, so isDir here sees only real folders.
        if (!e.isDir())
            dir.remove(e.fileName());
    }
    // Links are removed themselves, so nothing outside the folder is ever touched through them.
    for (const QFileInfo& e : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (e.isSymLink())
            QFile::remove(e.absoluteFilePath());
    return true;
}

bool EmptyDirectoryTree(const QString& folder)
{
    // Empties the folder but keeps the folder itself. It holds one open directory at a time,
    // descends into one non-empty subfolder through openat, and after emptying it climbs back
    // through ".." and removes it. A link is unlinked rather than entered, because O_NOFOLLOW
    // refuses it.
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The way back up: each level's parent (to check that ".." still leads there) and the level's name in it.
    struct Level {
        dev_t dev;
        ino_t ino;
        std::string name;
    };
    std::vector<Level> path;
    auto fail = [&fd] {
        ::close(fd);
        return false;
    };
    for (;;) {
        // Removes what can go at once; stops at the first folder that is not empty.
        std::string deeper;
        // The listing runs on a duplicate, so closedir closes the copy and fd stays open for the
        // unlinkat calls.
        const int listFd = ::dup(fd);
        DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!listing) {
            if (listFd >= 0)
                ::close(listFd);
            return fail();
        }
        bool failed = false;
        while (const dirent* e = ::readdir(listing)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            if (::unlinkat(fd, name.c_str(), 0) == 0)
                continue;
            // A plain unlinkat fails on a folder with EISDIR or EPERM, so the entry is then tried
            // as an empty folder.
            if (errno == EISDIR || errno == EPERM) {
                if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0)
                    continue;
                // A non-empty folder ends this listing. The loop descends into it, and once that
                // folder is removed the parent is listed again from the start.
                if (errno == ENOTEMPTY || errno == EEXIST) {
                    deeper = name;
                    break;
                }
            }
            failed = true;
            break;
        }
        ::closedir(listing);
        if (failed)
            return fail();
        if (!deeper.empty()) {
            // The parent's device and inode are kept so that the way back can check that ".."
            // still leads to this folder.
            struct stat here {};
            if (::fstat(fd, &here) != 0)
                return fail();
            const int child = ::openat(fd, deeper.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                return fail();
            path.push_back({here.st_dev, here.st_ino, deeper});
            ::close(fd);
            fd = child;
            continue;
        }
        // The top folder has nothing deeper left, so the walk ends with the folder itself still in
        // place.
        if (path.empty()) {
            ::close(fd);
            return true;
        }
        // This folder is empty: back to its parent, which must still be the folder it was entered from.
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat up {};
        if (parent < 0 || ::fstat(parent, &up) != 0 || up.st_dev != path.back().dev || up.st_ino != path.back().ino) {
            if (parent >= 0)
                ::close(parent);
            return fail();
        }
        ::close(fd);
        fd = parent;
        // The emptied child is removed from its parent by its saved name, and the next pass lists
        // the parent anew.
        if (::unlinkat(fd, path.back().name.c_str(), AT_REMOVEDIR) != 0)
            return fail();
        path.pop_back();
    }
}

} // namespace tarvo
