// One description per word-frame message, written once for both directions: the builders (word_frame.cpp) write a
// message by walking its description with a FrameWriter, the decoders (word_frame_decoder.cpp) read one by walking
// the same description with a FrameReader. A description names, in wire order, the command word and every part
// behind it:
//
//   Command(c)         the command word; it and every word after it go into the check unless said otherwise
//   Twice()            the command word once more (the paired messages, which carry no check)
//   Word(f)            one word
//   Spare()            a word that is always 0 and stays out of the check
//   Area(f)            a block's area: below the receiver's number of areas
//   Count(v, most)     the element count of the variable part v further on; at most `most` (a number, or a field
//                      of the receiver's BlockLimits); a builder cuts v there
//   Address(f, size)   a block's start: start + count within the receiver's area of that size
//   ListWords(v, most) the word count of the entry list v further on: whole entries only, and the lists of one
//                      message at most `most` words together
//   Run(v)             the variable part counted before: words, entries or bytes (bytes stay out of the check)
//   Body(a), Words(a)  a fixed run of bytes travelling as little-endian word pairs, or of words
//   Check()            the closing check word: the XOR of every word before it
//   HeaderCheck()      a check over the header alone: the rest is read only behind a good one
//   Line(s)            a text line up to its LF, written with CR LF
//   Raw(b)             bytes as they stand, as many as the receiver has asked for
//
// A receiver reads a message whole before it acts on it. Area, Count and Address go into what it reports of a
// dropped message; a message outside its limits, with a bad check or a malformed list is dropped in that order
// of precedence, except that a failed header check ends the message at once.
#pragma once

#include "protocol/word_frame.h"
#include "protocol/word_frame_decoder.h"

namespace tarvo::wire::frames {

// ---- Client to server -----------------------------------------------------------------------------------------

template <class Io>
void Describe(Io& io, TransferRequest&)
{
    io.Command(Cmd::TransferRequest);
    io.Twice();
}

template <class Io>
void Describe(Io& io, TransferAck&)
{
    io.Command(Cmd::TransferAck);
    io.Twice();
}

// The server answers with exactly `length` raw bytes; the request itself has no check.
template <class Io>
void Describe(Io& io, ChunkRequest& m)
{
    io.Command(Cmd::ChunkRequest);
    io.Word(m.length);
}

template <class Io>
void Describe(Io& io, PageNotice& m)
{
    io.Command(Cmd::PageNotice);
    io.Word(m.page);
    io.Check();
}

template <class Io>
void Describe(Io& io, InformationId& m)
{
    io.Command(Cmd::InformationId);
    io.Word(m.page);
    io.Word(m.id);
    io.Check();
}

template <class Io>
void Describe(Io& io, TimePulse& m)
{
    io.Command(Cmd::TimePulse);
    io.Word(m.pageAndId);
    io.Word(m.hour);
    io.Word(m.minute);
    io.Check();
}

// The check covers the three header words; the text behind it may have an odd length.
template <class Io>
void Describe(Io& io, MemoText& m)
{
    io.Command(Cmd::MemoText);
    io.Word(m.memoId);
    io.Count(m.text, kMaxMemoBytes);
    io.HeaderCheck();
    io.Run(m.text);
}

template <class Io>
void Describe(Io& io, ExtendSettings& m)
{
    io.Command(Cmd::ExtendSettings);
    io.Body(m.body);
    io.Check();
}

// The link-1 entries come first; every entry is four words.
template <class Io>
void Describe(Io& io, ReadScheme& m)
{
    io.Command(Cmd::ReadScheme);
    io.Spare();
    io.ListWords(m.link1, kMaxReadSchemeWords);
    io.ListWords(m.link2, kMaxReadSchemeWords);
    io.Run(m.link1);
    io.Run(m.link2);
    io.Check();
}

template <class Io>
void Describe(Io& io, LinkConfig& m)
{
    io.Command(Cmd::LinkConfig);
    io.Body(m.block);
    io.Check();
}

template <class Io>
void Describe(Io& io, PanelQuery&)
{
    io.Command(Cmd::PanelQuery);
    io.Twice();
}

template <class Io>
void Describe(Io& io, DownloadStart& m)
{
    io.Command(Cmd::DownloadStart);
    io.Word(m.initialise);
    io.Check();
}

template <class Io>
void Describe(Io& io, CurveRequest& m)
{
    io.Command(Cmd::CurveRequest);
    io.Words(m.words);
    io.Check();
}

// What a panel download brings between its messages, when the server has asked for it.
template <class Io>
void Describe(Io& io, PanelHeaderLine& m)
{
    io.Line(m.line);
}

template <class Io>
void Describe(Io& io, PanelFileBytes& m)
{
    io.Raw(m.data);
}

// ---- Both ways ------------------------------------------------------------------------------------------------

template <class Io, class Block>
void DescribeBlock(Io& io, std::uint16_t command, int BlockLimits::*areaSize, Block& m)
{
    io.Command(command);
    io.Area(m.area);
    io.Count(m.words, &BlockLimits::maxWords);
    io.Address(m.address, areaSize);
    io.Run(m.words);
    io.Check();
}

template <class Io>
void Describe(Io& io, WordBlock& m)
{
    DescribeBlock(io, Cmd::WordBlock, &BlockLimits::wordAreaSize, m);
}

template <class Io>
void Describe(Io& io, BitBlock& m)
{
    DescribeBlock(io, Cmd::BitBlock, &BlockLimits::bitAreaSize, m);
}

// ---- Server to client -----------------------------------------------------------------------------------------

// "%d|%s": size and bare file name; the file's bytes follow as chunks the client asks for.
template <class Io>
void Describe(Io& io, FileHeader& m)
{
    io.Command(Cmd::FileHeader);
    io.Line(m.line);
}

template <class Io>
void Describe(Io& io, FileChunk& m)
{
    io.Raw(m.data);
}

template <class Io>
void Describe(Io& io, TransferEnd&)
{
    io.Command(Cmd::TransferEnd);
    io.Twice();
}

template <class Io>
void Describe(Io& io, PageChange& m)
{
    io.Command(Cmd::PageChange);
    io.Word(m.page);
    io.Check();
}

template <class Io>
void Describe(Io& io, PortError& m)
{
    io.Command(Cmd::PortError);
    io.Word(m.port);
    io.Check();
}

// ---- Server to a panel runtime (written only: a runtime drops these words) -------------------------------------

template <class Io>
void Describe(Io& io, ListRowDelete& m)
{
    io.Command(Cmd::ListRowDelete);
    io.Word(m.listKind);
    io.Word(m.pageAndList);
    io.Word(m.rowId & 0xFFFF);
    io.Word(m.rowId >> 16);
    io.Check();
}

template <class Io>
void Describe(Io& io, ListRowAdd& m)
{
    io.Command(Cmd::ListRowAdd);
    io.Word(m.listKind);
    io.Word(m.pageAndList);
    io.Count(m.text, kMaxRowTextWords);
    io.Run(m.text);
    io.Check();
}

template <class Io>
void Describe(Io& io, ListClear& m)
{
    io.Command(Cmd::ListClear);
    io.Word(m.listKind);
    io.Word(m.pageAndList);
    io.Check();
}

template <class Io>
void Describe(Io& io, CurveData& m)
{
    io.Command(Cmd::CurveData);
    io.Word(m.channel);
    io.Count(m.body, kMaxCurveDataWords);
    io.Run(m.body);
    io.Check();
}

// ---- What each side reads by command word ---------------------------------------------------------------------

template <class... Messages>
struct FrameList {};

using ServerBoundFrames = FrameList<TransferRequest, ChunkRequest, TransferAck, PageNotice, InformationId, TimePulse,
                                    WordBlock, BitBlock, MemoText, ExtendSettings, ReadScheme, LinkConfig, PanelQuery,
                                    DownloadStart, CurveRequest>;
using ClientBoundFrames = FrameList<FileHeader, TransferEnd, WordBlock, BitBlock, PageChange, PortError>;

} // namespace tarvo::wire::frames
