#include "routines/routine_printing.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPageLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace novaro::routines {

std::unique_ptr<QTextDocument> printDocument(const QString& html) {
  auto document = std::make_unique<QTextDocument>();
  document->setHtml(html);
  // What the page's style asks and the text engine does not read from it: the printed
  // body's 20px of inner spacing, and tables across the full width.
  constexpr int kPrintedBodySpacing = 20;
  document->setDocumentMargin(kPrintedBodySpacing);
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    QTextTable* table = QTextCursor(block).currentTable();
    if (!table) continue;
    QTextTableFormat format = table->format();
    if (format.width().type() == QTextLength::PercentageLength) continue;
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    table->setFormat(format);
  }
  return document;
}

void printPage(const QString& html, QPrinter& printer) {
  const auto document = printDocument(html);
  // The page's sizes are screen pixels. Laid out for the printer itself they would be dots of
  // a 1200-dpi device (unreadably small); laid out on a 96-dpi page of the printer's paper,
  // the document is scaled up to the printer's resolution instead.
  constexpr int kScreenDpi = 96;
  constexpr double kInchesPerMetre = 39.37007874;
  QImage reference(1, 1, QImage::Format_RGB32);
  reference.setDotsPerMeterX(qRound(kScreenDpi * kInchesPerMetre));
  reference.setDotsPerMeterY(qRound(kScreenDpi * kInchesPerMetre));
  document->documentLayout()->setPaintDevice(&reference);
  document->setPageSize(printer.pageLayout().paintRectPixels(kScreenDpi).size());
  document->print(&printer);
}

void openPrintDialog(QWidget* parent, const QString& html, bool preview) {
  QPrinter printer(QPrinter::HighResolution);
  if (preview) {
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("printPreviewDialog"));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&html](QPrinter* target) { printPage(html, *target); });
    dialog.exec();
    return;
  }
  QPrintDialog dialog(&printer, parent);
  dialog.setObjectName(QStringLiteral("printDialog"));
  if (dialog.exec() == QDialog::Accepted) printPage(html, printer);
}

}  // namespace novaro::routines
