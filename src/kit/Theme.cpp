/*
 * Turns the ColorTokens of the light or dark scheme into Qt colours, a QPalette and one
 * application style sheet. The scheme comes from the constructor flag, or from how light a
 * palette's Window colour is. badgeColours and buttonColours hand painted code the same colours
 * that the style sheet gives widgets through their kitBadge and kitVariant properties. apply
 * installs both the palette and the style sheet on the application or on a single window.
 */
#include "kit/Theme.h"

#include <QApplication>
#include <QWidget>

namespace novaro::kit {

namespace {

QString css(const QColor& color) {
  // Opaque colours are written as #rrggbb and translucent ones as #aarrggbb, both of which the
  // style sheet parser reads.
  return color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb);
}

// For example, px(0.5) gives rem(0.5) pixels followed by the unit "px".
QString px(double remValue) { return QString::number(rem(remValue)) + u"px"; }

}  // namespace

Theme::Theme(bool darkMode)
    : m_dark(darkMode), m_tokens(&ColorTokens::forScheme(darkMode)) {}

Theme Theme::of(const QWidget& widget) {
  // The window's palette: an overlay's own may be reshaped by its style rules (a
  // transparent backdrop), which says nothing about the scheme.
  const QWidget* window = widget.window();
  // window() returns the widget itself when it is top-level; the fallback covers a null result.
  return fromPalette((window ? window : &widget)->palette());
}

// Lightness below 128 selects the dark scheme. A #202020 window has lightness 32, so it is dark.
Theme Theme::fromPalette(const QPalette& palette) { return Theme(palette.color(QPalette::Window).lightness() < 128); }

QColor Theme::color(QStringView tokenName) const {
  const QString value = m_tokens->value(tokenName);
  // A missing token gives an invalid QColor.
  return value.isEmpty() ? QColor() : QColor::fromString(value);
}

Theme::PartColours Theme::badgeColours(QStringView variant) const {
  const auto c = [](const QString& value) { return QColor::fromString(value); };
  const ColorTokens& t = *m_tokens;
  const QColor surface = c(t.surface);
  // Parts come in the order fill, text, border and hover. Badges have no hover colour, so the last
  // part is left default.
  if (variant == u"success") return {c(t.successSubtle), c(t.successOnSubtle), Qt::transparent, {}};
  if (variant == u"warning")
    return {mix(surface, c(t.warning), 0.2), m_dark ? c(t.warning) : mix(c(t.warning), c(t.text), 0.45),
            Qt::transparent, {}};
  if (variant == u"danger") return {mix(surface, c(t.danger), 0.2), c(t.dangerFg), Qt::transparent, {}};
  // Any other variant, including "neutral", gets the bordered grey badge.
  return {c(t.surfaceHover), c(t.textSecondary), c(t.border), {}};
}

Theme::PartColours Theme::buttonColours(QStringView variant) const {
  const auto c = [](const QString& value) { return QColor::fromString(value); };
  const ColorTokens& t = *m_tokens;
  const QColor none(Qt::transparent);
  if (variant == u"primary") return {c(t.primary), c(t.onPrimary), none, c(t.primaryHover)};
  if (variant == u"secondary")
    return {c(t.secondary), c(t.onSecondary), none, mix(c(t.secondary), c(t.text), 0.15)};
  if (variant == u"danger") return {c(t.danger), c(t.onDanger), none, mix(c(t.danger), c(t.text), 0.12)};
  if (variant == u"dangerGhost") return {none, c(t.dangerFg), none, mix(c(t.surface), c(t.danger), 0.12)};
  if (variant == u"ghost") return {none, c(t.text), none, c(t.surfaceHover)};
  // Any name not matched above gets the outline colours.
  return {none, c(t.text), c(t.border), c(t.surfaceHover)};  // outline
}

QColor Theme::mix(const QColor& a, const QColor& b, double amount) {
  const auto blend = [amount](int x, int y) {
    // Each channel is blended linearly and rounded to the nearest integer. Red 200 mixed with 100
    // at 0.25 gives 200 − 25 + 0.5 = 175.5, which becomes 175. Alpha is not blended, so the result
    // is always opaque.
    return static_cast<int>(x + (y - x) * amount + 0.5);
  };
  return QColor(blend(a.red(), b.red()), blend(a.green(), b.green()),
                blend(a.blue(), b.blue()));
}

QPalette Theme::palette() const {
  const auto c = [this](const QString& value) { return QColor::fromString(value); };
  const ColorTokens& t = *m_tokens;
  const QColor background = c(t.background);
  const QColor surface = c(t.surface);
  const QColor text = c(t.text);
  const QColor border = c(t.border);
  const QColor muted = c(t.textMuted);

  // Starts from a default QPalette, so any role not set below keeps Qt's default value.
  QPalette p;
  p.setColor(QPalette::Window, background);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, surface);
  p.setColor(QPalette::AlternateBase, c(t.surfaceHover));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, surface);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, c(t.dangerFg));
  p.setColor(QPalette::Highlight, c(t.primary));
  p.setColor(QPalette::HighlightedText, c(t.onPrimary));
  p.setColor(QPalette::Link, c(t.primaryText));
  p.setColor(QPalette::LinkVisited, c(t.primaryText));
  p.setColor(QPalette::PlaceholderText, muted);
  p.setColor(QPalette::ToolTipBase, surface);
  p.setColor(QPalette::ToolTipText, text);
  // The frame shades all collapse to the one border colour.
  for (const auto role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark,
                          QPalette::Shadow}) {
    p.setColor(role, border);
  }
  // Disabled text roles take the muted colour; the other disabled roles keep whatever the roles
  // above gave them.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, muted);
  }
  return p;
}

QString Theme::styleSheet() const {
  const auto c = [](const QString& value) { return QColor::fromString(value); };
  const ColorTokens& t = *m_tokens;
  const QColor surface = c(t.surface);
  const QColor background = c(t.background);
  const QColor text = c(t.text);
  const QColor warning = c(t.warning);
  const QColor danger = c(t.danger);

  // Radii and font sizes are metrics in rem, converted to pixel strings once for every rule below.
  const QString control = px(metrics::kRadiusButton);
  const QString card = px(metrics::kRadiusCard);
  const QString xs = px(metrics::kTypeScale[0]);
  const QString sm = px(metrics::kTypeScale[1]);
  const QString base = px(metrics::kTypeScale[2]);
  const QString xxl = px(metrics::kTypeScale[5]);
  const QString weight = QString::number(metrics::kButtonFontWeight);

  // Disabled controls are dimmed: fill and text halfway to the page colour.
  const auto dim = [&background](const QColor& colour) { return css(mix(colour, background, 0.5)); };

  QString s;
  // The style sheet is built as one string in source order; where two rules match equally, the
  // later one wins.
  s += u"QToolTip { background: " % t.surface % u"; color: " % t.text % u"; border: 1px solid " %
       t.border % u"; border-radius: " % control % u"; padding: 4px 8px; }\n";

  // Texts.
  s += u"QLabel[kitText=\"title\"] { font-size: " % base % u"; font-weight: 600; color: " % t.text %
       u"; }\n";
  s += u"QLabel[kitText=\"heading\"] { font-size: " % xxl % u"; font-weight: 700; color: " %
       t.text % u"; }\n";
  s += u"QLabel[kitText=\"body\"] { font-size: " % sm % u"; color: " % t.text % u"; }\n";
  s += u"QLabel[kitText=\"secondary\"] { font-size: " % sm % u"; color: " % t.textSecondary %
       u"; }\n";
  s += u"QLabel[kitText=\"muted\"] { font-size: " % xs % u"; color: " % t.textMuted % u"; }\n";

  // Buttons: shape and size, then the colours of each variant.
  s += u"QPushButton[kitVariant] { border: 1px solid transparent; border-radius: " % control %
       u"; font-weight: " % weight % u"; }\n";
  s += u"QPushButton[kitSize=\"sm\"] { padding: 4px 12px; font-size: " % sm % u"; }\n";
  s += u"QPushButton[kitSize=\"md\"] { padding: 7px 16px; font-size: " % sm % u"; }\n";
  s += u"QPushButton[kitSize=\"lg\"] { padding: 11px 24px; font-size: " % base % u"; }\n";
  // These colours repeat buttonColours case for case, so painted buttons and styled buttons agree.
  // Changing one of the two means changing the other.
  struct Variant {
    const char16_t* name;
    QString fill, fg, hoverFill, borderColour;
  };
  const QString none = QStringLiteral("transparent");
  const Variant variants[] = {
      {u"primary", t.primary, t.onPrimary, t.primaryHover, none},
      {u"secondary", t.secondary, t.onSecondary, css(mix(c(t.secondary), text, 0.15)), none},
      {u"outline", none, t.text, t.surfaceHover, t.border},
      {u"danger", t.danger, t.onDanger, css(mix(danger, text, 0.12)), none},
      {u"dangerGhost", none, t.dangerFg, css(mix(surface, danger, 0.12)), none},
      {u"ghost", none, t.text, t.surfaceHover, none},
  };
  for (const Variant& v : variants) {
    const QString sel = u"QPushButton[kitVariant=\"" % QStringView(v.name) % u"\"]";
    s += sel % u" { background: " % v.fill % u"; color: " % v.fg % u"; border-color: " %
         v.borderColour % u"; }\n";
    s += sel % u":hover { background: " % v.hoverFill % u"; }\n";
    s += sel % u":focus { border-color: " % t.primaryText % u"; }\n";
    // A transparent fill or border stays transparent, because mix would drop the alpha and turn it
    // into an opaque colour.
    const QString disabledFill = v.fill == none ? none : dim(c(v.fill));
    const QString disabledBorder = v.borderColour == none ? none : dim(c(v.borderColour));
    s += sel % u":disabled { background: " % disabledFill % u"; color: " % dim(c(v.fg)) %
         u"; border-color: " % disabledBorder % u"; }\n";
  }

  // Badges: soft tinted pills.
  s += u"QLabel[kitBadge] { border-radius: " % px(0.625) % u"; padding: 0px 8px; font-size: " %
       xs % u"; font-weight: " % weight % u"; border: 1px solid transparent; }\n";
  const QString warningText = m_dark ? t.warning : css(mix(warning, text, 0.45));
  s += u"QLabel[kitBadge=\"success\"] { background: " % t.successSubtle % u"; color: " %
       t.successOnSubtle % u"; }\n";
  s += u"QLabel[kitBadge=\"warning\"] { background: " % css(mix(surface, warning, 0.2)) %
       u"; color: " % warningText % u"; }\n";
  s += u"QLabel[kitBadge=\"danger\"] { background: " % css(mix(surface, danger, 0.2)) %
       u"; color: " % t.dangerFg % u"; }\n";
  s += u"QLabel[kitBadge=\"neutral\"] { background: " % t.surfaceHover % u"; color: " %
       t.textSecondary % u"; border-color: " % t.border % u"; }\n";

  // Cards: one border colour, a line under the header and above the footer.
  s += u"QFrame[kitRole=\"card\"] { background: " % t.surface % u"; border: 1px solid " %
       t.border % u"; border-radius: " % card % u"; }\n";
  s += u"QFrame[kitRole=\"card\"][kitClickable=\"true\"]:hover { background: " % t.surfaceHover %
       u"; }\n";
  s += u"QFrame[kitRole=\"cardHeader\"] { background: transparent; border: none; border-bottom: "
       u"1px solid " % t.border % u"; border-radius: 0px; }\n";
  s += u"QFrame[kitRole=\"cardFooter\"] { background: transparent; border: none; border-top: "
       u"1px solid " % t.border % u"; border-radius: 0px; }\n";
  s += u"QFrame[kitRole=\"cardHeaderAlone\"] { background: transparent; border: none; }\n";
  s += u"QFrame[kitRole=\"cardBody\"] { background: transparent; border: none; }\n";

  // Empty state: a dashed panel.
  s += u"QFrame[kitRole=\"emptyState\"] { background: transparent; border: 2px dashed " %
       t.border % u"; border-radius: " % card % u"; }\n";
  s += u"QFrame[kitRole=\"emptyState\"] QLabel { border: none; }\n";

  // Placeholder blocks take the border colour in both schemes.
  s += u"novaro--kit--Skeleton { qproperty-blockColor: " % t.border % u"; }\n";

  // Text fields.
  s += u"QLineEdit { background: " % t.surface % u"; color: " % t.text % u"; border: 1px solid " %
       t.border % u"; border-radius: " % control % u"; padding: 7px 12px; font-size: " % sm %
       u"; selection-background-color: " % t.primary % u"; selection-color: " % t.onPrimary %
       u"; }\n";
  s += u"QLineEdit:focus { border-color: " % t.primary % u"; }\n";
  s += u"QLineEdit:disabled { color: " % t.textMuted % u"; background: " % t.surfaceHover %
       u"; }\n";
  // Widgets set kitInvalid to "true" to get the danger-coloured border.
  s += u"QLineEdit[kitInvalid=\"true\"] { border-color: " % t.dangerFg % u"; }\n";
  // Choices drawn like the text fields beside them; ChoiceBox paints its chevron where
  // the platform's arrow button would be.
  s += u"QComboBox[kitRole=\"input\"] { background: " % t.surface % u"; color: " % t.text %
       u"; border: 1px solid " % t.border % u"; border-radius: " % control % u"; padding: 6px 30px 6px 10px; font-size: " % sm %
       u"; }\n";
  s += u"QComboBox[kitRole=\"input\"]:focus { border-color: " % t.primary % u"; }\n";
  // The drop-down area is kept 24 px wide but transparent, and the arrow image is removed so
  // nothing is drawn there by the style.
  s += u"QComboBox[kitRole=\"input\"]::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
       u"width: 24px; border: none; background: transparent; }\n";
  s += u"QComboBox[kitRole=\"input\"]::down-arrow { image: none; width: 0px; height: 0px; }\n";
  s += u"QComboBox[kitRole=\"input\"] QAbstractItemView { background: " % t.surface % u"; color: " % t.text %
       u"; selection-background-color: " % t.surfaceHover % u"; selection-color: " % t.text % u"; }\n";
  s += u"QLabel[kitText=\"error\"] { font-size: " % xs % u"; color: " % t.dangerFg % u"; }\n";
  // Dialogs and drawers: a surface panel over a backdrop dimmed with the darkest
  // ink of the scheme.
  const QColor ink = c(m_dark ? t.background : t.text);
  QColor backdrop = ink;
  // The backdrop is 70% opaque in the dark scheme and 50% in the light one.
  backdrop.setAlphaF(m_dark ? 0.7f : 0.5f);
  // Namespaced classes are written with -- in place of :: in selectors, and qproperty- sets the
  // Q_PROPERTY when the style is applied to the widget.
  s += u"novaro--kit--Overlay { qproperty-backdropColor: " % css(backdrop) % u"; }\n";
  s += u"QFrame[kitRole=\"modalPanel\"] { background: " % t.surface % u"; border: 1px solid " %
       t.border % u"; border-radius: " % card % u"; }\n";
  s += u"QFrame[kitRole=\"drawerPanel\"] { background: " % t.surface % u"; border: none; "
       u"border-left: 1px solid " % t.border % u"; }\n";
  s += u"QFrame[kitRole=\"drawerHeader\"] { background: transparent; border: none; border-bottom: "
       u"1px solid " % t.border % u"; }\n";
  // These match the object names that SideDrawer gives its scroll area and body, so the body keeps
  // the surface colour.
  s += u"QScrollArea#drawerBodyScrollArea, QWidget#drawerBody { background: " % t.surface %
       u"; }\n";
  s += u"QLabel[kitText=\"dialogTitle\"] { font-size: " % px(metrics::kTypeScale[3]) %
       u"; font-weight: 600; color: " % t.text % u"; }\n";
  // The warning confirmation: a primary button on the warning colour.
  s += u"QPushButton[kitVariant=\"primary\"][kitTone=\"warning\"] { background: " % t.warning %
       u"; color: " % t.onPrimary % u"; }\n";
  // The hover colour darkens the warning colour 12% toward the text colour, and the disabled fill
  // dims it halfway to the page colour.
  s += u"QPushButton[kitVariant=\"primary\"][kitTone=\"warning\"]:hover { background: " %
       css(mix(warning, text, 0.12)) % u"; }\n";
  s += u"QPushButton[kitVariant=\"primary\"][kitTone=\"warning\"]:disabled { background: " %
       dim(warning) % u"; }\n";

  // Toasts: a surface card with a coloured edge for the variant.
  s += u"QFrame[kitRole=\"toast\"] { background: " % t.surface % u"; border: 1px solid " %
       t.border % u"; border-left-width: 4px; border-radius: " % control % u"; }\n";
  s += u"QFrame[kitRole=\"toast\"] QLabel { border: none; background: transparent; }\n";
  s += u"QFrame[kitToast=\"success\"] { border-left-color: " % t.success % u"; }\n";
  s += u"QFrame[kitToast=\"error\"] { border-left-color: " % t.dangerFg % u"; }\n";
  s += u"QFrame[kitToast=\"warning\"] { border-left-color: " % t.warning % u"; }\n";
  s += u"QFrame[kitToast=\"info\"] { border-left-color: " % t.primary % u"; }\n";

  // Data tables.
  s += u"QTableView[kitRole=\"dataTable\"] { background: " % t.surface % u"; color: " % t.text %
       u"; border: 1px solid " % t.border % u"; border-radius: " % card % u"; font-size: " % sm %
       u"; selection-background-color: " % t.surfaceHover % u"; selection-color: " % t.text %
       u"; outline: none; }\n";
  // Each cell draws only a bottom rule, which forms the row dividers.
  s += u"QTableView[kitRole=\"dataTable\"]::item { border: none; border-bottom: 1px solid " %
       t.border % u"; padding: 0px 12px; }\n";
  s += u"QTableView[kitRole=\"dataTable\"][kitClickable=\"true\"]::item:hover { background: " %
       t.surfaceHover % u"; }\n";
  s += u"QTableView[kitRole=\"dataTable\"]::item:focus { background: " % t.surfaceHover %
       u"; }\n";
  // The header's own font matches its sections, so the sort arrow can be placed
  // right after the text.
  s += u"QTableView[kitRole=\"dataTable\"] QHeaderView { background: transparent; border: none; "
       u"font-size: " % xs % u"; font-weight: 600; }\n";
  s += u"QTableView[kitRole=\"dataTable\"] QHeaderView::section { background: transparent; color: " % t.textSecondary % u"; font-size: " % xs % u"; font-weight: 600; border: none; "
       u"border-bottom: 1px solid " % t.border % u"; padding: 10px 12px; }\n";

  // Icon-only buttons (close buttons) are square.
  s += u"QPushButton[kitIconOnly=\"true\"] { padding: 0px; }\n";

  // Slim scroll bars in the scheme's colours.
  s += u"QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; border: none; }\n";
  s += u"QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; border: none; "
       u"}\n";
  s += u"QScrollBar::handle { background: " % t.border % u"; border-radius: 3px; }\n";
  s += u"QScrollBar::handle:hover { background: " % t.textMuted % u"; }\n";
  s += u"QScrollBar::handle:vertical { min-height: 24px; }\n";
  s += u"QScrollBar::handle:horizontal { min-width: 24px; }\n";
  // Zero-sized step buttons leave the scroll bar as just its handle.
  s += u"QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; "
       u"background: none; }\n";
  s += u"QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n";

  // Screens' own parts, named by object name.
  const QString tint = css(mix(surface, c(t.primary), 0.14));
  s += u"QLabel#dashboardAvatar { background: " % tint % u"; color: " % t.primaryText %
       u"; border-radius: 16px; font-weight: 700; font-size: 14px; }\n";
  s += u"QLabel#figureIcon { background: " % tint % u"; border-radius: 8px; }\n";
  s += u"QLabel#figureValue { color: " % t.text % u"; font-size: 24px; font-weight: 700; }\n";
  s += u"QLabel#rowName { color: " % t.text % u"; font-size: 14px; font-weight: 600; }\n";
  s += u"QPushButton#dashboardListRow { background: transparent; border: none; border-top: 1px solid " % t.border %
       u"; border-radius: 0px; text-align: left; }\n";
  // The first row carries the first property, which drops its top divider.
  s += u"QPushButton#dashboardListRow[first=\"true\"] { border-top: none; }\n";
  s += u"QPushButton#dashboardListRow:hover { background: " % t.surfaceHover % u"; }\n";
  s += u"QPushButton#dashboardListRow:focus { background: " % t.surfaceHover % u"; }\n";
  s += u"QPushButton#viewAllLink { background: transparent; border: none; color: " % t.primaryText %
       u"; font-size: 13px; padding: 2px 4px; }\n";
  s += u"QPushButton#viewAllLink:hover { text-decoration: underline; }\n";
  s += u"QPushButton[inboxTab=\"true\"] { background: transparent; border: 1px solid transparent; border-radius: 8px; "
       u"padding: 4px 10px; font-size: 13px; font-weight: 600; color: " % t.textSecondary % u"; }\n";
  s += u"QPushButton[inboxTab=\"true\"]:hover { background: " % t.surfaceHover % u"; }\n";
  s += u"QPushButton[inboxTab=\"true\"]:checked { background: " % tint % u"; color: " % t.primaryText % u"; }\n";
  s += u"QPushButton[inboxTab=\"true\"]:focus { border-color: " % t.primaryText % u"; }\n";
  s += u"QPushButton#inboxMarkAllReadButton { padding: 4px 8px; color: " % t.primaryText % u"; }\n";
  s += u"QPushButton#inboxMarkAllReadButton:disabled { color: " % t.textMuted % u"; }\n";
  s += u"QLabel#inboxEmptyText { color: " % t.textSecondary % u"; font-size: 14px; }\n";
  return s;
}

void Theme::apply(QApplication& app) const {
  // Setting the palette before the style sheet means widgets without a matching rule still get the
  // scheme's colours.
  app.setPalette(palette());
  app.setStyleSheet(styleSheet());
}

void Theme::apply(QWidget& window) const {
  window.setPalette(palette());
  // Without an auto-filled background the window would not paint the palette's Window colour
  // behind its children.
  window.setAutoFillBackground(true);
  window.setStyleSheet(styleSheet());
}

}  // namespace novaro::kit
