#pragma once

// The printed routine on paper: the page the writers produce, laid out by a text
// document and sent through the platform's print or print-preview dialog.

#include <QString>
#include <memory>

class QPrinter;
class QTextDocument;
class QWidget;

namespace novaro::routines {

// The page as a document ready to print.
std::unique_ptr<QTextDocument> printDocument(const QString& html);

// Prints the page on `printer` as it is set up (a PDF file, a device).
void printPage(const QString& html, QPrinter& printer);

// The platform's print dialog, or the print preview, for the page; modal over `parent`.
void openPrintDialog(QWidget* parent, const QString& html, bool preview);

}  // namespace novaro::routines
