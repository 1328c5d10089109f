#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <utility>

namespace novaro::backend {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One HTTP exchange as the client sends it.
struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  HeaderList headers;
  QByteArray body;

  void setHeader(const QByteArray& name, const QByteArray& value);
  bool hasHeader(const QByteArray& name) const;
};

// What came back: an HTTP answer, or a transport failure (status 0, networkError set).
struct HttpResponse {
  int status = 0;
  QString networkError;
  HeaderList headers;
  // Read with at least kBodySpare bytes of room after its end (see HttpTransport).
  QByteArray body;
  static constexpr qsizetype kBodySpare = 64;

  bool isSuccess() const { return status >= 200 && status < 300; }
  bool isNetworkFailure() const { return status == 0; }
  // Header value by case-insensitive name; empty when absent.
  QByteArray header(const QByteArray& name) const;
  // The body as JSON; null for an empty or unparsable body.
  QJsonValue json() const;
};

}  // namespace novaro::backend
