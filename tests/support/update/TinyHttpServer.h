#pragma once

#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <optional>

class QTcpSocket;

namespace novaro::test {

// Answers GET requests over loopback from a path → body table (a path put without a query
// answers it with any query). A body can be sent without
// Content-Length (ended by closing the connection), and a reply can be held after a number
// of body bytes until the test releases it, to look at a transfer while it runs.
class TinyHttpServer final {
 public:
  struct Resource {
    Resource() = default;
    Resource(QByteArray body_, bool announceLength_ = true, std::optional<qsizetype> holdAfter_ = {})
        : body(std::move(body_)), announceLength(announceLength_), holdAfter(holdAfter_) {}
    QByteArray body;
    bool announceLength = true;
    std::optional<qsizetype> holdAfter;  // bytes of the body sent before the reply waits
  };

  TinyHttpServer();
  ~TinyHttpServer();

  void put(const QString& path, Resource resource) { m_resources.insert(path, std::move(resource)); }
  QUrl url(const QString& path) const;
  // From now on replies for `path` wait after `bytes` of the body.
  void holdAfter(const QString& path, qsizetype bytes) { m_resources[path].holdAfter = bytes; }
  // Sends the rest of every held reply for `path`.
  void release(const QString& path);
  // How many replies for `path` are waiting.
  int heldCount(const QString& path) const;

 private:
  struct Held {
    QPointer<QTcpSocket> socket;
    QByteArray rest;
  };
  void answer(QTcpSocket* socket);

  QTcpServer m_server;
  QMap<QString, Resource> m_resources;
  QMap<QTcpSocket*, QByteArray> m_buffers;
  QMultiMap<QString, Held> m_held;
};

}  // namespace novaro::test
