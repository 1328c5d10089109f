/*
 * Shows a round avatar. Setting an address starts one http(s) download, and its bytes are decoded
 * into an image when the reply finishes. Painting crops that image into the circle, or draws the
 * initial on a tinted disc while there is none. Only one reply is current: a newer address aborts
 * the old one, and a finished reply that is no longer current is discarded.
 */
#include "accounts/AvatarPicture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>

#include "kit/Theme.h"

namespace novaro::accounts {

namespace {
// A picture is at most 2 MiB; anything much larger is not ours to decode.
constexpr qint64 kMaxDownloadBytes = 4 * 1024 * 1024;
}

AvatarPicture::AvatarPicture(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
  setFixedSize(diameter, diameter);
  setObjectName(QStringLiteral("avatarPicture"));
}

AvatarPicture::~AvatarPicture() {
  if (m_reply) m_reply->abort();
}

void AvatarPicture::setInitial(const QString& initial) {
  if (m_initial == initial) return;
  m_initial = initial;
  update();
}

void AvatarPicture::setImageUrl(const std::optional<QString>& url) {
  const QString next = url.value_or(QString());
  if (next == m_url) return;
  m_url = next;
  // The old picture goes at once, so the initial shows until the new image arrives, or for good
  // when the address cannot be loaded.
  m_image = QImage();
  if (m_reply) m_reply->abort();
  update();
  const QUrl address(next, QUrl::StrictMode);
  if (!address.isValid() || (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")))
    return;
  if (!m_network) m_network = new QNetworkAccessManager(this);
  QNetworkRequest request(address);
  // Redirects are followed unless they lead from https to http. A transfer that stalls for 30
  // seconds fails.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(30000);
  QNetworkReply* reply = m_network->get(request);
  m_reply = reply;
  // Stops a download once more than 4 MiB (4,194,304 bytes) have arrived. The abort ends the reply
  // with an error, so nothing is decoded.
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received > kMaxDownloadBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
}

void AvatarPicture::onReplyFinished(QNetworkReply* reply) {
  reply->deleteLater();
  if (reply != m_reply) return;  // replaced by a newer address
  m_reply = nullptr;
  if (reply->error() != QNetworkReply::NoError) return;
  QImage image;
  if (image.loadFromData(reply->readAll())) {
    m_image = image;
    update();
  }
}

void AvatarPicture::paintEvent(QPaintEvent*) {
  const kit::Theme theme = kit::Theme::of(*this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The circle is inset by half a pixel so its antialiased edge stays inside the widget.
  const QRectF circle(0.5, 0.5, m_diameter - 1.0, m_diameter - 1.0);
  if (!m_image.isNull()) {
    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    const QImage scaled = m_image.scaled(QSize(m_diameter, m_diameter) * devicePixelRatioF(),
                                         Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRectF target(0, 0, m_diameter, m_diameter);
    const QSizeF logical = QSizeF(scaled.size()) / devicePixelRatioF();
    // Cuts the centre square out of the expanded image, in device pixels. With diameter 40, ratio
    // 2 and a 200×100 picture, the scale gives 160×80, which is 80×40 logical, and the source rect
    // is (40, 0, 80, 80).
    const QRectF source((logical.width() - m_diameter) / 2 * devicePixelRatioF(),
                        (logical.height() - m_diameter) / 2 * devicePixelRatioF(), m_diameter * devicePixelRatioF(),
                        m_diameter * devicePixelRatioF());
    painter.drawImage(target, scaled, source);
    return;
  }
  const QColor primary = theme.color(u"--color-primary");
  painter.setPen(Qt::NoPen);
  painter.setBrush(kit::Theme::mix(theme.color(u"--color-surface"), primary, 0.18));
  painter.drawEllipse(circle);
  QFont font = painter.font();
  // The letter is two fifths of the diameter tall, for example 16 px for a diameter of 40.
  font.setPixelSize(m_diameter * 2 / 5);
  font.setWeight(QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(theme.color(u"--color-primary-text"));
  painter.drawText(circle, Qt::AlignCenter, m_initial);
}

}  // namespace novaro::accounts
