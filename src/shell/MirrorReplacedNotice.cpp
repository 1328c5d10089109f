/*
 * Builds and opens a modal saying damaged local data was replaced. A general paragraph always
 * comes first. Then comes either the export file's native absolute path with a button that opens
 * its folder, or a nothing-pending paragraph when exportFile is empty. The close button closes the
 * modal, and its closed signal deletes it later.
 */
#include "shell/MirrorReplacedNotice.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Modal.h"
#include "shell/AppContext.h"

namespace novaro::shell {

namespace {

// Created without a parent and handed to addContent. Plain-text format keeps a file name from
// being read as rich text, and mouse selection lets the user copy the path.
QLabel* paragraph(const QString& text, const char* name) {
  auto* label = new QLabel(text);
  label->setObjectName(QString::fromLatin1(name));
  label->setProperty("kitText", QStringLiteral("secondary"));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

void showMirrorReplacedNotice(QWidget* anchor, AppContext& ctx, const db::DamagedMirror& damaged) {
  const i18n::Translator& tr = ctx.translator();
  auto* modal = new kit::Modal(anchor, tr.t(QStringLiteral("coachDesktop.mirror.replacedTitle")), kit::Modal::Size::Md);
  modal->setObjectName(QStringLiteral("mirrorReplacedModal"));
  modal->addContent(paragraph(tr.t(QStringLiteral("coachDesktop.mirror.replacedBody")), "mirrorReplacedLabel"));
  if (!damaged.exportFile.isEmpty()) {
    const QFileInfo file(damaged.exportFile);
    modal->addContent(paragraph(tr.t(QStringLiteral("coachDesktop.mirror.replacedExport"),
                                     {{QStringLiteral("file"), QDir::toNativeSeparators(file.absoluteFilePath())}}),
                                "mirrorExportLabel"));
    auto* folder = new kit::Button(tr.t(QStringLiteral("coachDesktop.export.showInFolder")),
                                   kit::Button::Variant::Secondary);
    folder->setObjectName(QStringLiteral("showExportInFolderButton"));
    modal->addFooterWidget(folder);
    const QString dir = file.absolutePath();
    // ctx is captured by reference, so the context must outlive the modal; the folder path is
    // copied.
    QObject::connect(folder, &QPushButton::clicked, modal, [&ctx, dir] { ctx.openLocalPath(dir); });
  } else {
    modal->addContent(paragraph(tr.t(QStringLiteral("coachDesktop.mirror.replacedNothingPending")),
                                "mirrorNothingPendingLabel"));
  }
  auto* close = new kit::Button(tr.t(QStringLiteral("common.close")), kit::Button::Variant::Primary);
  close->setObjectName(QStringLiteral("mirrorReplacedCloseButton"));
  modal->addFooterWidget(close);
  QPointer<kit::Modal> guard(modal);
  // The QPointer check skips the close if the modal has already been destroyed.
  QObject::connect(close, &QPushButton::clicked, modal, [guard] {
    if (guard) guard->close();
  });
  QObject::connect(modal, &kit::Overlay::closed, modal, &QObject::deleteLater);
  modal->open();
}

}  // namespace novaro::shell
