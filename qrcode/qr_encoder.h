// QR Code Model 2 encoder: turns a text into one symbol or a group of symbols at a fixed version and level.
// The text's "~hh~" escapes become bytes; the bytes are split over `Count` symbols without cutting a double-byte
// character; each piece is segmented into modes (automatically or in one fixed mode), error-corrected,
// interleaved, placed and masked. All working storage is fixed-size and part of the object.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qrcode/qr_tables.h"

namespace tarvo::qr {

// qrSingle: one symbol. qrConnect: 2..16 symbols linked by the structured-append header. qrPlus: 2..1024
// independent symbols without a header.
enum TQRMode : int { qrSingle = 0, qrConnect = 1, qrPlus = 2 };

inline constexpr int kMaxPieceBytes = 7089;   // numeric capacity of version 40-L
inline constexpr int kMaxCount = 1024;

class QREncoder {
public:
    QREncoder();

    // Properties. A setter returns false and stores nothing when it ignores the value.
    void SetCode(std::string_view bytes);   // decodes the escapes again
    const std::string& Code() const { return code_; }
    void SetBinaryOperation(bool on);       // decodes the escapes again
    bool BinaryOperation() const { return binaryOperation_; }
    bool SetMode(int mode);
    TQRMode Mode() const { return static_cast<TQRMode>(mode_); }
    bool SetCount(int count);
    int Count() const { return count_; }
    bool SetColumn(int column);
    int Column() const { return column_; }
    bool SetVersion(int version);
    int Version() const { return version_; }
    bool SetEclevel(int level);
    int Eclevel() const { return eclevel_; }
    bool SetEmode(int emode);
    int Emode() const { return emode_; }
    bool SetMasktype(int mask);
    int Masktype() const { return masktype_; }

    int Len() const { return len_; }
    bool Binary() const { return binary_; }
    int Parity() const { return parity_; }
    int EmodeR() const { return emodeR_; }
    int MasktypeR() const { return masktypeR_; }
    int Capacity() const;
    int Modules() const { return Tables().versions[version_].modules; }

    // Once per paint: normalise `Count`, `Mode` and the piece offsets, then check them: the first illegal value
    // as "Illegal <name> : <value>", or nothing when all are legal (no symbol may be drawn otherwise).
    void SplitData();
    std::optional<std::string> CheckParameters();

    // Piece k (1-based) of the last split.
    int PieceOffset(int k) const { return offsets_[k - 1]; }
    int PieceLength(int k) const { return offsets_[k] - offsets_[k - 1]; }
    std::string_view DataBytes() const;
    // Encodes piece k into the module matrix. False when the piece is longer than kMaxPieceBytes, does not fit
    // the version and level, or breaks the fixed mode's character set: then there is no symbol.
    bool EncodePiece(int k);

    // The matrix of the last encoded piece.
    bool IsDark(int row, int column) const { return (matrix_[row * kMaxModules + column] & kDarkBit) != 0; }
    bool DataBit(int row, int column) const { return (matrix_[row * kMaxModules + column] & kDataBit) != 0; }
    bool IsReserved(int row, int column) const
    {
        return (matrix_[row * kMaxModules + column] & kReservedBit) != 0;
    }
    // Codewords of the last encoded piece, for checks against the standard's worked examples.
    std::span<const std::uint8_t> DataCodewords() const;
    std::span<const std::uint8_t> EccCodewords() const;
    std::span<const std::uint8_t> Interleaved() const;

    static int CharClassOf(std::string_view bytes, int pos);

private:
    static constexpr std::uint8_t kDataBit = 1;
    static constexpr std::uint8_t kDarkBit = 2;
    static constexpr std::uint8_t kReservedBit = 4;

    void DecodeBinaryEscapes();
    const LevelInfo& Level() const { return Tables().versions[version_].levels[eclevel_]; }

    // Bit stream.
    void StartBitStream(int k);
    void AppendBits(int n, std::uint32_t value);
    int FreeDataBits() const;
    int SegmentBitLength(int mode, int n) const;
    int CharClass(int pos) const;
    int NextSegment(int pos, int& mode) const;
    bool WriteSegment(int mode, int pos, int n);
    bool EncodeAuto();
    bool EncodeFixedMode();
    void Terminate();

    // Codewords and matrix.
    void ComputeErrorCorrection();
    void InterleaveCodewords();
    void PlaceFunctionPatterns();
    void PlaceCodewords();
    void ResetPlacement();
    bool NextModule();
    void SelectMask();
    void ApplyMask(int mask);
    void PlaceFormatAndVersionInfo();

    std::uint8_t& Cell(int row, int column) { return matrix_[row * kMaxModules + column]; }
    void SetFunction(int row, int column, bool dark);

    // Properties.
    std::string code_;
    bool binaryOperation_ = false;
    int mode_ = qrSingle;
    int count_ = 1;
    int column_ = 16;
    int version_ = 1;
    int eclevel_ = 0;
    int emode_ = -1;
    int masktype_ = -1;

    int len_ = 0;
    bool binary_ = false;
    int parity_ = 0;
    int emodeR_ = -1;
    int masktypeR_ = -1;

    // Working state: data bytes (Len bytes, then four zero bytes) and the piece offsets.
    std::vector<std::uint8_t> data_;
    std::array<int, kMaxCount + 1> offsets_{};
    std::array<std::uint8_t, kMaxPieceBytes + 4> piece_{};
    int pieceLen_ = 0;
    std::array<std::uint8_t, kMaxDataCodewords> dataCw_{};
    int byteIndex_ = 0;
    int bitPos_ = 7;
    std::array<std::uint8_t, kMaxCodewords> eccCw_{};
    std::array<std::uint8_t, kMaxCodewords> interleaved_{};
    std::array<std::uint8_t, kMaxModules * kMaxModules> matrix_{};
    // Placement cursor: right column of the current column pair, the side within it, row and direction.
    int pairRight_ = 0;
    int side_ = 0;
    int row_ = 0;
    int direction_ = -1;
};

} // namespace tarvo::qr
