/*
 * Turns a text into one or more QR symbols, building the symbol of one piece at a time in a shared
 * module matrix. SetCode and SetBinaryOperation rebuild data_ from code_. SplitData then cuts
 * data_ into count_ pieces at offsets_ without cutting a two-byte character. CheckParameters
 * checks that split and, for linked symbols, sets parity_, which StartBitStream writes into each
 * piece's header. EncodePiece(k) runs a fixed chain over shared members: segments into dataCw_,
 * padding, error correction into eccCw_, interleaving, then function patterns, codeword placement,
 * mask choice and format bits in matrix_. Each stage reads what the one before left, so the chain
 * works only in that order.
 */
#include "qrcode/qr_encoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tarvo::qr {
namespace {

// Values of the 45 alphanumeric characters, -1 for every other byte.
constexpr std::array<std::int8_t, 128> MakeAlphanumeric()
{
    // Every entry starts at -1 and only the 45 characters below get a value, so a -1 lookup means
    // the byte cannot go in alphanumeric mode.
    std::array<std::int8_t, 128> t{};
    for (auto& v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[c] = static_cast<std::int8_t>(c - '0');
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<std::int8_t>(c - 'A' + 10);
    // The nine extra characters take 36 to 44 in this order: space is 36, ':' is 44.
    const char extra[] = " $%*+-./:";
    for (int i = 0; extra[i] != 0; ++i)
        t[static_cast<unsigned char>(extra[i])] = static_cast<std::int8_t>(36 + i);
    return t;
}
constexpr std::array<std::int8_t, 128> kAlphanumericValues = MakeAlphanumeric();

// Bytes 0x80 and above are outside the 128-entry table and are never alphanumeric.
int AlphanumericValue(std::uint8_t b) { return b < 0x80 ? kAlphanumericValues[b] : -1; }

bool IsKanjiFirst(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEB); }
bool IsKanjiSecond(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// Kanji mode covers 0x8140..0x9FFC and 0xE040..0xEBBF; a pair above 0xEBBF has no 13-bit value.
bool IsKanjiPair(std::uint8_t first, std::uint8_t second)
{
    // The last test rejects a pair such as 0xEB 0xC0, whose value would need more than 13 bits.
    return IsKanjiFirst(first) && IsKanjiSecond(second) && (first != 0xEB || second <= 0xBF);
}
int KanjiValue(std::uint8_t first, std::uint8_t second)
{
    // Worked values: 0x8140 gives 0, 0xE040 gives (0xE0 - 0xC1) * 0xC0 = 5952, and 0xEBBF gives 42
    // * 192 + 127 = 8191, the largest 13-bit value.
    return (first - (first <= 0x9F ? 0x81 : 0xC1)) * 0xC0 + (second - 0x40);
}

// Lead bytes of the system code page (GBK): a byte 0x81..0xFE followed by another byte starts a pair.
bool IsGbkLead(std::uint8_t b) { return b >= 0x81 && b <= 0xFE; }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Builds messages such as "Illegal Count : 0" from a field name and its value.
std::string Illegal(const std::string& name, int value) { return "Illegal " + name + " : " + std::to_string(value); }

// Four-bit mode indicators, indexed by the same mode values that CharClassOf returns and
// WriteSegment writes.
constexpr int kModeIndicator[4] = {1, 2, 4, 8};

// i is the row and j the column; a true result means the mask inverts that module.
bool MaskCondition(int mask, int i, int j)
{
    switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
}

} // namespace

// Tables() is called here only for its effect, and its result is dropped.
QREncoder::QREncoder()
{
    (void)Tables();
    // data_ starts with the four zero bytes that DecodeBinaryEscapes always keeps after the data.
    data_.assign(4, 0);
}

// --- properties -------------------------------------------------------------------------------------------

void QREncoder::SetCode(std::string_view bytes)
{
    code_.assign(bytes);
    // Both this setter and SetBinaryOperation decode again, so data_ follows the text and the flag
    // whichever is set last.
    DecodeBinaryEscapes();
}

void QREncoder::SetBinaryOperation(bool on)
{
    binaryOperation_ = on;
    DecodeBinaryEscapes();
}

bool QREncoder::SetMode(int mode)
{
    switch (mode) {
    // Single mode forces one symbol. Connect mode clamps the count to 2..16, so a count of 20
    // becomes 16. Plus mode allows up to kMaxCount.
    case qrSingle: count_ = 1; break;
    case qrConnect: count_ = std::clamp(count_, 2, 16); break;
    case qrPlus: count_ = std::clamp(count_, 2, kMaxCount); break;
    default: return false;
    }
    mode_ = mode;
    return true;
}

bool QREncoder::SetCount(int count)
{
    // SetCount leaves mode_ alone; SplitData brings the mode in line with the count it ends up
    // with.
    if (count < 1 || count > kMaxCount)
        return false;
    count_ = count;
    return true;
}

bool QREncoder::SetColumn(int column)
{
    if (column < 1 || column > kMaxCount)
        return false;
    column_ = column;
    return true;
}

bool QREncoder::SetVersion(int version)
{
    if (version < kMinVersion || version > kMaxVersion)
        return false;
    version_ = version;
    return true;
}

bool QREncoder::SetEclevel(int level)
{
    if (level < 0 || level > 3)
        return false;
    eclevel_ = level;
    return true;
}

bool QREncoder::SetEmode(int emode)
{
    if (emode < -1 || emode > 3)
        return false;
    // -1 selects automatic segmenting in EncodePiece. emodeR_ is the mode actually used, and
    // EncodeAuto overwrites it later.
    emode_ = emodeR_ = emode;
    return true;
}

bool QREncoder::SetMasktype(int mask)
{
    if (mask < -1 || mask > 7)
        return false;
    // -1 lets SelectMask pick the lowest-penalty mask. masktypeR_ always holds the mask that was
    // applied.
    masktype_ = masktypeR_ = mask;
    return true;
}

int QREncoder::Capacity() const
{
    // The per-mode capacity of one symbol times the number of symbols; before any automatic
    // encoding emodeR_ is -1, so the alphanumeric figure is used.
    return Level().capacity[emodeR_ < 0 ? kAlphanumeric : emodeR_] * count_;
}

std::string_view QREncoder::DataBytes() const
{
    // The view stops at len_ and leaves out the four trailing zero bytes.
    return {reinterpret_cast<const char*>(data_.data()), static_cast<std::size_t>(len_)};
}

// --- escapes and split ------------------------------------------------------------------------------------

void QREncoder::DecodeBinaryEscapes()
{
    // Only with binaryOperation_ set, "~~" gives one '~' and "~hh..hh~" gives one byte per hex
    // pair. For example, "A~0D0A~~~" gives 'A', 0x0D, 0x0A, '~'.
    binary_ = false;
    data_.clear();
    bool ok = true;
    if (binaryOperation_) {
        bool binary = false;
        for (std::size_t i = 0; i < code_.size() && ok;) {
            if (code_[i] != '~') {
                data_.push_back(static_cast<std::uint8_t>(code_[i++]));
                continue;
            }
            const std::size_t close = code_.find('~', i + 1);
            // An unclosed '~', an odd number of hex digits or a non-hex digit ends the scan with
            // ok false.
            if (close == std::string::npos) {
                ok = false;
                break;
            }
            const std::size_t inner = close - i - 1;
            if (inner == 0) {
                data_.push_back('~');
            } else if (inner % 2 != 0) {
                ok = false;
            } else {
                for (std::size_t p = i + 1; p < close; p += 2) {
                    const int hi = HexDigit(code_[p]);
                    const int lo = HexDigit(code_[p + 1]);
                    if (hi < 0 || lo < 0) {
                        ok = false;
                        break;
                    }
                    const auto b = static_cast<std::uint8_t>(hi << 4 | lo);
                    // binary_ marks escaped control bytes other than tab, LF and CR; literal bytes
                    // never set it.
                    if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D)
                        binary = true;
                    data_.push_back(b);
                }
            }
            i = close + 1;
        }
        if (ok)
            binary_ = binary;
    }
    // On any escape error the whole text is taken literally and the flag is cleared, so later
    // reads see binary operation off.
    if (!binaryOperation_ || !ok) {
        binaryOperation_ = false;
        data_.assign(code_.begin(), code_.end());
    }
    len_ = static_cast<int>(data_.size());
    // Four zero bytes always follow the len_ counted bytes.
    data_.insert(data_.end(), 4, 0);
}

void QREncoder::SplitData()
{
    // No more pieces than bytes. Empty data gives min(count_, 0) = 0, which the clamp raises to 1.
    count_ = std::clamp(std::min(count_, len_), 1, kMaxCount);
    int p = len_ / count_;
    // p is rounded up only when the last piece still gets a byte. With len 10 and count 3, p goes
    // from 3 to 4, giving pieces of 4, 4 and 2. With len 5 and count 4, 2 * 3 = 6 is not below 5,
    // so p stays 1 and the pieces are 1, 1, 1 and 2.
    if (p * count_ < len_ && (p + 1) * (count_ - 1) < len_)
        ++p;

    // Character starts of the system code page, walked forward once: `start` is the start of the character
    // that holds the byte being asked about.
    int start = 0;
    // Returns true when s falls strictly inside a two-byte character. start never moves back, so
    // the answer holds only while the queried s do not fall below it.
    auto isTrail = [&](int s) {
        for (;;) {
            // A lead byte counts as two bytes only when another data byte follows it.
            const int width = IsGbkLead(data_[start]) && start + 1 < len_ ? 2 : 1;
            if (start + width > s)
                return start < s;
            start += width;
        }
    };

    offsets_[0] = 0;
    int k = 1;
    int s = p;
    while (k < count_ && s < len_) {
        // A cut on such a second byte moves back one so the pair stays whole. If that would empty
        // the previous piece it moves forward instead. If that forward step would reach the end,
        // splitting stops early.
        if (isTrail(s) && IsKanjiSecond(data_[s])) {
            if (s - 1 > offsets_[k - 1]) {
                --s;
            } else {
                if (s + 1 >= len_)
                    break;
                ++s;
            }
        }
        offsets_[k++] = s;
        s += p;
    }
    offsets_[k] = len_;
    // count_ becomes the number of pieces actually cut, which may be fewer than asked.
    count_ = k;

    // The mode follows the final count: 1 means single, above 16 means plus, and a single mode
    // with several pieces becomes connect.
    if (count_ == 1)
        mode_ = qrSingle;
    else if (count_ > 16)
        mode_ = qrPlus;
    else if (mode_ == qrSingle)
        mode_ = qrConnect;
}

// Returns the message for the first rule broken, or nullopt. Non-empty data needs at least one
// byte per piece and offsets strictly rising from 0 to len_.
std::optional<std::string> QREncoder::CheckParameters()
{
    if (len_ < 0)
        return Illegal("Len", len_);
    if (count_ < 1 || count_ > kMaxCount)
        return Illegal("Count", count_);
    if (mode_ < 0 || mode_ > 2)
        return Illegal("Mode", mode_);
    if (column_ < 1 || column_ > kMaxCount)
        return Illegal("Column", column_);
    if (len_ > 0) {
        if (len_ < count_ || (mode_ == qrSingle && count_ != 1) ||
            (mode_ == qrConnect && (count_ < 2 || count_ > 16)) ||
            (mode_ == qrPlus && (count_ < 2 || count_ > kMaxCount)))
            return Illegal("Count", count_);
        if (offsets_[0] != 0)
            return Illegal("Offset[0]", offsets_[0]);
        if (offsets_[count_] != len_)
            return Illegal("Offset[" + std::to_string(count_) + "]", offsets_[count_]);
        for (int k = 1; k <= count_; ++k)
            if (offsets_[k - 1] >= offsets_[k])
                return Illegal("Offset[" + std::to_string(k) + "]", offsets_[k]);
    } else {
        // Empty data is valid only as one single-mode piece with both offsets 0.
        if (count_ != 1)
            return Illegal("Count", count_);
        if (mode_ != qrSingle)
            return Illegal("Mode", mode_);
        if (offsets_[0] != 0)
            return Illegal("Offset[0]", offsets_[0]);
        if (offsets_[1] != 0)
            return Illegal("Offset[1]", offsets_[1]);
    }
    // Parity is the XOR of all data bytes, not just one piece. Outside this case parity_ keeps the
    // value it had before.
    if (mode_ == qrConnect && len_ / count_ <= kMaxPieceBytes) {
        int parity = 0;
        for (int i = 0; i < len_; ++i)
            parity ^= data_[i];
        parity_ = parity;
    }
    return std::nullopt;
}

// --- bit stream -------------------------------------------------------------------------------------------

void QREncoder::StartBitStream(int k)
{
    // Clears the data codewords because AppendBits only ORs bits in. The cursor starts at the top
    // bit of byte 0.
    std::fill_n(dataCw_.begin(), Level().dataCodewords, 0);
    byteIndex_ = 0;
    bitPos_ = 7;
    if (mode_ == qrConnect) {
        // Linked-symbol header of 20 bits: mode 3, piece index, last index and parity. Piece 2 of
        // 3 gives 0011 0001 0010, then the parity byte.
        AppendBits(4, 3);
        AppendBits(4, static_cast<std::uint32_t>(k - 1));
        AppendBits(4, static_cast<std::uint32_t>(count_ - 1));
        AppendBits(8, static_cast<std::uint32_t>(parity_));
    }
}

void QREncoder::AppendBits(int n, std::uint32_t value)
{
    // Writes the low n bits of value, most significant first. Bits beyond kMaxDataCodewords are
    // dropped without notice.
    for (int i = n - 1; i >= 0; --i) {
        if (byteIndex_ >= kMaxDataCodewords)
            return;
        if ((value >> i) & 1)
            dataCw_[byteIndex_] = static_cast<std::uint8_t>(dataCw_[byteIndex_] | (1 << bitPos_));
        if (--bitPos_ < 0) {
            bitPos_ = 7;
            ++byteIndex_;
        }
    }
}

int QREncoder::FreeDataBits() const
{
    // For example, with 19 data codewords, byteIndex_ 2 and bitPos_ 4, the free bits are 17 * 8 -
    // 3 = 133.
    return (Level().dataCodewords - byteIndex_) * 8 - (7 - bitPos_);
}

int QREncoder::SegmentBitLength(int mode, int n) const
{
    // Four mode bits plus the version's count field, then the payload. Numeric packs 3 digits in
    // 10 bits, alphanumeric 2 characters in 11, byte 8 bits each and Kanji 13 bits per byte pair.
    // So 7 digits take 20 + 4 payload bits.
    int bits = 4 + Tables().versions[version_].countBits[mode];
    switch (mode) {
    case kNumeric: bits += 10 * (n / 3) + (n % 3 == 1 ? 4 : n % 3 == 2 ? 7 : 0); break;
    case kAlphanumeric: bits += 11 * (n / 2) + (n % 2 ? 6 : 0); break;
    case kByte: bits += 8 * n; break;
    default: bits += 13 * (n / 2); break;
    }
    return bits;
}

int QREncoder::CharClassOf(std::string_view bytes, int pos)
{
    // Classes are tried in order digit, alphanumeric, Kanji pair, byte. A Kanji pair must start at
    // pos and end inside bytes.
    const auto b = static_cast<std::uint8_t>(bytes[pos]);
    if (b >= '0' && b <= '9')
        return kNumeric;
    if (AlphanumericValue(b) >= 0)
        return kAlphanumeric;
    if (pos + 1 < static_cast<int>(bytes.size()) && IsKanjiPair(b, static_cast<std::uint8_t>(bytes[pos + 1])))
        return kKanji;
    return kByte;
}

int QREncoder::CharClass(int pos) const
{
    return CharClassOf({reinterpret_cast<const char*>(piece_.data()), static_cast<std::size_t>(pieceLen_)}, pos);
}

// Length in bytes of the next segment from pos, and its mode; 0 at the end of the piece.
int QREncoder::NextSegment(int pos, int& mode) const
{
    // Kanji runs advance two bytes at a time; every other class advances one.
    if (pos >= pieceLen_)
        return 0;
    int m = CharClass(pos);
    const int step = m == kKanji ? 2 : 1;
    int i = pos + step;
    for (;;) {
        while (i < pieceLen_ && CharClass(i) == m)
            i += step;
        const int n = i - pos;
        mode = m;
        if (i >= pieceLen_)
            return n;
        const int c = CharClass(i);
        // Kanji is never merged with a neighbouring run.
        if (m == kKanji || c == kKanji)
            return n;
        int j = i;
        while (j < pieceLen_ && CharClass(j) == c)
            ++j;
        const int r = j - i;
        const int split = SegmentBitLength(m, n) + SegmentBitLength(c, r);
        // When the next run fits a more compact mode, it is folded into this segment unless
        // splitting is cheaper. The split cost counts a new header if m resumes after the run.
        // With count fields of 10 and 9 bits, "AB12" costs 24 + 21 = 45 bits split against 35 bits
        // joined, so it becomes one alphanumeric segment of 4.
        if (c < m) {
            const int after = j < pieceLen_ && CharClass(j) == m ? SegmentBitLength(m, 0) : 0;
            if (split + after < SegmentBitLength(m, n + r))
                return n;
            i = j;   // the more compact run joins this segment
            continue;
        }
        // When the next run needs a wider mode, both runs go into that mode unless two segments
        // are cheaper.
        if (split < SegmentBitLength(c, n + r))
            return n;
        mode = c;
        return n + r;
    }
}

bool QREncoder::WriteSegment(int mode, int pos, int n)
{
    // Both checks come before any bit is written, so a refused segment leaves the stream as it
    // was.
    if (SegmentBitLength(mode, n) > FreeDataBits())
        return false;
    const int countBits = Tables().versions[version_].countBits[mode];
    const int count = mode == kKanji ? n / 2 : n;
    if (count >= (1 << countBits))
        return false;
    AppendBits(4, static_cast<std::uint32_t>(kModeIndicator[mode]));
    AppendBits(countBits, static_cast<std::uint32_t>(count));
    const std::uint8_t* d = piece_.data() + pos;
    switch (mode) {
    case kNumeric: {
        int i = 0;
        for (; i + 3 <= n; i += 3)
            AppendBits(10, static_cast<std::uint32_t>((d[i] - '0') * 100 + (d[i + 1] - '0') * 10 + (d[i + 2] - '0')));
        if (n - i == 2)
            AppendBits(7, static_cast<std::uint32_t>((d[i] - '0') * 10 + (d[i + 1] - '0')));
        else if (n - i == 1)
            AppendBits(4, static_cast<std::uint32_t>(d[i] - '0'));
        break;
    }
    case kAlphanumeric: {
        int i = 0;
        for (; i + 2 <= n; i += 2)
            AppendBits(11, static_cast<std::uint32_t>(AlphanumericValue(d[i]) * 45 + AlphanumericValue(d[i + 1])));
        if (i < n)
            AppendBits(6, static_cast<std::uint32_t>(AlphanumericValue(d[i])));
        break;
    }
    case kByte:
        for (int i = 0; i < n; ++i)
            AppendBits(8, d[i]);
        break;
    // Kanji: the count field held n / 2, and each byte pair becomes its 13-bit value.
    default:
        for (int i = 0; i + 1 < n; i += 2)
            AppendBits(13, static_cast<std::uint32_t>(KanjiValue(d[i], d[i + 1])));
        break;
    }
    return true;
}

bool QREncoder::EncodeAuto()
{
    // After the loop emodeR_ holds the last segment's mode, or -1 for an empty piece. A false
    // return leaves a partly written stream.
    emodeR_ = -1;
    int pos = 0;
    int mode = kByte;
    while (const int n = NextSegment(pos, mode)) {
        if (!WriteSegment(mode, pos, n))
            return false;
        emodeR_ = mode;
        pos += n;
    }
    return true;
}

bool QREncoder::EncodeFixedMode()
{
    const std::uint8_t* d = piece_.data();
    // The whole piece must suit the fixed mode; byte mode accepts any bytes. A Kanji piece must be
    // whole pairs.
    switch (emode_) {
    case kNumeric:
        for (int i = 0; i < pieceLen_; ++i)
            if (d[i] < '0' || d[i] > '9')
                return false;
        break;
    case kAlphanumeric:
        for (int i = 0; i < pieceLen_; ++i)
            if (AlphanumericValue(d[i]) < 0)
                return false;
        break;
    case kKanji:
        if (pieceLen_ % 2 != 0)
            return false;
        for (int i = 0; i < pieceLen_; i += 2)
            if (!IsKanjiPair(d[i], d[i + 1]))
                return false;
        break;
    default: break;
    }
    return WriteSegment(emode_, 0, pieceLen_);
}

void QREncoder::Terminate()
{
    // Up to four terminator zeros, fewer when less room is left.
    AppendBits(std::min(4, FreeDataBits()), 0);
    // Fills out the current byte. For example, with bitPos_ 2, three zero bits finish it.
    if (bitPos_ != 7)
        AppendBits(bitPos_ + 1, 0);
    const int dataCodewords = Level().dataCodewords;
    // Alternating pad bytes fill the data codewords up to the level's count.
    for (bool first = true; byteIndex_ < dataCodewords; first = !first)
        AppendBits(8, first ? 0xEC : 0x11);
}

// --- codewords --------------------------------------------------------------------------------------------

void QREncoder::ComputeErrorCorrection()
{
    const QrTables& t = Tables();
    const LevelInfo& level = Level();
    const int e = level.eccPerBlock;
    const std::uint8_t* gen = t.generator[e].data();
    int dataPos = 0;
    for (int b = 0; b < level.blocks; ++b) {
        // The first shortBlocks blocks hold shortBlockData codewords and the rest hold one more,
        // read in order from dataCw_.
        const int n = level.shortBlockData + (b < level.shortBlocks ? 0 : 1);
        std::uint8_t* ecc = eccCw_.data() + b * e;
        std::fill_n(ecc, e, 0);
        for (int i = 0; i < n; ++i) {
            // Polynomial division by the generator: each data codeword, XORed with the leading
            // remainder codeword, shifts the remainder left one place.
            const std::uint8_t factor = dataCw_[dataPos + i] ^ ecc[0];
            std::copy(ecc + 1, ecc + e, ecc);
            ecc[e - 1] = 0;
            if (factor != 0) {
                const int lf = t.log[factor];
                for (int j = 0; j < e; ++j)
                    ecc[j] ^= t.exp[lf + gen[j]];
            }
        }
        dataPos += n;
    }
}

void QREncoder::InterleaveCodewords()
{
    const LevelInfo& level = Level();
    const int longest = level.shortBlockData + (level.shortBlocks < level.blocks ? 1 : 0);
    int out = 0;
    // Round j takes codeword j from each block in turn. For example, with blocks of 15, 15, 16 and
    // 16, the last round takes only from the two long blocks.
    for (int j = 0; j < longest; ++j) {
        int start = 0;
        for (int b = 0; b < level.blocks; ++b) {
            const int n = level.shortBlockData + (b < level.shortBlocks ? 0 : 1);
            if (j < n)
                interleaved_[out++] = dataCw_[start + j];
            start += n;
        }
    }
    // The error-correction codewords follow, interleaved the same way; every block has eccPerBlock
    // of them.
    for (int j = 0; j < level.eccPerBlock; ++j)
        for (int b = 0; b < level.blocks; ++b)
            interleaved_[out++] = eccCw_[b * level.eccPerBlock + j];
}

std::span<const std::uint8_t> QREncoder::DataCodewords() const
{
    return {dataCw_.data(), static_cast<std::size_t>(Level().dataCodewords)};
}

std::span<const std::uint8_t> QREncoder::EccCodewords() const
{
    return {eccCw_.data(), static_cast<std::size_t>(Level().eccPerBlock * Level().blocks)};
}

std::span<const std::uint8_t> QREncoder::Interleaved() const
{
    // Interleaved holds every codeword of the version, data and error correction together.
    return {interleaved_.data(), static_cast<std::size_t>(Tables().versions[version_].totalCodewords)};
}

// --- matrix -----------------------------------------------------------------------------------------------

void QREncoder::SetFunction(int row, int column, bool dark)
{
    // Marks a function module, reserved so placement and masking pass over it, light or dark.
    Cell(row, column) = static_cast<std::uint8_t>(kReservedBit | (dark ? kDarkBit : 0));
}

void QREncoder::PlaceFunctionPatterns()
{
    const VersionInfo& info = Tables().versions[version_];
    const int size = info.modules;
    // Rows have a stride of kMaxModules; only the first size cells of each row are cleared.
    for (int r = 0; r < size; ++r)
        std::fill_n(matrix_.begin() + r * kMaxModules, size, 0);

    // Finder patterns with their light separators.
    const int corners[3][2] = {{0, 0}, {0, size - 7}, {size - 7, 0}};
    for (const auto& corner : corners) {
        for (int dr = -1; dr <= 7; ++dr) {
            for (int dc = -1; dc <= 7; ++dc) {
                const int r = corner[0] + dr;
                const int c = corner[1] + dc;
                if (r < 0 || r >= size || c < 0 || c >= size)
                    continue;
                // The ring is the distance from the finder's centre (3,3): rings 0 and 1 form the
                // dark 3x3 core, ring 2 is light, ring 3 is the dark border and ring 4 is the
                // light separator.
                const int ring = std::max(std::abs(dr - 3), std::abs(dc - 3));
                SetFunction(r, c, ring != 2 && ring != 4);
            }
        }
    }
    // Timing patterns.
    for (int i = 0; i < size; ++i) {
        // Cells the finders already took keep their pattern; the rest alternate, dark on even
        // indices.
        if (!IsReserved(6, i))
            SetFunction(6, i, i % 2 == 0);
        if (!IsReserved(i, 6))
            SetFunction(i, 6, i % 2 == 0);
    }
    // Alignment patterns at every pair of centres but the three finder corners.
    const int last = info.alignmentCount - 1;
    for (int a = 0; a <= last; ++a) {
        for (int b = 0; b <= last; ++b) {
            // Skips the three centre pairs that would overlap the finder corners.
            if ((a == 0 && b == 0) || (a == 0 && b == last) || (a == last && b == 0))
                continue;
            const int cr = info.alignment[a];
            const int cc = info.alignment[b];
            for (int dr = -2; dr <= 2; ++dr)
                for (int dc = -2; dc <= 2; ++dc)
                    SetFunction(cr + dr, cc + dc, std::max(std::abs(dr), std::abs(dc)) != 1);
        }
    }
    // Format areas (with the dark module's place) and, from version 7, the version areas: reserved, still light.
    for (int i = 0; i <= 8; ++i) {
        if (!IsReserved(8, i))
            SetFunction(8, i, false);
        if (!IsReserved(i, 8))
            SetFunction(i, 8, false);
    }
    for (int i = 0; i < 8; ++i) {
        SetFunction(8, size - 1 - i, false);
        SetFunction(size - 1 - i, 8, false);
    }
    if (version_ >= 7) {
        for (int i = 0; i < 18; ++i) {
            SetFunction(i / 3, size - 11 + i % 3, false);
            SetFunction(size - 11 + i % 3, i / 3, false);
        }
    }
}

void QREncoder::ResetPlacement()
{
    const int size = Modules();
    // Placement starts in the bottom-right module and moves upward.
    pairRight_ = size - 1;
    side_ = 0;
    row_ = size - 1;
    direction_ = -1;
}

// Moves the cursor to the next module of the zigzag; false when every column pair is done.
bool QREncoder::NextModule()
{
    // Each row visits the right column of the pair (side 0), then the left.
    if (side_ == 0) {
        side_ = 1;
        return true;
    }
    side_ = 0;
    row_ += direction_;
    if (row_ >= 0 && row_ < Modules())
        return true;
    // At the top or bottom edge the row steps back, the direction turns and the next pair two
    // columns left begins. For size 21 the pairs end at 20, 18, ..., 8, 5, 3, 1.
    row_ -= direction_;
    direction_ = -direction_;
    pairRight_ -= 2;
    if (pairRight_ == 6)
        pairRight_ = 5;   // the vertical timing pattern is skipped as a whole column
    return pairRight_ >= 1;
}

void QREncoder::PlaceCodewords()
{
    const std::span<const std::uint8_t> codewords = Interleaved();
    const int bits = static_cast<int>(codewords.size()) * 8;
    int bit = 0;
    ResetPlacement();
    do {
        const int column = pairRight_ - side_;
        // A continue in a do-while jumps to NextModule, so reserved modules take no bit.
        if (IsReserved(row_, column))
            continue;
        // Bits are taken most significant first. Modules left after the last codeword stay unset.
        if (bit < bits && (codewords[bit >> 3] >> (7 - (bit & 7))) & 1)
            Cell(row_, column) |= kDataBit;
        ++bit;
    } while (NextModule());
}

namespace {

template <int Mask>
void ApplyMaskRows(std::uint8_t* matrix, int size, std::uint8_t dataBit, std::uint8_t darkBit, std::uint8_t reservedBit)
{
    for (int i = 0; i < size; ++i) {
        std::uint8_t* row = matrix + i * kMaxModules;
        for (int j = 0; j < size; ++j) {
            const std::uint8_t cell = row[j];
            if (cell & reservedBit)
                continue;
            // The dark bit is the data bit XOR the mask condition. The data bit is kept, so
            // another mask can be applied later from the same cell.
            const bool dark = ((cell & dataBit) != 0) != MaskCondition(Mask, i, j);
            row[j] = static_cast<std::uint8_t>((cell & dataBit) | (dark ? darkBit : 0));
        }
    }
}

// One row or column of modules as bits, module i at bit i (up to 192 modules).
struct Line {
    // Three words hold up to 192 modules.
    std::array<std::uint64_t, 3> w{};

    friend Line operator&(const Line& a, const Line& b) { return {{a.w[0] & b.w[0], a.w[1] & b.w[1], a.w[2] & b.w[2]}}; }
    friend Line operator^(const Line& a, const Line& b) { return {{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2]}}; }
    friend Line operator|(const Line& a, const Line& b) { return {{a.w[0] | b.w[0], a.w[1] | b.w[1], a.w[2] | b.w[2]}}; }
    void Set(int i) { w[i >> 6] |= std::uint64_t{1} << (i & 63); }
    Line operator~() const { return {{~w[0], ~w[1], ~w[2]}}; }
    // Bit i of the result is bit i + k (k 1..63).
    Line Down(int k) const
    {
        // k must stay within 1..63, because a shift by 64 is undefined.
        return {{w[0] >> k | w[1] << (64 - k), w[1] >> k | w[2] << (64 - k), w[2] >> k}};
    }
    // Bit i of the result is bit i - 1.
    Line Up() const { return {{w[0] << 1, w[1] << 1 | w[0] >> 63, w[2] << 1 | w[1] >> 63}}; }
    int Count() const { return Bits(w[0]) + Bits(w[1]) + Bits(w[2]); }
    // Inline bit count: without a popcount instruction in the target, std::popcount is a library call.
    static int Bits(std::uint64_t v)
    {
        v = v - ((v >> 1) & 0x5555555555555555ull);
        v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
        v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        // Counts bits in parallel within pairs, then nibbles, then bytes; the multiply sums the
        // eight byte counts into the top byte.
        return static_cast<int>((v * 0x0101010101010101ull) >> 56);
    }
    static Line Low(int n)   // bits 0..n-1
    {
        Line l;
        for (int i = 0; i < 3; ++i) {
            const int bits = std::clamp(n - 64 * i, 0, 64);
            // n of 0 or less gives no bits, and 192 or more gives all bits.
            l.w[i] = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        }
        return l;
    }
};

// Rules 1 and 3 over one line of `size` modules. Rule 1: a run of L >= 5 adds L - 2, which is the number of its
// five-module windows (L - 4) plus 2 for its start. Rule 3: dark, light, dark, dark, dark, light, dark with light
// or the edge before and after, found on the line padded with one light module at both ends.
int LinePenalty(const Line& x, int size)
{
    // Bit i means module i equals module i + 1, for the size - 1 neighbouring pairs.
    const Line same = ~(x ^ x.Down(1)) & Line::Low(size - 1);
    // Bit i means modules i..i+4 share one colour. A run of 7 has three such windows and one
    // start, so it adds 3 + 2 = 5.
    const Line five = same & same.Down(1) & same.Down(2) & same.Down(3) & Line::Low(size - 4);
    const Line starts = five & ~five.Up();
    int penalty = five.Count() + 2 * starts.Count();

    // Shifting up one and keeping size + 2 bits puts a light module at both ends of the line.
    const Line y = x.Up();
    const Line light = ~y & Line::Low(size + 2);
    // Bit i matches light, dark, light, three dark, light, dark, light starting at padded position
    // i; each match adds 40.
    const Line pattern = light & y.Down(1) & light.Down(2) & y.Down(3) & y.Down(4) & y.Down(5) & light.Down(6) &
                         y.Down(7) & light.Down(8);
    penalty += 40 * pattern.Count();
    return penalty;
}

} // namespace

void QREncoder::ApplyMask(int mask)
{
    std::uint8_t* m = matrix_.data();
    const int size = Modules();
    // Each case instantiates its own loop with the mask condition fixed as a template argument.
    switch (mask) {
    case 0: ApplyMaskRows<0>(m, size, kDataBit, kDarkBit, kReservedBit); break;
    case 1: ApplyMaskRows<1>(m, size, kDataBit, kDarkBit, kReservedBit); break;
    case 2: ApplyMaskRows<2>(m, size, kDataBit, kDarkBit, kReservedBit); break;
    case 3: ApplyMaskRows<3>(m, size, kDataBit, kDarkBit, kReservedBit); break;
    case 4: ApplyMaskRows<4>(m, size, kDataBit, kDarkBit, kReservedBit); break;
    case 5: ApplyMaskRows<5>(m, size, kDataBit, kDarkBit, kReservedBit); break;
    case 6: ApplyMaskRows<6>(m, size, kDataBit, kDarkBit, kReservedBit); break;
    default: ApplyMaskRows<7>(m, size, kDataBit, kDarkBit, kReservedBit); break;
    }
}

namespace {

// The four penalty rules over a symbol given as its rows and its columns of bits.
int MaskPenalty(const Line* rows, const Line* columns, int size)
{
    int penalty = 0;
    int darkCount = 0;
    const Line pairs = Line::Low(size - 1);
    for (int i = 0; i < size; ++i) {
        penalty += LinePenalty(rows[i], size) + LinePenalty(columns[i], size);
        darkCount += rows[i].Count();
        // 2 x 2 blocks of one colour (rule 2), with their top-left module on this row.
        if (i + 1 < size) {
            const Line& a = rows[i];
            const Line vertical = ~(a ^ rows[i + 1]);
            // Module j equals its right neighbour in this row, and both equal the modules below
            // them, so the 2 x 2 block is one colour; each adds 3.
            penalty += 3 * (~(a ^ a.Down(1)) & vertical & vertical.Down(1) & pairs).Count();
        }
    }
    // Balance of dark and light (rule 4).
    const int percent = darkCount * 100 / (size * size);
    penalty += 10 * (std::abs(percent - 50) / 5);
    return penalty;
}

// Where each mask inverts, by rows and by columns of the largest symbol.
struct MaskLines {
    std::array<std::array<Line, kMaxModules>, 8> rows;
    std::array<std::array<Line, kMaxModules>, 8> columns;
};

const MaskLines& MaskPatterns()
{
    // Built once for the largest symbol; bits beyond a smaller size are cut off later by `inside`.
    static const MaskLines lines = [] {
        MaskLines l{};
        for (int mask = 0; mask < 8; ++mask)
            for (int i = 0; i < kMaxModules; ++i)
                for (int j = 0; j < kMaxModules; ++j)
                    if (MaskCondition(mask, i, j)) {
                        l.rows[mask][i].Set(j);
                        l.columns[mask][j].Set(i);
                    }
        return l;
    }();
    return lines;
}

} // namespace

void QREncoder::SelectMask()
{
    // A fixed mask is applied as is, without any penalty check.
    if (masktype_ >= 0) {
        masktypeR_ = masktype_;
        ApplyMask(masktype_);
        return;
    }
    // The symbol's data bits, its function modules and their colours, as bit lines; each mask is then a few
    // word operations a line instead of a pass over every module.
    const int size = Modules();
    std::array<Line, kMaxModules> dataRows, fixedRows, darkRows, dataColumns, fixedColumns, darkColumns;
    for (auto* lines : {&dataRows, &fixedRows, &darkRows, &dataColumns, &fixedColumns, &darkColumns})
        std::fill_n(lines->begin(), size, Line{});
    for (int r = 0; r < size; ++r) {
        const std::uint8_t* cells = matrix_.data() + r * kMaxModules;
        for (int c = 0; c < size; ++c) {
            const std::uint8_t cell = cells[c];
            if (cell & kReservedBit) {
                fixedRows[r].Set(c);
                fixedColumns[c].Set(r);
                if (cell & kDarkBit) {
                    darkRows[r].Set(c);
                    darkColumns[c].Set(r);
                }
            } else if (cell & kDataBit) {
                dataRows[r].Set(c);
                dataColumns[c].Set(r);
            }
        }
    }
    const MaskLines& patterns = MaskPatterns();
    const Line inside = Line::Low(size);
    std::array<Line, kMaxModules> rows, columns;
    int best = -1;
    int bestPenalty = 0;
    for (int mask = 0; mask < 8; ++mask) {
        for (int i = 0; i < size; ++i) {
            // Candidate line: data bits inverted by the mask on non-reserved modules inside the
            // symbol, plus the dark function modules. Format areas are still light here, as they
            // are written after the mask is chosen.
            rows[i] = ((dataRows[i] ^ patterns.rows[mask][i]) & ~fixedRows[i] & inside) | darkRows[i];
            columns[i] = ((dataColumns[i] ^ patterns.columns[mask][i]) & ~fixedColumns[i] & inside) | darkColumns[i];
        }
        const int penalty = MaskPenalty(rows.data(), columns.data(), size);
        // A strict comparison keeps the lowest mask number on a tie.
        if (best < 0 || penalty < bestPenalty) {
            best = mask;
            bestPenalty = penalty;
        }
    }
    masktypeR_ = best;
    ApplyMask(best);
}

void QREncoder::PlaceFormatAndVersionInfo()
{
    const int size = Modules();
    // The format bits depend on the mask actually applied, which is why this step comes after
    // SelectMask.
    const std::uint16_t format = FormatBits(eclevel_, masktypeR_);
    auto bit = [&](int i) { return ((format >> i) & 1) != 0; };
    // First copy around the top-left finder: bits 0-5 down column 8, bit 6 at row 7 past the
    // timing row, bits 7 and 8 at the corner, and bits 9-14 along row 8 from column 5 to 0.
    for (int i = 0; i <= 5; ++i)
        SetFunction(i, 8, bit(i));
    SetFunction(7, 8, bit(6));
    SetFunction(8, 8, bit(7));
    SetFunction(8, 7, bit(8));
    for (int i = 9; i < 15; ++i)
        SetFunction(8, 14 - i, bit(i));
    // Second copy: bits 0-7 along row 8 leftward from the right edge, and bits 8-14 down column 8
    // from row size - 7.
    for (int i = 0; i < 8; ++i)
        SetFunction(8, size - 1 - i, bit(i));
    for (int i = 8; i < 15; ++i)
        SetFunction(size - 15 + i, 8, bit(i));
    // This module is always set dark.
    SetFunction(size - 8, 8, true);

    if (version_ >= 7) {
        const std::uint32_t bits = Tables().versions[version_].versionBits;
        // The 18 version bits fill a 6 x 3 block at the top right and its transpose at the bottom
        // left.
        for (int i = 0; i < 18; ++i) {
            const bool d = ((bits >> i) & 1) != 0;
            SetFunction(i / 3, size - 11 + i % 3, d);
            SetFunction(size - 11 + i % 3, i / 3, d);
        }
    }
}

// --- one piece --------------------------------------------------------------------------------------------

bool QREncoder::EncodePiece(int k)
{
    // Pieces are numbered from 1.
    if (k < 1 || k > count_)
        return false;
    const int length = PieceLength(k);
    if (length > kMaxPieceBytes)
        return false;
    // The piece is copied into piece_, which every later stage reads through pieceLen_.
    std::copy_n(data_.begin() + PieceOffset(k), length, piece_.begin());
    pieceLen_ = length;

    StartBitStream(k);
    if (!(emode_ < 0 ? EncodeAuto() : EncodeFixedMode()))
        return false;
    Terminate();
    ComputeErrorCorrection();
    InterleaveCodewords();
    // PlaceFunctionPatterns clears the matrix, so each piece starts fresh. The reserved marks it
    // sets are what PlaceCodewords and SelectMask pass over.
    PlaceFunctionPatterns();
    PlaceCodewords();
    SelectMask();
    PlaceFormatAndVersionInfo();
    return true;
}

} // namespace tarvo::qr
