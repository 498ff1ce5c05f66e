#pragma once
// Pieces of the print flow that tests reach directly. All of them run on the main thread.

#include <gtk/gtk.h>

#include "print_pdf/print_pdf.h"

namespace kolmo::hostops::detail {

// The standard paper within 1 mm of the sheet (short side against width, long side against
// height, first in GTK's list order), else a custom paper "kolmo" of short x long mm.
// The caller owns the result (gtk_paper_size_free).
GtkPaperSize* match_paper_size(double width_mm, double height_mm);

// That paper, landscape when the sheet is wider than high. The caller owns the result.
GtkPageSetup* make_page_setup(double width_mm, double height_mm);

// The settings a new dialog starts from: a copy of the remembered ones (or new settings) with
// the job's paper and orientation, and "Print to File" proposing the job's title as a PDF in
// the folder of the last file printed to, else the user's documents folder, else the home
// folder. The caller owns the result.
GtkPrintSettings* initial_print_settings(GtkPageSetup* page_setup, const std::string& title = "");

// The name "Print to File" proposes for a job: its title made a file name (separators and
// control characters become "_", surrounding blanks and dots go), with ".pdf"; "plan.pdf" for an
// empty title.
std::string print_file_name(const std::string& title);

// The settings kept from the last dialog confirmed with a printer, or null. Not a new reference.
GtkPrintSettings* remembered_print_settings();
void forget_print_settings();

// Writes `pdf` to a new file "kolmo-print-XXXXXX.pdf" (exclusive, mode 0600) in `folder`.
// Returns the path, or std::nullopt with "could not write {path}: {reason}" in *error.
std::optional<std::string> write_temporary_pdf(const std::string& folder,
                                               std::span<const uint8_t> pdf, std::string* error);

}  // namespace kolmo::hostops::detail
