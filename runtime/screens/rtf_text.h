// The plain text of a rich-text (RTF) file, as a memo box holds it, and back. The reader keeps what a reader of
// the document sees as text: paragraphs and line breaks become line ends, tabs stay tabs, \uN characters and the
// \'hh bytes of the document's code page (\ansicpgN, or a font's \fcharset) become characters; fonts, colours,
// styles, pictures, headers and other destinations are skipped. The writer makes a minimal document that word
// processors open with the same text.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace tarvo {

// True when the bytes begin like an RTF document ("{\rtf", blanks before it allowed).
bool LooksLikeRtf(QByteArrayView bytes);

// The text of an RTF document, lines ended by "\n" (the last paragraph mark gives no line end of its own).
// Nothing, with *error set, when the bytes are not an RTF document.
std::optional<QString> ReadRtfText(QByteArrayView rtf, QString* error = nullptr);

// An RTF document holding text: one paragraph a line, characters beyond ASCII as \uN followed by a "?" (as an
// escape, \'3f) for readers that do not know it.
QByteArray WriteRtfText(const QString& text);

} // namespace tarvo
