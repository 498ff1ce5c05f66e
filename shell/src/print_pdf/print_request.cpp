// Parsing of the print_pdf frame; no GTK involved.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "print_pdf/print_pdf.h"

namespace kolmo::hostops {

namespace {

// A sheet side must be a usable length: a JSON number, finite and above zero.
std::optional<double> sheet_side(const nlohmann::json& header, const char* name) {
  if (!header.is_object()) return std::nullopt;
  auto it = header.find(name);
  if (it == header.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  if (!std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

}  // namespace

bool parse_print_pdf_request(std::span<const uint8_t> bytes, PrintPdfRequest* out,
                             std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (bytes.size() < 4) return fail("print_pdf payload is truncated");
  const uint64_t header_len =
      static_cast<uint64_t>(bytes[0]) | (static_cast<uint64_t>(bytes[1]) << 8) |
      (static_cast<uint64_t>(bytes[2]) << 16) | (static_cast<uint64_t>(bytes[3]) << 24);
  if (header_len > bytes.size() - 4) return fail("print_pdf payload is truncated");
  std::span<const uint8_t> header_bytes = bytes.subspan(4, header_len);

  nlohmann::json header;
  try {
    header = nlohmann::json::parse(header_bytes.begin(), header_bytes.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }

  const auto width = sheet_side(header, "widthMm");
  if (!width) return fail("print_pdf needs widthMm");
  const auto height = sheet_side(header, "heightMm");
  if (!height) return fail("print_pdf needs heightMm");

  PrintPdfRequest request;
  if (header.is_object()) {
    auto it = header.find("title");
    if (it != header.end() && it->is_string()) {
      request.title = it->get<std::string>();
      std::erase(request.title, '\0');
    }
  }
  request.width_mm = *width;
  request.height_mm = *height;
  auto pdf = bytes.subspan(4 + header_len);
  request.pdf.assign(pdf.begin(), pdf.end());
  if (out) *out = std::move(request);
  return true;
}

}  // namespace kolmo::hostops
