#include "routines/routine_printing.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>

namespace novaro::routines {

std::unique_ptr<QTextDocument> printDocument(const QString& html) {
  auto document = std::make_unique<QTextDocument>();
  document->setHtml(html);
  return document;
}

void printPage(const QString& html, QPrinter& printer) {
  const auto document = printDocument(html);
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
