#include "clipboard/clipboard.h"

#include <gtest/gtest.h>

#include <initializer_list>

using kolmo::hostops::clipboard_write;
using kolmo::hostops::ClipboardKind;
using kolmo::hostops::ClipboardPart;
using kolmo::hostops::ClipboardRecord;
using kolmo::hostops::parse_clipboard_frame;
using kolmo::hostops::parse_clipboard_record;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes part(uint8_t kind, const Bytes& body) {
  Bytes out{kind, static_cast<uint8_t>(body.size()), static_cast<uint8_t>(body.size() >> 8),
            static_cast<uint8_t>(body.size() >> 16), static_cast<uint8_t>(body.size() >> 24)};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes part(uint8_t kind, const std::string& text) {
  return part(kind, Bytes(text.begin(), text.end()));
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The frame the interface layer writes for {text "a", html "s", svg "s"}.
const Bytes kGolden = {0x00, 0x01, 0x00, 0x00, 0x00, 0x61, 0x01, 0x01, 0x00,
                       0x00, 0x00, 0x73, 0x02, 0x01, 0x00, 0x00, 0x00, 0x73};

}  // namespace

TEST(ClipboardFrame, GoldenFrameDecodesToItsRecord) {
  std::vector<ClipboardPart> parts;
  std::string error;
  ASSERT_TRUE(parse_clipboard_frame(kGolden, &parts, &error)) << error;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].kind, ClipboardKind::Text);
  EXPECT_EQ(parts[1].kind, ClipboardKind::Html);
  EXPECT_EQ(parts[2].kind, ClipboardKind::Svg);

  ClipboardRecord record;
  ASSERT_TRUE(parse_clipboard_record(kGolden, &record, &error)) << error;
  EXPECT_EQ(record.text, "a");
  EXPECT_EQ(record.html, std::optional<std::string>("s"));
  EXPECT_EQ(record.svg, std::optional<Bytes>(Bytes{'s'}));
  EXPECT_FALSE(record.png.has_value());
}

TEST(ClipboardFrame, EveryCutOfTheGoldenFrameFailsWithTheRightText) {
  // Cutting inside a part header leaves 1..4 bytes (header truncated) or a header whose length
  // runs past the end (part truncated); cuts at part boundaries are complete frames.
  for (size_t cut = 0; cut < kGolden.size(); ++cut) {
    Bytes frame(kGolden.begin(), kGolden.begin() + cut);
    const size_t into_part = cut % 6;
    std::string error;
    const bool ok = parse_clipboard_frame(frame, nullptr, &error);
    SCOPED_TRACE("cut at " + std::to_string(cut));
    if (into_part == 0) {
      EXPECT_TRUE(ok) << error;
    } else if (into_part <= 4) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, "clipboard part header is truncated");
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, "clipboard part is truncated");
    }
  }
}

TEST(ClipboardFrame, RecordRules) {
  struct Case {
    const char* name;
    Bytes frame;
    std::string text;
    std::optional<std::string> html;
    std::optional<Bytes> png;
  };
  const Bytes png_bytes = {0x89, 'P', 'N', 'G', 0x00, 0xff};
  const Case cases[] = {
      {"empty frame", {}, "", std::nullopt, std::nullopt},
      {"one empty text part", part(0, std::string()), "", std::nullopt, std::nullopt},
      {"last text wins", join({part(0, "first"), part(0, "second")}), "second", std::nullopt,
       std::nullopt},
      {"last html wins", join({part(1, "<b>1</b>"), part(0, "t"), part(1, "<i>2</i>")}), "t",
       "<i>2</i>", std::nullopt},
      {"png kept as bytes, NUL and high bytes included", join({part(0, "x"), part(3, png_bytes)}),
       "x", std::nullopt, png_bytes},
      {"multi-byte UTF-8 text", part(0, "Gleis \xE2\x80\x93 \xF0\x9F\x9A\x82"),
       "Gleis \xE2\x80\x93 \xF0\x9F\x9A\x82", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClipboardRecord record;
    std::string error;
    ASSERT_TRUE(parse_clipboard_record(c.frame, &record, &error)) << error;
    EXPECT_EQ(record.text, c.text);
    EXPECT_EQ(record.html, c.html);
    EXPECT_EQ(record.png, c.png);
  }
}

TEST(ClipboardFrame, RejectedFrames) {
  struct Case {
    const char* name;
    Bytes frame;
    std::string error;
  };
  const Case cases[] = {
      {"kind 4", part(4, std::string("x")), "unknown clipboard part 4"},
      {"kind 255 after a good part", join({part(0, "ok"), part(255, std::string())}),
       "unknown clipboard part 255"},
      {"length beyond the end is checked before the kind",
       {9, 2, 0, 0, 0, 'a'},
       "clipboard part is truncated"},
      {"length near 4 GiB", {0, 0xff, 0xff, 0xff, 0xff, 'a', 'b'}, "clipboard part is truncated"},
      {"a lone kind byte", {0}, "clipboard part header is truncated"},
      {"4-byte tail after a part", join({part(0, "a"), Bytes{0, 1, 0, 0}}),
       "clipboard part header is truncated"},
      {"lone continuation byte in text", part(0, Bytes{'a', 0x80}),
       "invalid utf-8 sequence of 1 bytes from index 1"},
      {"bad second byte in html", part(1, Bytes{0xE2, 0x28, 0xA1}),
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"bad third byte", part(0, Bytes{'x', 0xE2, 0x82, 0x28}),
       "invalid utf-8 sequence of 2 bytes from index 1"},
      {"cut-off sequence at the end", part(0, Bytes{'x', 'y', 0xF0, 0x9F, 0x9A}),
       "incomplete utf-8 byte sequence from index 2"},
      {"overlong slash", part(0, Bytes{0xC0, 0xAF}),
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"encoded surrogate", part(1, Bytes{0xED, 0xA0, 0x80}),
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"above U+10FFFF", part(0, Bytes{0xF4, 0x90, 0x80, 0x80}),
       "invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ClipboardPart> parts{{ClipboardKind::Png, {1}}};
    std::string error;
    EXPECT_FALSE(parse_clipboard_frame(c.frame, &parts, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(parts.empty());
    // The command answers the parse error itself.
    EXPECT_EQ(clipboard_write(c.frame), c.error);
  }
}

TEST(ClipboardFrame, SvgAndPngPartsAreNotCheckedAsText) {
  const Bytes frame = join({part(2, Bytes{0xff, 0xfe}), part(3, Bytes{0xC0, 0x80})});
  std::string error;
  EXPECT_TRUE(parse_clipboard_frame(frame, nullptr, &error)) << error;
}

TEST(ClipboardWrite, ValidFramesAreRefusedOnThisPlatform) {
  for (const Bytes& frame : {Bytes{}, kGolden}) {
    EXPECT_EQ(clipboard_write(frame), "clipboard_write is implemented for macOS and Windows only");
  }
}
