#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace novaro::accounts {

// The round profile picture: the image behind the avatar address once it has loaded,
// else the initial on a tinted disc.
class AvatarPicture final : public QWidget {
  Q_OBJECT

 public:
  explicit AvatarPicture(int diameter, QWidget* parent = nullptr);
  ~AvatarPicture() override;

  void setInitial(const QString& initial);
  QString initial() const { return m_initial; }
  // Loads http(s) addresses only; anything else (or nothing) shows the initial.
  void setImageUrl(const std::optional<QString>& url);
  bool hasImage() const { return !m_image.isNull(); }

  QSize sizeHint() const override { return {m_diameter, m_diameter}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void onReplyFinished(QNetworkReply* reply);

  int m_diameter;
  QString m_initial = QStringLiteral("?");
  QString m_url;
  QImage m_image;
  QNetworkAccessManager* m_network = nullptr;
  QPointer<QNetworkReply> m_reply;
};

}  // namespace novaro::accounts
