#include <gtest/gtest.h>

#include "print_pdf/print_pdf.h"

using kolmo::hostops::parse_print_pdf_request;
using kolmo::hostops::PrintPdfRequest;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes frame(const std::string& header, const std::string& pdf = "%PDF-1.4\n") {
  const uint32_t n = static_cast<uint32_t>(header.size());
  Bytes out{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), pdf.begin(), pdf.end());
  return out;
}

}  // namespace

TEST(PrintPdfRequest, ParsesHeaderAndKeepsPdfBytesUntouched) {
  struct Case {
    const char* name;
    std::string header;
    std::string pdf;
    std::string title;
    double width, height;
  };
  const Case cases[] = {
      {"integers", R"({"title":"Plan","widthMm":210,"heightMm":297})", "%PDF-1.4\nbody", "Plan",
       210, 297},
      {"fractions and extra members", R"({"widthMm":210.6,"heightMm":296.6,"pages":3})", "x", "",
       210.6, 296.6},
      {"non-string title", R"({"title":42,"widthMm":1,"heightMm":2})", "", "", 1, 2},
      {"NUL removed from title", R"({"title":"a\u0000b\u0000","widthMm":5,"heightMm":5})", "", "ab",
       5, 5},
      {"pdf bytes with NUL and the header length's own bytes", R"({"widthMm":297,"heightMm":210})",
       std::string("\0\x04\0\0{}", 6), "", 297, 210},
      {"UTF-8 title", R"({"title":"Bahnhof S\u00fcd \u2013 1","widthMm":1,"heightMm":1})", "",
       "Bahnhof S\xC3\xBC"
       "d \xE2\x80\x93 1",
       1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintPdfRequest request;
    std::string error;
    ASSERT_TRUE(parse_print_pdf_request(frame(c.header, c.pdf), &request, &error)) << error;
    EXPECT_EQ(request.title, c.title);
    EXPECT_DOUBLE_EQ(request.width_mm, c.width);
    EXPECT_DOUBLE_EQ(request.height_mm, c.height);
    EXPECT_EQ(request.pdf, Bytes(c.pdf.begin(), c.pdf.end()));
  }
}

TEST(PrintPdfRequest, RejectsBadFrames) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;  // exact text, or a prefix when `prefix` is set
    bool prefix = false;
  };
  Bytes long_header = frame(R"({"widthMm":1,"heightMm":1})", "");
  long_header.pop_back();  // header length now one past the end
  const Case cases[] = {
      {"empty", {}, "print_pdf payload is truncated"},
      {"three bytes", {1, 0, 0}, "print_pdf payload is truncated"},
      {"header longer than the body", long_header, "print_pdf payload is truncated"},
      {"header length near 4 GiB",
       {0xff, 0xff, 0xff, 0xff, '{', '}'},
       "print_pdf payload is truncated"},
      {"empty header is not JSON", frame(""), "[json.exception.parse_error.101]", true},
      {"bad JSON", frame(R"({"widthMm":210,)"), "[json.exception.parse_error.101]", true},
      {"invalid UTF-8 in header", frame("{\"title\":\"\xff\",\"widthMm\":1,\"heightMm\":1}"),
       "[json.exception.parse_error.101]", true},
      {"missing widthMm", frame(R"({"heightMm":297})"), "print_pdf needs widthMm"},
      {"widthMm as a string", frame(R"({"widthMm":"210","heightMm":297})"),
       "print_pdf needs widthMm"},
      {"widthMm null", frame(R"({"widthMm":null,"heightMm":297})"), "print_pdf needs widthMm"},
      {"widthMm boolean", frame(R"({"widthMm":true,"heightMm":297})"), "print_pdf needs widthMm"},
      {"header not an object", frame("[210,297]"), "print_pdf needs widthMm"},
      {"missing heightMm", frame(R"({"widthMm":210})"), "print_pdf needs heightMm"},
      {"heightMm as an object", frame(R"({"widthMm":210,"heightMm":{}})"),
       "print_pdf needs heightMm"},
      {"both missing names width first", frame("{}"), "print_pdf needs widthMm"},
      {"zero width", frame(R"({"widthMm":0,"heightMm":297})"), "print_pdf needs widthMm"},
      {"negative height", frame(R"({"widthMm":210,"heightMm":-297})"), "print_pdf needs heightMm"},
      {"height overflowing a double is the reader's error",
       frame(R"({"widthMm":210,"heightMm":1e999})"), "[json.exception.out_of_range.406]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintPdfRequest request;
    std::string error;
    EXPECT_FALSE(parse_print_pdf_request(c.bytes, &request, &error));
    if (c.prefix) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
  }
}
