/*
 * Collects the bytes of each accepted connection in a buffer of its own until the head and the
 * announced body are complete, then files the whole request and consumes the front of the reply
 * queue. A reply with bytes is written and ends the connection; otherwise the socket waits in a
 * second queue for release(). All of this runs in Qt signal handlers, so a test needs a running
 * event loop and must queue a reply before the request it belongs to arrives.
 */
#pragma once

// A plain-HTTP server on 127.0.0.1 for replies the local backend never sends: it keeps every
// request it reads and answers each with the next scripted reply (raw bytes), or stays
// silent when the reply is empty.

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <deque>
#include <vector>

namespace lumora::essays::testing {

class LoopbackHttpServer {
 public:
  LoopbackHttpServer() {
    // Port 0 lets the system choose a free port, so base() has to read the number back from the
    // listening server.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto* buffer = new QByteArray;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
          delete buffer;
          socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          *buffer += socket->readAll();
          const qsizetype head = buffer->indexOf("\r\n\r\n");
          if (head < 0) {
            return;
          }
          const qsizetype length = contentLength(buffer->left(head));
          // One readyRead may carry just part of a request. The 4 is the blank-line separator: a
          // 100-byte head announcing 20 bytes of body is complete at 124.
          if (buffer->size() < head + 4 + length) {
            return;
          }
          requests.push_back(*buffer);
          buffer->clear();
          const QByteArray reply = replies.empty() ? QByteArray() : replies.front();
          if (!replies.empty()) {
            replies.pop_front();
          }
          if (!reply.isEmpty()) {
            socket->write(reply);
            socket->disconnectFromHost();
          } else {
            // An exhausted queue and a queued empty reply both end here, with the connection left
            // open.
            held_.push_back(socket);
          }
        });
      }
    });
  }

  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

  static QByteArray reply(int status, const QByteArray& body, const QByteArray& type) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Reply\r\n";
    if (!type.isEmpty()) {
      out += "Content-Type: " + type + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return out + body;
  }

  // Answers the oldest request that got no reply yet.
  bool release(const QByteArray& reply) {
    // A waiting client may have gone meanwhile; its QPointer is then null and the next socket is
    // tried, so false means that no live one was left.
    while (!held_.empty()) {
      QPointer<QTcpSocket> socket = held_.front();
      held_.pop_front();
      if (socket) {
        socket->write(reply);
        socket->disconnectFromHost();
        return true;
      }
    }
    return false;
  }

  // The value of a text field of a multipart request.
  static QByteArray formField(const QByteArray& request, const QByteArray& name) {
    const QByteArray marker = "name=\"" + name + "\"\r\n\r\n";
    const qsizetype at = request.indexOf(marker);
    if (at < 0) {
      return {};
    }
    const qsizetype start = at + marker.size();
    return request.mid(start, request.indexOf("\r\n", start) - start);
  }

  std::deque<QByteArray> replies;
  std::vector<QByteArray> requests;

 private:
  static qsizetype contentLength(const QByteArray& head) {
    for (const QByteArray& line : head.split('\n')) {
      if (line.toLower().startsWith("content-length:")) {
        // 15 is the length of "content-length:", and trimming also drops the \r left by splitting
        // at \n.
        return line.mid(15).trimmed().toLongLong();
      }
    }
    return 0;
  }

  QTcpServer server_;
  std::deque<QPointer<QTcpSocket>> held_;
};

}  // namespace lumora::essays::testing
