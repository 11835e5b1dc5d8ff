// Small routines shared by the runtime's units: hexadecimal fields of project texts, zero padding, letter masks,
// the relay index of a bit address per controller type, texts and 32-bit values in register words, and folder
// clearing. All run on the main thread and keep no state of their own.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

namespace tarvo {

class WordImage;
struct LinkPlcTypes;

// Copy(text, start, length) (start counts from 1) read as a hexadecimal number; 0 when that part is empty or
// not hexadecimal. Up to eight digits; "FFFFFFFF" gives -1 as a 32-bit integer would.
std::int32_t HexTextToInt(const QString& text, int start, int length);

// The digits without a leading "-", left-padded with "0" to n characters (longer texts are not cut).
QString PadFraction(const QString& digits, int n);

// Letters A..Z for the set bits 0..25 (bit 0 = A), in order; bits 26..31 are ignored.
QString MaskToLetters(std::uint32_t mask);
// Bit i set for every character equal to the i-th letter in either case; other characters are ignored.
std::uint32_t LettersToMask(const QString& text);

// Relay index of bit b of word w for the relay area code areaByte (bit 3 set: link 2), by the link's PLC type
// in types. For bit-addressed controller types and areas the word and bit form the index (16 or 8 bits a word);
// otherwise the word address itself is the index.
int BitIndexForPlcType(const LinkPlcTypes& types, int areaByte, int word, int bit);
// The same rule for an explicit type code.
int BitIndexForType(int typeCode, int areaByte, int word, int bit);

// The (n + 1) / 2 words of a text field of n bytes: the first min(length, n) bytes two a word, first byte low, the
// rest zero.
std::vector<std::uint16_t> TextFieldWords(QByteArrayView text, int n);
// Stores a text into register words of the image as TextFieldWords gives them. Words outside the area are left
// alone.
void WriteTextToRegisters(WordImage& image, int area, QByteArrayView text, int address, int n);
// The same for a text of the program's own: stored as GBK bytes.
void WriteTextToRegisters(WordImage& image, int area, const QString& text, int address, int n);
// Reads a text from the field's (n + 1) / 2 words, stopping at the first zero byte. An odd n can give n + 1 bytes.
QByteArray ReadTextFromRegisters(const WordImage& image, int area, int address, int n);
// ReadTextFromRegisters decoded from GBK.
QString ReadRegisterText(const WordImage& image, int area, int address, int n);

// The PLC type code whose 32-bit values keep the high word at the address and the low word two words later.
inline constexpr int kHighWordFirstPlcType = 12;

// PLC type code of the link that a register area 0..15 belongs to (areas 8..15: link 2).
int PlcTypeOfArea(const LinkPlcTypes& types, int area);
// A 32-bit value at word address: low word first, high word next; for type code 12 the high word at the address
// and the low word at address + 2 (address + 1 is not part of the value and is never written).
std::uint32_t ReadLongFromImage(const WordImage& image, int typeCode, int area, int address);
void WriteLongToImage(WordImage& image, int typeCode, int area, int address, std::uint32_t value);
// The same with the type of the area's link.
std::uint32_t ReadRegisterLong(const WordImage& image, const LinkPlcTypes& types, int area, int address);
void WriteRegisterLong(WordImage& image, const LinkPlcTypes& types, int area, int address, std::uint32_t value);

// Deletes every file in folder; with recurse, also empties and removes every sub-folder (without, sub-folders
// stay). Single failures are skipped. Symbolic links are removed, never followed. Returns true.
bool ClearFolder(const QString& folder, bool recurse);
// Removes everything below folder, however deep, and keeps the folder itself. It works from directory handles
// (openat/unlinkat), so no path grows with the depth, never follows a link, and holds one handle at a time.
// False when something could not be removed.
bool EmptyDirectoryTree(const QString& folder);

} // namespace tarvo
