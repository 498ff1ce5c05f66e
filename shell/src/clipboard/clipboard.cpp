/*
 * Checks clipboard frames and turns them into parts or into one record. A single loop walks the
 * frame, tests each part's length and kind, and passes text and HTML through the UTF-8 check; the
 * record and the write command both build on that loop. Parts are gathered locally and handed over
 * only when the whole frame is good, so a caller never receives half a frame.
 */
#include "clipboard/clipboard.h"

namespace kolmo::hostops {

namespace {

// One kind byte plus four length bytes.
constexpr size_t kPartHeader = 5;

// Needs four readable bytes. Assembling them singly works at any alignment and byte order: 03 01
// 00 00 gives 3 + 256 = 259. The casts keep the top byte's shift out of signed arithmetic.
uint32_t read_u32_le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

std::optional<std::string> utf8_error(std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t need = 0;               // continuation bytes after the lead byte
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b == 0xE0) {
      need = 2, lo = 0xA0;  // no overlong three-byte forms
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      need = 2;
    } else if (b == 0xED) {
      need = 2, hi = 0x9F;  // no surrogates
    } else if (b == 0xF0) {
      need = 3, lo = 0x90;  // no overlong four-byte forms
    } else if (b >= 0xF1 && b <= 0xF3) {
      need = 3;
    } else if (b == 0xF4) {
      need = 3, hi = 0x8F;  // nothing above U+10FFFF
    } else {
      // Reached by stray continuation bytes, by C0 and C1, which could only start overlong forms,
      // and by F5 and above.
      return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(i);
    }
    // Count how many bytes of the sequence are valid, to tell a cut-off sequence at the end
    // from a broken one in the middle.
    size_t good = 1;
    for (size_t k = 0; k < need; ++k) {
      // The end is tested before the value: E2 82 at the end is incomplete, while E2 82 28 is
      // invalid after 2 good bytes and E2 28 after 1.
      if (i + 1 + k >= n) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      }
      const uint8_t c = bytes[i + 1 + k];
      const uint8_t min = k == 0 ? lo : 0x80;
      const uint8_t max = k == 0 ? hi : 0xBF;
      if (c < min || c > max) {
        return "invalid utf-8 sequence of " + std::to_string(good) + " bytes from index " +
               std::to_string(i);
      }
      ++good;
    }
    i += need + 1;
  }
  return std::nullopt;
}

bool parse_clipboard_frame(std::span<const uint8_t> frame, std::vector<ClipboardPart>* out,
                           std::string* error) {
  std::vector<ClipboardPart> parts;
  size_t pos = 0;
  // Both pointers may be null. Clearing *out also drops anything the caller had in it.
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    if (out) out->clear();
    return false;
  };
  // More than 4 bytes means a full header, so the reads and the subtraction below stay in range.
  // An empty frame skips the loop and is valid, with no parts.
  while (frame.size() - pos > 4) {
    const uint8_t kind = frame[pos];
    const uint32_t length = read_u32_le(frame.data() + pos + 1);
    const size_t left = frame.size() - pos - kPartHeader;
    // Comparing with the bytes left avoids adding an unchecked length to pos, which could wrap
    // where size_t has 32 bits. This comes before the kind check, so a cut-off part of unknown
    // kind is reported as truncated.
    if (length > left) return fail("clipboard part is truncated");
    std::span<const uint8_t> body = frame.subspan(pos + kPartHeader, length);
    if (kind > 3) return fail("unknown clipboard part " + std::to_string(kind));
    if (kind <= 1) {
      if (auto bad = utf8_error(body)) return fail(*bad);
    }
    parts.push_back({static_cast<ClipboardKind>(kind), {body.begin(), body.end()}});
    pos += kPartHeader + length;
  }
  // One to four bytes remain, too few for another header.
  if (pos != frame.size()) return fail("clipboard part header is truncated");
  if (out) *out = std::move(parts);
  return true;
}

bool parse_clipboard_record(std::span<const uint8_t> frame, ClipboardRecord* out,
                            std::string* error) {
  std::vector<ClipboardPart> parts;
  // On failure *out keeps its old content here, since only the local list was passed down.
  if (!parse_clipboard_frame(frame, &parts, error)) return false;
  ClipboardRecord record;
  for (auto& part : parts) {
    // No default is needed, because the frame parser has already refused kinds above 3. Each case
    // replaces the earlier value, and an empty HTML part still counts as present.
    switch (part.kind) {
      case ClipboardKind::Text:
        record.text.assign(part.data.begin(), part.data.end());
        break;
      case ClipboardKind::Html:
        record.html.emplace(part.data.begin(), part.data.end());
        break;
      case ClipboardKind::Svg:
        record.svg = std::move(part.data);
        break;
      case ClipboardKind::Png:
        record.png = std::move(part.data);
        break;
    }
  }
  if (out) *out = std::move(record);
  return true;
}

std::string clipboard_write(std::span<const uint8_t> frame) {
  std::string error;
  // A null list asks for the check alone.
  if (!parse_clipboard_frame(frame, nullptr, &error)) return error;
  return "clipboard_write is implemented for macOS and Windows only";
}

}  // namespace kolmo::hostops
