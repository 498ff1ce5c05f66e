#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kolmo::hostops {

// The raw body of print_pdf: a 32-bit little-endian header length H, H bytes of UTF-8 JSON
// {"title"?, "widthMm", "heightMm"}, then the PDF file's bytes.
struct PrintPdfRequest {
  std::string title;  // job name; NUL characters removed, empty when missing or not a string
  double width_mm = 0;
  double height_mm = 0;
  std::vector<uint8_t> pdf;  // passed on unexamined
};

// Parses the raw frame; on failure returns false with the error text in *error.
bool parse_print_pdf_request(std::span<const uint8_t> bytes, PrintPdfRequest* out,
                             std::string* error);

// Runs the whole print on the GTK main thread (call it there): writes the PDF to a freshly
// created temporary file, shows the print dialog with the sheet's paper and orientation as a
// modal child of `parent` (may be null), remembers the confirmed settings for the next print,
// sends the file to the chosen printer, and deletes the temporary file. `done` is called exactly
// once, always later from the main loop (never from inside this call): std::nullopt when the
// dialog ended without error (printed, cancelled or closed), else the error text.
void print_pdf(GtkWindow* parent, PrintPdfRequest request,
               std::function<void(std::optional<std::string> error)> done);

// For integration tests only: with hooks set, the dialog is built but never shown. Instead it
// is cancelled (when `cancel` is set or no file is given), or confirmed with GTK's
// print-to-file printer writing the job to `print_to_file`.
struct PrintTestHooks {
  std::optional<std::string> print_to_file;
  bool cancel = false;
};
void set_print_test_hooks(std::optional<PrintTestHooks> hooks);

}  // namespace kolmo::hostops
