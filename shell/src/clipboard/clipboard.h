#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kolmo::hostops {

// One typed part of a clipboard frame, in frame order.
enum class ClipboardKind : uint8_t {
  Text = 0,  // plain text, UTF-8
  Html = 1,  // HTML, UTF-8
  Svg = 2,   // SVG markup, kept as bytes
  Png = 3,   // PNG image bytes
};

struct ClipboardPart {
  ClipboardKind kind = ClipboardKind::Text;
  std::vector<uint8_t> data;
};

// The record a frame stands for: the last part of each kind wins; no text part means empty text.
struct ClipboardRecord {
  std::string text;
  std::optional<std::string> html;
  std::optional<std::vector<uint8_t>> svg;
  std::optional<std::vector<uint8_t>> png;
};

// Splits a frame (a run of: 1-byte kind, 32-bit little-endian length, that many bytes) into its
// parts, checking every length, the UTF-8 of text and HTML parts and the kinds. On failure
// returns false with the error text in *error and leaves *out empty.
bool parse_clipboard_frame(std::span<const uint8_t> frame, std::vector<ClipboardPart>* out,
                           std::string* error);

// The same check, folded into the record the frame stands for.
bool parse_clipboard_record(std::span<const uint8_t> frame, ClipboardRecord* out,
                            std::string* error);

// The answer of the clipboard_write command on this platform: the parse error of a bad frame,
// else the refusal text (the interface layer then writes the clipboard through its own service).
// Touches no GTK state, so it may run on a worker thread.
std::string clipboard_write(std::span<const uint8_t> frame);

// Returns std::nullopt when `bytes` is well-formed UTF-8, else the decoder's message.
std::optional<std::string> utf8_error(std::span<const uint8_t> bytes);

}  // namespace kolmo::hostops
