/*
 * Serves canned HTTP replies on a loopback port chosen by the system. Each accepted socket appends
 * to its own buffer until the request head is complete. answer() then looks up the request path
 * and writes a 404, a whole reply, or the first part of a reply that waits in m_held until
 * release() sends the rest. Sockets delete themselves on disconnect, and held entries refer to
 * them through QPointer.
 */
#include "support/update/TinyHttpServer.h"

#include <QTcpSocket>

namespace novaro::test {

TinyHttpServer::TinyHttpServer() {
  QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  // Port 0 lets the system pick a free port; url() reads the chosen one back.
  m_server.listen(QHostAddress::LocalHost, 0);
}

TinyHttpServer::~TinyHttpServer() {
  for (const Held& held : std::as_const(m_held)) {
    // abort() drops a still-held connection at once, without sending the rest of the reply.
    if (held.socket) held.socket->abort();
  }
}

QUrl TinyHttpServer::url(const QString& path) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void TinyHttpServer::release(const QString& path) {
  // Takes a copy of the held replies before removing them from the map, then sends each remainder
  // and closes. Entries whose socket is already gone are skipped.
  const QList<Held> held = m_held.values(path);
  m_held.remove(path);
  for (const Held& reply : held) {
    if (!reply.socket) continue;
    reply.socket->write(reply.rest);
    reply.socket->disconnectFromHost();
  }
}

int TinyHttpServer::heldCount(const QString& path) const { return int(m_held.count(path)); }

void TinyHttpServer::answer(QTcpSocket* socket) {
  QByteArray& buffer = m_buffers[socket];
  buffer += socket->readAll();
  if (!buffer.contains("\r\n\r\n")) return;
  // The request target is the second space-separated word of the request line, e.g. "GET /pkg?x=1
  // HTTP/1.1" gives "/pkg?x=1".
  const QString path = QString::fromLatin1(buffer.split(' ').value(1));
  m_buffers.remove(socket);
  auto it = m_resources.constFind(path);
  // A path put without a query answers it with any query.
  if (it == m_resources.cend()) it = m_resources.constFind(path.section(u'?', 0, 0));
  if (it == m_resources.cend()) {
    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
    return;
  }
  QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
  if (it->announceLength) head += "Content-Length: " + QByteArray::number(it->body.size()) + "\r\n";
  head += "\r\n";
  if (it->holdAfter) {
    socket->write(head + it->body.left(*it->holdAfter));
    // Held under the full path including any query, so release() and heldCount() must be called
    // with that same string.
    m_held.insert(path, Held{socket, it->body.mid(*it->holdAfter)});
    return;
  }
  socket->write(head + it->body);
  socket->disconnectFromHost();
}

}  // namespace novaro::test
