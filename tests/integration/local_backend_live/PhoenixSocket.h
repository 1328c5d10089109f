#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWebSocket>
#include <functional>

namespace novaro::test {

// A bare Phoenix v1 JSON client over a real QWebSocket, for driving the realtime server in tests.
class PhoenixSocket {
 public:
  explicit PhoenixSocket(QUrl url);
  ~PhoenixSocket();

  bool open(int timeoutMs = 10000);
  bool isOpen() const;
  // Waits until the server closes the connection.
  bool waitClosed(int timeoutMs = 10000);

  // Sends a frame and returns its ref.
  QString push(const QString& topic, const QString& event, const QJsonObject& payload, const QString& joinRef = {});
  QString join(const QString& channel, const QString& accessToken, bool isPrivate = true, bool self = false,
               bool ack = false);

  // Waits for (and consumes) the first frame matching; empty object on timeout.
  QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs = 10000);
  QJsonObject waitReply(const QString& ref, int timeoutMs = 10000);
  QJsonObject waitEvent(const QString& topic, const QString& event, int timeoutMs = 10000);
  // Frames received and not consumed yet.
  const QList<QJsonObject>& pending() const { return m_frames; }
  bool hasEvent(const QString& topic, const QString& event) const;

 private:
  QUrl m_url;
  QWebSocket m_socket;
  QList<QJsonObject> m_frames;
  int m_ref = 0;
};

}  // namespace novaro::test
