/*
 * Builds and drives one window's update modal. The constructor creates every section (versions
 * with the mark, release notes, download progress, install spinner, failure alert, package note)
 * and the footer buttons once, then hands all decisions to the controller. Each `changed` signal
 * calls render(), which reads the controller's state and shows or hides sections, enables buttons,
 * moves the focus, and opens or closes the overlay. applyScheme() rebuilds the style sheet and the
 * coloured pixmaps whenever the dialog or its parent window changes palette or style.
 * retranslate() resets the fixed texts and re-renders, because the version and progress texts
 * depend on the state.
 */
#include "shell/UpdateDialog.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Icons.h"
#include "kit/Theme.h"
#include "shell/Spinner.h"
#include "shell/UpdateController.h"
#include "shell/update_manifest.h"
#include "lib/util/Detached.h"
#include "lib/util/Logging.h"

namespace novaro::shell {

namespace {

// Side of the mark in logical pixels. It is also the fixed size of the icon label, so the pixmap
// fills that label exactly.
constexpr int kIconSize = 48;

using Status = UpdateDialogState::Status;

// Every selector matches an object name set in the constructor, so renaming one of those objects
// silently drops its styling. The alert and package-note fills mix the surface colour towards
// danger or primary with a larger weight in a dark scheme (0.2 rather than 0.1 or 0.08). Their
// borders use 0.35 in both schemes.
QString dialogStyleSheet(const kit::Theme& theme) {
  const auto& t = theme.tokens();
  const QColor surface = QColor::fromString(t.surface);
  const QString alertBg = kit::Theme::mix(surface, QColor::fromString(t.danger), theme.isDark() ? 0.2 : 0.1).name();
  const QString alertBorder = kit::Theme::mix(surface, QColor::fromString(t.danger), 0.35).name();
  QString s;
  s += u"QLabel#updateAvailableLabel { font-size: 15px; font-weight: 600; color: " % t.text % u"; }\n";
  s += u"QLabel#updateWhatsNewLabel { font-size: 14px; font-weight: 600; color: " % t.text % u"; }\n";
  s += u"QScrollArea#updateNotesScrollArea { background: " % t.background % u"; border: 1px solid " % t.border %
       u"; border-radius: 8px; }\n";
  s += u"QWidget#updateNotesList { background: transparent; }\n";
  s += u"QWidget#updateNotesList QLabel { font-size: 14px; color: " % t.text % u"; }\n";
  s += u"QProgressBar#updateProgressBar { background: " % t.border % u"; border: none; border-radius: 4px; }\n";
  s += u"QProgressBar#updateProgressBar::chunk { background: " % t.primary % u"; border-radius: 4px; }\n";
  s += u"QFrame#updateErrorAlert { background: " % alertBg % u"; border: 1px solid " % alertBorder %
       u"; border-radius: 8px; }\n";
  s += u"QFrame#updateErrorAlert QLabel { background: transparent; border: none; font-size: 14px; color: " %
       t.dangerFg % u"; }\n";
  const QColor primary = QColor::fromString(t.primary);
  s += u"QFrame#updatePackageNote { background: " % kit::Theme::mix(surface, primary, theme.isDark() ? 0.2 : 0.08).name() %
       u"; border: 1px solid " % kit::Theme::mix(surface, primary, 0.35).name() % u"; border-radius: 8px; }\n";
  s += u"QFrame#updatePackageNote QLabel { background: transparent; border: none; font-size: 14px; color: " % t.text %
       u"; }\n";
  return s;
}

// The primary colour's disc with the download arrow in it.
QPixmap updateMark(const kit::Theme& theme, qreal dpr) {
  const auto& t = theme.tokens();
  const QColor primary = QColor::fromString(t.primary);
  const QColor disc = kit::Theme::mix(QColor::fromString(t.surface), primary, theme.isDark() ? 0.25 : 0.15);
  // The pixmap is allocated in device pixels (48 × 2 = 96 square at a ratio of 2). Setting the
  // ratio lets the painting below use logical coordinates from 0 to 48.
  QPixmap pixmap(QSize(kIconSize, kIconSize) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(disc);
  painter.drawEllipse(QRectF(0, 0, kIconSize, kIconSize));
  const int glyph = 24;
  const QPixmap arrow = kit::Icons::pixmap(u"download", primary, QSize(glyph, glyph), dpr);
  // Centres the 24-pixel glyph: (48 − 24) / 2 = 12 from the left and from the top.
  painter.drawPixmap(QPointF((kIconSize - glyph) / 2.0, (kIconSize - glyph) / 2.0), arrow);
  return pixmap;
}

// Plain text means version strings and release notes are shown as typed and never interpreted as
// markup. Word wrap is what makes the notes' height depend on the width in renderNotes().
QLabel* plainLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// Sections are added in the order they appear from top to bottom. All of them start without text
// until retranslate() runs at the end. That final call also runs render(), so a dialog built while
// the state is already open opens at once.
UpdateDialog::UpdateDialog(UpdateController& controller, i18n::Translator& translator, QWidget* anchor)
    : kit::Modal(anchor, QString(), Size::Md), m_controller(controller), m_translator(translator) {
  setObjectName(QStringLiteral("updateDialogOverlay"));
  // Closing is the controller's decision: it refuses while busy.
  setClosesOnRequest(false);
  // While busy every button is off; the panel then holds the focus so Escape still reaches the dialog.
  panel()->setFocusPolicy(Qt::ClickFocus);

  auto* intro = new QWidget;
  intro->setObjectName(QStringLiteral("updateIntro"));
  auto* introLayout = new QHBoxLayout(intro);
  introLayout->setContentsMargins(0, 0, 0, 0);
  introLayout->setSpacing(kit::rem(1));
  m_icon = new QLabel(intro);
  m_icon->setObjectName(QStringLiteral("updateIconLabel"));
  m_icon->setFixedSize(kIconSize, kIconSize);
  introLayout->addWidget(m_icon, 0, Qt::AlignTop);
  auto* versions = new QVBoxLayout;
  versions->setSpacing(kit::rem(0.25));
  m_available = plainLabel("updateAvailableLabel", intro);
  m_current = plainLabel("updateCurrentVersionLabel", intro);
  m_current->setProperty("kitText", QStringLiteral("secondary"));
  versions->addWidget(m_available);
  versions->addWidget(m_current);
  introLayout->addLayout(versions, 1);
  addContent(intro);

  m_notesSection = new QWidget;
  m_notesSection->setObjectName(QStringLiteral("updateNotesSection"));
  auto* notesLayout = new QVBoxLayout(m_notesSection);
  notesLayout->setContentsMargins(0, 0, 0, 0);
  notesLayout->setSpacing(kit::rem(0.5));
  m_whatsNew = plainLabel("updateWhatsNewLabel", m_notesSection);
  notesLayout->addWidget(m_whatsNew);
  m_notesScroll = new QScrollArea(m_notesSection);
  m_notesScroll->setObjectName(QStringLiteral("updateNotesScrollArea"));
  // A resizable widget with the horizontal bar off keeps the list as wide as the viewport, so long
  // notes wrap instead of scrolling sideways.
  m_notesScroll->setWidgetResizable(true);
  m_notesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("updateNotesList"));
  m_notesList = new QVBoxLayout(list);
  m_notesList->setContentsMargins(kit::rem(0.75), kit::rem(0.5), kit::rem(0.75), kit::rem(0.5));
  m_notesList->setSpacing(kit::rem(0.25));
  m_notesScroll->setWidget(list);
  notesLayout->addWidget(m_notesScroll);
  addContent(m_notesSection);

  m_progressSection = new QWidget;
  m_progressSection->setObjectName(QStringLiteral("updateProgressSection"));
  auto* progressLayout = new QVBoxLayout(m_progressSection);
  progressLayout->setContentsMargins(0, 0, 0, 0);
  progressLayout->setSpacing(kit::rem(0.5));
  m_progressText = plainLabel("updateProgressLabel", m_progressSection);
  m_progressText->setProperty("kitText", QStringLiteral("secondary"));
  m_progressBar = new QProgressBar(m_progressSection);
  m_progressBar->setObjectName(QStringLiteral("updateProgressBar"));
  // Matches progressValue(): a percentage from 0 to 100, or 40 as an activity mark when the total
  // is unknown.
  m_progressBar->setRange(0, 100);
  m_progressBar->setTextVisible(false);
  m_progressBar->setFixedHeight(8);
  progressLayout->addWidget(m_progressText);
  progressLayout->addWidget(m_progressBar);
  addContent(m_progressSection);

  m_installingSection = new QWidget;
  m_installingSection->setObjectName(QStringLiteral("updateInstallingSection"));
  auto* installingLayout = new QHBoxLayout(m_installingSection);
  installingLayout->setContentsMargins(0, 0, 0, 0);
  installingLayout->setSpacing(kit::rem(0.5));
  m_spinner = new Spinner(m_installingSection);
  m_spinner->setObjectName(QStringLiteral("updateInstallingSpinner"));
  m_spinner->setFixedSize(24, 24);
  m_installingText = plainLabel("updateInstallingLabel", m_installingSection);
  m_installingText->setProperty("kitText", QStringLiteral("secondary"));
  installingLayout->addWidget(m_spinner);
  installingLayout->addWidget(m_installingText, 1);
  addContent(m_installingSection);

  auto* alert = new QFrame;
  alert->setObjectName(QStringLiteral("updateErrorAlert"));
  alert->setAccessibleDescription(QStringLiteral("alert"));
  auto* alertLayout = new QHBoxLayout(alert);
  alertLayout->setContentsMargins(kit::rem(0.75), kit::rem(0.625), kit::rem(0.75), kit::rem(0.625));
  alertLayout->setSpacing(kit::rem(0.5));
  m_errorIcon = new QLabel(alert);
  m_errorIcon->setObjectName(QStringLiteral("updateErrorIconLabel"));
  m_errorIcon->setFixedSize(18, 18);
  m_errorText = plainLabel("updateErrorLabel", alert);
  alertLayout->addWidget(m_errorIcon, 0, Qt::AlignTop);
  alertLayout->addWidget(m_errorText, 1);
  m_errorAlert = alert;
  addContent(m_errorAlert);

  // A package install is updated by the system's package tools: this note takes the place of
  // the download.
  auto* note = new QFrame;
  note->setObjectName(QStringLiteral("updatePackageNote"));
  auto* noteLayout = new QHBoxLayout(note);
  noteLayout->setContentsMargins(kit::rem(0.75), kit::rem(0.625), kit::rem(0.75), kit::rem(0.625));
  noteLayout->setSpacing(kit::rem(0.5));
  m_packageIcon = new QLabel(note);
  m_packageIcon->setObjectName(QStringLiteral("updatePackageIconLabel"));
  m_packageIcon->setFixedSize(18, 18);
  m_packageText = plainLabel("updatePackageLabel", note);
  // Selectable, so the instructions for the system's package tools can be copied.
  m_packageText->setTextInteractionFlags(Qt::TextSelectableByMouse);
  noteLayout->addWidget(m_packageIcon, 0, Qt::AlignTop);
  noteLayout->addWidget(m_packageText, 1);
  m_packageNote = note;
  addContent(m_packageNote);

  m_later = new kit::Button(QString(), kit::Button::Variant::Outline);
  m_later->setObjectName(QStringLiteral("updateLaterButton"));
  m_install = new kit::Button(QString(), kit::Button::Variant::Primary);
  m_install->setObjectName(QStringLiteral("updateInstallButton"));
  m_retry = new kit::Button(QString(), kit::Button::Variant::Primary);
  m_retry->setObjectName(QStringLiteral("updateRetryButton"));
  addFooterWidget(m_later);
  addFooterWidget(m_install);
  addFooterWidget(m_retry);
  // The default only; render() switches it to "Later" for a package install, where the install
  // button is hidden.
  setInitialFocus(m_install);

  // "Later" and every overlay close request only ask the controller. The dialog itself closes in
  // render() once the state returns to Idle, so a refusal while busy leaves it open.
  connect(m_later, &QPushButton::clicked, this, [this] { m_controller.close(); });
  connect(m_install, &QPushButton::clicked, this, &UpdateDialog::startInstall);
  // Install and Retry share the same slot.
  connect(m_retry, &QPushButton::clicked, this, &UpdateDialog::startInstall);
  connect(this, &Overlay::closeRequested, this, [this] { m_controller.close(); });
  // The controller's state is the single source of what is shown.
  connect(&m_controller, &UpdateController::changed, this, &UpdateDialog::render);
  connect(&m_translator, &i18n::Translator::languageChanged, this, &UpdateDialog::retranslate);

  // Palette and style changes of the parent are caught here because the overlay's own palette does
  // not follow the window's scheme.
  parentWidget()->installEventFilter(this);
  applyScheme();
  retranslate();
}

// The task is started without being awaited, so the click handler returns at once. Progress,
// success and failure then arrive through `changed` and render().
void UpdateDialog::startInstall() {
  // The controller reports every failure through its state and guards itself after each wait.
  util::startDetached(m_controller.install(), log::errors(), "update install failed:");
}

void UpdateDialog::changeEvent(QEvent* event) {
  kit::Modal::changeEvent(event);
  // The guard skips the StyleChange that applyScheme() itself causes; without it, setting the
  // style sheet would re-enter applyScheme().
  if (!m_applyingScheme && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
    applyScheme();
}

bool UpdateDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && !m_applyingScheme &&
      (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
    applyScheme();
  return kit::Modal::eventFilter(watched, event);
}

void UpdateDialog::applyScheme() {
  // Setting the style sheet sends a StyleChange of its own.
  m_applyingScheme = true;
  // The window carries the scheme; an overlay's own palette does not follow it.
  const kit::Theme theme = kit::Theme::of(*window());
  setStyleSheet(dialogStyleSheet(theme));
  // The pixmaps are painted with the scheme's colours at the current device pixel ratio, so they
  // have to be rebuilt on every scheme change.
  const qreal dpr = devicePixelRatioF();
  m_icon->setPixmap(updateMark(theme, dpr));
  m_errorIcon->setPixmap(
      kit::Icons::pixmap(u"circle-x", QColor::fromString(theme.tokens().dangerFg), QSize(18, 18), dpr));
  m_packageIcon->setPixmap(kit::Icons::pixmap(u"info", QColor::fromString(theme.tokens().primary), QSize(18, 18), dpr));
  m_install->setLeadingIcon(kit::Icons::icon(u"download", u"--color-on-primary", theme));
  m_retry->setLeadingIcon(kit::Icons::icon(u"refresh-cw", u"--color-on-primary", theme));
  m_applyingScheme = false;
}

// Only texts that do not depend on the state are set here. The calls to render() and renderNotes()
// at the end rebuild the version and progress texts in the new language.
void UpdateDialog::retranslate() {
  setTitle(m_translator.t(QStringLiteral("updater.title")));
  setCloseLabel(m_translator.t(QStringLiteral("common.close")));
  m_whatsNew->setText(m_translator.t(QStringLiteral("updater.whatsNew")));
  m_installingText->setText(m_translator.t(QStringLiteral("updater.installing")));
  m_errorText->setText(m_translator.t(QStringLiteral("updater.installFailed")));
  m_packageText->setText(m_translator.t(QStringLiteral("updater.packageManaged")));
  m_later->setText(m_translator.t(QStringLiteral("updater.later")));
  m_install->setText(m_translator.t(QStringLiteral("updater.installAndRestart")));
  m_retry->setText(m_translator.t(QStringLiteral("updater.retry")));
  render();
}

void UpdateDialog::renderNotes() {
  const QString notes = m_controller.state().offer ? m_controller.state().offer->body : QString();
  // Rows are rebuilt only when the notes text changed or the list is still empty. Example: on the
  // first call with no offer, both strings are empty, but the count is 0, so the code still runs,
  // adds the stretch, and hides the section. Later calls with the same text return here.
  if (notes == m_renderedNotes && m_notesList->count() > 0) return;
  m_renderedNotes = notes;
  // Empties the layout, including the trailing stretch. That item has no widget, so deleting its
  // null widget does nothing.
  while (QLayoutItem* item = m_notesList->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // One bulleted row is created per item returned.
  const QStringList items = releaseNoteItems(notes);
  QWidget* list = m_notesScroll->widget();
  for (const QString& text : items) {
    auto* row = new QWidget(list);
    row->setObjectName(QStringLiteral("updateNoteRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(kit::rem(0.5));
    auto* bullet = new QLabel(QStringLiteral("•"), row);
    bullet->setObjectName(QStringLiteral("updateNoteBulletLabel"));
    bullet->setAccessibleName(QString());
    auto* label = plainLabel("updateNoteLabel", row);
    label->setText(text);
    rowLayout->addWidget(bullet, 0, Qt::AlignTop);
    rowLayout->addWidget(label, 1);
    m_notesList->addWidget(row);
  }
  m_notesList->addStretch(1);
  // With no items, the whole "What's new" block is hidden.
  m_notesSection->setVisible(!items.isEmpty());
  // As tall as the notes up to a limit; longer notes scroll.
  const int frame = 2 * m_notesScroll->frameWidth();
  const int width = maxWidth(size()) - 2 * kit::rem(1.5) - frame;
  // The rows hold word-wrapped labels, so their height depends on the width. The height is asked
  // for at the width the panel can give.
  const int wanted = m_notesList->hasHeightForWidth() ? m_notesList->totalHeightForWidth(width)
                                                      : m_notesList->totalSizeHint().height();
  // Example: notes needing 90 pixels with a 1-pixel frame get 90 + 2 = 92. Notes taller than
  // kit::rem(10) are capped at that height and scroll.
  m_notesScroll->setFixedHeight(qMin(wanted + frame, kit::rem(10)));
}

// Runs on every `changed` signal, after each retranslation, and once at construction. Each widget
// is set from the state alone, so calling it repeatedly is harmless.
void UpdateDialog::render() {
  const UpdateDialogState& state = m_controller.state();
  const bool package = state.isPackageOffer();
  // Without an offer, the version labels keep their last text.
  if (state.offer) {
    m_available->setText(m_translator.t(
        package ? QStringLiteral("updater.availableFromPackage") : QStringLiteral("updater.available"),
        {{QStringLiteral("version"), state.offer->version}}));
    m_current->setText(m_translator.t(QStringLiteral("updater.currentVersion"),
                                      {{QStringLiteral("version"), state.offer->currentVersion}}));
  }
  renderNotes();

  const bool busy = state.isBusy();
  const bool failed = state.status == Status::Error;
  m_progressSection->setVisible(state.status == Status::Downloading);
  if (state.status == Status::Downloading) {
    // When no total is known, the bar sits at 40 and the label below shows the text without a
    // percentage.
    m_progressBar->setValue(state.progressValue());
    m_progressText->setText(
        state.hasPercent()
            ? m_translator.t(QStringLiteral("updater.downloadingPercent"),
                             {{QStringLiteral("percent"), state.progressValue()}})
            : m_translator.t(QStringLiteral("updater.downloading")));
    // Screen readers get the same text as the label above the bar.
    m_progressBar->setAccessibleName(m_progressText->text());
  }
  m_installingSection->setVisible(state.status == Status::Installing);
  m_errorAlert->setVisible(failed);

  // Keep the focus in the dialog when the buttons holding it turn off.
  if (busy && isOpen()) {
    QWidget* focused = QApplication::focusWidget();
    // The focus is moved to the panel, which accepts focus from the constructor, before the
    // buttons are disabled below. Otherwise Qt would pass the focus on by itself, possibly out of
    // the dialog.
    if (!focused || !panel()->isAncestorOf(focused) || focused == m_later || focused == m_install ||
        focused == m_retry || focused == closeButton())
      panel()->setFocus(Qt::OtherFocusReason);
  }
  // While busy, "Later" and the close button are off; the install button stays visible but shows
  // its loading state instead.
  m_later->setEnabled(!busy);
  closeButton()->setEnabled(!busy);
  m_packageNote->setVisible(package);
  // Nothing to download on a package install: closing is the one thing to do.
  m_later->setVariant(package ? kit::Button::Variant::Primary : kit::Button::Variant::Outline);
  setInitialFocus(package ? static_cast<QWidget*>(m_later) : m_install);
  // After a failure, Retry takes the install button's place. A package install shows neither
  // button.
  m_install->setVisible(!failed && !package);
  m_install->setLoading(busy);
  m_retry->setVisible(failed);
  // If the focus was parked on the panel during the busy phase, it moves to Retry, so the keyboard
  // can act on the failure at once.
  if (failed && isOpen() && QApplication::focusWidget() == panel()) m_retry->setFocus(Qt::OtherFocusReason);

  // The overlay opens and closes only here, following the state.
  if (state.isOpen() && !isOpen()) {
    open();
  } else if (!state.isOpen() && isOpen()) {
    close();
  }
  // Runs after the visibility changes above so the panel's layout follows the sections now shown.
  relayout();
}

}  // namespace novaro::shell
