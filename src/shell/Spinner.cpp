/*
 * Paints a grey ring with a quarter arc in the highlight colour, which a timer turns only while
 * the widget is shown.
 */
#include "shell/Spinner.h"

#include <QPainter>
#include <QTimer>

namespace novaro::shell {

Spinner::Spinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
  setObjectName(QStringLiteral("restoringSpinner"));
  setAccessibleName(QStringLiteral("Loading"));
  setFixedSize(sizeHint());
  m_timer->setInterval(16);
  connect(m_timer, &QTimer::timeout, this, [this] {
    // Six degrees every 16 ms is a full turn in 60 ticks, just under a second.
    m_angle = (m_angle + 6) % 360;
    update();
  });
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
  QPen track(palette().color(QPalette::Mid), 4);
  painter.setPen(track);
  painter.drawEllipse(box);
  QPen arc(palette().color(QPalette::Highlight), 4, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(arc);
  // Qt arc angles are sixteenths of a degree counted counter-clockwise, so negating the angle
  // turns the arc clockwise.
  painter.drawArc(box, -m_angle * 16, 90 * 16);
}

void Spinner::showEvent(QShowEvent*) { m_timer->start(); }
void Spinner::hideEvent(QHideEvent*) { m_timer->stop(); }

}  // namespace novaro::shell
